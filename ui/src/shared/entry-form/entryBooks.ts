import { accountBalanceThrough, fundBalanceThrough, type HeldLists } from "../balances";
import { readDate } from "../format/dates";
import type { Books } from "../books";
import type { Language } from "../i18n/language";

// What a fund and an account hold through an entry's date (as typed), from
// every held record but the expense left out; null for a name not chosen.
export function balancesThrough(
  chosen: { date: string; fund: string; account: string },
  books: Books,
  dateFormat: string,
  language: Language,
  leftOutExpenseId: number | null = null,
) {
  const bound = readDate(chosen.date, dateFormat, language) ?? chosen.date;
  const lists: HeldLists = {
    donations: books.donations,
    expenses:
      leftOutExpenseId === null ? books.expenses : books.expenses.filter((expense) => expense.id !== leftOutExpenseId),
    internalTransfers: books.internalTransfers,
    conferenceRemittances: books.conferenceRemittances,
  };
  return {
    fund: chosen.fund ? fundBalanceThrough(chosen.fund, bound, books.funds, lists) : null,
    account: chosen.account ? accountBalanceThrough(chosen.account, bound, books.accounts, lists) : null,
  };
}
