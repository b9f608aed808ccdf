import { formatPlainMoney, readOpeningBalance } from "../../shared/format/money";
import { isSpanish } from "../../shared/i18n/language";
import { isActiveStatus } from "../../shared/register/status";
import type { Account } from "../../shared/records";

export { isActiveStatus, statusWord } from "../../shared/register/status";

export type { Account } from "../../shared/records";

export type AccountForm = { name: string; accountType: string; openingBalance: string; description: string };

export const emptyAccountForm = (): AccountForm => ({
  name: "",
  accountType: "Checking",
  openingBalance: "",
  description: "",
});

export const ACCOUNT_TYPES = ["Checking", "Savings", "Cash", "External", "Other"] as const;

// The form of an account being edited: its opening balance is shown as
// stored, in plain money (125000 cents read 1250.00), and is never sent back.
export function formOfAccount(account: Account): AccountForm {
  return {
    name: account.name ?? "",
    accountType: account.accountType ?? "",
    openingBalance: formatPlainMoney(Number(account.openingBalanceCents) || 0),
    description: account.description ?? "",
  };
}


// What is sent for a new account, or the message that stops the save. An
// account being edited keeps its opening balance, so the field is not read.
export function accountCheck(
  form: AccountForm,
  editing: boolean,
  language: string,
): { problem: string; openingBalanceCents: number } {
  const spanish = isSpanish(language);
  if (form.name.trim() === "") {
    return {
      problem: spanish ? "El nombre de la cuenta es obligatorio." : "Account name is required.",
      openingBalanceCents: 0,
    };
  }
  if (editing) return { problem: "", openingBalanceCents: 0 };
  const cents = readOpeningBalance(form.openingBalance);
  if (cents === null) {
    return {
      problem: spanish ? "El balance inicial debe ser una cantidad válida." : "Opening balance must be a valid amount.",
      openingBalanceCents: 0,
    };
  }
  return { problem: "", openingBalanceCents: cents };
}

export function accountToggleQuestion(account: Pick<Account, "name" | "status">, language: string): string {
  const spanish = isSpanish(language);
  if (isActiveStatus(account.status)) {
    return spanish
      ? `¿Archivar la cuenta "${account.name}"? El historial se conserva.`
      : `Archive account "${account.name}"? History will be preserved.`;
  }
  return spanish ? `¿Reactivar la cuenta "${account.name}"?` : `Reactivate account "${account.name}"?`;
}
