// The Annual Close page: calculate a year, read its blockers, print the
// checklist, prepare the annual board report and close or reopen the year.
import { useState, type FormEvent } from "react";
import { errorText, invoke } from "../../shared/bridge";
import {
  exportAnnualBoardReportCsv,
  printAnnualChecklist,
  printReport,
  ReportLetterhead,
  type AnnualSummary,
} from "../../shared/exports";
import { displayTimestamp } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import { closeStatusWord } from "../../shared/i18n/dictionary";
import { isSpanish } from "../../shared/i18n/language";
import { DataTable } from "../../shell/DataTable";
import type { PageContext } from "../../shell/pageContext";
import { useSingleFlight } from "../../shell/singleFlight";
import { annualSmartReview, canCloseYear, translateMonthNames } from "./annualReview";
import { ReportTable } from "../../shared/report-parts";
import { PeriodCloseDialog, PeriodReopenDialog } from "../../shared/report-parts/PeriodDialogs";
import { annualTexts } from "./texts";

function asAnnualSummary(value: unknown): AnnualSummary | null {
  return value && typeof value === "object" ? (value as AnnualSummary) : null;
}

export function AnnualCloseScreen({ context }: { context: PageContext }) {
  const { language, dateFormat, selectedYear, churchProfile } = context;
  const t = annualTexts(language);
  const summary = asAnnualSummary(context.periodResults.annualSummary);
  const error = context.periodResults.annualSummaryError;
  const canClose = context.canEdit;
  const [closeDialog, setCloseDialog] = useState<{ notes: string } | null>(null);
  const [reopenDialog, setReopenDialog] = useState<{ reason: string } | null>(null);
  const calculateFlight = useSingleFlight();
  const closeFlight = useSingleFlight();
  const reopenFlight = useSingleFlight();

  const review = annualSmartReview(summary, language);
  const closeEnabled = canCloseYear(canClose, summary, review);
  const reopenEnabled = canClose && summary !== null && summary.closeStatus === "closed";
  const statusWord = (status: string) => closeStatusWord(status, language);
  const closedAtText = summary?.closedAt ? displayTimestamp(summary.closedAt, dateFormat, language) : "";

  const changeYear = (year: number) => {
    context.setSelectedYear(year);
    context.setAnnualSummary(null);
    context.setAnnualSummaryError("");
  };

  const onLoadSummary = () =>
    calculateFlight(async () => {
      context.setAnnualSummaryError("");
      try {
        const result = await invoke<AnnualSummary>("get_annual_summary", {
          input: { year: selectedYear },
          sessionToken: context.sessionToken,
        });
        context.setAnnualSummary(result);
      } catch (reason) {
        context.setAnnualSummaryError(errorText(reason));
      }
    });

  const onConfirmClose = (event: FormEvent) => {
    event.preventDefault();
    return closeFlight(async () => {
      if (!closeDialog) return;
      context.setAnnualSummaryError("");
      try {
        const result = await invoke<AnnualSummary>("close_year", {
          input: { year: selectedYear, notes: closeDialog.notes },
          sessionToken: context.sessionToken,
        });
        context.setAnnualSummary(result);
        setCloseDialog(null);
      } catch (reason) {
        context.setAnnualSummaryError(renderBackendMessage(errorText(reason), "closeYear", language));
      }
    });
  };

  const onConfirmReopen = (event: FormEvent) => {
    event.preventDefault();
    return reopenFlight(async () => {
      if (!reopenDialog) return;
      context.setAnnualSummaryError("");
      if (reopenDialog.reason.trim() === "") {
        context.setAnnualSummaryError(t.reasonRequired);
        return;
      }
      try {
        const result = await invoke<AnnualSummary>("reopen_year", {
          input: { year: selectedYear, notes: reopenDialog.reason },
          sessionToken: context.sessionToken,
        });
        context.setAnnualSummary(result);
        setReopenDialog(null);
      } catch (reason) {
        context.setAnnualSummaryError(errorText(reason));
      }
    });
  };

  const monthRows = (summary?.byMonth ?? []).map((entry) => [
    translateMonthNames(entry.name, language),
    formatMoney(entry.totalCents),
  ]);
  const summaryLine = summary
    ? `${t.incomeShort}: ${formatMoney(summary.totalIncomeCents)} · ${t.expensesShort}: ${formatMoney(summary.totalExpenseCents)} · ${t.netShort}: ${formatMoney(summary.netCents)}`
    : "";
  const currentStatus = summary
    ? isSpanish(language)
      ? `Estado actual: ${summary.closeStatus === "closed" ? "cerrado" : summary.closeStatus === "reopened" ? "reabierto" : "abierto"}`
      : `Current status: ${summary.closeStatus}`
    : "";

  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.eyebrow}</p>
            <h2>{t.heading}</h2>
          </div>
          <div className="button-row wrap-row">
            <button type="button" className="primary" onClick={onLoadSummary}>
              {t.calculate}
            </button>
            <button type="button" onClick={() => void printAnnualChecklist()}>
              {t.printChecklist}
            </button>
            <button
              type="button"
              disabled={!closeEnabled}
              onClick={() => {
                context.setAnnualSummaryError("");
                setCloseDialog({ notes: "" });
              }}
            >
              {t.closeYear}
            </button>
            <button
              type="button"
              disabled={!reopenEnabled}
              onClick={() => {
                context.setAnnualSummaryError("");
                setReopenDialog({ reason: "" });
              }}
            >
              {t.reopenYear}
            </button>
          </div>
        </div>

        <div className="toolbar three-columns">
          <label>
            {t.year}
            <input
              value={Number.isNaN(selectedYear) ? "" : String(selectedYear)}
              onChange={(event) => changeYear(Number(event.target.value))}
            />
          </label>
          <label className="status-field">
            {t.status}
            <input readOnly value={statusWord(summary ? summary.closeStatus : "open")} />
          </label>
          <label className="status-field">
            {t.closedAt}
            <input readOnly value={closedAtText || t.notClosed} />
          </label>
        </div>

        {!canClose && <p className="muted-note">{t.readOnly}</p>}
        {error && <p className="error-message">{error}</p>}

        {summary && (
          <div className={review.length > 0 ? "error-message smart-review" : "success-message smart-review"}>
            <strong>{t.reviewTitle}</strong>
            <p>{review.length > 0 ? t.reviewHasItems : t.reviewClean}</p>
            {review.length > 0 && (
              <ul>
                {review.map((item) => (
                  <li key={item.label}>
                    <strong>{item.label}:</strong> {item.detail}
                  </li>
                ))}
              </ul>
            )}
            {review.length > 0 && <p className="error-message">{t.fixCritical}</p>}
          </div>
        )}

        {summary ? (
          <>
            <section className="help-card annual-checklist">
              <p className="eyebrow">{t.checklistEyebrow}</p>
              <h3>{t.checklistHeading}</h3>
              <ol>
                {t.checklist.map((line) => (
                  <li key={line}>{line}</li>
                ))}
              </ol>
            </section>
            <div className="summary-grid">
              <article className="summary-card">
                <p>{t.totalIncome}</p>
                <strong>{formatMoney(summary.totalIncomeCents)}</strong>
                <small>{t.totalIncomeHelper}</small>
              </article>
              <article className="summary-card">
                <p>{t.totalExpenses}</p>
                <strong>{formatMoney(summary.totalExpenseCents)}</strong>
                <small>{t.totalExpensesHelper}</small>
              </article>
              <article className="summary-card">
                <p>{t.net}</p>
                <strong>{formatMoney(summary.netCents)}</strong>
                <small>{t.netHelper}</small>
              </article>
              <article className="summary-card">
                <p>{t.closeStatus}</p>
                <strong>{statusWord(summary.closeStatus)}</strong>
                <small>{closedAtText ? `${t.closedAt} ${closedAtText}` : t.stillEditable}</small>
              </article>
            </div>
            <div className="content-grid">
              <section className="panel">
                <p className="eyebrow">{t.yearFlow}</p>
                <h3>{t.netByMonth}</h3>
                <DataTable columns={[t.month, t.net]} rows={monthRows} />
              </section>
              <section className="panel">
                <p className="eyebrow">{t.boardView}</p>
                <h3>{t.incomeByFund}</h3>
                <DataTable
                  columns={[t.fundDepartment, t.total]}
                  rows={summary.byFund.map((entry) => [entry.name, formatMoney(entry.totalCents)])}
                  emptyMessage={t.noIncome}
                />
              </section>
            </div>
          </>
        ) : (
          <div className="empty-state">
            <p className="eyebrow">{t.emptyEyebrow}</p>
            <h3>{t.emptyHeading}</h3>
            <p>{t.emptyText}</p>
          </div>
        )}
      </section>

      <section className="panel form-panel board-report-panel">
        <div className="no-print">
          <p className="eyebrow">{t.draftEyebrow}</p>
          <h2>{t.executiveSummary}</h2>
        </div>
        <div className="printable-report">
          <ReportLetterhead form="annual-close" profile={churchProfile} language={language} year={selectedYear} />
          {summary ? (
            <>
              <p className="report-summary">
                {isSpanish(language)
                  ? `Para ${summary.year}, los ingresos registrados suman ${formatMoney(summary.totalIncomeCents)}, los gastos registrados suman ${formatMoney(summary.totalExpenseCents)} y la actividad neta es ${formatMoney(summary.netCents)}.`
                  : summary.boardSummary}
              </p>
              <div className="report-totals">
                <div>
                  <span>{t.totalIncome}</span>
                  <strong>{formatMoney(summary.totalIncomeCents)}</strong>
                </div>
                <div>
                  <span>{t.totalExpenses}</span>
                  <strong>{formatMoney(summary.totalExpenseCents)}</strong>
                </div>
                <div>
                  <span>{t.netActivity}</span>
                  <strong>{formatMoney(summary.netCents)}</strong>
                </div>
                <div>
                  <span>{t.closeStatus}</span>
                  <strong>{statusWord(summary.closeStatus)}</strong>
                </div>
              </div>
              <h3>{t.netByMonth}</h3>
              <ReportTable columns={[t.month, t.net]} rows={monthRows} />
              <h3>{t.incomeByFund}</h3>
              <ReportTable
                columns={[t.fundDepartment, t.total]}
                rows={summary.byFund.map((entry) => [
                  translateMonthNames(entry.name, language),
                  formatMoney(entry.totalCents),
                ])}
                empty={t.noIncome}
              />
              {summary.closeNotes && (
                <p className="report-notes">
                  <strong>{t.notes}:</strong> {summary.closeNotes}
                </p>
              )}
            </>
          ) : (
            <p className="muted-note">{t.calculateFirst}</p>
          )}
        </div>
        <div className="button-row no-print">
          <button
            type="button"
            className="full-width"
            disabled={!summary}
            onClick={() => summary && exportAnnualBoardReportCsv(summary, churchProfile, dateFormat, language)}
          >
            {t.exportCsv}
          </button>
          <button type="button" className="primary full-width" disabled={!summary} onClick={() => void printReport()}>
            {t.print}
          </button>
        </div>
      </section>

      {closeDialog && (
        <PeriodCloseDialog
          texts={t}
          period={selectedYear}
          summaryLine={summary ? summaryLine : null}
          currentStatus={summary ? currentStatus : null}
          text={closeDialog.notes}
          error={error}
          onTextChange={(notes) => setCloseDialog({ notes })}
          onCancel={() => setCloseDialog(null)}
          onSubmit={onConfirmClose}
        />
      )}

      {reopenDialog && (
        <PeriodReopenDialog
          texts={t}
          period={selectedYear}
          summaryLine={summary ? summaryLine : null}
          currentStatus={summary ? currentStatus : null}
          text={reopenDialog.reason}
          error={error}
          onTextChange={(reason) => setReopenDialog({ reason })}
          onCancel={() => setReopenDialog(null)}
          onSubmit={onConfirmReopen}
        />
      )}
    </div>
  );
}
