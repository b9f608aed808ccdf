// The month under review and the warnings shown before closing it. Computed
// from the lists the front-end holds; the backend repeats its own checks when
// the month is actually closed.
import {
  accountBalanceThrough,
  fundBalanceThrough,
  type AccountEntry,
  type HeldLists,
  type NamedEntry,
} from "../../shared/balances";
import { formatMoney } from "../../shared/format/money";
import { monthlyTexts } from "./texts";
import type { WeeklyBatch } from "../../shared/records";

const pad2 = (value: number) => String(value).padStart(2, "0");
const text = (value: unknown) => (typeof value === "string" ? value : "");
const cents = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export type MonthBounds = { start: string; next: string; end: string };

// First day, first day of the following month, and last day of a month.
export function monthBounds(year: number, month: number): MonthBounds {
  const next = month === 12 ? `${year + 1}-01-01` : `${year}-${pad2(month + 1)}-01`;
  const days = new Date(year, month, 0).getDate();
  return { start: `${year}-${pad2(month)}-01`, next, end: `${year}-${pad2(month)}-${pad2(days)}` };
}

export function isNotVoided(record: { status?: string }): boolean {
  const status = text(record.status).toLowerCase();
  return status !== "voided" && status !== "anulado";
}

const isActive = (record: { status?: string }) => text(record.status).toLowerCase() === "active";

export type ReviewItem = { label: string; detail: string; critical: boolean };

// What the review reads of the held lists.
export type ReviewInput = HeldLists & {
  year: number;
  month: number;
  funds: (NamedEntry & { fundScope: string })[];
  accounts: AccountEntry[];
  weeklyBatches: (Pick<WeeklyBatch, "title" | "status"> &
    Partial<Pick<WeeklyBatch, "weekStartDate" | "weekEndDate" | "depositDate">>)[];
};

// The smart review of a month, in its fixed order. The first three items
// block the close; the last two only inform.
export function monthlySmartReview(input: ReviewInput, language: string): ReviewItem[] {
  const t = monthlyTexts(language);
  const { start, next, end } = monthBounds(input.year, input.month);
  const inMonth = (date: unknown) => text(date) >= start && text(date) < next;
  const lists: HeldLists = input;
  const { funds, accounts } = input;
  const items: ReviewItem[] = [];

  const negativeFunds = input.funds
    .filter(isActive)
    .map((fund) => ({ name: text(fund.name), balance: fundBalanceThrough(text(fund.name), end, funds, lists) ?? 0 }))
    .filter((entry) => entry.balance < 0);
  if (negativeFunds.length > 0) {
    items.push({
      label: t.negativeFunds,
      detail: negativeFunds.map((entry) => `${entry.name}: ${formatMoney(entry.balance)}`).join(" · "),
      critical: true,
    });
  }

  const negativeAccounts = input.accounts
    .filter(isActive)
    .map((account) => ({
      name: text(account.name),
      balance: accountBalanceThrough(text(account.name), end, accounts, lists) ?? 0,
    }))
    .filter((entry) => entry.balance < 0);
  if (negativeAccounts.length > 0) {
    items.push({
      label: t.negativeAccounts,
      detail: negativeAccounts.map((entry) => `${entry.name}: ${formatMoney(entry.balance)}`).join(" · "),
      critical: true,
    });
  }

  const openBatches = input.weeklyBatches.filter((batch) => {
    const status = text(batch.status).toLowerCase();
    if (status === "closed" || status === "cerrado") return false;
    const startDate = text(batch.weekStartDate) || text(batch.depositDate) || "";
    const endDate = text(batch.weekEndDate) || text(batch.depositDate) || startDate;
    return inMonth(startDate) || inMonth(endDate);
  });
  if (openBatches.length > 0) {
    items.push({
      label: t.openBatches,
      detail: openBatches.map((batch) => text(batch.title)).join(" · "),
      critical: true,
    });
  }

  const conferenceFundIds = new Set(
    input.funds
      .filter((fund) => isActive(fund) && fund.fundScope === "conference" && typeof fund.id === "number")
      .map((fund) => fund.id as number),
  );
  const received = input.donations
    .filter((d) => isNotVoided(d) && inMonth(d.date) && typeof d.fundId === "number" && conferenceFundIds.has(d.fundId))
    .reduce((sum, d) => sum + cents(d.amountCents), 0);
  const remitted = input.conferenceRemittances
    .filter((r) => isNotVoided(r) && inMonth(r.date))
    .reduce((sum, r) => sum + cents(r.amountCents), 0);
  const pending = received - remitted;
  if (pending > 0) {
    items.push({
      label: t.pendingRemittance,
      detail: formatMoney(pending),
      critical: false,
    });
  }

  const anyActivity = [input.donations, input.expenses, input.internalTransfers, input.conferenceRemittances].some(
    (list) => list.some((record) => inMonth(record.date)),
  );
  if (!anyActivity) {
    items.push({
      label: t.noActivity,
      detail: `${input.year}-${pad2(input.month)}`,
      critical: false,
    });
  }
  return items;
}

// Whether "Close month" may be pressed.
export function canCloseMonth(
  canClose: boolean,
  summary: { closeStatus?: string } | null,
  review: ReviewItem[],
): boolean {
  return canClose && summary !== null && summary.closeStatus !== "closed" && !review.some((item) => item.critical);
}

// The numeric value of a typed year: an empty text is 0, a non-number NaN
// (which travels to the backend as null and is refused there).
export function yearOfText(value: string): number {
  return Number(value);
}
