import { describe, expect, it } from "vitest";
import { formOfFund, fundCheck, fundToggleQuestion, scopeOf, statusWord, type Fund } from "./fundRules";

const fund: Fund = { id: 3, name: "Missions", description: "", isDefault: false, fundScope: "", status: "Active" };

describe("fund rules", () => {
  it.each([
    ["", "English", "Fund name is required."],
    ["   ", "Spanish", "El nombre del fondo es obligatorio."],
    [" Youth ", "English", ""],
  ])("name %j in %s gives %j", (name, language, message) => {
    expect(fundCheck({ name, description: "", fundScope: "local" }, language)).toBe(message);
  });

  it("treats an empty scope as local, in the row and in the form", () => {
    expect(scopeOf(fund)).toBe("local");
    expect(formOfFund(fund)).toEqual({ name: "Missions", description: "", fundScope: "local" });
    expect(scopeOf({ fundScope: "conference" })).toBe("conference");
  });

  it.each([
    ["Active", "English", 'Archive fund "Missions"? History will be preserved.'],
    ["active", "Spanish", '¿Archivar el fondo "Missions"? El historial se conserva.'],
    ["Inactive", "English", 'Reactivate fund "Missions"?'],
    ["Inactive", "Spanish", '¿Reactivar el fondo "Missions"?'],
  ])("asks before toggling a fund that is %s (%s)", (status, language, question) => {
    expect(fundToggleQuestion({ ...fund, status }, language)).toBe(question);
  });

  it.each([
    ["Active", "Spanish", "Activo"],
    ["Inactive", "Spanish", "Inactivo"],
    ["Archived", "Spanish", "Archived"],
    ["Inactive", "English", "Inactive"],
  ])("shows status %s in %s as %s", (status, language, shown) => {
    expect(statusWord(status, language)).toBe(shown);
  });
});
