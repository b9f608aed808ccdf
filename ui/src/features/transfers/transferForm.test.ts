import { describe, expect, it } from "vitest";
import { emptyBooks, type Books } from "../../shared/books";
import { activeNames, checkTransfer, transferBalances, transferFormFrom, type TransferForm } from "./transferForm";

const filled: TransferForm = {
  date: "05/22/2026",
  fromFund: "General",
  toFund: "Missions",
  fromAccount: "Checking",
  toAccount: "Checking",
  amount: "$1,250.5",
  reference: "T-1",
  notes: "",
};

describe("checkTransfer", () => {
  it.each([
    ["an unreadable date", { date: "22/05/2026" }, "English", "Enter a valid date using MM/DD/YYYY."],
    ["an unreadable date in Spanish", { date: "hoy" }, "Spanish", "Escribe una fecha válida con el formato DD/MM/YYYY."],
    ["no amount", { amount: "" }, "English", "Enter a valid amount greater than zero."],
    ["an amount rounding to 0 cents", { amount: "0.004" }, "English", "Enter a valid amount greater than zero."],
    ["a missing destination account", { toAccount: "" }, "English", "Select the source and destination fund/account."],
    ["a missing fund in Spanish", { date: "22/05/2026", fromFund: "" }, "Spanish", "Selecciona el fondo y la cuenta de origen y destino."],
    ["the same place on both sides", { toFund: "General" }, "English", "Source and destination cannot be the same."],
    ["the date checked before the amount", { date: "", amount: "" }, "English", "Enter a valid date using MM/DD/YYYY."],
  ] as const)("refuses %s", (_, change, language, message) => {
    expect(checkTransfer({ ...filled, ...change }, "Auto", language)).toEqual({ error: message });
  });

  it.each([
    ["two funds within one account", {}],
    ["one fund between two accounts", { toFund: "General", toAccount: "Savings" }],
  ])("accepts %s", (_, change) => {
    const checked = checkTransfer({ ...filled, ...change }, "Auto", "English");
    expect("input" in checked && checked.input.amountCents).toBe(125050);
  });

  it("sends the stored date and no id", () => {
    const checked = checkTransfer({ ...filled, date: "2026-05-22" }, "DD/MM/YYYY", "English");
    expect(checked).toEqual({
      input: {
        date: "2026-05-22",
        fromFund: "General",
        toFund: "Missions",
        fromAccount: "Checking",
        toAccount: "Checking",
        amountCents: 125050,
        reference: "T-1",
        notes: "",
      },
    });
  });
});

describe("the transfer form", () => {
  it("starts a correction with the displayed date and the plain amount", () => {
    const form = transferFormFrom(
      {
        id: 4,
        date: "2026-03-05",
        fromFund: "General",
        toFund: "Missions",
        fromAccount: "Checking",
        toAccount: "Savings",
        amountCents: 123456,
        reference: "",
        notes: "n",
      },
      "DD/MM/YYYY",
      "English",
    );
    expect(form).toMatchObject({ date: "05/03/2026", amount: "1234.56", notes: "n" });
  });

  it("offers active entries in any letter case", () => {
    expect(
      activeNames([
        { id: 1, name: "A", status: "Active" },
        { id: 2, name: "B", status: "archived" },
        { id: 3, name: "C", status: "ACTIVE" },
      ]),
    ).toEqual(["A", "C"]);
  });

  it("counts the transfer being corrected in the source balances", () => {
    const books: Books = {
      ...emptyBooks(),
      funds: [{ id: 1, name: "General", description: "", isDefault: false, fundScope: "local", status: "Active" }],
      accounts: [{ id: 7, name: "Checking", accountType: "Checking", description: "", status: "Active", openingBalanceCents: 10000 }],
      donations: [{ id: 1, date: "2026-05-01", donorId: 1, weeklyBatchId: null, donor: "", reference: "", amountCents: 5000, fund: "General", fundId: 1, account: "Checking", accountId: 7 }],
      internalTransfers: [
        {
          id: 9,
          date: "2026-05-10",
          amountCents: 2000,
          fromFund: "General",
          fromFundId: 1,
          toFund: "Missions",
          toFundId: 2,
          fromAccount: "Checking",
          fromAccountId: 7,
          toAccount: "Checking",
          toAccountId: 7,
          reference: "",
          notes: "",
        },
      ],
    };
    const form = { ...filled, date: "05/22/2026", fromAccount: "Checking" };
    expect(transferBalances(form, books, "Auto", "English")).toEqual({ fund: 3000, account: 15000 });
    // Before the transfer's date it is not counted yet.
    expect(transferBalances({ ...form, date: "2026-05-09" }, books, "Auto", "English")).toEqual({ fund: 5000, account: 15000 });
    expect(transferBalances({ ...form, fromFund: "", fromAccount: "" }, books, "Auto", "English")).toEqual({
      fund: null,
      account: null,
    });
  });
});
