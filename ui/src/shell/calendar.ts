// Calendar facts read once when the front-end is loaded, and the shell's
// small derived values: the closed-month set and the header's year options.
import type { MonthlyCloseStatus } from "./types";

const loadedAt = new Date();

// The current year and month by the local calendar, read once at load.
export const CURRENT_YEAR = loadedAt.getFullYear();
export const CURRENT_MONTH = loadedAt.getMonth() + 1;

// Today by the UTC calendar as "YYYY-MM-DD", read once at load: the default
// date of new entries, kept as it is past midnight.
export const TODAY = loadedAt.toISOString().slice(0, 10);

function pad2(value: number): string {
  return String(value).padStart(2, "0");
}

// "YYYY-MM" of every month whose status reads "closed" in any letter case.
export function closedMonthSet(statuses: readonly MonthlyCloseStatus[]): Set<string> {
  const set = new Set<string>();
  for (const entry of statuses) {
    if (String(entry.status).toLowerCase() === "closed") set.add(`${entry.year}-${pad2(entry.month)}`);
  }
  return set;
}

const MONTH_PREFIX = /^(\d{4})-(\d{2})-/;

// The year and month of a text that begins with "YYYY-MM-", or null.
export function monthOfDateText(text: string): { year: number; month: number } | null {
  const match = MONTH_PREFIX.exec(text);
  if (!match) return null;
  return { year: Number(match[1]), month: Number(match[2]) };
}

export function isDateInClosedSet(text: string, closed: Set<string>): boolean {
  const match = MONTH_PREFIX.exec(text);
  return match !== null && closed.has(`${match[1]}-${match[2]}`);
}

// Next year, this year, last year and the year shown, distinct and descending.
export function yearOptions(shown: number, currentYear: number = CURRENT_YEAR): number[] {
  const years = new Set([currentYear + 1, currentYear, currentYear - 1, shown]);
  return [...years].sort((a, b) => b - a);
}
