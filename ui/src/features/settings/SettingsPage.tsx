import type { FormEvent } from "react";
import { errorText, invoke, openDialog } from "../../shared/bridge";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import type { PageContext } from "../../shared/pageContext";
import { pageMemory } from "../../shared/pageMemory";
import { useSingleFlight } from "../../shared/singleFlight";
import {
  deactivateCheck,
  deactivateQuestion,
  editUserCheck,
  emptyEditUser,
  emptyNewUser,
  emptyPasswordForm,
  logoCopiedMessage,
  newUserCheck,
  passwordCheck,
  profileCheck,
  profileInput,
  profileSavedMessage,
  reactivateCheck,
  rotatedTexts,
  rotateQuestion,
  type EditUserForm,
  type NewUserForm,
  type PasswordForm,
  type User,
} from "./settingsRules";
import { SettingsScreen } from "./SettingsScreen";

type SettingsState = {
  error: string;
  success: string;
  users: User[];
  newUser: NewUserForm;
  editingUserId: number | null;
  editingUser: EditUserForm;
  userManagementError: string;
  userManagementSuccess: string;
  passwordForm: PasswordForm;
  passwordError: string;
  passwordSuccess: string;
};

// A sign-out empties the user list and the user and password forms; the
// messages stay. The profile form is the shell's.
const memory = pageMemory<SettingsState>(
  () => ({
    error: "",
    success: "",
    users: [],
    newUser: emptyNewUser(),
    editingUserId: null,
    editingUser: emptyEditUser(),
    userManagementError: "",
    userManagementSuccess: "",
    passwordForm: emptyPasswordForm(),
    passwordError: "",
    passwordSuccess: "",
  }),
  ["users", "newUser", "editingUserId", "editingUser", "passwordForm"],
);

const LOGO_FILE = {
  directory: false,
  multiple: false,
  filters: [{ name: "Images", extensions: ["png", "jpg", "jpeg", "webp", "gif", "svg"] }],
};


// The Settings page (Admin only): church profile and logo, users, the
// signed-in user's password and the recovery key.
export function SettingsPage({ context }: { context: PageContext }) {
  const state = memory.use(context.sessionToken);
  const { language, sessionToken } = context;
  const profileFlight = useSingleFlight();
  const logoFlight = useSingleFlight();
  const usersFlight = useSingleFlight();
  const rowFlight = useSingleFlight();
  const editUserFlight = useSingleFlight();
  const newUserFlight = useSingleFlight();
  const passwordFlight = useSingleFlight();
  const rotateFlight = useSingleFlight();

  // Profile.

  const onChooseLogo = () =>
    logoFlight(async () => {
      if (!context.profileForm) return;
      try {
        const source = await openDialog(LOGO_FILE);
        if (source === null) return;
        const copy = await invoke("save_church_logo", { sourcePath: source, sessionToken });
        // The copy is made now; the profile keeps its old logo until it is saved.
        context.setProfileForm((form) => (form ? { ...form, logoPath: String(copy) } : form));
        memory.set({ success: logoCopiedMessage(language) });
      } catch (reason) {
        memory.set({ error: renderBackendMessage(errorText(reason), "unreachableLink", language) });
      }
    });

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void profileFlight(async () => {
      memory.set({ error: "", success: "" });
      const profile = context.profileForm;
      if (!profile) return;
      const problem = profileCheck(profile, language);
      if (problem) {
        memory.set({ error: problem });
        return;
      }
      // In the language of the moment of saving, even when the save changes it.
      const saved = profileSavedMessage(language);
      try {
        const answer = await invoke("update_church_profile", {
          input: profileInput(profile),
          sessionToken,
        });
        context.applyChurchProfile(answer);
        memory.set({ success: saved });
      } catch (reason) {
        memory.set({ error: errorText(reason) });
      }
    });
  };

  // Users. Every user command answers the whole list, which replaces the one
  // held.

  const runUserCommand = async (send: () => Promise<User[]>, success: string) => {
    try {
      const users = await send();
      memory.set({ users });
      if (success) memory.set({ userManagementSuccess: success });
      return true;
    } catch (reason) {
      memory.set({ userManagementError: errorText(reason) });
      return false;
    }
  };

  const onLoadUsers = () =>
    usersFlight(async () => {
      memory.set({ userManagementError: "" });
      await runUserCommand(() => invoke("list_users", { sessionToken }), "");
    });

  const onCreateUser = (event: FormEvent) => {
    event.preventDefault();
    void newUserFlight(async () => {
      memory.set({ userManagementError: "", userManagementSuccess: "" });
      const form = memory.get().newUser;
      const problem = newUserCheck(form);
      if (problem) {
        memory.set({ userManagementError: problem });
        return;
      }
      if (await runUserCommand(() => invoke("create_user", { input: form, sessionToken }), "User created successfully.")) {
        memory.set({ newUser: emptyNewUser() });
      }
    });
  };

  const onDeactivateUser = (user: User) =>
    rowFlight(async () => {
      memory.set({ userManagementError: "", userManagementSuccess: "" });
      const problem = deactivateCheck(user, context.user?.username);
      if (problem) {
        memory.set({ userManagementError: problem });
        return;
      }
      if (!window.confirm(deactivateQuestion(user))) return;
      await runUserCommand(
        () => invoke("deactivate_user", { input: { id: user.id }, sessionToken }),
        `User ${user.username} was deactivated.`,
      );
    });

  const onReactivateUser = (user: User) =>
    rowFlight(async () => {
      memory.set({ userManagementError: "", userManagementSuccess: "" });
      const problem = reactivateCheck(user);
      if (problem) {
        memory.set({ userManagementError: problem });
        return;
      }
      await runUserCommand(
        () => invoke("reactivate_user", { input: { id: user.id }, sessionToken }),
        `User ${user.username} was reactivated.`,
      );
    });

  const onStartEditingUser = (user: User) =>
    memory.set({
      userManagementError: "",
      userManagementSuccess: "",
      editingUserId: user.id,
      editingUser: { fullName: user.fullName, role: user.role },
    });

  const onCancelEditingUser = () => memory.set({ editingUserId: null, editingUser: emptyEditUser() });

  const onUpdateUser = (event: FormEvent) => {
    event.preventDefault();
    void editUserFlight(async () => {
      memory.set({ userManagementError: "", userManagementSuccess: "" });
      const { editingUserId, editingUser } = memory.get();
      if (editingUserId === null) return;
      const problem = editUserCheck(editingUser);
      if (problem) {
        memory.set({ userManagementError: problem });
        return;
      }
      const input = { id: editingUserId, fullName: editingUser.fullName, role: editingUser.role };
      const saved = await runUserCommand(() => invoke("update_user", { input, sessionToken }), "User updated successfully.");
      if (saved) onCancelEditingUser();
    });
  };

  // Security.

  const onPasswordSubmit = (event: FormEvent) => {
    event.preventDefault();
    void passwordFlight(async () => {
      memory.set({ passwordError: "", passwordSuccess: "" });
      const form = memory.get().passwordForm;
      const problem = passwordCheck(form, context.user !== null, language);
      if (problem || !context.user) {
        memory.set({ passwordError: problem });
        return;
      }
      try {
        const answer = await invoke("change_password", {
          input: {
            username: context.user.username,
            currentPassword: form.currentPassword,
            newPassword: form.newPassword,
          },
          sessionToken,
        });
        memory.set({ passwordForm: emptyPasswordForm(), passwordSuccess: String(answer) });
      } catch (reason) {
        memory.set({ passwordError: errorText(reason) });
      }
    });
  };

  const onRotatePasswordRecoveryKey = () =>
    rotateFlight(async () => {
      memory.set({ passwordError: "", passwordSuccess: "" });
      if (!window.confirm(rotateQuestion(language))) return;
      try {
        const result = await invoke("rotate_password_recovery_key", { sessionToken });
        const texts = rotatedTexts(result.message, language);
        memory.set({ passwordSuccess: texts.success });
        context.showRecoveryKey({ recoveryKey: result.recoveryKey, title: texts.title, message: texts.message });
      } catch (reason) {
        memory.set({ passwordError: errorText(reason) });
      }
    });

  return (
    <SettingsScreen
      language={language}
      profile={context.profileForm}
      error={state.error}
      success={state.success}
      passwordForm={state.passwordForm}
      passwordError={state.passwordError}
      passwordSuccess={state.passwordSuccess}
      users={state.users}
      newUser={state.newUser}
      editingUserId={state.editingUserId}
      editingUser={state.editingUser}
      userManagementError={state.userManagementError}
      userManagementSuccess={state.userManagementSuccess}
      onLoadUsers={() => void onLoadUsers()}
      onNewUserChange={(newUser) => memory.set({ newUser })}
      onCreateUser={onCreateUser}
      onDeactivateUser={(user) => void onDeactivateUser(user)}
      onReactivateUser={(user) => void onReactivateUser(user)}
      onStartEditingUser={onStartEditingUser}
      onEditingUserChange={(editingUser) => memory.set({ editingUser })}
      onCancelEditingUser={onCancelEditingUser}
      onUpdateUser={onUpdateUser}
      onPasswordFormChange={(passwordForm) => memory.set({ passwordForm })}
      onPasswordSubmit={onPasswordSubmit}
      onRotatePasswordRecoveryKey={() => void onRotatePasswordRecoveryKey()}
      onProfileChange={(profile) => context.setProfileForm(profile)}
      onChooseLogo={() => void onChooseLogo()}
      onSubmit={onSubmit}
    />
  );
}
