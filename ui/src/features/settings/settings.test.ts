import { describe, expect, it } from "vitest";
import type { ChurchProfile } from "../../shared/records";
import {
  contactLine,
  deactivateCheck,
  editUserCheck,
  newUserCheck,
  passwordCheck,
  profileCheck,
  profileInput,
  reactivateCheck,
  rotatedTexts,
  type User,
} from "./settingsRules";
import { valueName } from "./settingsTexts";

const profile: ChurchProfile = {
  churchName: "Grace",
  address: "1 Main",
  city: "Town",
  state: "ST",
  zipCode: "12345",
  phone: "",
  email: "",
  defaultLanguage: "English",
  dateFormat: "Auto",
  logoPath: "",
};

const user = (change: Partial<User> = {}): User => ({
  id: 2,
  fullName: "Tess",
  username: "tess",
  role: "Treasurer",
  isActive: true,
  createdAt: "",
  ...change,
});

describe("settings checks", () => {
  it.each<[Partial<ChurchProfile>, string, string]>([
    [{ zipCode: " " }, "English", "Church name, address, city, state, and zip code are required."],
    [
      { churchName: "" },
      "Spanish",
      "El nombre de la iglesia, dirección, ciudad, estado y código postal son obligatorios.",
    ],
    [{ phone: "", email: "" }, "English", ""],
  ])("profile %j in %s gives %j", (change, language, message) => {
    expect(profileCheck({ ...profile, ...change }, language)).toBe(message);
  });

  it("sends the ten profile fields and nothing else", () => {
    const input = profileInput({ ...profile, extra: "x" } as ChurchProfile);
    expect(Object.keys(input)).toHaveLength(10);
    expect(input).not.toHaveProperty("extra");
  });

  it.each([
    [{ fullName: " ", username: "a", password: "12345678" }, "Full name and username are required."],
    [{ fullName: "A", username: "a", password: "1234567" }, "Password must be at least 8 characters."],
    [{ fullName: "A", username: "a", password: "12345678" }, ""],
    [{ fullName: "A", username: "a", password: "        " }, ""],
  ])("new user %j gives %j", (form, message) => {
    expect(newUserCheck({ role: "Viewer", ...form })).toBe(message);
  });

  it.each<[User, string]>([
    [user({ isActive: false }), "That user is already inactive."],
    [user({ username: "admin" }), "You cannot deactivate your own user while signed in."],
    [user(), ""],
  ])("deactivating %j gives %j", (row, message) => {
    expect(deactivateCheck(row, "admin")).toBe(message);
  });

  it("refuses to reactivate an active user and to save an empty name", () => {
    expect(reactivateCheck(user())).toBe("That user is already active.");
    expect(reactivateCheck(user({ isActive: false }))).toBe("");
    expect(editUserCheck({ fullName: "  ", role: "Admin" })).toBe("Full name is required.");
  });

  it.each([
    [false, "abcdefgh", "abcdefgh", "English", "No logged-in user found."],
    [true, "abcdefg", "abcdefg", "Spanish", "La nueva contraseña debe tener al menos 8 caracteres."],
    [true, "abcdefgh", "abcdefgi", "English", "New password and confirmation do not match."],
    [true, "abcdefgh", "abcdefgi", "Spanish", "La nueva contraseña y la confirmación no coinciden."],
    [true, "abcdefgh", "abcdefgh", "English", ""],
  ])("password change (signed in %s, %j/%j, %s) gives %j", (signedIn, next, confirm, language, message) => {
    expect(
      passwordCheck({ currentPassword: "", newPassword: next, confirmPassword: confirm }, signedIn, language),
    ).toBe(message);
  });

  it("shows the backend's rotation message in English and a fixed one in Spanish", () => {
    expect(rotatedTexts("New recovery key created. Save it now.", "English").success).toBe(
      "New recovery key created. Save it now.",
    );
    expect(rotatedTexts("anything", "Spanish")).toEqual({
      success: "Nueva clave de recuperación creada. Guárdala ahora.",
      title: "Nueva clave de recuperación",
      message: "La clave anterior ya no sirve. Guarda esta nueva clave ahora.",
    });
  });
});

describe("settings value names", () => {
  it.each([
    ["Viewer", "Spanish", "Lector"],
    ["Admin", "English", "Admin"],
    ["Spanish", "Spanish", "Español"],
    ["Auto", "English", "Automatic by language"],
    ["DD/MM/YYYY", "Spanish", "Día/Mes/Año"],
    ["Owner", "Spanish", "Owner"],
    ["constructor", "English", "constructor"],
  ])("%s in %s is %s", (value, language, name) => {
    expect(valueName(value, language)).toBe(name);
  });

  it.each([
    ["555-1234", "a@b.org", "555-1234 · a@b.org"],
    ["", "a@b.org", "a@b.org"],
    ["", "", ""],
  ])("joins phone %j and email %j", (phone, email, line) => {
    expect(contactLine({ phone, email })).toBe(line);
  });
});
