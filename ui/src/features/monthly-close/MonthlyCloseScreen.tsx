// The Monthly Close page: calculate a month, read the smart review, print the
// checklist, prepare the board report and close or reopen the month.
import { useMemo, useState, type FormEvent } from "react";
import { accountMonthTable, fundMonthTable, type HeldLists, type MonthRow } from "../../shared/balances";
import { errorText, invoke } from "../../shared/bridge";
import { displayTimestamp } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import { closeStatusWord } from "../../shared/i18n/dictionary";
import { isSpanish, monthName } from "../../shared/i18n/language";
import {
  exportMonthlyBoardReportCsv,
  printMonthlyChecklist,
  printReport,
  ReportLetterhead,
  type MonthlySummary,
} from "../../shared/exports";
import { DataTable } from "../../shell/DataTable";
import type { PageContext } from "../../shell/pageContext";
import { useSingleFlight } from "../../shell/singleFlight";
import { canCloseMonth, monthlySmartReview } from "./monthlyReview";
import { ReportTable } from "../../shared/report-parts";
import { PeriodCloseDialog, PeriodReopenDialog } from "../../shared/report-parts/PeriodDialogs";
import { monthlyTexts } from "./texts";

const MONTHS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
const pad2 = (value: number) => String(value).padStart(2, "0");

export function asMonthlySummary(value: unknown): MonthlySummary | null {
  return value && typeof value === "object" ? (value as MonthlySummary) : null;
}

// The shell's lists in the shape of the balance helpers.
function heldLists(context: PageContext): HeldLists {
  const { donations, expenses, internalTransfers, conferenceRemittances } = context.books;
  return { donations, expenses, internalTransfers, conferenceRemittances } as unknown as HeldLists;
}

export function monthTables(context: PageContext, year: number, month: number, unassigned: string) {
  const lists = heldLists(context);
  return {
    fundRows: fundMonthTable(context.books.funds as never[], lists, year, month, unassigned),
    accountRows: accountMonthTable(context.books.accounts as never[], lists, year, month, unassigned),
  };
}

export function MonthlyCloseScreen({ context }: { context: PageContext }) {
  const { language, dateFormat, selectedMonth, churchProfile, books } = context;
  const t = monthlyTexts(language);
  const summary = asMonthlySummary(context.periodResults.monthlySummary);
  const error = context.periodResults.monthlySummaryError;
  const canClose = context.canEdit;
  const [closeDialog, setCloseDialog] = useState<{ notes: string } | null>(null);
  const [reopenDialog, setReopenDialog] = useState<{ reason: string } | null>(null);
  const calculateFlight = useSingleFlight();
  const closeFlight = useSingleFlight();
  const reopenFlight = useSingleFlight();

  const review = useMemo(
    () =>
      monthlySmartReview(
        {
          year: selectedMonth.year,
          month: selectedMonth.month,
          funds: books.funds,
          accounts: books.accounts,
          weeklyBatches: books.weeklyBatches,
          donations: books.donations,
          expenses: books.expenses,
          internalTransfers: books.internalTransfers,
          conferenceRemittances: books.conferenceRemittances,
        },
        language,
      ),
    [selectedMonth, books, language],
  );
  const { fundRows, accountRows } = useMemo(
    () => monthTables(context, selectedMonth.year, selectedMonth.month, t.unassigned),
    [books, selectedMonth, t.unassigned],
  );
  const hasCritical = review.some((item) => item.critical);
  const closeEnabled = canCloseMonth(canClose, summary, review);
  const reopenEnabled = canClose && summary !== null && summary.closeStatus === "closed";
  const statusWord = (status: string) => closeStatusWord(status, language);
  const monthLabel = `${monthName(selectedMonth.month, language)} ${selectedMonth.year}`;

  const changeMonth = (year: number, month: number) => {
    context.setSelectedMonth({ year, month });
    context.setMonthlySummary(null);
    context.setMonthlySummaryError("");
  };

  const onLoadSummary = () =>
    calculateFlight(async () => {
      context.setMonthlySummaryError("");
      try {
        const result = await invoke<MonthlySummary>("get_monthly_summary", {
          input: { year: selectedMonth.year, month: selectedMonth.month },
          sessionToken: context.sessionToken,
        });
        context.setMonthlySummary(result);
      } catch (reason) {
        context.setMonthlySummaryError(errorText(reason));
      }
    });

  const onConfirmClose = (event: FormEvent) => {
    event.preventDefault();
    return closeFlight(async () => {
      if (!closeDialog) return;
      context.setMonthlySummaryError("");
      try {
        const result = await invoke<MonthlySummary>("close_month", {
          input: { year: selectedMonth.year, month: selectedMonth.month, notes: closeDialog.notes },
          sessionToken: context.sessionToken,
        });
        context.setMonthlySummary(result);
        await context.reloadCloseStatuses();
        setCloseDialog(null);
      } catch (reason) {
        context.setMonthlySummaryError(renderBackendMessage(errorText(reason), "closeMonth", language));
      }
    });
  };

  const onConfirmReopen = (event: FormEvent) => {
    event.preventDefault();
    return reopenFlight(async () => {
      if (!reopenDialog) return;
      context.setMonthlySummaryError("");
      if (reopenDialog.reason.trim() === "") {
        context.setMonthlySummaryError(t.reasonRequired);
        return;
      }
      try {
        const result = await invoke<MonthlySummary>("reopen_month", {
          input: { year: selectedMonth.year, month: selectedMonth.month, notes: reopenDialog.reason },
          sessionToken: context.sessionToken,
        });
        context.setMonthlySummary(result);
        await context.reloadCloseStatuses();
        setReopenDialog(null);
      } catch (reason) {
        context.setMonthlySummaryError(errorText(reason));
      }
    });
  };

  const moneyRow = (row: MonthRow) => [
    row.name,
    formatMoney(row.beginningBalanceCents),
    formatMoney(row.incomeCents),
    formatMoney(row.expenseCents),
    formatMoney(row.endingBalanceCents),
  ];
  const fundColumns = [t.fundDepartment, t.beginningBalance, t.income, t.expenses, t.endingBalance];
  const accountColumns = [t.account, t.beginningBalance, t.income, t.expenses, t.endingBalance];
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
            <button type="button" onClick={() => void printMonthlyChecklist()}>
              {t.printChecklist}
            </button>
            <button
              type="button"
              disabled={!closeEnabled}
              onClick={() => {
                context.setMonthlySummaryError("");
                setCloseDialog({ notes: "" });
              }}
            >
              {t.closeMonth}
            </button>
            <button
              type="button"
              disabled={!reopenEnabled}
              onClick={() => {
                context.setMonthlySummaryError("");
                setReopenDialog({ reason: "" });
              }}
            >
              {t.reopen}
            </button>
          </div>
        </div>

        <div className="toolbar three-columns">
          <label>
            {t.year}
            <input
              value={Number.isNaN(selectedMonth.year) ? "" : String(selectedMonth.year)}
              onChange={(event) => changeMonth(Number(event.target.value), selectedMonth.month)}
            />
          </label>
          <label>
            {t.month}
            <select
              value={selectedMonth.month}
              onChange={(event) => changeMonth(selectedMonth.year, Number(event.target.value))}
            >
              {MONTHS.map((month) => (
                <option key={month} value={month}>
                  {month}
                </option>
              ))}
            </select>
          </label>
          <label className="status-field">
            {t.status}
            <input readOnly value={statusWord(summary ? summary.closeStatus : "open")} />
          </label>
        </div>

        {!canClose && <p className="muted-note">{t.readOnly}</p>}
        {error && <p className="error-message">{error}</p>}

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
          {hasCritical && <p className="error-message">{t.fixCritical}</p>}
        </div>

        {summary ? (
          <>
            <section className="help-card monthly-checklist">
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
                <small>
                  {summary.closedAt
                    ? `${t.closedAt} ${displayTimestamp(summary.closedAt, dateFormat, language)}`
                    : t.stillEditable}
                </small>
              </article>
            </div>
            <div className="content-grid">
              <section className="panel">
                <p className="eyebrow">{t.boardView}</p>
                <h3>{t.balanceByFund}</h3>
                <DataTable columns={fundColumns} rows={fundRows.map(moneyRow)} emptyMessage={t.noFunds} />
              </section>
              <section className="panel">
                <p className="eyebrow">{t.depositView}</p>
                <h3>{t.balanceByAccount}</h3>
                <DataTable columns={accountColumns} rows={accountRows.map(moneyRow)} emptyMessage={t.noAccounts} />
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
          <ReportLetterhead
            form="monthly-close"
            profile={churchProfile}
            language={language}
            year={selectedMonth.year}
            month={selectedMonth.month}
          />
          {summary ? (
            <>
              <p className="report-summary">
                {isSpanish(language)
                  ? `Para ${pad2(summary.month)}/${summary.year}, los ingresos registrados suman ${formatMoney(summary.totalIncomeCents)}, los gastos registrados suman ${formatMoney(summary.totalExpenseCents)} y la actividad neta es ${formatMoney(summary.netCents)}.`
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
              <h3>{t.balanceByFund}</h3>
              <ReportTable columns={fundColumns} rows={fundRows.map(moneyRow)} empty={t.noFunds} />
              <h3>{t.balanceByAccount}</h3>
              <ReportTable columns={accountColumns} rows={accountRows.map(moneyRow)} empty={t.noAccounts} />
              {summary.closeNotes && (
                <p className="report-notes">
                  <strong>{t.notes}:</strong> {summary.closeNotes}
                </p>
              )}
              <p className="report-footer">{t.footer}</p>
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
            onClick={() => {
              if (!summary) return;
              void exportMonthlyBoardReportCsv(summary, churchProfile, fundRows, accountRows, language, dateFormat);
            }}
          >
            {t.exportCsv}
          </button>
          <button type="button" className="primary full-width" disabled={!summary} onClick={() => void printReport()}>
            {t.print}
          </button>
        </div>
        <p className="muted-note no-print">{t.csvNote}</p>
      </section>

      {closeDialog && (
        <PeriodCloseDialog
          texts={t}
          period={monthLabel}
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
          period={monthLabel}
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
