import { formatPlainMoney, readOpeningBalance } from "../../shared/format/money";
import { fillTemplate } from "../../shared/i18n/language";
import { accountsTexts } from "./accountsTexts";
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
  const t = accountsTexts(language);
  if (form.name.trim() === "") {
    return {
      problem: t.accountNameRequired,
      openingBalanceCents: 0,
    };
  }
  if (editing) return { problem: "", openingBalanceCents: 0 };
  const cents = readOpeningBalance(form.openingBalance);
  if (cents === null) {
    return {
      problem: t.openingBalanceInvalid,
      openingBalanceCents: 0,
    };
  }
  return { problem: "", openingBalanceCents: cents };
}

export function accountToggleQuestion(account: Pick<Account, "name" | "status">, language: string): string {
  const t = accountsTexts(language);
  const question = isActiveStatus(account.status) ? t.archiveAccountQuestion : t.reactivateAccountQuestion;
  return fillTemplate(question, { name: account.name });
}
