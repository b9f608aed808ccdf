import { RegisterRowActions, RegisterScreen, RegisterTextField } from "../../shared/register/RegisterScreen";
import type { RegisterView } from "../../shared/register/useRegister";
import { FUND_SCOPES, scopeOf, statusWord, type Fund, type FundForm } from "./fundRules";
import { fundsTexts, type FundsTexts } from "./fundsTexts";

export type FundsScreenProps = {
  language: string;
  canEdit: boolean;
  funds: Fund[];
  // The form, the fund being edited, the message line and their handlers.
  register: RegisterView<FundForm, Fund>;
  onUpdateFundScope: (fund: Fund, fundScope: string) => void;
};

function scopeOptions(t: FundsTexts) {
  const labels: Record<(typeof FUND_SCOPES)[number], string> = {
    local: t.localFund,
    conference: t.conferenceFund,
    custom: t.customFund,
  };
  return FUND_SCOPES.map((scope) => (
    <option key={scope} value={scope}>
      {labels[scope]}
    </option>
  ));
}

// The church's giving categories: the list with each fund's destination
// editable in place, and the form for a new fund or the one being edited.
export function FundsScreen(props: FundsScreenProps) {
  const { language, canEdit, funds, register } = props;
  const newFund = register.state.form;
  const t = fundsTexts(language);
  const editing = register.state.editingId !== null;
  const list = (
    <div className="funds-table-wrap">
      <table className="funds-destination-table">
        <thead>
          <tr>
            <th>{t.name}</th>
            <th>{t.description}</th>
            <th>{t.type}</th>
            <th>{t.destination}</th>
            <th>{t.status}</th>
            <th>{t.actions}</th>
          </tr>
        </thead>
        <tbody>
          {funds.length === 0 ? (
            <tr>
              <td colSpan={6}>{t.noFundsSavedYet}</td>
            </tr>
          ) : (
            funds.map((fund) => (
              <tr key={fund.id}>
                <td>{fund.name}</td>
                <td>{fund.description}</td>
                <td>{fund.isDefault ? t.defaultType : t.customType}</td>
                <td>
                  <select
                    className="fund-scope-select"
                    aria-label={`${t.destination}: ${fund.name}`}
                    value={scopeOf(fund)}
                    disabled={!canEdit}
                    onChange={(event) => props.onUpdateFundScope(fund, event.target.value)}
                  >
                    {scopeOptions(t)}
                  </select>
                </td>
                <td>{statusWord(fund.status, language)}</td>
                <td>
                  <RegisterRowActions
                    active={fund.status === "Active"}
                    canEdit={canEdit}
                    labels={t}
                    onStartEdit={() => register.onStartEdit(fund)}
                    onArchiveToggle={() => register.onArchiveToggle(fund)}
                  />
                </td>
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
  return (
    <RegisterScreen
      texts={{
        listEyebrow: t.givingCategories,
        listHeading: t.funds,
        emptyStateHelp: t.emptyStateHelp,
        catalog: t.catalog,
        formHeading: editing ? t.editFund : t.newFund,
        submit: editing ? t.saveChanges : t.saveFund,
        cancelEdit: t.cancelEdit,
      }}
      canEdit={canEdit}
      isEmpty={funds.length === 0}
      list={list}
      fields={
        <>
          <RegisterTextField
            label={t.nameRequired}
            name="name"
            value={newFund.name}
            onChange={(name) => register.onFormChange({ ...newFund, name })}
          />
          <RegisterTextField
            label={t.description}
            name="description"
            value={newFund.description}
            onChange={(description) => register.onFormChange({ ...newFund, description })}
          />
          <label>
            {t.destination}
            <select
              name="fundScope"
              value={newFund.fundScope}
              onChange={(event) => register.onFormChange({ ...newFund, fundScope: event.target.value })}
            >
              {scopeOptions(t)}
            </select>
          </label>
        </>
      }
      error={register.state.error}
      editing={editing}
      onCancelEdit={register.onCancelEdit}
      onSubmit={register.onSubmit}
    />
  );
}
