import { formatMoney } from "../../shared/format/money";
import { RegisterRowActions, RegisterScreen, RegisterTextField } from "../../shared/register/RegisterScreen";
import type { RegisterView } from "../../shared/register/useRegister";
import { DataTable } from "../../shared/DataTable";
import { ACCOUNT_TYPES, statusWord, type Account, type AccountForm } from "./accountRules";
import { accountsTexts, accountTypeName } from "./accountsTexts";

export type AccountsScreenProps = {
  language: string;
  canEdit: boolean;
  accounts: Account[];
  // The form, the account being edited, the message line and their handlers.
  register: RegisterView<AccountForm, Account>;
};

// The places that hold the church's money: the list, and the form for a new
// account or the one being edited (whose opening balance is fixed).
export function AccountsScreen(props: AccountsScreenProps) {
  const { language, canEdit, accounts, register } = props;
  const newAccount = register.state.form;
  const t = accountsTexts(language);
  const editing = register.state.editingId !== null;
  const rows = accounts.map((account) => [
    account.name,
    accountTypeName(account.accountType, t),
    formatMoney(Number(account.openingBalanceCents) || 0),
    statusWord(account.status, language),
    account.description,
    <RegisterRowActions
      active={account.status === "Active"}
      canEdit={canEdit}
      labels={t}
      onStartEdit={() => register.onStartEdit(account)}
      onArchiveToggle={() => register.onArchiveToggle(account)}
    />,
  ]);
  return (
    <RegisterScreen
      texts={{
        listEyebrow: t.moneyLocations,
        listHeading: t.accounts,
        emptyStateHelp: t.emptyStateHelp,
        catalog: t.catalog,
        formHeading: editing ? t.editAccount : t.newAccount,
        submit: editing ? t.saveChanges : t.saveAccount,
        cancelEdit: t.cancelEdit,
      }}
      canEdit={canEdit}
      isEmpty={accounts.length === 0}
      list={
        <DataTable
          columns={[t.name, t.type, t.openingBalance, t.status, t.description, t.actions]}
          rows={rows}
          emptyMessage={t.noAccountsSavedYet}
        />
      }
      fields={
        <>
          <RegisterTextField
            label={t.nameRequired}
            name="name"
            value={newAccount.name}
            onChange={(name) => register.onFormChange({ ...newAccount, name })}
          />
          <label>
            {t.type}
            <select
              name="accountType"
              value={newAccount.accountType}
              onChange={(event) => register.onFormChange({ ...newAccount, accountType: event.target.value })}
            >
              {ACCOUNT_TYPES.map((type) => (
                <option key={type} value={type}>
                  {accountTypeName(type, t)}
                </option>
              ))}
            </select>
          </label>
          <RegisterTextField
            label={t.openingBalance}
            name="openingBalance"
            inputMode="decimal"
            placeholder="$0.00"
            value={newAccount.openingBalance}
            disabled={editing}
            onChange={(openingBalance) => register.onFormChange({ ...newAccount, openingBalance })}
          />
          <RegisterTextField
            label={t.description}
            name="description"
            value={newAccount.description}
            onChange={(description) => register.onFormChange({ ...newAccount, description })}
          />
        </>
      }
      error={register.state.error}
      editing={editing}
      onCancelEdit={register.onCancelEdit}
      onSubmit={register.onSubmit}
    />
  );
}
