// The conference tab: the report of what the conference funds received in the
// month and what was remitted, the remittance batch form and the month's
// batches, each of which may be voided.
import type { FormEvent, ReactNode } from "react";
import { exportConferenceReportCsv, ReportLetterhead } from "../../shared/exports";
import { displayDate, readDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import type { Language } from "../../shared/i18n/language";
import type { ConferenceRemittanceBatch } from "../../shared/records";
import { FocusedTextArea, ReportTable } from "../../shared/report-parts";
import { VoidDialogFrame } from "../../shared/void-dialog/VoidReasonDialog";
import { DataTable } from "../../shared/DataTable";
import type { PageContext } from "../../shared/pageContext";
import { inMonth, monthRange, totalRemitted, type RemittanceForm } from "./remittance";
import { RemittanceBatchForm } from "./RemittanceBatchForm";
import { ExportAndPrint, ReportTabHead } from "./ReportTab";
import { reportTexts } from "./texts";
import { languageCode } from "../../shared/a11y/documentLanguage";

const batchFunds = (batch: ConferenceRemittanceBatch) => batch.lines.map((line) => line.fund).join(", ");

export function ConferencePanel(props: {
  context: PageContext;
  reportLanguage: Language;
  toolbar: ReactNode;
  printClassName: string;
  onCalculate: () => void;
  onPrint: () => void;
  form: RemittanceForm;
  setForm: (update: (held: RemittanceForm) => RemittanceForm) => void;
  remittanceError: string;
  onSaveRemittance: (event: FormEvent) => void;
  onVoid: (batch: ConferenceRemittanceBatch) => void;
}) {
  const { context, reportLanguage } = props;
  const { language, dateFormat, selectedMonth, churchProfile, books, sessionToken, canEdit } = context;
  const { year, month } = selectedMonth;
  const tS = reportTexts(language);
  const tC = reportTexts(reportLanguage);
  const report = context.periodResults.conferenceReport;
  const reportError = context.periodResults.conferenceReportError;

  const monthBatches = inMonth(books.conferenceRemittanceBatches, year, month);
  const remitted = totalRemitted(monthBatches, inMonth(books.conferenceRemittances, year, month));
  const pending = (report ? report.totalCents : 0) - remitted;
  const monthStart = monthRange(year, month).start;
  const formDate = readDate(props.form.date, dateFormat, language) ?? props.form.date;
  const closed = context.isDateInClosedMonth(monthStart) || context.isDateInClosedMonth(formDate);
  const batchCells = (batch: ConferenceRemittanceBatch, shownIn: string) => [
    displayDate(batch.date, dateFormat, shownIn),
    batchFunds(batch),
    batch.account,
    batch.recipient,
    batch.reference || "—",
    formatMoney(batch.totalCents),
  ];
  const voidCell = (batch: ConferenceRemittanceBatch) =>
    context.isDateInClosedMonth(batch.date) ? (
      <>
        <button type="button" onClick={() => context.onOpenMonthlyClose(batch.date)}>
          {tS.goToMonthlyClose}
        </button>
        <span className="muted-note">{tS.monthClosedNote}</span>
      </>
    ) : (
      <button type="button" className="danger" onClick={() => props.onVoid(batch)}>
        {tC.void}
      </button>
    );

  return (
    <section className="panel page-panel conference-report-panel">
      <ReportTabHead
        eyebrow={tS.conferenceReport}
        heading={tS.totalToSend}
        calculateLabel={tS.calculateReport}
        onCalculate={props.onCalculate}
        toolbar={props.toolbar}
        error={reportError}
      />

      <div className={props.printClassName} lang={languageCode(reportLanguage)}>
        <ReportLetterhead form="conference" profile={churchProfile} language={reportLanguage} year={year} month={month} />
        {report && (
          <>
            <div className="summary-grid">
              <article className="summary-card">
                <p>{tC.totalReceived}</p>
                <strong>{formatMoney(report.totalCents)}</strong>
                <small>{tC.totalReceivedHelper}</small>
              </article>
              <article className="summary-card">
                <p>{tC.totalRemitted}</p>
                <strong>{formatMoney(remitted)}</strong>
                <small>{tC.recordedRemittances}</small>
              </article>
              <article className="summary-card">
                <p>{tC.pendingRemittance}</p>
                <strong>{formatMoney(pending)}</strong>
                <small>{tC.pendingRemittance}</small>
              </article>
            </div>
            <ReportTable
              columns={[tC.fund, tC.amount]}
              rows={report.byFund.map((entry) => [entry.name, formatMoney(entry.totalCents)])}
              empty={tC.noConferenceDonations}
            />
            <h3>{tC.recordedRemittances}</h3>
            <ReportTable
              columns={[tC.date, tC.fund, tC.account, tC.recipient, tC.referenceCheck, tC.amount]}
              rows={monthBatches.map((batch) => batchCells(batch, reportLanguage))}
              empty={tC.noRemittances}
            />
          </>
        )}
      </div>

      <div className="no-print content-grid donations-layout">
        <section className="panel form-panel">
          <p className="eyebrow">{tS.conferenceReport}</p>
          <h2>{tC.recordRemittance}</h2>
          {props.remittanceError && (
            <p className="error-message" role="alert">
              {props.remittanceError}
            </p>
          )}
          {closed && (
            <div className="error-message" role="alert">
              <strong>{tS.closedMonth}</strong>
              <p>{tS.closedMonthNotice}</p>
              <button type="button" onClick={() => context.onOpenMonthlyClose(monthStart)}>
                {tS.goToMonthlyClose}
              </button>
            </div>
          )}
          {canEdit && !closed ? (
            <RemittanceBatchForm
              context={context}
              reportLanguage={reportLanguage}
              form={props.form}
              setForm={props.setForm}
              onSubmit={props.onSaveRemittance}
            />
          ) : (
            <p className="muted-note">{tC.roleNote}</p>
          )}
        </section>

        <section className="panel page-panel">
          <p className="eyebrow">{tS.conferenceReport}</p>
          <h2>{tC.recordedRemittances}</h2>
          <DataTable
            columns={[
              tC.date,
              tC.fund,
              tC.account,
              tC.recipient,
              tC.referenceCheck,
              tC.amount,
              ...(canEdit ? [tC.action] : []),
            ]}
            rows={monthBatches.map((batch) => [...batchCells(batch, language), ...(canEdit ? [voidCell(batch)] : [])])}
            rowKeys={monthBatches.map((batch) => batch.id)}
            emptyMessage={tC.noRemittances}
          />
        </section>
      </div>

      <ExportAndPrint
        ready={report !== null}
        exportLabel={tS.exportCsv}
        onExport={() => report && void exportConferenceReportCsv(report, churchProfile, reportLanguage, sessionToken)}
        printLabel={tS.print}
        onPrint={props.onPrint}
      />
    </section>
  );
}

// The dialog that asks for the reason before a remittance batch is voided,
// with the batch's fund lines under its details.
export function RemittanceVoidDialog(props: {
  context: PageContext;
  batch: ConferenceRemittanceBatch;
  reason: string;
  error: string;
  onReasonChange: (reason: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
}) {
  const { batch, context } = props;
  const tS = reportTexts(context.language);
  const details = [
    `${tS.date}: ${displayDate(batch.date, context.dateFormat, context.language)}`,
    `${tS.account}: ${batch.account}`,
    `Total: ${formatMoney(batch.totalCents)}`,
    ...(batch.reference ? [`${tS.referenceCheck}: ${batch.reference}`] : []),
  ];
  return (
    <VoidDialogFrame
      label={tS.voidLabel}
      formClassName="modal-card stacked-form"
      eyebrow={tS.voidEyebrow}
      heading={tS.voidHeading}
      note={tS.voidNote}
      headline={batch.recipient}
      details={details}
      error={props.error}
      cancelLabel={tS.cancel}
      onCancel={props.onCancel}
      submitLabel={tS.voidHeading}
      onSubmit={props.onSubmit}
    >
      {batch.lines.length > 0 && (
        <div className="modal-summary">
          <strong>{tS.includedFunds}</strong>
          <span>{batch.lines.map((line) => `${line.fund}: ${formatMoney(line.amountCents)}`).join(" · ")}</span>
        </div>
      )}
      <label>
        {tS.voidReason} *
        <FocusedTextArea value={props.reason} placeholder={tS.voidPlaceholder} onChange={props.onReasonChange} />
      </label>
    </VoidDialogFrame>
  );
}
