import type { FormEvent } from "react";
import { formatMoney } from "../../shared/format/money";
import { DataTable } from "../../shell/DataTable";
import { ACCOUNT_TYPES, statusWord, type Account, type AccountForm } from "./accountRules";
import { accountsTexts, accountTypeName } from "./accountsTexts";

export type AccountsScreenProps = {
  language: string;
  canEdit: boolean;
  accountError: string;
  accounts: Account[];
  newAccount: AccountForm;
  editingAccountId: number | null;
  onAccountChange: (form: AccountForm) => void;
  onStartEdit: (account: Account) => void;
  onCancelEdit: () => void;
  onArchiveToggle: (account: Account) => void;
  onSubmit: (event: FormEvent) => void;
};

// The places that hold the church's money: the list, and the form for a new
// account or the one being edited (whose opening balance is fixed).
export function AccountsScreen({
  language,
  canEdit,
  accountError,
  accounts,
  newAccount,
  editingAccountId,
  onAccountChange,
  onStartEdit,
  onCancelEdit,
  onArchiveToggle,
  onSubmit,
}: AccountsScreenProps) {
  const t = accountsTexts(language);
  const editing = editingAccountId !== null;
  const rows = accounts.map((account) => [
    account.name,
    accountTypeName(account.accountType, t),
    formatMoney(Number(account.openingBalanceCents) || 0),
    statusWord(account.status, language),
    account.description,
    <div className="row-actions">
      <button type="button" className="compact-button" disabled={!canEdit} onClick={() => onStartEdit(account)}>
        {t.edit}
      </button>
      {account.status === "Active" ? (
        <button
          type="button"
          className="danger compact-button"
          disabled={!canEdit}
          onClick={() => onArchiveToggle(account)}
        >
          {t.archive}
        </button>
      ) : (
        <button type="button" className="compact-button" disabled={!canEdit} onClick={() => onArchiveToggle(account)}>
          {t.reactivate}
        </button>
      )}
    </div>,
  ]);
  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.moneyLocations}</p>
            <h2>{t.accounts}</h2>
          </div>
        </div>
        {accounts.length === 0 && <p className="muted-note">{t.emptyStateHelp}</p>}
        <DataTable
          columns={[t.name, t.type, t.openingBalance, t.status, t.description, t.actions]}
          rows={rows}
          emptyMessage={t.noAccountsSavedYet}
        />
      </section>
      <section className="panel form-panel">
        <div>
          <p className="eyebrow">{t.catalog}</p>
          <h2>{editing ? t.editAccount : t.newAccount}</h2>
        </div>
        <form className="stacked-form" onSubmit={onSubmit}>
          <label>
            {t.nameRequired}
            <input
              type="text"
              name="name"
              value={newAccount.name}
              onChange={(event) => onAccountChange({ ...newAccount, name: event.target.value })}
            />
          </label>
          <label>
            {t.type}
            <select
              name="accountType"
              value={newAccount.accountType}
              onChange={(event) => onAccountChange({ ...newAccount, accountType: event.target.value })}
            >
              {ACCOUNT_TYPES.map((type) => (
                <option key={type} value={type}>
                  {accountTypeName(type, t)}
                </option>
              ))}
            </select>
          </label>
          <label>
            {t.openingBalance}
            <input
              type="text"
              name="openingBalance"
              inputMode="decimal"
              placeholder="$0.00"
              value={newAccount.openingBalance}
              disabled={editing}
              onChange={(event) => onAccountChange({ ...newAccount, openingBalance: event.target.value })}
            />
          </label>
          <label>
            {t.description}
            <input
              type="text"
              name="description"
              value={newAccount.description}
              onChange={(event) => onAccountChange({ ...newAccount, description: event.target.value })}
            />
          </label>
          {accountError && <p className="error-message">{accountError}</p>}
          <button type="submit" className="primary full-width" disabled={!canEdit}>
            {editing ? t.saveChanges : t.saveAccount}
          </button>
          {editing && (
            <button type="button" className="full-width" onClick={onCancelEdit}>
              {t.cancelEdit}
            </button>
          )}
        </form>
      </section>
    </div>
  );
}
