// The internal-transfer form: its initial value, the checks run before a
// save, the form filled from a transfer being corrected, and the balance
// lines of the source fund and account.
import { balancesThrough } from "../../shared/entry-form/entryBooks";
import { displayDate, invalidDateMessage, readDate, todayLocal } from "../../shared/format/dates";
import { formatPlainMoney, readAmount } from "../../shared/format/money";
import type { Books } from "../../shared/books";
import type { Language } from "../../shared/i18n/language";
import { transferTexts } from "./transferTexts";
import type { InternalTransfer, NewInternalTransferInput } from "../../shared/records";

export type TransferForm = {
  date: string;
  fromFund: string;
  toFund: string;
  fromAccount: string;
  toAccount: string;
  amount: string;
  reference: string;
  notes: string;
};

export type { InternalTransfer } from "../../shared/records";

export const initialTransferForm = (): TransferForm => ({
  date: todayLocal(),
  fromFund: "",
  toFund: "",
  fromAccount: "",
  toAccount: "",
  amount: "",
  reference: "",
  notes: "",
});

// The checks before saving, in order: the first failing one's message, or
// the command's input when all pass.
export function checkTransfer(
  form: TransferForm,
  dateFormat: string,
  language: Language,
): { error: string } | { input: NewInternalTransferInput } {
  const t = transferTexts(language);
  const amountCents = readAmount(form.amount);
  const date = readDate(form.date, dateFormat, language);
  if (date === null) return { error: invalidDateMessage(dateFormat, language) };
  if (amountCents === null || amountCents === 0) return { error: t.invalidAmount };
  if (!form.fromFund || !form.toFund || !form.fromAccount || !form.toAccount) return { error: t.selectBoth };
  // One fund between two accounts, or two funds within one account, is a
  // real movement; only the very same place on both sides is not.
  if (form.fromFund === form.toFund && form.fromAccount === form.toAccount) return { error: t.sameEnds };
  return {
    input: {
      date,
      fromFund: form.fromFund,
      toFund: form.toFund,
      fromAccount: form.fromAccount,
      toAccount: form.toAccount,
      amountCents,
      reference: form.reference,
      notes: form.notes,
    },
  };
}

// The form as it starts a correction of `transfer`.
// Reads every field but the ids, which a correction does not send.
export function transferFormFrom(
  transfer: Omit<InternalTransfer, "fromFundId" | "toFundId" | "fromAccountId" | "toAccountId">,
  dateFormat: string, language: Language): TransferForm {
  return {
    date: displayDate(transfer.date, dateFormat, language),
    fromFund: transfer.fromFund,
    toFund: transfer.toFund,
    fromAccount: transfer.fromAccount,
    toAccount: transfer.toAccount,
    amount: formatPlainMoney(transfer.amountCents),
    reference: transfer.reference ?? "",
    notes: transfer.notes ?? "",
  };
}

// Names of the funds or accounts that can be chosen: active ones, held order.
export function activeNames(entries: { id: number; name: string; status?: string }[]): string[] {
  return entries
    .filter((entry) => String(entry.status ?? "").toLowerCase() === "active")
    .map((entry) => String(entry.name ?? ""));
}

// What the source fund and account hold through the form's date, counting
// every held record, the transfer being corrected included; null while
// nothing is chosen.
export function transferBalances(form: TransferForm, books: Books, dateFormat: string, language: Language) {
  return balancesThrough({ date: form.date, fund: form.fromFund, account: form.fromAccount }, books, dateFormat, language);
}
