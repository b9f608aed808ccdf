import type { FormEvent } from "react";
import { FUND_SCOPES, scopeOf, statusWord, type Fund, type FundForm } from "./fundRules";
import { fundsTexts, type FundsTexts } from "./fundsTexts";

export type FundsScreenProps = {
  language: string;
  canEdit: boolean;
  fundError: string;
  funds: Fund[];
  newFund: FundForm;
  editingFundId: number | null;
  onFundChange: (form: FundForm) => void;
  onUpdateFundScope: (fund: Fund, fundScope: string) => void;
  onStartEdit: (fund: Fund) => void;
  onCancelEdit: () => void;
  onArchiveToggle: (fund: Fund) => void;
  onSubmit: (event: FormEvent) => void;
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
export function FundsScreen({
  language,
  canEdit,
  fundError,
  funds,
  newFund,
  editingFundId,
  onFundChange,
  onUpdateFundScope,
  onStartEdit,
  onCancelEdit,
  onArchiveToggle,
  onSubmit,
}: FundsScreenProps) {
  const t = fundsTexts(language);
  const editing = editingFundId !== null;
  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.givingCategories}</p>
            <h2>{t.funds}</h2>
          </div>
        </div>
        {funds.length === 0 && <p className="muted-note">{t.emptyStateHelp}</p>}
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
                        onChange={(event) => onUpdateFundScope(fund, event.target.value)}
                      >
                        {scopeOptions(t)}
                      </select>
                    </td>
                    <td>{statusWord(fund.status, language)}</td>
                    <td>
                      <div className="row-actions">
                        <button
                          type="button"
                          className="compact-button"
                          disabled={!canEdit}
                          onClick={() => onStartEdit(fund)}
                        >
                          {t.edit}
                        </button>
                        {fund.status === "Active" ? (
                          <button
                            type="button"
                            className="danger compact-button"
                            disabled={!canEdit}
                            onClick={() => onArchiveToggle(fund)}
                          >
                            {t.archive}
                          </button>
                        ) : (
                          <button
                            type="button"
                            className="compact-button"
                            disabled={!canEdit}
                            onClick={() => onArchiveToggle(fund)}
                          >
                            {t.reactivate}
                          </button>
                        )}
                      </div>
                    </td>
                  </tr>
                ))
              )}
            </tbody>
          </table>
        </div>
      </section>
      <section className="panel form-panel">
        <div>
          <p className="eyebrow">{t.catalog}</p>
          <h2>{editing ? t.editFund : t.newFund}</h2>
        </div>
        <form className="stacked-form" onSubmit={onSubmit}>
          <label>
            {t.nameRequired}
            <input
              type="text"
              name="name"
              value={newFund.name}
              onChange={(event) => onFundChange({ ...newFund, name: event.target.value })}
            />
          </label>
          <label>
            {t.description}
            <input
              type="text"
              name="description"
              value={newFund.description}
              onChange={(event) => onFundChange({ ...newFund, description: event.target.value })}
            />
          </label>
          <label>
            {t.destination}
            <select
              name="fundScope"
              value={newFund.fundScope}
              onChange={(event) => onFundChange({ ...newFund, fundScope: event.target.value })}
            >
              {scopeOptions(t)}
            </select>
          </label>
          {fundError && <p className="error-message">{fundError}</p>}
          <button type="submit" className="primary full-width" disabled={!canEdit}>
            {editing ? t.saveChanges : t.saveFund}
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
