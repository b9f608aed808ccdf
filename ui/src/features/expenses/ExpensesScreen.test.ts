import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { emptyBooks } from "../../shared/books";
import { initialExpenseForm, type Expense } from "./expenseForm";
import { ExpensesScreen, type ExpensesScreenProps } from "./ExpensesScreen";

const expense = (id: number, date: string): Expense => ({
  id,
  date,
  payee: "Power Co",
  fund: "General",
  fundId: null,
  accountId: null,
  account: "Checking",
  amountCents: 8000,
  category: "",
  reference: "R-1",
  notes: "",
});

const props = (change: Partial<ExpensesScreenProps>): ExpensesScreenProps => ({
  language: "English",
  dateFormat: "Auto",
  expenseError: "",
  expenses: [expense(1, "2026-03-02"), expense(2, "2026-04-02")],
  newExpense: initialExpenseForm(),
  editingExpenseId: null,
  onExpenseChange: () => {},
  onStartEdit: () => {},
  onVoid: () => {},
  onCancelEdit: () => {},
  isDateInClosedMonth: (date) => date.startsWith("2026-03-"),
  onOpenMonthlyClose: () => {},
  books: emptyBooks(),
  onSubmit: () => {},
  canEdit: true,
  ...change,
});

describe("ExpensesScreen", () => {
  it("gives a Viewer read-only action cells and the viewer panel", () => {
    const html = renderToStaticMarkup(createElement(ExpensesScreen, props({ canEdit: false })));
    expect(html.match(/<td>Read only<\/td>/g)).toHaveLength(2);
    expect(html).toContain("Viewer access");
    expect(html).not.toContain("<form");
  });

  it("sends a closed month's row to the monthly close instead of offering corrections", () => {
    const html = renderToStaticMarkup(createElement(ExpensesScreen, props({ language: "Spanish" })));
    expect(html).toContain("Ir a cierre mensual");
    expect(html).toContain("Mes cerrado. Reabre el mes para corregir.");
    expect(html.match(/>Anular</g)).toHaveLength(1);
  });
});
