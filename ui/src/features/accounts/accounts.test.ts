import { describe, expect, it } from "vitest";
import { accountCheck, accountToggleQuestion, emptyAccountForm, formOfAccount, type Account } from "./accountRules";
import { accountsTexts, accountTypeName } from "./accountsTexts";

const form = (openingBalance: string, name = "Checking") => ({ ...emptyAccountForm(), name, openingBalance });

describe("account rules", () => {
  it.each([
    ["$1,250.5", 125050],
    ["", 0],
    ["  ", 0],
    ["12", 1200],
    ["0.07", 7],
  ])("reads the opening balance %j as %i cents", (typed, cents) => {
    expect(accountCheck(form(typed), false, "English")).toEqual({ problem: "", openingBalanceCents: cents });
  });

  it.each(["-5", "12.345", "1e3", "abc"])("refuses the opening balance %j", (typed) => {
    expect(accountCheck(form(typed), false, "English").problem).toBe("Opening balance must be a valid amount.");
    expect(accountCheck(form(typed), false, "Spanish").problem).toBe("El balance inicial debe ser una cantidad válida.");
  });

  it("checks the name first and ignores the opening balance while editing", () => {
    expect(accountCheck(form("-5", "  "), false, "English").problem).toBe("Account name is required.");
    expect(accountCheck(form("x", " "), true, "Spanish").problem).toBe("El nombre de la cuenta es obligatorio.");
    expect(accountCheck(form("not money"), true, "English")).toEqual({ problem: "", openingBalanceCents: 0 });
  });

  it("fills the form of an edited account with the stored balance in plain money", () => {
    const account: Account = {
      id: 1,
      name: "Cash Box",
      accountType: "Cash",
      openingBalanceCents: 125000,
      status: "Active",
      description: "Front desk",
    };
    expect(formOfAccount(account)).toEqual({
      name: "Cash Box",
      accountType: "Cash",
      openingBalance: "1250.00",
      description: "Front desk",
    });
  });

  it.each([
    ["Active", "English", 'Archive account "Cash"? History will be preserved.'],
    ["Active", "Spanish", '¿Archivar la cuenta "Cash"? El historial se conserva.'],
    ["Inactive", "English", 'Reactivate account "Cash"?'],
    ["Inactive", "Spanish", '¿Reactivar la cuenta "Cash"?'],
  ])("asks before toggling an account that is %s (%s)", (status, language, question) => {
    expect(accountToggleQuestion({ name: "Cash", status }, language)).toBe(question);
  });

  it.each([
    ["Checking", "English", "Checking"],
    ["Checking", "Spanish", "Cuenta corriente"],
    ["External", "Spanish", "Externa"],
    ["Vault", "Spanish", "Vault"],
  ])("names the type %s in %s as %s", (type, language, name) => {
    expect(accountTypeName(type, accountsTexts(language))).toBe(name);
  });
});
