// The expense form: its initial value, the checks run before a save, the form
// filled from an expense being corrected, and the fund and account balance
// lines before this expense.
import { balancesThrough } from "../../shared/entry-form/entryBooks";
import { displayDate, invalidDateMessage, readDate, todayLocal } from "../../shared/format/dates";
import { formatPlainMoney, readAmount } from "../../shared/format/money";
import type { Books } from "../../shared/books";
import type { Language } from "../../shared/i18n/language";
import type { Expense, NewExpenseInput } from "../../shared/records";

export type ExpenseForm = {
  date: string;
  payee: string;
  amount: string;
  fund: string;
  account: string;
  category: string;
  reference: string;
  notes: string;
};

export type { Expense } from "../../shared/records";

// What a save sends: the expense as the backend reads it, with the id of the
// expense being corrected (null for a new one) and the amount as typed, which
// the backend does not read.
export type ExpenseInput = NewExpenseInput & { id: number | null; amount: string };

export const initialExpenseForm = (): ExpenseForm => ({
  date: todayLocal(),
  payee: "",
  amount: "",
  fund: "",
  account: "",
  category: "",
  reference: "",
  notes: "",
});

// The checks before saving, in order. Apart from the date message they are
// the backend's own English words, in both languages.
export function checkExpense(
  form: ExpenseForm,
  editingId: number | null,
  dateFormat: string,
  language: Language,
): { error: string } | { input: ExpenseInput } {
  const amountCents = readAmount(form.amount);
  const date = readDate(form.date, dateFormat, language);
  if (date === null) return { error: invalidDateMessage(dateFormat, language) };
  if (form.payee.trim() === "") return { error: "Payee is required." };
  if (amountCents === null || amountCents === 0) return { error: "Enter a valid amount greater than zero." };
  if (!form.fund || !form.account) return { error: "Select a fund and account." };
  return {
    input: {
      id: editingId,
      date,
      payee: form.payee,
      fund: form.fund,
      account: form.account,
      category: form.category,
      reference: form.reference,
      notes: form.notes,
      amountCents,
      amount: form.amount,
    },
  };
}

// Reads every field but the ids, which a correction does not send.
export function expenseFormFrom(expense: Omit<Expense, "fundId" | "accountId">, dateFormat: string, language: Language): ExpenseForm {
  return {
    date: displayDate(expense.date, dateFormat, language),
    payee: expense.payee,
    amount: formatPlainMoney(expense.amountCents),
    fund: expense.fund,
    account: expense.account,
    category: expense.category ?? "",
    reference: expense.reference ?? "",
    notes: expense.notes ?? "",
  };
}

// Names of the funds or accounts offered: those whose status is "Active".
export function activeNames(entries: { id: number; name: string; status?: string }[]): string[] {
  return entries.filter((entry) => entry.status === "Active").map((entry) => String(entry.name ?? ""));
}

// What the chosen fund and account hold through the form's date before this
// expense: the expense being corrected is left out; null while not chosen.
export function expenseBalances(
  form: ExpenseForm,
  editingId: number | null,
  books: Books,
  dateFormat: string,
  language: Language,
) {
  return balancesThrough(form, books, dateFormat, language, editingId);
}
