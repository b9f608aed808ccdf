import { describe, expect, it } from "vitest";
import { recoveryCheck, type RecoveryForm } from "./SignInScreen";

const complete: RecoveryForm = {
  username: "ada",
  recoveryKey: "KEY",
  newPassword: "12345678",
  confirmPassword: "12345678",
};

describe("recovery checks", () => {
  it.each<[Partial<RecoveryForm>, string, string]>([
    [{ username: "" }, "Enter the username.", "Escribe el usuario."],
    [{ recoveryKey: " " }, "Enter the recovery key.", "Escribe la clave de recuperación."],
    [
      { newPassword: "1234567" },
      "New password must be at least 8 characters.",
      "La nueva contraseña debe tener al menos 8 caracteres.",
    ],
    [
      { confirmPassword: "x2345678" },
      "New password and confirmation do not match.",
      "La nueva contraseña y la confirmación no coinciden.",
    ],
    [{}, "", ""],
  ])("%j", (change, english, spanish) => {
    expect(recoveryCheck({ ...complete, ...change }, "English")).toBe(english);
    expect(recoveryCheck({ ...complete, ...change }, "Spanish")).toBe(spanish);
  });
});
