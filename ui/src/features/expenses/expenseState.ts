// What the Expenses screen and its void dialog keep while the window is open,
// so that a half filled form and its message survive a switch of page. A
// sign-out ends a correction, closes the dialog and returns the form to its
// initial value; the message lines keep their text.
import { pageMemory } from "../../shared/pageMemory";
import { useSingleFlight } from "../../shared/singleFlight";
import { initialExpenseForm, type Expense, type ExpenseForm } from "./expenseForm";

type ExpenseMemory = {
  newExpense: ExpenseForm;
  editingExpenseId: number | null;
  expenseError: string;
  voidExpenseTarget: Expense | null;
  voidExpenseReason: string;
  voidError: string;
};

const memory = pageMemory<ExpenseMemory>(
  () => ({
    newExpense: initialExpenseForm(),
    editingExpenseId: null,
    expenseError: "",
    voidExpenseTarget: null,
    voidExpenseReason: "",
    voidError: "",
  }),
  ["newExpense", "editingExpenseId", "voidExpenseTarget", "voidExpenseReason"],
);

export type ExpenseScreenState = ExpenseMemory & {
  setNewExpense: (update: (form: ExpenseForm) => ExpenseForm) => void;
  setEditingExpenseId: (id: number | null) => void;
  setExpenseError: (text: string) => void;
  setVoidExpenseTarget: (target: Expense | null) => void;
  setVoidExpenseReason: (text: string) => void;
  setVoidError: (text: string) => void;
  voidFlight: (action: () => Promise<void>) => Promise<void>;
};

export function useExpenseScreenState(sessionToken: string): ExpenseScreenState {
  const held = memory.use(sessionToken);
  const voidFlight = useSingleFlight();
  return {
    ...held,
    setNewExpense: (update) => memory.set((now) => ({ newExpense: update(now.newExpense) })),
    setEditingExpenseId: (editingExpenseId) => memory.set({ editingExpenseId }),
    setExpenseError: (expenseError) => memory.set({ expenseError }),
    setVoidExpenseTarget: (voidExpenseTarget) => memory.set({ voidExpenseTarget }),
    setVoidExpenseReason: (voidExpenseReason) => memory.set({ voidExpenseReason }),
    setVoidError: (voidError) => memory.set({ voidError }),
    voidFlight,
  };
}
