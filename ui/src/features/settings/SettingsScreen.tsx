import type { FormEvent } from "react";
import { EditButton } from "../../shared/entry-form/EntryParts";
import { useEditFocus } from "../../shared/entry-form/editFocus";
import { logoImageSource } from "../../shared/logo";
import { DataTable } from "../../shared/DataTable";
import type { ChurchProfile } from "../../shared/records";
import { contactLine, type EditUserForm, type NewUserForm, type PasswordForm, type User } from "./settingsRules";
import { DATE_FORMATS, LANGUAGES, ROLES, settingsTexts, valueName } from "./settingsTexts";

export type SettingsScreenProps = {
  language: string;
  profile: ChurchProfile | null;
  error: string;
  success: string;
  passwordForm: PasswordForm;
  passwordError: string;
  passwordSuccess: string;
  users: User[];
  newUser: NewUserForm;
  editingUserId: number | null;
  editingUser: EditUserForm;
  userManagementError: string;
  userManagementSuccess: string;
  onLoadUsers: () => void;
  onNewUserChange: (form: NewUserForm) => void;
  onCreateUser: (event: FormEvent) => void;
  onDeactivateUser: (user: User) => void;
  onReactivateUser: (user: User) => void;
  onStartEditingUser: (user: User) => void;
  onEditingUserChange: (form: EditUserForm) => void;
  onCancelEditingUser: () => void;
  onUpdateUser: (event: FormEvent) => void;
  onPasswordFormChange: (form: PasswordForm) => void;
  onPasswordSubmit: (event: FormEvent) => void;
  onRotatePasswordRecoveryKey: () => void;
  onProfileChange: (profile: ChurchProfile) => void;
  onChooseLogo: () => void;
  onSubmit: (event: FormEvent) => void;
};

function Messages({ error, success }: { error: string; success: string }) {
  return (
    <>
      {error && <p className="error-message" role="alert">{error}</p>}
      {success && <p className="success-message" role="status">{success}</p>}
    </>
  );
}

// The Admin's settings: the church profile with its letter preview and logo,
// the program's users, and the signed-in user's password and recovery key.
export function SettingsScreen(props: SettingsScreenProps) {
  const { language, profile } = props;
  const t = settingsTexts(language);
  const userEditorRef = useEditFocus<HTMLFormElement>();
  if (!profile) {
    return (
      <section className="panel page-panel">
        <p>{t.loading}</p>
      </section>
    );
  }

  const profileText = (field: keyof ChurchProfile, label: string, placeholder?: string) => (
    <label>
      {label}
      <input
        type="text"
        name={field}
        value={profile[field] ?? ""}
        placeholder={placeholder}
        onChange={(event) => props.onProfileChange({ ...profile, [field]: event.target.value })}
      />
    </label>
  );
  const roleOptions = ROLES.map((role) => (
    <option key={role} value={role}>
      {valueName(role, language)}
    </option>
  ));
  const contact = contactLine(profile);
  const logoSource = logoImageSource(profile.logoPath);

  const userRows = props.users.map((user) => [
    user.fullName,
    user.username,
    valueName(user.role, language),
    user.isActive ? t.active : t.inactive,
    <div className="row-actions">
      <EditButton
        label={t.edit}
        className="compact-button"
        disabled={!user.isActive}
        onStartEdit={() => props.onStartEditingUser(user)}
      />
      {user.isActive ? (
        <button type="button" className="danger compact-button" onClick={() => props.onDeactivateUser(user)}>
          {t.deactivate}
        </button>
      ) : (
        <button type="button" className="compact-button" onClick={() => props.onReactivateUser(user)}>
          {t.reactivate}
        </button>
      )}
    </div>,
  ]);

  const { passwordForm, newUser, editingUser } = props;
  const passwordField = (field: keyof PasswordForm, label: string, autoComplete: string) => (
    <label>
      {`${label} *`}
      <input
        type="password"
        name={field}
        autoComplete={autoComplete}
        value={passwordForm[field]}
        onChange={(event) => props.onPasswordFormChange({ ...passwordForm, [field]: event.target.value })}
      />
    </label>
  );

  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.appSettings}</p>
            <h2>{t.churchProfile}</h2>
          </div>
        </div>
        <p className="muted-note">{t.profileNote}</p>
        <div className="letter-preview">
          <strong>{profile.churchName}</strong>
          <span>{profile.address}</span>
          <span>{`${profile.city}, ${profile.state} ${profile.zipCode}`}</span>
          <span>{contact || t.noPhoneEmail}</span>
          <span>{`${t.defaultLanguage}: ${valueName(profile.defaultLanguage, language)}`}</span>
          <span>{`${t.dateFormat}: ${valueName(profile.dateFormat, language)}`}</span>
          <span>{`${t.logoPath}: ${profile.logoPath || t.noLogoSelected}`}</span>
          {profile.logoPath && (
            <img className="settings-logo-preview" src={logoSource || undefined} alt={t.logoPreviewAlt} />
          )}
        </div>
      </section>

      <section className="panel form-panel">
        <div>
          <p className="eyebrow">{t.editableDetails}</p>
          <h2>{t.updateProfile}</h2>
        </div>
        <form className="stacked-form" onSubmit={props.onSubmit}>
          {profileText("churchName", `${t.churchName} *`)}
          {profileText("address", `${t.address} *`)}
          {profileText("city", `${t.city} *`)}
          {profileText("state", `${t.state} *`)}
          {profileText("zipCode", `${t.zipCode} *`)}
          {profileText("phone", t.phone)}
          {profileText("email", t.email)}
          {profileText("logoPath", t.logoFilePath, t.logoPlaceholder)}
          <div className="row-actions">
            <button type="button" onClick={props.onChooseLogo}>
              {t.chooseLogo}
            </button>
            <button
              type="button"
              disabled={profile.logoPath === ""}
              onClick={() => props.onProfileChange({ ...profile, logoPath: "" })}
            >
              {t.removeLogo}
            </button>
          </div>
          <p className="muted-note">{t.logoHelp}</p>
          <label>
            {t.defaultLanguage}
            <select
              name="defaultLanguage"
              value={profile.defaultLanguage}
              onChange={(event) => props.onProfileChange({ ...profile, defaultLanguage: event.target.value })}
            >
              {LANGUAGES.map((value) => (
                <option key={value} value={value}>
                  {valueName(value, language)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t.dateFormat}
            <select
              name="dateFormat"
              value={profile.dateFormat}
              onChange={(event) => props.onProfileChange({ ...profile, dateFormat: event.target.value })}
            >
              {DATE_FORMATS.map((value) => (
                <option key={value} value={value}>
                  {valueName(value, language)}
                </option>
              ))}
            </select>
          </label>
          <Messages error={props.error} success={props.success} />
          <button type="submit" className="primary full-width">
            {t.saveChurchProfile}
          </button>
        </form>
      </section>

      <section className="panel form-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.users}</p>
            <h2>{t.userAccounts}</h2>
          </div>
          <button type="button" onClick={props.onLoadUsers}>
            {t.refresh}
          </button>
        </div>
        <p className="muted-note">{t.usersHelp}</p>
        <DataTable
          columns={[t.name, t.username, t.role, t.status, t.actions]}
          rows={userRows}
          emptyMessage={t.clickRefresh}
        />
        {props.editingUserId !== null && (
          <form ref={userEditorRef} className="stacked-form inline-editor" onSubmit={props.onUpdateUser}>
            <p className="eyebrow">{t.editSelectedUser}</p>
            <label>
              {`${t.fullName} *`}
              <input
                type="text"
                name="editFullName"
                value={editingUser.fullName}
                onChange={(event) => props.onEditingUserChange({ ...editingUser, fullName: event.target.value })}
              />
            </label>
            <label>
              {t.role}
              <select
                name="editRole"
                value={editingUser.role}
                onChange={(event) => props.onEditingUserChange({ ...editingUser, role: event.target.value })}
              >
                {roleOptions}
              </select>
            </label>
            <div className="row-actions">
              <button type="submit" className="primary">
                {t.saveUser}
              </button>
              <button type="button" onClick={props.onCancelEditingUser}>
                {t.cancel}
              </button>
            </div>
          </form>
        )}
        <form className="stacked-form" onSubmit={props.onCreateUser}>
          <label>
            {`${t.fullName} *`}
            <input
              type="text"
              name="fullName"
              value={newUser.fullName}
              onChange={(event) => props.onNewUserChange({ ...newUser, fullName: event.target.value })}
            />
          </label>
          <label>
            {`${t.username} *`}
            <input
              type="text"
              name="username"
              autoComplete="off"
              value={newUser.username}
              onChange={(event) => props.onNewUserChange({ ...newUser, username: event.target.value })}
            />
          </label>
          <label>
            {`${t.password} *`}
            <input
              type="password"
              name="password"
              autoComplete="new-password"
              value={newUser.password}
              onChange={(event) => props.onNewUserChange({ ...newUser, password: event.target.value })}
            />
          </label>
          <label>
            {t.role}
            <select
              name="role"
              value={newUser.role}
              onChange={(event) => props.onNewUserChange({ ...newUser, role: event.target.value })}
            >
              {roleOptions}
            </select>
          </label>
          <Messages error={props.userManagementError} success={props.userManagementSuccess} />
          <button type="submit" className="primary full-width">
            {t.createUser}
          </button>
        </form>
      </section>

      <section className="panel form-panel">
        <div>
          <p className="eyebrow">{t.security}</p>
          <h2>{t.changePassword}</h2>
        </div>
        <p className="muted-note">{t.passwordHelp}</p>
        <form className="stacked-form" onSubmit={props.onPasswordSubmit}>
          {passwordField("currentPassword", t.currentPassword, "current-password")}
          {passwordField("newPassword", t.newPassword, "new-password")}
          {passwordField("confirmPassword", t.confirmNewPassword, "new-password")}
          <Messages error={props.passwordError} success={props.passwordSuccess} />
          <button type="submit" className="primary full-width">
            {t.changePassword}
          </button>
        </form>
        <hr />
        <div>
          <p className="eyebrow">{t.security}</p>
          <h2>{t.recoveryKey}</h2>
        </div>
        <p className="muted-note">{t.recoveryKeyHelp}</p>
        <button type="button" className="full-width" onClick={props.onRotatePasswordRecoveryKey}>
          {t.rotateRecoveryKey}
        </button>
      </section>
    </div>
  );
}
