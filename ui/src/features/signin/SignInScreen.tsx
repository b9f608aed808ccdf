import type { FormEvent } from "react";
import type { Language } from "../../shared/i18n/language";

export type LoginData = { username: string; password: string };
export type RecoveryForm = { username: string; recoveryKey: string; newPassword: string; confirmPassword: string };

export const emptyLoginData = (): LoginData => ({ username: "", password: "" });
export const emptyRecoveryForm = (): RecoveryForm => ({
  username: "",
  recoveryKey: "",
  newPassword: "",
  confirmPassword: "",
});

const CHECKS = {
  English: {
    username: "Enter the username.",
    recoveryKey: "Enter the recovery key.",
    length: "New password must be at least 8 characters.",
    match: "New password and confirmation do not match.",
  },
  Spanish: {
    username: "Escribe el usuario.",
    recoveryKey: "Escribe la clave de recuperación.",
    length: "La nueva contraseña debe tener al menos 8 caracteres.",
    match: "La nueva contraseña y la confirmación no coinciden.",
  },
};

// The client-side checks before `reset_password_with_recovery`, in order; the
// first failing one's message in `language`, or "" when all pass.
export function recoveryCheck(form: RecoveryForm, language: Language): string {
  const m = language === "Spanish" ? CHECKS.Spanish : CHECKS.English;
  if (form.username.trim() === "") return m.username;
  if (form.recoveryKey.trim() === "") return m.recoveryKey;
  if (form.newPassword.length < 8) return m.length;
  if (form.newPassword !== form.confirmPassword) return m.match;
  return "";
}

const TEXTS = {
  English: {
    signIn: "Sign in",
    intro: "Use the local treasurer account saved in SQLite.",
    username: "Username",
    password: "Password",
    forgotPassword: "Forgot password",
    recoveryIntro: "Use the recovery key saved during setup or from Settings.",
    recoveryKey: "Recovery key",
    newPassword: "New password",
    confirmPassword: "Confirm new password",
    resetPassword: "Reset password",
    // Empty: the backend's own message says the password was reset.
    passwordReset: "",
  },
  Spanish: {
    signIn: "Iniciar sesión",
    intro: "Usa la cuenta local del tesorero guardada en SQLite.",
    username: "Usuario",
    password: "Contraseña",
    forgotPassword: "Olvidé mi contraseña",
    recoveryIntro: "Usa la clave de recuperación guardada durante la configuración inicial o desde Configuración.",
    recoveryKey: "Clave de recuperación",
    newPassword: "Nueva contraseña",
    confirmPassword: "Confirmar nueva contraseña",
    resetPassword: "Restablecer contraseña",
    passwordReset: "Contraseña restablecida. Guarda la nueva clave de recuperación.",
  },
};

export type SignInScreenProps = {
  language: Language;
  churchName: string;
  loginData: LoginData;
  loginError: string;
  // A word for whoever signs in next, such as the message of the restore
  // that ended the last session; empty when there is none.
  loginNotice?: string;
  recoveryForm: RecoveryForm;
  recoveryError: string;
  recoveryMessage: string;
  // One field at a time, so that two quick changes never undo each other.
  onLoginFieldChange: (field: keyof LoginData, value: string) => void;
  onRecoveryFieldChange: (field: keyof RecoveryForm, value: string) => void;
  onSubmit: () => void;
  onRecoverySubmit: () => void;
};

export const signInTexts = (language: Language) => (language === "Spanish" ? TEXTS.Spanish : TEXTS.English);

export function SignInScreen(props: SignInScreenProps) {
  const t = signInTexts(props.language);
  const { loginData, recoveryForm } = props;
  const submitLogin = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  const submitRecovery = (event: FormEvent) => {
    event.preventDefault();
    props.onRecoverySubmit();
  };
  const recoveryField = (field: keyof RecoveryForm, label: string, type = "text") => (
    <label>
      {label}
      <input
        type={type}
        name={`recovery-${field}`}
        value={recoveryForm[field]}
        onChange={(event) => props.onRecoveryFieldChange(field, event.target.value)}
      />
    </label>
  );
  return (
    <main className="auth-page">
      <section className="auth-card login-card">
        <div className="auth-intro centered">
          <div className="brand-mark">✦</div>
          <p className="eyebrow">{props.churchName}</p>
          <h1>{t.signIn}</h1>
          <p>{t.intro}</p>
        </div>
        <form className="login-form" onSubmit={submitLogin}>
          {props.loginNotice && (
            <p className="success-message" role="status">
              {props.loginNotice}
            </p>
          )}
          <label>
            {t.username}
            <input
              type="text"
              name="username"
              autoComplete="username"
              value={loginData.username}
              onChange={(event) => props.onLoginFieldChange("username", event.target.value)}
            />
          </label>
          <label>
            {t.password}
            <input
              type="password"
              name="password"
              autoComplete="current-password"
              value={loginData.password}
              onChange={(event) => props.onLoginFieldChange("password", event.target.value)}
            />
          </label>
          {props.loginError && <p className="error-message" role="alert">{props.loginError}</p>}
          <button type="submit" className="primary full-width">
            {t.signIn}
          </button>
        </form>
        <details className="password-recovery-panel">
          <summary>{t.forgotPassword}</summary>
          <p className="muted-note">{t.recoveryIntro}</p>
          <form className="login-form" onSubmit={submitRecovery}>
            {recoveryField("username", t.username)}
            {recoveryField("recoveryKey", t.recoveryKey)}
            {recoveryField("newPassword", t.newPassword, "password")}
            {recoveryField("confirmPassword", t.confirmPassword, "password")}
            {props.recoveryError && <p className="error-message" role="alert">{props.recoveryError}</p>}
            {props.recoveryMessage && <p className="success-message" role="status">{props.recoveryMessage}</p>}
            <button type="submit" className="full-width">
              {t.resetPassword}
            </button>
          </form>
        </details>
      </section>
    </main>
  );
}
