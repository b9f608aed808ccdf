import { describe, expect, it } from "vitest";
import { closedMonthSet, isDateInClosedSet, monthOfDateText, yearOptions } from "./calendar";

describe("closed months", () => {
  const closed = closedMonthSet([
    { year: 2026, month: 3, status: "CLOSED" },
    { year: 2026, month: 4, status: "reopened" },
  ]);
  it.each([
    ["2026-03-15", true],
    ["2026-04-01", false],
    ["03/15/2026", false],
    ["2026-03", false],
  ])("%s in a closed month: %s", (text, expected) => {
    expect(isDateInClosedSet(text, closed)).toBe(expected);
  });
  it("reads the month of a date text", () => {
    expect(monthOfDateText("2025-11-30")).toEqual({ year: 2025, month: 11 });
    expect(monthOfDateText("11/30/2025")).toBeNull();
  });
});

describe("year options", () => {
  it("adds a year shown outside the window, descending", () => {
    expect(yearOptions(2023, 2026)).toEqual([2027, 2026, 2025, 2023]);
    expect(yearOptions(2026, 2026)).toEqual([2027, 2026, 2025]);
  });
});
