import type { ReactNode } from "react";
import { invoke } from "../../shared/bridge";
import { datePatternLabel, displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import * as Entry from "../../shared/entry-form/EntryParts";
import { useSaveEntry } from "../../shared/entry-form/saveEntry";
import { DataTable } from "../../shared/DataTable";
import { VoidReasonDialog, voidWithReason } from "../../shared/void-dialog/VoidReasonDialog";
import type { PageContext } from "../../shared/pageContext";
import {
  activeNames,
  checkExpense,
  expenseBalances,
  expenseFormFrom,
  initialExpenseForm,
  type Expense,
  type ExpenseForm,
} from "./expenseForm";
import { expenseTexts } from "./expenseTexts";
import { useExpenseScreenState } from "./expenseState";

export type ExpensesScreenProps = Entry.ScreenBaseProps<Expense> & {
  // The form's message, or the void dialog's while the form has none.
  expenseError: string;
  expenses: Expense[];
  newExpense: ExpenseForm;
  editingExpenseId: number | null;
  onExpenseChange: (field: keyof ExpenseForm, value: string) => void;
  onVoid: (expense: Expense) => void;
};

export function ExpensesScreen(props: ExpensesScreenProps) {
  const { language, dateFormat, newExpense, canEdit, books } = props;
  const t = expenseTexts(language);
  const editing = props.editingExpenseId !== null;

  const columns = [t.date, t.payee, t.fund, t.account, t.amount, t.category, t.reference, t.action];
  const rows = props.expenses.map((expense): ReactNode[] => [
    displayDate(expense.date, dateFormat, language),
    expense.payee,
    expense.fund,
    expense.account,
    formatMoney(expense.amountCents),
    expense.category,
    expense.reference,
    !canEdit ? (
      t.readOnly
    ) : (
      <Entry.RowActions
        closed={props.isDateInClosedMonth(expense.date)}
        labels={t}
        onOpenMonthlyClose={() => props.onOpenMonthlyClose(expense.date)}
        onStartEdit={() => props.onStartEdit(expense)}
        onVoid={() => props.onVoid(expense)}
      />
    ),
  ]);

  const balances = expenseBalances(newExpense, props.editingExpenseId, books, dateFormat, language);
  const text = (field: keyof ExpenseForm, label: string, placeholder?: string) => (
    <label>
      {label}
      <input
        type="text"
        name={field}
        value={newExpense[field]}
        placeholder={placeholder}
        onChange={(event) => props.onExpenseChange(field, event.target.value)}
      />
    </label>
  );
  const choice = (field: "fund" | "account", label: string, first: string, names: string[], note: ReactNode) => (
    <label>
      {label}
      <Entry.NameSelect
        name={field}
        value={newExpense[field]}
        first={first}
        names={names}
        onChange={(value) => props.onExpenseChange(field, value)}
      />
      {note}
    </label>
  );

  return (
    <div className="content-grid donations-layout">
      <Entry.ListPanel eyebrow={t.moneyOut} heading={t.expenseList}>
        <DataTable
          columns={columns}
          rows={rows}
          rowKeys={props.expenses.map((expense) => expense.id)}
          emptyMessage={t.noExpenses}
        />
      </Entry.ListPanel>
      <Entry.FormPanel
        canEdit={canEdit}
        eyebrow={editing ? t.correctionMode : t.simpleEntry}
        heading={editing ? t.editExpense : t.newExpense}
        correctionNote={t.correctionHelp}
        error={props.expenseError}
        submitLabel={editing ? t.saveCorrection : t.saveExpense}
        onSubmit={props.onSubmit}
        editing={editing}
        cancelLabel={t.cancelCorrection}
        cancelClassName="ghost full-width"
        onCancelEdit={props.onCancelEdit}
        readOnly={{ eyebrow: t.readOnly, heading: t.viewerAccess, note: t.viewerHelp }}
      >
        {text("date", `${t.date} *`, datePatternLabel(dateFormat, language))}
        {text("payee", `${t.payee} *`, t.payeePlaceholder)}
        {text("amount", `${t.amount} *`, "$0.00")}
        {choice(
          "fund",
          `${t.fundDepartment} *`,
          t.selectFund,
          activeNames(books.funds),
          <Entry.BalanceLine label={t.availableFund} cents={balances.fund} />,
        )}
        {choice(
          "account",
          `${t.account} *`,
          t.selectAccount,
          activeNames(books.accounts),
          <Entry.BalanceLine label={t.availableAccount} cents={balances.account} />,
        )}
        {text("category", t.category, t.categoryPlaceholder)}
        {text("reference", t.reference, t.referencePlaceholder)}
        {text("notes", t.notes)}
      </Entry.FormPanel>
    </div>
  );
}

// The page as the shell mounts it: the screen and its void dialog, wired to
// the screen's page memory.
export function ExpensesPage({ context }: { context: PageContext }) {
  const { language, dateFormat } = context;
  const state = useExpenseScreenState(context.sessionToken);
  const save = useSaveEntry();
  const { sessionToken } = context;
  const t = expenseTexts(language);

  const onSubmit = () =>
    save({
      setError: state.setExpenseError,
      check: () => checkExpense(state.newExpense, state.editingExpenseId, dateFormat, language),
      send: (input) => {
        const editingId = state.editingExpenseId;
        return editingId !== null
          ? invoke("update_expense", { sessionToken, input: { ...input, id: editingId } })
          : invoke("create_expense", { sessionToken, input });
      },
      onSaved: (answer) => {
        context.replaceList("expenses", answer);
        state.setEditingExpenseId(null);
        state.setNewExpense(initialExpenseForm);
      },
    });

  const target = state.voidExpenseTarget;
  const onVoidSubmit = () =>
    state.voidFlight(async () => {
      if (!target) return;
      await voidWithReason({
        reason: state.voidExpenseReason,
        required: t.reasonRequired,
        setError: state.setVoidError,
        run: async (reason) => {
          const answer = await invoke("void_expense", { sessionToken, input: { id: target.id, reason } });
          context.replaceList("expenses", answer);
          // A voided expense can no longer be corrected.
          if (state.editingExpenseId === target.id) {
            state.setEditingExpenseId(null);
            state.setNewExpense(initialExpenseForm);
          }
          state.setVoidExpenseTarget(null);
          state.setVoidExpenseReason("");
        },
      });
    });

  return (
    <>
      {target && (
        <VoidReasonDialog
          texts={{
            title: t.voidExpense,
            date: t.date,
            amount: t.amount,
            fund: t.fund,
            note: t.voidNote,
            reasonLabel: t.reason,
            reasonPlaceholder: t.reasonPlaceholder,
            cancel: t.cancel,
          }}
          language={language}
          dateFormat={dateFormat}
          entry={target}
          headline={target.payee}
          moreDetails={[`${t.category}: ${target.category || "—"}`]}
          reasonName="reason"
          reason={state.voidExpenseReason}
          error={state.voidError}
          onReasonChange={state.setVoidExpenseReason}
          onSubmit={onVoidSubmit}
          onCancel={() => {
            state.setVoidExpenseTarget(null);
            state.setVoidExpenseReason("");
            state.setVoidError("");
          }}
        />
      )}
      <ExpensesScreen
        language={language}
        dateFormat={dateFormat}
        expenseError={state.expenseError || state.voidError}
        expenses={context.books.expenses}
        newExpense={state.newExpense}
        editingExpenseId={state.editingExpenseId}
        onExpenseChange={(field, value) => state.setNewExpense((form) => ({ ...form, [field]: value }))}
        onStartEdit={(expense) => {
          state.setEditingExpenseId(expense.id);
          state.setNewExpense(() => expenseFormFrom(expense, dateFormat, language));
          context.onNavigate("Expenses");
        }}
        onVoid={(expense) => {
          state.setVoidError("");
          state.setVoidExpenseReason("");
          state.setVoidExpenseTarget(expense);
        }}
        onCancelEdit={() => {
          state.setEditingExpenseId(null);
          state.setNewExpense(initialExpenseForm);
        }}
        isDateInClosedMonth={context.isDateInClosedMonth}
        onOpenMonthlyClose={context.onOpenMonthlyClose}
        books={context.books}
        onSubmit={onSubmit}
        canEdit={context.canEdit}
      />
    </>
  );
}
