import { sharedText } from "../shared/i18n/dictionary";
import { formatMoney } from "../shared/format/money";
import type { Books } from "../shared/books";
import type { Language } from "../shared/i18n/language";
import type { SummaryCard } from "../shared/pageContext";

// The Dashboard's four cards, from the held lists and the selected year.
export function summaryCards(books: Books, selectedYear: number, language: Language): SummaryCard[] {
  const prefix = `${selectedYear}-`;
  let annualCents = 0;
  for (const donation of books.donations) {
    const date = typeof donation.date === "string" ? donation.date : "";
    const cents = typeof donation.amountCents === "number" ? donation.amountCents : 0;
    if (date.startsWith(prefix)) annualCents += cents;
  }
  const text = (key: Parameters<typeof sharedText>[1]) => sharedText(language, key);
  return [
    {
      label: text("annualDonations"),
      value: formatMoney(annualCents),
      helper: `${text("calendarYear")} ${selectedYear}`,
    },
    { label: text("recordedDonors"), value: String(books.donors.length), helper: text("activeDirectoryEntries") },
    { label: text("donationRecords"), value: String(books.donations.length), helper: text("postedIncome") },
    { label: text("expenseRecords"), value: String(books.expenses.length), helper: text("postedExpenses") },
  ];
}
