import { describe, expect, it } from "vitest";
import { annualSmartReview, canCloseYear, translateMonthNames } from "./annualReview";

describe("annual smart review", () => {
  it("has no items without a summary", () => {
    expect(annualSmartReview(null, "English")).toEqual([]);
  });

  it("lists unclosed months and negative balances in order", () => {
    const summary = {
      closeStatus: "open",
      unclosedMonths: [1, 3],
      negativeFunds: [
        { name: "General", balanceCents: -1250 },
        { name: "Youth", balanceCents: -5 },
      ],
      negativeAccounts: [{ name: "Cash", balanceCents: -100000 }],
    };
    expect(annualSmartReview(summary, "English")).toEqual([
      { label: "Unclosed months", detail: "01, 03" },
      { label: "Funds with negative year-end balance", detail: "General: -$12.50 · Youth: -$0.05" },
      { label: "Accounts with negative year-end balance", detail: "Cash: -$1,000.00" },
    ]);
    expect(annualSmartReview(summary, "Spanish")[0].label).toBe("Meses no cerrados");
  });

  it.each([
    [true, { closeStatus: "open", unclosedMonths: [] }, true],
    [true, { closeStatus: "open", unclosedMonths: [2] }, false],
    [true, { closeStatus: "closed" }, false],
    [false, { closeStatus: "open" }, false],
    [true, null, false],
  ])("close rule canClose=%s summary=%j", (canClose, summary, expected) => {
    expect(canCloseYear(canClose, summary, annualSmartReview(summary, "English"))).toBe(expected);
  });
});

describe("month names in row names", () => {
  it.each([
    ["May Offering", "English", "May Offering"],
    ["May Offering", "Spanish", "mayo Offering"],
    ["2026-05", "Spanish", "2026-05"],
    ["Mayday December", "Spanish", "Mayday diciembre"],
    ["may", "Spanish", "may"],
  ])("%s in %s", (name, language, expected) => {
    expect(translateMonthNames(name, language)).toBe(expected);
  });
});
