// Money travels as integer cents; users type dollars. These readers turn the
// typed text into cents (null for invalid) and the formats turn cents back.

const decimalNumber = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?$/;

function readNumber(text: string): number | null {
  if (!decimalNumber.test(text)) return null;
  const value = Number(text);
  return Number.isFinite(value) ? value : null;
}

// Halves round up, in double precision (1.005 dollars is 100 cents).
function toCents(dollars: number): number {
  return Math.round(dollars * 100) + 0;
}

// Amounts of donations, expenses, transfers and remittance lines. "$", ","
// and white space may stand anywhere; the number must be above zero. A tiny
// positive amount may round to 0 cents, which the forms refuse.
export function readAmount(text: string): number | null {
  const value = readNumber(text.replace(/[$,\s]/g, ""));
  if (value === null || !(value > 0)) return null;
  return toCents(value);
}

// A new account's opening balance: empty is 0; digits with at most two
// decimals, never negative.
export function readOpeningBalance(text: string): number | null {
  const trimmed = text.trim();
  if (trimmed === "") return 0;
  const rest = trimmed.replace(/[$,]/g, "");
  if (!/^\d+(\.\d{1,2})?$/.test(rest)) return null;
  return toCents(Number(rest));
}

// The counted total of a weekly batch: empty is 0, zero allowed, never
// negative.
export function readCountedTotal(text: string): number | null {
  const rest = text.replace(/[$,\s]/g, "");
  if (rest === "") return 0;
  const value = readNumber(rest);
  if (value === null || value < 0) return null;
  return toCents(value);
}

function split(cents: number): { sign: string; dollars: string; fraction: string } {
  const whole = Math.round(cents);
  const sign = whole < 0 ? "-" : "";
  const magnitude = Math.abs(whole);
  return {
    sign,
    dollars: String(Math.floor(magnitude / 100)),
    fraction: String(magnitude % 100).padStart(2, "0"),
  };
}

// "$1,234.50", "-$12.00", "$0.00" in both languages.
export function formatMoney(cents: number): string {
  const { sign, dollars, fraction } = split(cents);
  return `${sign}$${dollars.replace(/\B(?=(\d{3})+(?!\d))/g, ",")}.${fraction}`;
}

// "1234.50", "-5.00": CSV files and amount fields being corrected.
export function formatPlainMoney(cents: number): string {
  const { sign, dollars, fraction } = split(cents);
  return `${sign}${dollars}.${fraction}`;
}

// When the user leaves an amount field: a readable amount is rewritten in the
// money format; anything else stays as typed.
export function tidyAmount(text: string): string {
  const cents = readAmount(text);
  return cents === null ? text : formatMoney(cents);
}
