import { sharedText } from "../i18n/dictionary";
import { fillTemplate, isSpanish, timeLocale } from "../i18n/language";

// Dates are stored as "YYYY-MM-DD"; users type and read them in the church's
// date format.

export type DateFormat = "MM/DD/YYYY" | "DD/MM/YYYY" | "YYYY-MM-DD";

// "Auto" (or anything unknown) follows the language.
export function dateFormatInForce(setting: string | null | undefined, language: string | null | undefined): DateFormat {
  if (setting === "MM/DD/YYYY" || setting === "DD/MM/YYYY" || setting === "YYYY-MM-DD") return setting;
  return isSpanish(language) ? "DD/MM/YYYY" : "MM/DD/YYYY";
}

export function datePatternLabel(setting: string | null | undefined, language: string | null | undefined): string {
  return dateFormatInForce(setting, language);
}

const pad2 = (n: number) => String(n).padStart(2, "0");

// A real Gregorian date between the years 1900 and 2200, as "YYYY-MM-DD".
export function calendarDate(year: number, month: number, day: number): string | null {
  if (![year, month, day].every(Number.isInteger)) return null;
  if (year < 1900 || year > 2200 || month < 1 || month > 12 || day < 1 || day > 31) return null;
  const leap = (year % 4 === 0 && year % 100 !== 0) || year % 400 === 0;
  const lengths = [31, leap ? 29 : 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31];
  if (day > lengths[month - 1]) return null;
  return `${year}-${pad2(month)}-${pad2(day)}`;
}

// Reads a typed date. A year-first text is read as year, month, day in any
// format; otherwise the format says whether the day or the month comes first.
export function readDate(
  text: string,
  setting: string | null | undefined,
  language: string | null | undefined,
): string | null {
  const trimmed = text.trim();
  if (trimmed === "") return null;
  const cleaned = trimmed.replaceAll(".", "/").replace(/\s/g, "");
  const yearFirst = /^(\d{4})[-/](\d{1,2})[-/](\d{1,2})$/.exec(cleaned);
  if (yearFirst) return calendarDate(Number(yearFirst[1]), Number(yearFirst[2]), Number(yearFirst[3]));
  const yearLast = /^(\d{1,2})[-/](\d{1,2})[-/](\d{4})$/.exec(cleaned);
  if (!yearLast) return null;
  const first = Number(yearLast[1]);
  const second = Number(yearLast[2]);
  const year = Number(yearLast[3]);
  return dateFormatInForce(setting, language) === "DD/MM/YYYY"
    ? calendarDate(year, second, first)
    : calendarDate(year, first, second);
}

export function invalidDateMessage(setting: string | null | undefined, language: string | null | undefined): string {
  const pattern = datePatternLabel(setting, language);
  return fillTemplate(sharedText(language, "invalidDate"), { pattern });
}

// Shows a stored date in the format in force; anything that is not a real
// stored date is shown as it is.
export function displayDate(
  text: string,
  setting: string | null | undefined,
  language: string | null | undefined,
): string {
  const trimmed = text.trim();
  if (trimmed === "") return "";
  const parts = /^(\d{4})-(\d{2})-(\d{2})$/.exec(trimmed);
  if (!parts || calendarDate(Number(parts[1]), Number(parts[2]), Number(parts[3])) === null) return text;
  const [, year, month, day] = parts;
  switch (dateFormatInForce(setting, language)) {
    case "YYYY-MM-DD":
      return trimmed;
    case "DD/MM/YYYY":
      return `${day}/${month}/${year}`;
    default:
      return `${month}/${day}/${year}`;
  }
}

const timestampPattern =
  /^(\d{4})-(\d{2})-(\d{2})(?:[ T](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?\s*(Z|[+-]\d{2}(?::?\d{2})?)?$/i;

// Reads a timestamp. The backend writes its time stamps in UTC without a
// zone designator ("2026-03-05 14:07:00"), so such a text counts as UTC; a
// text with a designator is read with it.
export function parseTimestamp(text: string): Date | null {
  const m = timestampPattern.exec(text.trim());
  if (!m) return null;
  const [, y, mo, d, h = "0", mi = "0", s = "0", fraction = "0", zone] = m;
  const millis = Number(fraction.padEnd(3, "0").slice(0, 3));
  let time = Date.UTC(Number(y), Number(mo) - 1, Number(d), Number(h), Number(mi), Number(s), millis);
  if (zone && zone.toUpperCase() !== "Z") {
    const sign = zone.startsWith("-") ? -1 : 1;
    const digits = zone.slice(1).replace(":", "");
    const offset = Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4) || "0");
    time -= sign * offset * 60_000;
  }
  const date = new Date(time);
  return Number.isNaN(date.getTime()) ? null : date;
}

// A backend time stamp in local time: the date in the format in force, then
// the hour and minute in the language's clock style.
export function displayTimestamp(
  text: string,
  setting: string | null | undefined,
  language: string | null | undefined,
): string {
  if (text === "") return "";
  const moment = parseTimestamp(text);
  if (!moment) return text;
  const local = calendarDate(moment.getFullYear(), moment.getMonth() + 1, moment.getDate());
  const datePart = local === null ? text : displayDate(local, setting, language);
  const timePart = moment.toLocaleTimeString(timeLocale(language), { hour: "2-digit", minute: "2-digit" });
  return `${datePart} ${timePart}`;
}

// "Week of 03/02/2026" / "Semana del 02/03/2026".
export function weekLabel(text: string, language: string | null | undefined, setting: string | null | undefined): string {
  const stored = readDate(text, "YYYY-MM-DD", language) ?? text;
  const shown = displayDate(stored, setting, language);
  return fillTemplate(sharedText(language, "weekOf"), { date: shown });
}

// Whether a record's date lies in the year.
export function isDateInYear(record: { date: string }, year: number | string): boolean {
  return record.date.startsWith(`${year}-`);
}

// Today's date on the user's own calendar, as the forms start with it.
export function todayLocal(now: Date = new Date()): string {
  return `${now.getFullYear()}-${pad2(now.getMonth() + 1)}-${pad2(now.getDate())}`;
}
