import { describe, expect, it } from "vitest";
import { backupCreatedMessage, backupPasswordProblem, backupTexts, restoreQuestion } from "./backupTexts";

describe("backup screen rules", () => {
  it.each([
    ["12345678901", "English", "Encrypted backup password must be at least 12 characters."],
    ["", "Spanish", "La contraseña de la copia de seguridad cifrada debe tener al menos 12 caracteres."],
    ["            ", "English", ""],
    ["123456789012", "English", ""],
    // Counted in UTF-16 code units: six astral characters are twelve units.
    ["😀😀😀😀😀😀", "English", ""],
  ])("password %j in %s gives %j", (password, language, message) => {
    expect(backupPasswordProblem(password, language)).toBe(message);
  });

  it.each([
    [false, "English", "Backup created: /tmp/b"],
    [true, "English", "Encrypted backup created: /tmp/b"],
    [false, "Spanish", "Copia de seguridad creada: /tmp/b"],
    [true, "Spanish", "Copia de seguridad cifrada creada: /tmp/b"],
  ])("reports a backup (encrypted %s) in %s", (encrypted, language, message) => {
    expect(backupCreatedMessage("/tmp/b", encrypted, language)).toBe(message);
  });

  it("asks a different question for each restore and language", () => {
    const questions = [false, true].flatMap((encrypted) =>
      ["English", "Spanish"].map((language) => restoreQuestion(encrypted, language)),
    );
    expect(new Set(questions).size).toBe(4);
    expect(restoreQuestion(true, "English")).toMatch(/^Restore will decrypt the selected backup/);
    expect(restoreQuestion(false, "Spanish")).toMatch(/¿Deseas continuar\?$/);
  });

  it("has the same keys in both languages", () => {
    expect(Object.keys(backupTexts("Spanish"))).toEqual(Object.keys(backupTexts("English")));
  });
});
