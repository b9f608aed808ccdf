import { describe, expect, it } from "vitest";
import { accountBalanceThrough, accountMonthTable, fundBalanceThrough, fundMonthTable, type HeldLists } from "./balances";

const funds = [
  { id: 1, name: "General", status: "Active" },
  { id: 2, name: "Missions", status: "Active" },
  { id: 3, name: "Old Roof", status: "Inactive" },
];
const accounts = [
  { id: 10, name: "checking", status: "Active", openingBalanceCents: 50000 },
  { id: 11, name: "Cash", status: "Active", openingBalanceCents: 0 },
];

const gift = (date: string, amountCents: number, fund = "General", fundId: number | null = 1, extra = {}) => ({
  date,
  amountCents,
  fund,
  fundId,
  account: "checking",
  accountId: 10,
  ...extra,
});

const lists: HeldLists = {
  donations: [
    gift("2026-02-15", 10000),
    gift("2026-03-31", 2000),
    gift("2026-04-01", 4000),
    gift("2026-03-10", 700, "General", null), // older row: name only
    gift("2026-03-11", 999, "General", 1, { status: "voided" }),
  ],
  expenses: [gift("2026-03-05", 1500, "General", 1, { account: "Cash", accountId: 11 })],
  conferenceRemittances: [gift("2026-03-20", 300, "Missions", 2, { status: "ANULADO" }), gift("2026-02-20", 100, "Missions", 2)],
  internalTransfers: [
    {
      date: "2026-03-15",
      amountCents: 2500,
      fromFund: "General",
      fromFundId: 1,
      toFund: "Missions",
      toFundId: 2,
      fromAccount: "checking",
      fromAccountId: 10,
      toAccount: "Cash",
      toAccountId: 11,
    },
    {
      date: "2026-03-16",
      amountCents: 800,
      fromFund: "General",
      fromFundId: 1,
      toFund: "General",
      toFundId: 1,
      fromAccount: "Cash",
      fromAccountId: 11,
      toAccount: "Cash",
      toAccountId: 11,
    },
  ],
};

describe("balances through a date", () => {
  it.each([
    ["General", "2026-03-31", 10000 + 2000 + 700 - 1500 - 2500],
    ["General", "2026-04-01", 10000 + 2000 + 4000 + 700 - 1500 - 2500],
    ["general ", "2026-02-28", 10000],
    ["Missions", "2026-03-31", -100 + 2500],
    ["Nowhere", "2026-12-31", 0],
    ["  ", "2026-12-31", null],
  ])("fund %j through %s -> %j", (name, bound, cents) => {
    expect(fundBalanceThrough(name, bound, funds, lists)).toBe(cents);
  });

  it.each([
    [" Checking ", "2026-03-31", 50000 + 10000 + 2000 + 700 - 100 - 2500],
    ["Cash", "2026-03-31", -1500 + 2500],
    ["Savings", "2026-03-31", 0],
  ])("account %j through %s -> %j", (name, bound, cents) => {
    expect(accountBalanceThrough(name, bound, accounts, lists)).toBe(cents);
  });
});

describe("month tables", () => {
  it("gives active funds a row, keeps name-only records apart and sorts by name", () => {
    const rows = fundMonthTable(funds, lists, 2026, 3, "Unassigned");
    expect(rows).toEqual([
      // the fund General by id
      {
        name: "General",
        beginningBalanceCents: 10000,
        incomeCents: 2000 + 800,
        expenseCents: 1500 + 2500 + 800,
        endingBalanceCents: 10000 + 2800 - 4800,
      },
      // the older row that names General without an id
      { name: "General", beginningBalanceCents: 0, incomeCents: 700, expenseCents: 0, endingBalanceCents: 700 },
      { name: "Missions", beginningBalanceCents: -100, incomeCents: 2500, expenseCents: 0, endingBalanceCents: 2400 },
    ]);
  });

  it("starts accounts at zero and uses the unassigned label for blank names", () => {
    const quiet: HeldLists = {
      donations: [gift("2026-03-02", 500, "General", 1, { account: " ", accountId: null })],
      expenses: [],
      conferenceRemittances: [],
      internalTransfers: [],
    };
    expect(accountMonthTable(accounts, quiet, 2026, 3, "Sin asignar")).toEqual([
      { name: "Cash", beginningBalanceCents: 0, incomeCents: 0, expenseCents: 0, endingBalanceCents: 0 },
      { name: "checking", beginningBalanceCents: 0, incomeCents: 0, expenseCents: 0, endingBalanceCents: 0 },
      { name: "Sin asignar", beginningBalanceCents: 0, incomeCents: 500, expenseCents: 0, endingBalanceCents: 500 },
    ]);
  });

  it("runs December up to the first of January", () => {
    const december: HeldLists = {
      donations: [gift("2026-12-31", 100), gift("2027-01-01", 900)],
      expenses: [],
      conferenceRemittances: [],
      internalTransfers: [],
    };
    const [general] = fundMonthTable([funds[0]], december, 2026, 12, "Unassigned");
    expect(general.incomeCents).toBe(100);
  });

  it("shows an inactive fund only when a record refers to it", () => {
    const names = (l: HeldLists) => fundMonthTable(funds, l, 2026, 3, "Unassigned").map((r) => r.name);
    const empty: HeldLists = { donations: [], expenses: [], conferenceRemittances: [], internalTransfers: [] };
    expect(names(empty)).toEqual(["General", "Missions"]);
    expect(names({ ...empty, donations: [gift("2026-03-01", 1, "Old Roof", 3)] })).toEqual([
      "General",
      "Missions",
      "Old Roof",
    ]);
  });
});
