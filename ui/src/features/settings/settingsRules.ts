import type { ChurchProfile } from "../../shell/types";
import { isSpanish } from "../../shared/i18n/language";
import type { User } from "../../shared/records";

// The screen's own checks and messages. Each check answers the message that
// stops the action, or "" to go on. The user-management texts exist in
// English only.

export type { User } from "../../shared/records";

export type NewUserForm = { fullName: string; username: string; password: string; role: string };
export type EditUserForm = { fullName: string; role: string };
export type PasswordForm = { currentPassword: string; newPassword: string; confirmPassword: string };

export const emptyNewUser = (): NewUserForm => ({ fullName: "", username: "", password: "", role: "Treasurer" });
export const emptyEditUser = (): EditUserForm => ({ fullName: "", role: "Viewer" });
export const emptyPasswordForm = (): PasswordForm => ({ currentPassword: "", newPassword: "", confirmPassword: "" });

export const PROFILE_FIELDS: (keyof ChurchProfile)[] = [
  "churchName",
  "address",
  "city",
  "state",
  "zipCode",
  "phone",
  "email",
  "defaultLanguage",
  "dateFormat",
  "logoPath",
];

// Only the ten profile fields go to the backend.
export function profileInput(profile: ChurchProfile): ChurchProfile {
  const input = {} as ChurchProfile;
  for (const field of PROFILE_FIELDS) input[field] = profile[field] ?? "";
  return input;
}

export function profileCheck(profile: ChurchProfile, language: string): string {
  const required: (keyof ChurchProfile)[] = ["churchName", "address", "city", "state", "zipCode"];
  if (required.every((field) => (profile[field] ?? "").trim() !== "")) return "";
  return isSpanish(language)
    ? "El nombre de la iglesia, dirección, ciudad, estado y código postal son obligatorios."
    : "Church name, address, city, state, and zip code are required.";
}

export function profileSavedMessage(language: string): string {
  return isSpanish(language)
    ? "Perfil de la iglesia guardado. Los reportes usarán la información actualizada."
    : "Church profile saved. Reports will use the updated information.";
}

export function logoCopiedMessage(language: string): string {
  return isSpanish(language)
    ? "Logo copiado dentro de la aplicación. Haz clic en “Guardar perfil de la iglesia” para conservarlo."
    : "Logo copied into the app. Click “Save church profile” to keep it.";
}

// Phone and email as the letter preview shows them: the non-empty ones
// joined, or "" when both are empty.
export function contactLine(profile: Pick<ChurchProfile, "phone" | "email">): string {
  return [profile.phone, profile.email].filter((part) => (part ?? "") !== "").join(" · ");
}

export function newUserCheck(form: NewUserForm): string {
  if (form.fullName.trim() === "" || form.username.trim() === "") return "Full name and username are required.";
  // Counted as typed, in UTF-16 code units, without trimming.
  if (form.password.length < 8) return "Password must be at least 8 characters.";
  return "";
}

export function editUserCheck(form: EditUserForm): string {
  return form.fullName.trim() === "" ? "Full name is required." : "";
}

export function deactivateCheck(user: User, signedInUsername: string | undefined): string {
  if (!user.isActive) return "That user is already inactive.";
  if (user.username === signedInUsername) return "You cannot deactivate your own user while signed in.";
  return "";
}

export function reactivateCheck(user: User): string {
  return user.isActive ? "That user is already active." : "";
}

export const deactivateQuestion = (user: User) =>
  `Deactivate user ${user.username}? They will no longer be able to sign in.`;

export function passwordCheck(form: PasswordForm, signedIn: boolean, language: string): string {
  const spanish = isSpanish(language);
  if (!signedIn) return "No logged-in user found.";
  if (form.newPassword.length < 8) {
    return spanish
      ? "La nueva contraseña debe tener al menos 8 caracteres."
      : "New password must be at least 8 characters.";
  }
  if (form.newPassword !== form.confirmPassword) {
    return spanish
      ? "La nueva contraseña y la confirmación no coinciden."
      : "New password and confirmation do not match.";
  }
  return "";
}

export function rotateQuestion(language: string): string {
  return isSpanish(language)
    ? "Esto invalidará la clave de recuperación anterior. ¿Deseas generar una nueva clave?"
    : "This will invalidate the previous recovery key. Generate a new key?";
}

// The password slot's text after a rotation, and the dialog's title and
// message. In Spanish a fixed text replaces the backend's English message.
export function rotatedTexts(backendMessage: string, language: string) {
  return isSpanish(language)
    ? {
        success: "Nueva clave de recuperación creada. Guárdala ahora.",
        title: "Nueva clave de recuperación",
        message: "La clave anterior ya no sirve. Guarda esta nueva clave ahora.",
      }
    : {
        success: backendMessage,
        title: "New recovery key",
        message: "The previous key no longer works. Save this new key now.",
      };
}
