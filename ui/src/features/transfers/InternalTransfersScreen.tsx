import type { ReactNode } from "react";
import { datePatternLabel, displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import * as Entry from "../../shared/entry-form/EntryParts";
import { invoke } from "../../shared/bridge";
import { useSaveEntry } from "../../shared/entry-form/saveEntry";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import { DataTable } from "../../shared/DataTable";
import type { PageContext } from "../../shared/pageContext";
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

export type InternalTransfersScreenProps = Entry.ScreenBaseProps<InternalTransfer> & {
  transferError: string;
  transfers: InternalTransfer[];
  newTransfer: TransferForm;
  editingTransferId: number | null;
  onTransferChange: (field: keyof TransferForm, value: string) => void;
};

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
        <Entry.RowActions
          closed={props.isDateInClosedMonth(transfer.date)}
          labels={t}
          onOpenMonthlyClose={() => props.onOpenMonthlyClose(transfer.date)}
          onStartEdit={() => props.onStartEdit(transfer)}
        />,
      );
    }
    return cells;
  });

  const funds = activeNames(books.funds);
  const accounts = activeNames(books.accounts);
  const balances = transferBalances(newTransfer, books, dateFormat, language);
  const choice = (field: "fromFund" | "toFund" | "fromAccount" | "toAccount", names: string[]) => (
    <Entry.NameSelect
      name={field}
      value={newTransfer[field]}
      first={t.select}
      names={names}
      onChange={(value) => props.onTransferChange(field, value)}
    />
  );

  return (
    <div className="content-grid donations-layout">
      <Entry.ListPanel eyebrow={t.section} heading={t.title} note={t.description} error={props.transferError}>
        <DataTable columns={columns} rows={rows} emptyMessage={t.noTransfers} />
      </Entry.ListPanel>
      <Entry.FormPanel
        canEdit={canEdit}
        eyebrow={t.section}
        heading={editing ? t.editTitle : t.title}
        submitLabel={editing ? t.update : t.save}
        onSubmit={props.onSubmit}
        editing={editing}
        cancelLabel={t.cancelEditing}
        cancelClassName="full-width"
        onCancelEdit={props.onCancelEdit}
        readOnly={{ eyebrow: t.readOnly, heading: t.viewerAccess, note: t.viewerHelp }}
      >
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
          <Entry.BalanceLine label={t.availableFund} cents={balances.fund} />
        </label>
        <label>
          {t.toFund} *{choice("toFund", funds)}
        </label>
        <label>
          {t.fromAccount} *{choice("fromAccount", accounts)}
          <Entry.BalanceLine label={t.availableAccount} cents={balances.account} />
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
      </Entry.FormPanel>
    </div>
  );
}

// The page as the shell mounts it: the screen wired to its page memory.
export function InternalTransfersPage({ context }: { context: PageContext }) {
  const { language, dateFormat } = context;
  const state = useTransferScreenState(context.sessionToken);
  const save = useSaveEntry();
  const { sessionToken } = context;
  const editingId = state.editingTransferId;

  const onSubmit = () =>
    save({
      setError: state.setTransferError,
      check: () => checkTransfer(state.newTransfer, dateFormat, language),
      // A correction sends the whole transfer again, with its id.
      send: (input) =>
        editingId !== null
          ? invoke("update_internal_transfer", { sessionToken, input: { ...input, id: editingId } })
          : invoke("create_internal_transfer", { sessionToken, input }),
      onSaved: (answer) => {
        context.replaceList("internalTransfers", answer);
        state.setNewTransfer(initialTransferForm);
        state.setEditingTransferId(null);
      },
      shownAs: (message) => renderBackendMessage(message, "internalTransfer", language),
    });

  return (
    <InternalTransfersScreen
      language={language}
      dateFormat={dateFormat}
      transferError={state.transferError}
      transfers={context.books.internalTransfers}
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
