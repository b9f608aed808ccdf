// The two languages of the front-end. "Spanish" selects Spanish; every other
// value, the empty text included, selects English.
export type Language = "English" | "Spanish";

export function isSpanish(language: string | null | undefined): boolean {
  return language === "Spanish";
}

export function languageOf(value: string | null | undefined): Language {
  return isSpanish(value) ? "Spanish" : "English";
}

// Picks one of a text's two forms.
export function pick<T>(language: string | null | undefined, english: T, spanish: T): T {
  return isSpanish(language) ? spanish : english;
}

// The language in force: Spanish when a held church profile says so.
export function languageInForce(profile: { defaultLanguage?: string } | null | undefined): Language {
  return languageOf(profile?.defaultLanguage);
}

// Locale for times of day.
export function timeLocale(language: string | null | undefined): string {
  return isSpanish(language) ? "es-US" : "en-US";
}

const spanishMonths = [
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

// The full English month name, 1 = January.
export function englishMonthName(month: number): string {
  return new Date(Date.UTC(2000, month - 1, 1)).toLocaleString("en-US", { month: "long", timeZone: "UTC" });
}

export function monthName(month: number, language: string | null | undefined): string {
  return isSpanish(language) ? (spanishMonths[month - 1] ?? String(month)) : englishMonthName(month);
}

// A table text with its {{name}} places filled; the values go in as they are
// (a "$&" in a value stays "$&").
export function fillTemplate(template: string, values: Record<string, string | number>): string {
  return template.replace(/\{\{(\w+)\}\}/g, (place, key: string) => (key in values ? String(values[key]) : place));
}
