import { formatPlainMoney } from "../format/money";

// CSV text as every export writes it: fields joined by ",", rows by a single
// line feed, no byte-order mark, no carriage returns added.

export type CsvValue = string | number | bigint | boolean | null | undefined;

// A field is quoted only when it holds a double quote, a comma or a line feed;
// a lone carriage return does not force quoting. Null and undefined are empty.
export function csvField(value: CsvValue): string {
  const text = value === null || value === undefined ? "" : String(value);
  if (/[",\n]/.test(text)) return `"${text.replaceAll('"', '""')}"`;
  return text;
}

export function csvText(rows: CsvValue[][], finalLineFeed: boolean): string {
  const body = rows.map((row) => row.map(csvField).join(",")).join("\n");
  return finalLineFeed ? body + "\n" : body;
}

// Amounts in a file: plain cents / 100 with two decimals ("1234.56", "-0.50").
export function amountText(cents: number): string {
  return formatPlainMoney(cents);
}
