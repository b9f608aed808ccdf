import { describe, expect, it } from "vitest";
import { canCloseMonth, monthBounds, monthlySmartReview, type ReviewInput } from "./monthlyReview";

const base: ReviewInput = {
  year: 2026,
  month: 5,
  funds: [
    { id: 1, name: "General", status: "active", fundScope: "local" },
    { id: 2, name: "Missions", status: "active", fundScope: "conference" },
  ],
  accounts: [{ id: 1, name: "Checking", status: "active", openingBalanceCents: 0 }],
  weeklyBatches: [],
  donations: [],
  expenses: [],
  internalTransfers: [],
  conferenceRemittances: [],
};

const donation = (date: string, amountCents: number, fundId: number, fund: string, status = "posted") => ({
  date,
  amountCents,
  fundId,
  fund,
  accountId: 1,
  account: "Checking",
  status,
});

describe("monthBounds", () => {
  it.each([
    [2026, 5, { start: "2026-05-01", next: "2026-06-01", end: "2026-05-31" }],
    [2026, 12, { start: "2026-12-01", next: "2027-01-01", end: "2026-12-31" }],
    [2024, 2, { start: "2024-02-01", next: "2024-03-01", end: "2024-02-29" }],
    [2026, 2, { start: "2026-02-01", next: "2026-03-01", end: "2026-02-28" }],
  ])("%i-%i", (year, month, expected) => {
    expect(monthBounds(year, month)).toEqual(expected);
  });
});

describe("monthly smart review", () => {
  const labels = (input: ReviewInput, language = "English") =>
    monthlySmartReview(input, language).map((item) => [item.label, item.detail, item.critical]);

  it("reports a month without activity, which does not block", () => {
    expect(labels(base)).toEqual([["This month has no recorded activity", "2026-05", false]]);
    expect(labels(base, "Spanish")).toEqual([["Este mes no tiene actividad registrada", "2026-05", false]]);
  });

  it("counts voided records as activity but not in balances", () => {
    const input = { ...base, expenses: [donation("2026-05-10", 500, 1, "General", "voided")] };
    expect(labels(input)).toEqual([]);
  });

  it("lists negative funds and accounts through the month end", () => {
    const input = {
      ...base,
      donations: [donation("2026-05-02", 1000, 1, "General")],
      expenses: [donation("2026-05-31", 3000, 1, "General"), donation("2026-06-01", 9999, 2, "Missions")],
    };
    expect(labels(input)).toEqual([
      ["Funds with negative balance", "General: -$20.00", true],
      ["Accounts with negative balance", "Checking: -$20.00", true],
    ]);
  });

  it("lists open weekly batches that touch the month", () => {
    const input = {
      ...base,
      donations: [donation("2026-05-02", 1000, 1, "General")],
      weeklyBatches: [
        { title: "Week of 04/27/2026", weekStartDate: "2026-04-27", weekEndDate: "2026-05-03", status: "open" },
        { title: "Closed one", weekStartDate: "2026-05-04", weekEndDate: "2026-05-10", status: "Closed" },
        { title: "April only", weekStartDate: "2026-04-20", weekEndDate: "2026-04-26", status: "open" },
        { title: "By deposit", weekStartDate: "", weekEndDate: "", depositDate: "2026-05-20", status: "open" },
      ],
    };
    expect(labels(input)).toEqual([["Open weekly batches in this month", "Week of 04/27/2026 · By deposit", true]]);
  });

  it.each([
    [15000, 10000, [["Pending remittance to Conference", "$50.00", false]]],
    [15000, 15000, []],
  ])("conference donations %i and remittances %i", (received, remitted, expected) => {
    const input = {
      ...base,
      donations: [donation("2026-05-03", received, 2, "Missions"), donation("2026-05-03", 700, 0, "Missions")],
      conferenceRemittances: [donation("2026-05-04", remitted, 2, "Missions")],
    };
    // The second donation names the fund but carries another id: never counted.
    expect(labels(input)).toEqual(expected);
  });
});

describe("close rule", () => {
  const warning = { label: "x", detail: "", critical: true };
  const note = { label: "y", detail: "", critical: false };
  it.each([
    [true, { closeStatus: "open" }, [], true],
    [true, { closeStatus: "reopened" }, [note], true],
    [false, { closeStatus: "open" }, [], false],
    [true, null, [], false],
    [true, { closeStatus: "closed" }, [], false],
    [true, { closeStatus: "open" }, [warning], false],
  ])("canClose=%s summary=%j", (canClose, summary, review, expected) => {
    expect(canCloseMonth(canClose, summary, review)).toBe(expected);
  });
});
