import { describe, expect, it } from "vitest";
import {
  calendarDate,
  dateFormatInForce,
  displayDate,
  displayTimestamp,
  invalidDateMessage,
  isDateInYear,
  readDate,
  todayLocal,
  weekLabel,
} from "./dates";

// These cases run with TZ=America/Chicago (set in the Vitest configuration).

describe("dateFormatInForce", () => {
  it.each([
    ["Auto", "English", "MM/DD/YYYY"],
    ["Auto", "Spanish", "DD/MM/YYYY"],
    ["", "", "MM/DD/YYYY"],
    ["DD/MM/YYYY", "English", "DD/MM/YYYY"],
    ["YYYY-MM-DD", "Spanish", "YYYY-MM-DD"],
    ["MM/DD/YYYY", "Spanish", "MM/DD/YYYY"],
    ["dd/mm/yyyy", "English", "MM/DD/YYYY"],
  ])("%s in %s -> %s", (setting, language, format) => {
    expect(dateFormatInForce(setting, language)).toBe(format);
  });
});

describe("calendarDate", () => {
  it.each([
    [2028, 2, 29, "2028-02-29"],
    [2000, 2, 29, "2000-02-29"],
    [1900, 2, 29, null],
    [2026, 2, 29, null],
    [2026, 4, 31, null],
    [1899, 12, 31, null],
    [2201, 1, 1, null],
    [2200, 12, 31, "2200-12-31"],
    [2026, 13, 1, null],
    [2026, 1, 0, null],
    [2026, 1.5, 1, null],
  ])("%i-%i-%i -> %j", (y, m, d, stored) => {
    expect(calendarDate(y, m, d)).toBe(stored);
  });
});

describe("readDate", () => {
  it.each([
    ["03/04/2026", "Auto", "English", "2026-03-04"],
    ["03/04/2026", "Auto", "Spanish", "2026-04-03"],
    ["2026-04-03", "Auto", "English", "2026-04-03"],
    ["2026/4/3", "Auto", "Spanish", "2026-04-03"],
    ["2026.4.3", "DD/MM/YYYY", "English", "2026-04-03"],
    ["2026-4/3", "Auto", "English", "2026-04-03"],
    ["03/04/2026", "YYYY-MM-DD", "Spanish", "2026-03-04"],
    [" 3 / 4 / 2026 ", "Auto", "English", "2026-03-04"],
    ["3.4.2026", "DD/MM/YYYY", "English", "2026-04-03"],
    ["02/29/2028", "Auto", "English", "2028-02-29"],
    ["02/30/2026", "Auto", "English", null],
    ["1899-12-31", "Auto", "English", null],
    ["2201-01-01", "Auto", "English", null],
    ["13/13/2026", "Auto", "Spanish", null],
    ["2026-4", "Auto", "English", null],
    ["", "Auto", "English", null],
    ["03/04/26", "Auto", "English", null],
    ["03_04_2026", "Auto", "English", null],
  ])("%j (%s, %s) -> %j", (text, setting, language, stored) => {
    expect(readDate(text, setting, language)).toBe(stored);
  });
});

describe("invalidDateMessage", () => {
  it.each([
    ["Auto", "Spanish", "Escribe una fecha válida con el formato DD/MM/YYYY."],
    ["Auto", "English", "Enter a valid date using MM/DD/YYYY."],
    ["YYYY-MM-DD", "English", "Enter a valid date using YYYY-MM-DD."],
  ])("%s, %s", (setting, language, message) => {
    expect(invalidDateMessage(setting, language)).toBe(message);
  });
});

describe("displayDate", () => {
  it.each([
    ["2026-03-04", "Auto", "English", "03/04/2026"],
    ["2026-03-04", "Auto", "Spanish", "04/03/2026"],
    ["2026-03-04", "YYYY-MM-DD", "English", "2026-03-04"],
    [" 2026-03-04 ", "DD/MM/YYYY", "English", "04/03/2026"],
    ["2026-02-30", "Auto", "English", "2026-02-30"],
    ["sometime", "Auto", "English", "sometime"],
    [" x ", "Auto", "English", " x "],
    ["  ", "Auto", "English", ""],
  ])("%j (%s, %s) -> %j", (stored, setting, language, shown) => {
    expect(displayDate(stored, setting, language)).toBe(shown);
  });

  it("reads back to the same stored date in every format", () => {
    for (const setting of ["Auto", "MM/DD/YYYY", "DD/MM/YYYY", "YYYY-MM-DD"]) {
      for (const language of ["English", "Spanish"]) {
        const shown = displayDate("2026-11-07", setting, language);
        expect(readDate(shown, setting, language)).toBe("2026-11-07");
      }
    }
  });
});

describe("displayTimestamp", () => {
  it.each([
    // Backend time stamps are UTC: 14:07 UTC is 08:07 in Chicago in March.
    ["2026-03-05 14:07:00", "Auto", "English", "03/05/2026 08:07 AM"],
    // Crossing midnight moves the local date back.
    ["2026-03-05 03:30:00", "Auto", "English", "03/04/2026 09:30 PM"],
    ["2026-07-01T12:00:00Z", "YYYY-MM-DD", "English", "2026-07-01 07:00 AM"],
    ["2026-07-01T12:00:00+02:00", "Auto", "English", "07/01/2026 05:00 AM"],
    ["", "Auto", "English", ""],
    ["not a time", "Auto", "English", "not a time"],
  ])("%j (%s, %s) -> %j", (text, setting, language, shown) => {
    expect(displayTimestamp(text, setting, language)).toBe(shown);
  });

  it("uses the Spanish date order and the es-US clock in Spanish", () => {
    const shown = displayTimestamp("2026-03-05 20:07:00", "Auto", "Spanish");
    expect(shown.startsWith("05/03/2026 02:07")).toBe(true);
  });
});

describe("weekLabel", () => {
  it.each([
    ["2026-03-02", "English", "Auto", "Week of 03/02/2026"],
    ["2026-03-02", "Spanish", "Auto", "Semana del 02/03/2026"],
    ["2026/3/2", "English", "YYYY-MM-DD", "Week of 2026-03-02"],
    ["someday", "English", "Auto", "Week of someday"],
  ])("%j (%s, %s) -> %j", (text, language, setting, label) => {
    expect(weekLabel(text, language, setting)).toBe(label);
  });
});

describe("isDateInYear", () => {
  it.each([
    ["2026-01-01", 2026, true],
    ["2026-12-31", "2026", true],
    ["2025-12-31", 2026, false],
    ["20260", 2026, false],
  ])("%s in %s -> %s", (date, year, inside) => {
    expect(isDateInYear({ date }, year)).toBe(inside);
  });
});

describe("todayLocal", () => {
  it("is the local calendar date, not the UTC one", () => {
    // 02:00 UTC on 5 March is still 4 March in Chicago.
    expect(todayLocal(new Date(Date.UTC(2026, 2, 5, 2, 0, 0)))).toBe("2026-03-04");
    expect(todayLocal(new Date(2026, 0, 9, 23, 59))).toBe("2026-01-09");
  });
});
