// Calendar facts by the user's own (local) calendar, and the shell's small
// derived values: the closed-month set and the header's year options.
// (Today's date for the forms is todayLocal of shared/format/dates, read
// whenever a form starts afresh, so it follows the clock past midnight.)
import type { MonthlyCloseStatus } from "../shared/records";

// The current year and month on the local calendar, read when asked.
export function currentYear(now: Date = new Date()): number {
  return now.getFullYear();
}

export function currentMonth(now: Date = new Date()): number {
  return now.getMonth() + 1;
}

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
export function yearOptions(shown: number, thisYear: number = currentYear()): number[] {
  const years = new Set([thisYear + 1, thisYear, thisYear - 1, shown]);
  return [...years].sort((a, b) => b - a);
}
