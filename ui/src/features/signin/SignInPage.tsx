// The sign-in page as the shell draws it, with password recovery beside it.
// Its forms and messages live in a page memory for as long as the window; the
// shell fills them when a session ends or the first user is created.
import { errorText, invoke } from "../../shared/bridge";
import type { Language } from "../../shared/i18n/language";
import type { BootstrapPayload, RecoveryKeyResult } from "../../shared/records";
import { pageMemory } from "../../shared/pageMemory";
import { useSingleFlight } from "../../shared/singleFlight";
import { emptyLoginData, emptyRecoveryForm, recoveryCheck, SignInScreen, signInTexts } from "./SignInScreen";

const signInMemory = pageMemory(() => ({
  loginData: emptyLoginData(),
  loginError: "",
  // What the sign-in screen tells the next user: the restore's own message.
  loginNotice: "",
  recoveryForm: emptyRecoveryForm(),
  recoveryError: "",
  recoveryMessage: "",
}));

// The sign-in form starts from this user name (the first user's, after setup).
export function startSignInAs(username: string): void {
  signInMemory.set({ loginData: { username, password: "" } });
}

// A session has ended: both forms start afresh, the sign-in message tells of
// a sign-out that could not reach the backend and the notice carries the
// restore's message.
export function signInAfterSession(error: string, notice: string): void {
  signInMemory.set({
    loginData: emptyLoginData(),
    loginError: error,
    loginNotice: notice,
    recoveryForm: emptyRecoveryForm(),
    recoveryError: "",
    recoveryMessage: "",
  });
}

export function SignInPage(props: {
  language: Language;
  churchName: string;
  onSignedIn: (payload: BootstrapPayload) => void;
  // A reset password comes with a new recovery key, to be shown once.
  onRecovered: (result: RecoveryKeyResult) => void;
}) {
  const { language } = props;
  const state = signInMemory.use("");
  const loginFlight = useSingleFlight();
  const recoveryFlight = useSingleFlight();

  const onLogin = () =>
    loginFlight(async () => {
      signInMemory.set({ loginError: "", loginNotice: "" });
      const { username, password } = signInMemory.get().loginData;
      try {
        props.onSignedIn(await invoke("login", { input: { username, password } }));
      } catch (reason) {
        signInMemory.set({ loginError: errorText(reason) });
      }
    });

  const onRecoverySubmit = () =>
    recoveryFlight(async () => {
      signInMemory.set({ recoveryError: "", recoveryMessage: "" });
      const form = signInMemory.get().recoveryForm;
      const problem = recoveryCheck(form, language);
      if (problem) {
        signInMemory.set({ recoveryError: problem });
        return;
      }
      try {
        const result = await invoke("reset_password_with_recovery", {
          input: { username: form.username, recoveryKey: form.recoveryKey, newPassword: form.newPassword },
        });
        signInMemory.set({
          loginData: { username: form.username.trim(), password: "" },
          recoveryForm: emptyRecoveryForm(),
          recoveryMessage: signInTexts(language).passwordReset || result.message,
        });
        props.onRecovered(result);
      } catch (reason) {
        signInMemory.set({ recoveryError: errorText(reason) });
      }
    });

  return (
    <SignInScreen
      language={language}
      churchName={props.churchName}
      loginData={state.loginData}
      loginError={state.loginError}
      loginNotice={state.loginNotice}
      recoveryForm={state.recoveryForm}
      recoveryError={state.recoveryError}
      recoveryMessage={state.recoveryMessage}
      onLoginFieldChange={(field, value) => signInMemory.set((held) => ({ loginData: { ...held.loginData, [field]: value } }))}
      onRecoveryFieldChange={(field, value) =>
        signInMemory.set((held) => ({ recoveryForm: { ...held.recoveryForm, [field]: value } }))
      }
      onSubmit={onLogin}
      onRecoverySubmit={onRecoverySubmit}
    />
  );
}
