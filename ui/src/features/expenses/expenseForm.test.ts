import { describe, expect, it } from "vitest";
import { emptyBooks, type Books } from "../../shared/books";
import { activeNames, checkExpense, expenseBalances, expenseFormFrom, type ExpenseForm } from "./expenseForm";

const filled: ExpenseForm = {
  date: "2026-05-22",
  payee: "Power Co",
  amount: "80",
  fund: "General",
  account: "Checking",
  category: "",
  reference: "",
  notes: "",
};

describe("checkExpense", () => {
  it.each([
    ["an unreadable date", { date: "2026/13/01" }, "Spanish", "Escribe una fecha válida con el formato DD/MM/YYYY."],
    ["a blank payee", { payee: "   " }, "Spanish", "Payee is required."],
    ["an amount rounding to 0 cents", { amount: "0.004" }, "English", "Enter a valid amount greater than zero."],
    ["a negative amount", { amount: "-5" }, "English", "Enter a valid amount greater than zero."],
    ["no account", { account: "" }, "Spanish", "Select a fund and account."],
    ["the payee checked before the amount", { payee: "", amount: "" }, "English", "Payee is required."],
  ] as const)("refuses %s", (_, change, language, message) => {
    expect(checkExpense({ ...filled, ...change }, null, "Auto", language)).toEqual({ error: message });
  });

  it("sends the id, the stored date, the cents and the amount as typed", () => {
    expect(checkExpense({ ...filled, date: "22/05/2026", amount: "$1,000" }, 12, "DD/MM/YYYY", "English")).toEqual({
      input: {
        id: 12,
        date: "2026-05-22",
        payee: "Power Co",
        fund: "General",
        account: "Checking",
        category: "",
        reference: "",
        notes: "",
        amountCents: 100000,
        amount: "$1,000",
      },
    });
    const created = checkExpense(filled, null, "Auto", "English");
    expect("input" in created && created.input.id).toBeNull();
  });
});

describe("the expense form", () => {
  it("offers only entries whose status is exactly Active", () => {
    expect(
      activeNames([
        { id: 1, name: "A", status: "Active" },
        { id: 2, name: "B", status: "active" },
        { id: 3, name: "C", status: "Archived" },
      ]),
    ).toEqual(["A"]);
  });

  it("starts a correction with the displayed date and the plain amount", () => {
    const form = expenseFormFrom(
      { id: 3, date: "2026-05-02", payee: "P", fund: "F", account: "A", amountCents: 5, category: "", reference: "", notes: "" },
      "Auto",
      "English",
    );
    expect(form).toMatchObject({ date: "05/02/2026", amount: "0.05" });
  });

  it("leaves the expense being corrected out of the balances", () => {
    const books: Books = {
      ...emptyBooks(),
      funds: [{ id: 1, name: "General", description: "", isDefault: false, fundScope: "local", status: "Active" }],
      accounts: [{ id: 7, name: "Checking", accountType: "Checking", description: "", status: "Active", openingBalanceCents: 1000 }],
      donations: [{ id: 1, date: "2026-05-01", donorId: 1, weeklyBatchId: null, donor: "", reference: "", amountCents: 5000, fund: "General", fundId: 1, account: "Checking", accountId: 7 }],
      expenses: [
        { id: 3, date: "2026-05-02", amountCents: 800, fund: "General", fundId: 1, account: "Checking", accountId: 7, payee: "", category: "", reference: "", notes: "" },
        { id: 4, date: "2026-05-03", amountCents: 200, fund: "General", fundId: 1, account: "Checking", accountId: 7, payee: "", category: "", reference: "", notes: "" },
      ],
    };
    expect(expenseBalances(filled, null, books, "Auto", "English")).toEqual({ fund: 4000, account: 5000 });
    expect(expenseBalances(filled, 3, books, "Auto", "English")).toEqual({ fund: 4800, account: 5800 });
    // An unreadable date bounds the balance as typed, compared as text.
    expect(expenseBalances({ ...filled, date: "2026-05-02x" }, null, books, "Auto", "English")).toEqual({
      fund: 4200,
      account: 5200,
    });
  });
});
