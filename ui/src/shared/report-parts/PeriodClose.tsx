// What the Monthly Close and Annual Close pages have in common: calculating a
// period, its review, its summary cards and checklist, the draft board report
// with its export and print buttons, and the close and reopen dialogs. Each
// page keeps what differs: its toolbar, its tables, its letterhead and its
// report's wording.
import type { ReactNode, Ref } from "react";
import { languageCode } from "../a11y/documentLanguage";
import { printReport } from "../exports";
import { displayTimestamp } from "../format/dates";
import { formatMoney } from "../format/money";
import { closeStatusWord } from "../i18n/dictionary";
import type { PeriodActions } from "./periodActions";

export {
  monthPeriod,
  usePeriodActions,
  yearPeriod,
  type PeriodActions,
  type PeriodCloseTexts,
  type PeriodContext,
} from "./periodActions";

type PeriodClosePageProps = {
  actions: PeriodActions;
  labels: { close: string; reopen: string };
  onPrintChecklist: () => void;
  closeEnabled: boolean;
  toolbar: ReactNode;
  review: { label: string; detail: string }[];
  // The review block shows without a summary too, and whether its closing
  // warning shows.
  reviewWithoutSummary: boolean;
  reviewWarning: boolean;
  checklistClassName: string;
  // The page's own tables under the summary cards.
  tables: ReactNode;
  letterhead: ReactNode;
  reportSummary: string;
  reportTables: ReactNode;
  reportFooter?: string;
  onExportCsv: () => void;
  csvNote?: string;
};

// The whole of a period page: the review panel on the left, the draft board
// report on the right, and the dialogs over them.
export function PeriodClosePage(props: PeriodClosePageProps) {
  const { review, actions } = props;
  const { texts: t, language, summary, canClose, error } = actions;
  const statusWord = (status: string) => closeStatusWord(status, language);
  const closedAtText = summary?.closedAt ? displayTimestamp(summary.closedAt, actions.dateFormat, language) : "";
  const showReview = summary !== null || props.reviewWithoutSummary;
  const reopenEnabled = canClose && summary !== null && summary.closeStatus === "closed";

  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.eyebrow}</p>
            <h2>{t.heading}</h2>
          </div>
          <div className="button-row wrap-row">
            <button type="button" className="primary" onClick={props.actions.onCalculate}>
              {t.calculate}
            </button>
            <button type="button" onClick={props.onPrintChecklist}>
              {t.printChecklist}
            </button>
            <button type="button" disabled={!props.closeEnabled} onClick={props.actions.openClose}>
              {props.labels.close}
            </button>
            <button type="button" disabled={!reopenEnabled} onClick={props.actions.openReopen}>
              {props.labels.reopen}
            </button>
          </div>
        </div>

        {props.toolbar}
        <p className="visually-hidden" role="status">
          {actions.announcement}
        </p>

        {!canClose && <p className="muted-note">{t.readOnly}</p>}
        {error && <p className="error-message" role="alert">{error}</p>}

        {showReview && (
          <div
            className={review.length > 0 ? "error-message smart-review" : "success-message smart-review"}
            role={review.length > 0 ? "alert" : "status"}
          >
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
            {props.reviewWarning && <p className="error-message" role="alert">{t.fixCritical}</p>}
          </div>
        )}

        {summary ? (
          <>
            <section className={`help-card ${props.checklistClassName}`} lang={languageCode(language)}>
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
            {props.tables}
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
        <div className="printable-report" lang={languageCode(language)}>
          {props.letterhead}
          {summary ? (
            <>
              <p className="report-summary">{props.reportSummary}</p>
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
              {props.reportTables}
              {summary.closeNotes && (
                <p className="report-notes">
                  <strong>{t.notes}:</strong> {summary.closeNotes}
                </p>
              )}
              {props.reportFooter !== undefined && <p className="report-footer">{props.reportFooter}</p>}
            </>
          ) : (
            <p className="muted-note">{t.calculateFirst}</p>
          )}
        </div>
        <div className="button-row no-print">
          <button type="button" className="full-width" disabled={!summary} onClick={props.onExportCsv}>
            {t.exportCsv}
          </button>
          <button type="button" className="primary full-width" disabled={!summary} onClick={() => void printReport()}>
            {t.print}
          </button>
        </div>
        {props.csvNote !== undefined && <p className="muted-note no-print">{props.csvNote}</p>}
      </section>

      {props.actions.dialogs}
    </div>
  );
}

// The year field and the read-only status field of a period page's toolbar.
export function PeriodYearField({ label, year, onChange }: { label: string; year: number; onChange: (year: number) => void }) {
  return (
    <label>
      {label}
      <input value={Number.isNaN(year) ? "" : String(year)} onChange={(event) => onChange(Number(event.target.value))} />
    </label>
  );
}

const MONTHS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];

// The month select of a month's toolbar, months by number.
export function PeriodMonthField({ label, month, onChange }: { label: string; month: number; onChange: (month: number) => void }) {
  return (
    <label>
      {label}
      <select value={month} onChange={(event) => onChange(Number(event.target.value))}>
        {MONTHS.map((value) => (
          <option key={value} value={value}>
            {value}
          </option>
        ))}
      </select>
    </label>
  );
}

export function PeriodStatusField(props: { label: string; value: string; inputRef?: Ref<HTMLInputElement> }) {
  return (
    <label className="status-field">
      {props.label}
      <input ref={props.inputRef} readOnly value={props.value} />
    </label>
  );
}
