// What the shell holds for the Expenses screen and its void dialog, so that a
// half filled form and its message survive a switch of page.
import { useState } from "react";
import { useSingleFlight } from "../../shell/singleFlight";
import { initialExpenseForm, type Expense, type ExpenseForm } from "./expenseForm";

export type ExpenseScreenState = {
  newExpense: ExpenseForm;
  setNewExpense: (update: (form: ExpenseForm) => ExpenseForm) => void;
  editingExpenseId: number | null;
  setEditingExpenseId: (id: number | null) => void;
  expenseError: string;
  setExpenseError: (text: string) => void;
  voidExpenseTarget: Expense | null;
  setVoidExpenseTarget: (target: Expense | null) => void;
  voidExpenseReason: string;
  setVoidExpenseReason: (text: string) => void;
  voidError: string;
  setVoidError: (text: string) => void;
  submitFlight: (action: () => Promise<void>) => Promise<void>;
  voidFlight: (action: () => Promise<void>) => Promise<void>;
  // Sign-out ends a correction and returns the form to its initial value;
  // the message line keeps its text.
  resetOnSignOut: () => void;
};

export function useExpenseScreenState(): ExpenseScreenState {
  const [newExpense, setNewExpense] = useState<ExpenseForm>(initialExpenseForm);
  const [editingExpenseId, setEditingExpenseId] = useState<number | null>(null);
  const [expenseError, setExpenseError] = useState("");
  const [voidExpenseTarget, setVoidExpenseTarget] = useState<Expense | null>(null);
  const [voidExpenseReason, setVoidExpenseReason] = useState("");
  const [voidError, setVoidError] = useState("");
  const submitFlight = useSingleFlight();
  const voidFlight = useSingleFlight();
  return {
    newExpense,
    setNewExpense,
    editingExpenseId,
    setEditingExpenseId,
    expenseError,
    setExpenseError,
    voidExpenseTarget,
    setVoidExpenseTarget,
    voidExpenseReason,
    setVoidExpenseReason,
    voidError,
    setVoidError,
    submitFlight,
    voidFlight,
    resetOnSignOut: () => {
      setNewExpense(initialExpenseForm);
      setEditingExpenseId(null);
      // A dialog left open would otherwise greet the next user.
      setVoidExpenseTarget(null);
      setVoidExpenseReason("");
    },
  };
}
