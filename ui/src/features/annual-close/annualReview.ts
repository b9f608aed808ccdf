// The blockers of a year close, read from the loaded annual summary, and the
// Spanish month names inside row names.
import { formatMoney } from "../../shared/format/money";
import { isSpanish } from "../../shared/i18n/language";
import { annualTexts } from "./texts";
import type { NamedBalance } from "../../shared/records";

type ReviewSource = {
  closeStatus?: string;
  unclosedMonths?: number[];
  negativeFunds?: NamedBalance[];
  negativeAccounts?: NamedBalance[];
};

export type ReviewItem = { label: string; detail: string };

const balances = (entries: NamedBalance[]) =>
  entries.map((entry) => `${entry.name}: ${formatMoney(entry.balanceCents)}`).join(" · ");

// Every item blocks the close; without a summary there is no review.
export function annualSmartReview(summary: ReviewSource | null, language: string): ReviewItem[] {
  if (!summary) return [];
  const t = annualTexts(language);
  const items: ReviewItem[] = [];
  const unclosed = summary.unclosedMonths ?? [];
  if (unclosed.length > 0) {
    items.push({
      label: t.unclosedMonths,
      detail: unclosed.map((month) => String(month).padStart(2, "0")).join(", "),
    });
  }
  if ((summary.negativeFunds ?? []).length > 0) {
    items.push({
      label: t.negativeFundsYearEnd,
      detail: balances(summary.negativeFunds ?? []),
    });
  }
  if ((summary.negativeAccounts ?? []).length > 0) {
    items.push({
      label: t.negativeAccountsYearEnd,
      detail: balances(summary.negativeAccounts ?? []),
    });
  }
  return items;
}

export function canCloseYear(canClose: boolean, summary: ReviewSource | null, review: ReviewItem[]): boolean {
  return canClose && summary !== null && summary.closeStatus !== "closed" && review.length === 0;
}

const ENGLISH_MONTHS = [
  "January",
  "February",
  "March",
  "April",
  "May",
  "June",
  "July",
  "August",
  "September",
  "October",
  "November",
  "December",
];
const SPANISH_MONTHS = [
  "enero",
  "febrero",
  "marzo",
  "abril",
  "mayo",
  "junio",
  "julio",
  "agosto",
  "septiembre",
  "octubre",
  "noviembre",
  "diciembre",
];

// In Spanish every word that is exactly an English month name becomes the
// Spanish one; anything else, and every English text, stays as it is.
export function translateMonthNames(name: string, language: string): string {
  if (!isSpanish(language)) return name;
  return name
    .split(" ")
    .map((word) => {
      const index = ENGLISH_MONTHS.indexOf(word);
      return index >= 0 ? SPANISH_MONTHS[index] : word;
    })
    .join(" ");
}
