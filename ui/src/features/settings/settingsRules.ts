import { settingsTexts } from "./settingsTexts";
import type { ChurchProfile, User } from "../../shared/records";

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
  return settingsTexts(language).profileRequired;
}

export function profileSavedMessage(language: string): string {
  return settingsTexts(language).profileSaved;
}

export function logoCopiedMessage(language: string): string {
  return settingsTexts(language).logoCopied;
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
  const t = settingsTexts(language);
  if (!signedIn) return "No logged-in user found.";
  if (form.newPassword.length < 8) return t.newPasswordTooShort;
  if (form.newPassword !== form.confirmPassword) return t.newPasswordMismatch;
  return "";
}

export function rotateQuestion(language: string): string {
  return settingsTexts(language).rotateQuestion;
}

// The password slot's text after a rotation, and the dialog's title and
// message. In Spanish a fixed text replaces the backend's English message.
export function rotatedTexts(backendMessage: string, language: string) {
  const t = settingsTexts(language);
  // The English set has no fixed success text: the backend's message stands.
  return { success: t.rotatedSuccess || backendMessage, title: t.rotatedTitle, message: t.rotatedMessage };
}
