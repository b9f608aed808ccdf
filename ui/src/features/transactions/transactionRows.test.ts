import { describe, expect, it } from "vitest";
import { buildTransactions, isVoided } from "./transactionRows";

const donation = (id: number, date: string, amountCents: number, extra = {}) => ({
  id,
  date,
  donorId: 1,
  donor: "Ana",
  fund: "Tithe",
  account: "Checking",
  amountCents,
  reference: "",
  ...extra,
});

describe("transactions ledger", () => {
  it.each([
    [{ status: "voided" }, true],
    [{ status: "Anulado" }, true],
    [{ status: "VOIDED" }, true],
    [{ status: "posted" }, false],
    [{}, false],
  ])("status %j voided is %s", (record, voided) => {
    expect(isVoided(record)).toBe(voided);
  });

  it("shows a transfer as two legs counted only in its own total", () => {
    const { rows, totals } = buildTransactions(
      {
        donations: [],
        expenses: [],
        conferenceRemittances: [],
        internalTransfers: [
          { id: 4, date: "2026-03-01", fromFund: "General", toFund: "Building", fromAccount: "Checking", toAccount: "Savings", amountCents: 5000, reference: "T1" },
        ],
      },
      "English",
    );
    expect(rows.map((row) => [row.key, row.type, row.description, row.fund, row.account, row.incomeCents, row.expenseCents, row.netCents])).toEqual([
      ["transfer-in-4", "Transfer in", "General → Building", "Building", "Savings", 5000, 0, 5000],
      ["transfer-out-4", "Transfer out", "General → Building", "General", "Checking", 0, 5000, -5000],
    ]);
    expect(totals).toEqual({
      totalIncome: 0,
      totalOutflows: 0,
      netCashActivity: 0,
      operationalExpenses: 0,
      conferenceRemittanceTotal: 0,
      internalTransferTotal: 5000,
    });
  });

  it("counts remittances as outflows but not operating expenses, and leaves voided records out", () => {
    const { rows, totals } = buildTransactions(
      {
        donations: [donation(1, "2026-01-05", 10000)],
        expenses: [
          { id: 2, date: "2026-01-06", payee: "Power Co", fund: "General", account: "Checking", amountCents: 2500, reference: "INV-9" },
          { id: 3, date: "2026-01-06", payee: "Gone", fund: "General", account: "Checking", amountCents: 999, reference: "", status: "voided" },
        ],
        conferenceRemittances: [
          { id: 7, date: "2026-01-07", fund: "Tithe", account: "Checking", amountCents: 1000, recipient: "Conference", reference: "", status: "posted" },
        ],
        internalTransfers: [],
      },
      "Spanish",
    );
    expect(totals).toEqual({
      totalIncome: 10000,
      totalOutflows: 3500,
      netCashActivity: 6500,
      operationalExpenses: 2500,
      conferenceRemittanceTotal: 1000,
      internalTransferTotal: 0,
    });
    expect(rows.map((row) => [row.key, row.type, row.description, row.reference])).toEqual([
      ["conference-remittance-7", "Remesa a la conferencia", "Tithe → Conference", "—"],
      ["expense-2", "Gasto", "Power Co", "INV-9"],
      ["donation-1", "Donación", "Ana", "—"],
    ]);
  });

  it("sorts newest first and by key as text within a day", () => {
    const { rows } = buildTransactions(
      {
        donations: [donation(9, "2026-02-01", 100), donation(10, "2026-02-01", 100), donation(11, "2026-03-01", 100)],
        expenses: [{ id: 1, date: "2026-02-01", payee: "P", fund: "F", account: "A", amountCents: 5, reference: "" }],
        conferenceRemittances: [{ id: 1, date: "2026-02-01", fund: "F", account: "A", amountCents: 5, recipient: "R", reference: "" }],
        internalTransfers: [],
      },
      "English",
    );
    expect(rows.map((row) => row.key)).toEqual([
      "donation-11",
      "conference-remittance-1",
      "donation-10",
      "donation-9",
      "expense-1",
    ]);
  });
});
