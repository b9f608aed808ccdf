import type { FormEvent, ReactNode } from "react";
import { errorText, invoke } from "../../shared/bridge";
import { datePatternLabel, displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import { DataTable } from "../../shell/DataTable";
import type { PageContext } from "../../shell/pageContext";
import type { BookRecord, Books, Language } from "../../shell/types";
import {
  activeNames,
  checkTransfer,
  initialTransferForm,
  transferBalances,
  transferFormFrom,
  type InternalTransfer,
  type TransferForm,
} from "./transferForm";
import { transferTexts } from "./transferTexts";
import { useTransferScreenState } from "./transferState";

export type InternalTransfersScreenProps = {
  language: Language;
  dateFormat: string;
  transferError: string;
  transfers: InternalTransfer[];
  newTransfer: TransferForm;
  editingTransferId: number | null;
  onTransferChange: (field: keyof TransferForm, value: string) => void;
  onStartEdit: (transfer: InternalTransfer) => void;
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

export function InternalTransfersScreen(props: InternalTransfersScreenProps) {
  const { language, dateFormat, newTransfer, canEdit, books } = props;
  const t = transferTexts(language);
  const editing = props.editingTransferId !== null;

  const columns = [t.date, t.fromFund, t.toFund, t.fromAccount, t.toAccount, t.amount, t.reference, t.notes];
  if (canEdit) columns.push(t.action);
  const rows = props.transfers.map((transfer) => {
    const cells: ReactNode[] = [
      displayDate(transfer.date, dateFormat, language),
      transfer.fromFund,
      transfer.toFund,
      transfer.fromAccount,
      transfer.toAccount,
      formatMoney(transfer.amountCents),
      transfer.reference || "—",
      transfer.notes || "—",
    ];
    if (canEdit) {
      cells.push(
        props.isDateInClosedMonth(transfer.date) ? (
          <div className="row-actions">
            <button type="button" onClick={() => props.onOpenMonthlyClose(transfer.date)}>
              {t.goToMonthlyClose}
            </button>
            <span className="muted-note">{t.monthClosed}</span>
          </div>
        ) : (
          <div className="row-actions">
            <button type="button" onClick={() => props.onStartEdit(transfer)}>
              {t.edit}
            </button>
          </div>
        ),
      );
    }
    return cells;
  });

  const funds = activeNames(books.funds);
  const accounts = activeNames(books.accounts);
  const balances = transferBalances(newTransfer, books, dateFormat, language);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  const choice = (field: "fromFund" | "toFund" | "fromAccount" | "toAccount", names: string[]) => (
    <select name={field} value={newTransfer[field]} onChange={(event) => props.onTransferChange(field, event.target.value)}>
      <option value="">{t.select}</option>
      {names.map((name, index) => (
        <option key={index} value={name}>
          {name}
        </option>
      ))}
    </select>
  );

  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.section}</p>
            <h2>{t.title}</h2>
            <p className="muted-note">{t.description}</p>
          </div>
        </div>
        {props.transferError && <p className="error-message">{props.transferError}</p>}
        <DataTable columns={columns} rows={rows} emptyMessage={t.noTransfers} />
      </section>
      {canEdit ? (
        <section className="panel form-panel">
          <div>
            <p className="eyebrow">{t.section}</p>
            <h2>{editing ? t.editTitle : t.title}</h2>
          </div>
          <form className="stacked-form" onSubmit={submit}>
            <label>
              {t.date} *
              <input
                type="text"
                name="date"
                value={displayDate(newTransfer.date, dateFormat, language)}
                placeholder={datePatternLabel(dateFormat, language)}
                onChange={(event) => props.onTransferChange("date", event.target.value)}
              />
            </label>
            <label>
              {t.fromFund} *{choice("fromFund", funds)}
              <BalanceLine label={t.availableFund} cents={balances.fund} />
            </label>
            <label>
              {t.toFund} *{choice("toFund", funds)}
            </label>
            <label>
              {t.fromAccount} *{choice("fromAccount", accounts)}
              <BalanceLine label={t.availableAccount} cents={balances.account} />
            </label>
            <label>
              {t.toAccount} *{choice("toAccount", accounts)}
            </label>
            <label>
              {t.amount} *
              <input
                type="text"
                name="amount"
                inputMode="decimal"
                value={newTransfer.amount}
                placeholder="$0.00"
                onChange={(event) => props.onTransferChange("amount", event.target.value)}
              />
            </label>
            <label>
              {t.reference}
              <input
                type="text"
                name="reference"
                value={newTransfer.reference}
                onChange={(event) => props.onTransferChange("reference", event.target.value)}
              />
            </label>
            <label>
              {t.notes}
              <textarea
                name="notes"
                value={newTransfer.notes}
                onChange={(event) => props.onTransferChange("notes", event.target.value)}
              />
            </label>
            <button type="submit" className="primary full-width">
              {editing ? t.update : t.save}
            </button>
            {editing && (
              <button type="button" className="full-width" onClick={props.onCancelEdit}>
                {t.cancelEditing}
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

// The page as the shell mounts it: the screen wired to its page memory.
export function InternalTransfersPage({ context }: { context: PageContext }) {
  const { language, dateFormat } = context;
  const state = useTransferScreenState(context.sessionToken);
  const transfers = context.books.internalTransfers as unknown as InternalTransfer[];

  const onSubmit = () =>
    state.submitFlight(async () => {
      state.setTransferError("");
      const checked = checkTransfer(state.newTransfer, dateFormat, language);
      if ("error" in checked) {
        state.setTransferError(checked.error);
        return;
      }
      const editingId = state.editingTransferId;
      try {
        const answer = await invoke<BookRecord[]>(
          editingId !== null ? "update_internal_transfer" : "create_internal_transfer",
          {
            sessionToken: context.sessionToken,
            input: editingId !== null ? { ...checked.input, id: editingId } : checked.input,
          },
        );
        context.replaceList("internalTransfers", answer);
        state.setNewTransfer(initialTransferForm);
        state.setEditingTransferId(null);
      } catch (reason) {
        state.setTransferError(renderBackendMessage(errorText(reason), "internalTransfer", language));
      }
    });

  return (
    <InternalTransfersScreen
      language={language}
      dateFormat={dateFormat}
      transferError={state.transferError}
      transfers={transfers}
      newTransfer={state.newTransfer}
      editingTransferId={state.editingTransferId}
      onTransferChange={(field, value) => state.setNewTransfer((form) => ({ ...form, [field]: value }))}
      onStartEdit={(transfer) => {
        state.setTransferError("");
        state.setEditingTransferId(transfer.id);
        state.setNewTransfer(() => transferFormFrom(transfer, dateFormat, language));
      }}
      onCancelEdit={() => {
        state.setTransferError("");
        state.setEditingTransferId(null);
        state.setNewTransfer(initialTransferForm);
      }}
      isDateInClosedMonth={context.isDateInClosedMonth}
      onOpenMonthlyClose={context.onOpenMonthlyClose}
      books={context.books}
      onSubmit={onSubmit}
      canEdit={context.canEdit}
    />
  );
}
