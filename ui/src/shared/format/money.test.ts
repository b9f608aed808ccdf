import { describe, expect, it } from "vitest";
import { formatMoney, formatPlainMoney, readAmount, readCountedTotal, readOpeningBalance, tidyAmount } from "./money";

describe("readAmount", () => {
  it.each([
    ["$1,234.56", 123456],
    [" 12 . 5 ", 1250],
    ["12.345", 1235],
    ["1.005", 100],
    ["1e2", 10000],
    ["1,2,3", 12300],
    ["0.004", 0],
    ["+7", 700],
    [".5", 50],
    ["0", null],
    ["-5", null],
    ["", null],
    ["   ", null],
    ["abc", null],
    ["12abc", null],
    ["Infinity", null],
    ["0x10", null],
    ["1e400", null],
  ])("%j -> %j", (text, cents) => {
    expect(readAmount(text)).toBe(cents);
  });
});

describe("readOpeningBalance", () => {
  it.each([
    ["", 0],
    ["   ", 0],
    ["$1,000.50", 100050],
    ["10.5", 1050],
    ["0", 0],
    [" 25 ", 2500],
    ["10.505", null],
    ["-3", null],
    [".5", null],
    ["5.", null],
    ["1 000", null],
    ["1e2", null],
  ])("%j -> %j", (text, cents) => {
    expect(readOpeningBalance(text)).toBe(cents);
  });
});

describe("readCountedTotal", () => {
  it.each([
    ["", 0],
    ["0", 0],
    ["-0", 0],
    ["$250", 25000],
    ["1,234.5", 123450],
    ["-1", null],
    ["x", null],
  ])("%j -> %j", (text, cents) => {
    expect(readCountedTotal(text)).toBe(cents);
  });
});

describe("money formats", () => {
  it.each([
    [123456, "$1,234.56", "1234.56"],
    [-1200, "-$12.00", "-12.00"],
    [5, "$0.05", "0.05"],
    [0, "$0.00", "0.00"],
    [-500, "-$5.00", "-5.00"],
    [123456789012, "$1,234,567,890.12", "1234567890.12"],
    [-5, "-$0.05", "-0.05"],
  ])("%i -> %s / %s", (cents, money, plain) => {
    expect(formatMoney(cents)).toBe(money);
    expect(formatPlainMoney(cents)).toBe(plain);
  });
});

describe("tidyAmount", () => {
  it.each([
    ["1234.5", "$1,234.50"],
    ["$1,234.50", "$1,234.50"],
    ["abc", "abc"],
    ["-3", "-3"],
  ])("%j -> %j", (text, shown) => {
    expect(tidyAmount(text)).toBe(shown);
  });

  it("rewrites to a text that reads back to the same cents", () => {
    for (const text of ["0.125", "99999.999", "1,2,3", "7"]) {
      expect(readAmount(tidyAmount(text))).toBe(readAmount(text));
    }
  });
});
