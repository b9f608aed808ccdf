import type { FormEvent, ReactNode } from "react";
import { errorText, invoke } from "../../shared/bridge";
import { datePatternLabel, displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { DataTable } from "../../shell/DataTable";
import type { PageContext } from "../../shell/pageContext";
import type { BookRecord, Books, Language } from "../../shell/types";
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
import { VoidExpenseDialog } from "./VoidExpenseDialog";

export type ExpensesScreenProps = {
  language: Language;
  dateFormat: string;
  // The form's message, or the void dialog's while the form has none.
  expenseError: string;
  expenses: Expense[];
  newExpense: ExpenseForm;
  editingExpenseId: number | null;
  onExpenseChange: (field: keyof ExpenseForm, value: string) => void;
  onStartEdit: (expense: Expense) => void;
  onVoid: (expense: Expense) => void;
  onCancelEdit: () => void;
  isDateInClosedMonth: (date: string) => boolean;
  onOpenMonthlyClose: (date: string) => void;
  // Funds, accounts and the four movement lists, for the selects and the
  // balance lines.
  books: Books;
  onSubmit: () => void;
  canEdit: boolean;
};

function BalanceLine({ label, cents }: { label: string; cents: number | null }) {
  if (cents === null) return null;
  return (
    <small className={cents < 0 ? "danger-note" : "muted-note"}>
      {label}: {formatMoney(cents)}
    </small>
  );
}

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
    ) : props.isDateInClosedMonth(expense.date) ? (
      <div className="row-actions">
        <button type="button" onClick={() => props.onOpenMonthlyClose(expense.date)}>
          {t.goToMonthlyClose}
        </button>
        <span className="muted-note">{t.monthClosed}</span>
      </div>
    ) : (
      <div className="row-actions">
        <button type="button" onClick={() => props.onStartEdit(expense)}>
          {t.edit}
        </button>
        <button type="button" className="danger" onClick={() => props.onVoid(expense)}>
          {t.void}
        </button>
      </div>
    ),
  ]);

  const balances = expenseBalances(newExpense, props.editingExpenseId, books, dateFormat, language);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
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
      <select name={field} value={newExpense[field]} onChange={(event) => props.onExpenseChange(field, event.target.value)}>
        <option value="">{first}</option>
        {names.map((name, index) => (
          <option key={index} value={name}>
            {name}
          </option>
        ))}
      </select>
      {note}
    </label>
  );

  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.moneyOut}</p>
            <h2>{t.expenseList}</h2>
          </div>
        </div>
        <DataTable columns={columns} rows={rows} emptyMessage={t.noExpenses} />
      </section>
      {canEdit ? (
        <section className="panel form-panel">
          <div>
            <p className="eyebrow">{editing ? t.correctionMode : t.simpleEntry}</p>
            <h2>{editing ? t.editExpense : t.newExpense}</h2>
            {editing && <p className="muted-note">{t.correctionHelp}</p>}
          </div>
          <form className="stacked-form" onSubmit={submit}>
            {text("date", `${t.date} *`, datePatternLabel(dateFormat, language))}
            {text("payee", `${t.payee} *`, t.payeePlaceholder)}
            {text("amount", `${t.amount} *`, "$0.00")}
            {choice(
              "fund",
              `${t.fundDepartment} *`,
              t.selectFund,
              activeNames(books.funds),
              <BalanceLine label={t.availableFund} cents={balances.fund} />,
            )}
            {choice(
              "account",
              `${t.account} *`,
              t.selectAccount,
              activeNames(books.accounts),
              <BalanceLine label={t.availableAccount} cents={balances.account} />,
            )}
            {text("category", t.category, t.categoryPlaceholder)}
            {text("reference", t.reference, t.referencePlaceholder)}
            {text("notes", t.notes)}
            {props.expenseError && <p className="error-message">{props.expenseError}</p>}
            <button type="submit" className="primary full-width">
              {editing ? t.saveCorrection : t.saveExpense}
            </button>
            {editing && (
              <button type="button" className="ghost full-width" onClick={props.onCancelEdit}>
                {t.cancelCorrection}
              </button>
            )}
          </form>
        </section>
      ) : (
        <section className="panel form-panel">
          <div>
            <p className="eyebrow">{t.readOnly}</p>
            <h2>{t.viewerAccess}</h2>
            <p className="muted-note">{t.viewerHelp}</p>
          </div>
        </section>
      )}
    </div>
  );
}

// The page as the shell mounts it: the screen and its void dialog, wired to
// the screen's page memory.
export function ExpensesPage({ context }: { context: PageContext }) {
  const { language, dateFormat } = context;
  const state = useExpenseScreenState(context.sessionToken);
  const expenses = context.books.expenses as unknown as Expense[];

  const onSubmit = () =>
    state.submitFlight(async () => {
      state.setExpenseError("");
      const editingId = state.editingExpenseId;
      const checked = checkExpense(state.newExpense, editingId, dateFormat, language);
      if ("error" in checked) {
        state.setExpenseError(checked.error);
        return;
      }
      try {
        const answer = await invoke<BookRecord[]>(editingId !== null ? "update_expense" : "create_expense", {
          sessionToken: context.sessionToken,
          input: checked.input,
        });
        context.replaceList("expenses", answer);
        state.setEditingExpenseId(null);
        state.setNewExpense(initialExpenseForm);
      } catch (reason) {
        state.setExpenseError(errorText(reason));
      }
    });

  const target = state.voidExpenseTarget;
  const onVoidSubmit = () =>
    state.voidFlight(async () => {
      if (!target) return;
      const reason = state.voidExpenseReason.trim();
      if (reason === "") {
        state.setVoidError(expenseTexts(language).reasonRequired);
        return;
      }
      state.setVoidError("");
      try {
        const answer = await invoke<BookRecord[]>("void_expense", {
          sessionToken: context.sessionToken,
          input: { id: target.id, reason },
        });
        context.replaceList("expenses", answer);
        // A voided expense can no longer be corrected.
        if (state.editingExpenseId === target.id) {
          state.setEditingExpenseId(null);
          state.setNewExpense(initialExpenseForm);
        }
        state.setVoidExpenseTarget(null);
        state.setVoidExpenseReason("");
      } catch (reason) {
        state.setVoidError(errorText(reason));
      }
    });

  return (
    <>
      {target && (
        <VoidExpenseDialog
          language={language}
          dateFormat={dateFormat}
          target={target}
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
        expenses={expenses}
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
