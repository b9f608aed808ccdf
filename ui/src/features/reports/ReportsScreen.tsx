// The Reports page: the conference report with its remittance form and
// history, and the monthly board report, one at a time behind two tabs.
import { useState, type FormEvent } from "react";
import { flushSync } from "react-dom";
import { accountBalanceThrough, accountMonthTable, fundBalanceThrough, fundMonthTable, type HeldLists, type MonthRow } from "../../shared/balances";
import { errorText, invoke } from "../../shared/bridge";
import {
  exportConferenceReportCsv,
  exportMonthlyBoardReportCsv,
  printInMode,
  ReportLetterhead,
  type MonthlySummary,
} from "../../shared/exports";
import { datePatternLabel, displayDate, displayTimestamp, readDate, todayLocal } from "../../shared/format/dates";
import { formatMoney, tidyAmount } from "../../shared/format/money";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import { closeStatusWord } from "../../shared/i18n/dictionary";
import { isSpanish, languageOf, type Language } from "../../shared/i18n/language";
import { DataTable } from "../../shell/DataTable";
import { ModalActions, ModalBackdrop, ModalHeader } from "../../shell/ModalFrame";
import type { PageContext } from "../../shell/pageContext";
import { pageMemory } from "../../shell/pageMemory";
import { useSingleFlight } from "../../shell/singleFlight";
import type { ConferenceRemittanceBatch } from "../../shared/records";
import { FocusedTextArea, ReportTable } from "../../shared/report-parts";
import {
  checkRemittanceForm,
  checkTotal,
  emptyRemittanceForm,
  emptyRemittanceLine,
  inMonth,
  monthRange,
  totalRemitted,
  type RemittanceForm,
  type RemittanceLine,
} from "./remittance";
import { reportTexts } from "./texts";

const MONTHS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
const pad2 = (value: number) => String(value).padStart(2, "0");
const text = (value: unknown) => (typeof value === "string" ? value : "");
const cents = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const isActive = (record: { status: string }) => record.status.toLowerCase() === "active";

type Tab = "conference" | "board";

// The remittance batch form and its message outlive a page switch and a
// sign-out alike: the next user finds a half-entered batch where it was left.
const remittanceMemory = pageMemory(() => ({ form: emptyRemittanceForm(todayLocal()), remittanceError: "" }));

export function ReportsScreen({ context }: { context: PageContext }) {
  const { language, dateFormat, selectedMonth, churchProfile, books, sessionToken } = context;
  const { year, month } = selectedMonth;
  const tS = reportTexts(language);
  const [tab, setTab] = useState<Tab>("conference");
  const [conferenceLanguage, setConferenceLanguage] = useState<Language>(languageOf(language));
  const [boardLanguage, setBoardLanguage] = useState<Language>(languageOf(language));
  const [printing, setPrinting] = useState<Tab | null>(null);
  const [voidDialog, setVoidDialog] = useState<{ batch: ConferenceRemittanceBatch; reason: string } | null>(null);
  const tC = reportTexts(conferenceLanguage);
  const tB = reportTexts(boardLanguage);
  const canEdit = context.canEdit;

  const report = context.periodResults.conferenceReport;
  const reportError = context.periodResults.conferenceReportError;
  const summary = context.periodResults.monthlySummary;
  const summaryError = context.periodResults.monthlySummaryError;
  const { form, remittanceError } = remittanceMemory.use(sessionToken);
  const setForm = (update: (held: RemittanceForm) => RemittanceForm) =>
    remittanceMemory.set((held) => ({ form: update(held.form) }));
  const setRemittanceError = (message: string) => remittanceMemory.set({ remittanceError: message });

  const calculateFlight = useSingleFlight();
  const boardFlight = useSingleFlight();
  const saveFlight = useSingleFlight();
  const voidFlight = useSingleFlight();

  const lists: HeldLists = books;
  const monthBatches = inMonth(books.conferenceRemittanceBatches, year, month);
  const remitted = totalRemitted(monthBatches, inMonth(books.conferenceRemittances, year, month));
  const pending = (report ? cents(report.totalCents) : 0) - remitted;
  const formDate = readDate(form.date, dateFormat, language) ?? form.date;
  const monthStart = monthRange(year, month).start;
  const closed = context.isDateInClosedMonth(monthStart) || context.isDateInClosedMonth(formDate);
  const conferenceFunds = books.funds.filter((fund) => isActive(fund) && fund.fundScope === "conference");
  const activeAccounts = books.accounts.filter(isActive);
  const accountAvailable =
    form.account === "" ? null : accountBalanceThrough(form.account, formDate, books.accounts, lists);
  const fundRows = fundMonthTable(books.funds, lists, year, month, tB.unassigned);
  const accountRows = accountMonthTable(books.accounts, lists, year, month, tB.unassigned);

  const changeMonth = (nextYear: number, nextMonth: number) => {
    context.setSelectedMonth({ year: nextYear, month: nextMonth });
    context.setConferenceReport(null);
    context.setConferenceReportError("");
    context.setMonthlySummary(null);
    context.setMonthlySummaryError("");
  };

  const loadConferenceReport = async () => {
    context.setConferenceReportError("");
    try {
      const result = await invoke("get_conference_report", {
        input: { year, month },
        sessionToken,
      });
      context.setConferenceReport(result);
    } catch (reason) {
      context.setConferenceReportError(errorText(reason));
    }
  };
  const onLoadConferenceReport = () => calculateFlight(loadConferenceReport);

  const onLoadMonthlySummary = () =>
    boardFlight(async () => {
      context.setMonthlySummaryError("");
      try {
        const result = await invoke("get_monthly_summary", { input: { year, month }, sessionToken });
        context.setMonthlySummary(result);
      } catch (reason) {
        context.setMonthlySummaryError(errorText(reason));
      }
    });

  const changeLine = (index: number, changes: Partial<RemittanceLine>) =>
    setForm((held) => ({
      ...held,
      lines: held.lines.map((line, at) => (at === index ? { ...line, ...changes } : line)),
    }));
  const removeLine = (index: number) =>
    setForm((held) => {
      const lines = held.lines.filter((_, at) => at !== index);
      return { ...held, lines: lines.length > 0 ? lines : [emptyRemittanceLine()] };
    });

  const onSaveRemittance = (event: FormEvent) => {
    event.preventDefault();
    return saveFlight(async () => {
      setRemittanceError("");
      const checked = checkRemittanceForm(form, dateFormat, language);
      if ("error" in checked) {
        setRemittanceError(checked.error);
        return;
      }
      try {
        const answer = await invoke("create_conference_remittance_batch", { input: checked.input, sessionToken });
        context.applyRemittanceLists(answer);
        remittanceMemory.set({ form: emptyRemittanceForm(todayLocal()) });
      } catch (reason) {
        setRemittanceError(renderBackendMessage(errorText(reason), "remittanceBatch", language));
        return;
      }
      await loadConferenceReport();
    });
  };

  const onConfirmVoid = (event: FormEvent) => {
    event.preventDefault();
    return voidFlight(async () => {
      setRemittanceError("");
      if (!voidDialog) return;
      const reason = voidDialog.reason.trim();
      if (reason === "") {
        setRemittanceError(tS.voidReasonRequired);
        return;
      }
      try {
        const answer = await invoke("void_conference_remittance_batch", {
          input: { id: voidDialog.batch.id, reason },
          sessionToken,
        });
        context.applyRemittanceLists(answer);
        setVoidDialog(null);
      } catch (reason) {
        setRemittanceError(renderBackendMessage(errorText(reason), "remittanceBatch", language));
        return;
      }
      await loadConferenceReport();
    });
  };

  // The chosen report carries the active mark before the print starts; the
  // mark goes when the print is over, unless another print has taken it.
  const printTab = (which: Tab) => {
    flushSync(() => setPrinting(which));
    void printInMode("report", () => setPrinting((held) => (held === which ? null : held)));
  };
  const printClass = (which: Tab) =>
    `printable-report ${printing === which ? "active-print-report" : "inactive-print-report"}`;

  const batchFunds = (batch: ConferenceRemittanceBatch) => batch.lines.map((line) => line.fund).join(", ");
  const moneyRow = (row: MonthRow) => [
    row.name,
    formatMoney(row.beginningBalanceCents),
    formatMoney(row.incomeCents),
    formatMoney(row.expenseCents),
    formatMoney(row.endingBalanceCents),
  ];

  const yearAndMonthFields = (
    reportLanguage: Language,
    onLanguage: (value: Language) => void,
  ) => (
    <div className="toolbar three-columns no-print">
      <label>
        {tS.year}
        <input
          value={Number.isNaN(year) ? "" : String(year)}
          onChange={(event) => changeMonth(Number(event.target.value), month)}
        />
      </label>
      <label>
        {tS.month}
        <select value={month} onChange={(event) => changeMonth(year, Number(event.target.value))}>
          {MONTHS.map((value) => (
            <option key={value} value={value}>
              {value}
            </option>
          ))}
        </select>
      </label>
      <label>
        {tS.reportLanguage}
        <select value={reportLanguage} onChange={(event) => onLanguage(languageOf(event.target.value))}>
          <option value="Spanish">{tS.spanish}</option>
          <option value="English">{tS.english}</option>
        </select>
      </label>
    </div>
  );

  const available = (label: string, amount: number | null) =>
    amount === null ? null : (
      <p className={amount < 0 ? "danger-note" : "muted-note"}>
        {label}: {formatMoney(amount)}
      </p>
    );

  const conferencePanel = (
    <section className="panel page-panel conference-report-panel">
      <div className="panel-header no-print">
        <div>
          <p className="eyebrow">{tS.conferenceReport}</p>
          <h2>{tS.totalToSend}</h2>
        </div>
        <button type="button" className="primary" onClick={onLoadConferenceReport}>
          {tS.calculateReport}
        </button>
      </div>
      {yearAndMonthFields(conferenceLanguage, setConferenceLanguage)}
      {reportError && <p className="error-message no-print">{reportError}</p>}

      <div className={printClass("conference")}>
        <ReportLetterhead form="conference" profile={churchProfile} language={conferenceLanguage} year={year} month={month} />
        {report && (
          <>
            <div className="summary-grid">
              <article className="summary-card">
                <p>{tC.totalReceived}</p>
                <strong>{formatMoney(cents(report.totalCents))}</strong>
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
              rows={monthBatches.map((batch) => [
                displayDate(text(batch.date), dateFormat, conferenceLanguage),
                batchFunds(batch),
                text(batch.account),
                text(batch.recipient),
                text(batch.reference) || "—",
                formatMoney(cents(batch.totalCents)),
              ])}
              empty={tC.noRemittances}
            />
          </>
        )}
      </div>

      <div className="no-print content-grid donations-layout">
        <section className="panel form-panel">
          <p className="eyebrow">{tS.conferenceReport}</p>
          <h2>{tC.recordRemittance}</h2>
          {remittanceError && <p className="error-message">{remittanceError}</p>}
          {closed && (
            <div className="error-message">
              <strong>{tS.closedMonth}</strong>
              <p>{tS.closedMonthNotice}</p>
              <button type="button" onClick={() => context.onOpenMonthlyClose(monthStart)}>
                {tS.goToMonthlyClose}
              </button>
            </div>
          )}
          {canEdit && !closed ? (
            <form className="stacked-form" onSubmit={onSaveRemittance}>
              <label>
                {tC.date} *
                <input
                  value={displayDate(form.date, dateFormat, language)}
                  placeholder={datePatternLabel(dateFormat, language)}
                  onChange={(event) => {
                    const date = event.target.value;
                    setForm((held) => ({ ...held, date }));
                  }}
                />
              </label>
              <label>
                {tC.account} *
                <select
                  value={form.account}
                  onChange={(event) => {
                    const account = event.target.value;
                    setForm((held) => ({ ...held, account }));
                  }}
                >
                  <option value="">{tC.select}</option>
                  {activeAccounts.map((account) => (
                    <option key={String(account.id)} value={text(account.name)}>
                      {text(account.name)}
                    </option>
                  ))}
                </select>
              </label>
              {available(tS.availableInAccount, accountAvailable)}
              <label>
                {tC.recipient} *
                <input
                  value={form.recipient}
                  onChange={(event) => {
                    const recipient = event.target.value;
                    setForm((held) => ({ ...held, recipient }));
                  }}
                />
              </label>
              <label>
                {tC.referenceCheck}
                <input
                  value={form.reference}
                  onChange={(event) => {
                    const reference = event.target.value;
                    setForm((held) => ({ ...held, reference }));
                  }}
                />
              </label>
              <label>
                {tC.notes}
                <textarea
                  value={form.notes}
                  onChange={(event) => {
                    const notes = event.target.value;
                    setForm((held) => ({ ...held, notes }));
                  }}
                />
              </label>
              <div className="panel soft-panel">
                <p className="eyebrow">{tC.fundLines}</p>
                <h3>
                  {tC.checkTotal}: {formatMoney(checkTotal(form.lines))}
                </h3>
                <button
                  type="button"
                  onClick={() => setForm((held) => ({ ...held, lines: [...held.lines, emptyRemittanceLine()] }))}
                >
                  {tC.addLine}
                </button>
                {form.lines.map((line, index) => (
                  <div className="inline-grid remittance-line" key={index}>
                    <div>
                      <label>
                        {tC.fund} *
                        <select value={line.fund} onChange={(event) => changeLine(index, { fund: event.target.value })}>
                          <option value="">{tC.select}</option>
                          {conferenceFunds.map((fund) => (
                            <option key={String(fund.id)} value={text(fund.name)}>
                              {text(fund.name)}
                            </option>
                          ))}
                        </select>
                      </label>
                      {available(
                        tS.availableInFund,
                        line.fund === "" ? null : fundBalanceThrough(line.fund, formDate, books.funds, lists),
                      )}
                    </div>
                    <label>
                      {tC.amount} *
                      <input
                        inputMode="decimal"
                        placeholder="$0.00"
                        value={line.amount}
                        onChange={(event) => changeLine(index, { amount: event.target.value })}
                        onBlur={(event) => changeLine(index, { amount: tidyAmount(event.target.value) })}
                      />
                    </label>
                    <label>
                      {tC.notes}
                      <input value={line.notes} onChange={(event) => changeLine(index, { notes: event.target.value })} />
                    </label>
                    <button type="button" onClick={() => removeLine(index)}>
                      {tC.remove}
                    </button>
                  </div>
                ))}
              </div>
              <button type="submit" className="primary full-width">
                {tC.saveRemittance}
              </button>
            </form>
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
            rows={monthBatches.map((batch) => [
              displayDate(text(batch.date), dateFormat, language),
              batchFunds(batch),
              text(batch.account),
              text(batch.recipient),
              text(batch.reference) || "—",
              formatMoney(cents(batch.totalCents)),
              ...(canEdit
                ? [
                    context.isDateInClosedMonth(text(batch.date)) ? (
                      <>
                        <button type="button" onClick={() => context.onOpenMonthlyClose(text(batch.date))}>
                          {tS.goToMonthlyClose}
                        </button>
                        <span className="muted-note">{tS.monthClosedNote}</span>
                      </>
                    ) : (
                      <button
                        type="button"
                        className="danger"
                        onClick={() => {
                          setRemittanceError("");
                          setVoidDialog({ batch, reason: "" });
                        }}
                      >
                        {tC.void}
                      </button>
                    ),
                  ]
                : []),
            ])}
            emptyMessage={tC.noRemittances}
          />
        </section>
      </div>

      <div className="button-row no-print">
        <button
          type="button"
          className="full-width"
          disabled={!report}
          onClick={() => report && void exportConferenceReportCsv(report, churchProfile, conferenceLanguage, sessionToken)}
        >
          {tS.exportCsv}
        </button>
        <button type="button" className="primary full-width" disabled={!report} onClick={() => printTab("conference")}>
          {tS.print}
        </button>
      </div>
    </section>
  );

  const boardColumns = [tB.fundDepartment, tB.beginningBalance, tB.income, tB.expensesOutflows, tB.endingBalance];
  const boardAccountColumns = [tB.account, tB.beginningBalance, tB.income, tB.expensesOutflows, tB.endingBalance];
  const boardSentence = (value: MonthlySummary) => {
    const income = formatMoney(value.totalIncomeCents);
    const expenses = formatMoney(value.totalExpenseCents);
    const net = formatMoney(value.netCents);
    if (isSpanish(boardLanguage)) {
      return `Para ${pad2(value.month)}/${value.year}, los ingresos registrados suman ${income}, los gastos registrados suman ${expenses} y la actividad neta es ${net}.`;
    }
    return (
      value.boardSummary ||
      `For ${pad2(value.month)}/${value.year}, recorded income totals ${income}, recorded expenses total ${expenses}, and net activity is ${net}.`
    );
  };

  const boardPanel = (
    <section className="panel page-panel board-report-panel">
      <div className="panel-header no-print">
        <div>
          <p className="eyebrow">{tS.boardReport}</p>
          <h2>{tS.boardReport}</h2>
        </div>
        <button type="button" className="primary" onClick={onLoadMonthlySummary}>
          {tS.calculateBoardReport}
        </button>
      </div>
      {yearAndMonthFields(boardLanguage, setBoardLanguage)}
      {summaryError && <p className="error-message no-print">{summaryError}</p>}
      <div className={printClass("board")}>
        <ReportLetterhead form="board" profile={churchProfile} language={boardLanguage} year={year} month={month} />
        {summary ? (
          <>
            <p className="report-summary-text">{boardSentence(summary)}</p>
            <div className="summary-grid">
              <article className="summary-card">
                <p>{tB.totalIncome}</p>
                <strong>{formatMoney(summary.totalIncomeCents)}</strong>
              </article>
              <article className="summary-card">
                <p>{tB.totalExpenses}</p>
                <strong>{formatMoney(summary.totalExpenseCents)}</strong>
              </article>
              <article className="summary-card">
                <p>{tB.netActivity}</p>
                <strong>{formatMoney(summary.netCents)}</strong>
              </article>
              <article className="summary-card">
                <p>{tB.closeStatus}</p>
                <strong>{closeStatusWord(summary.closeStatus, boardLanguage)}</strong>
                <small>
                  {summary.closedAt
                    ? `${tB.closedAt} ${displayTimestamp(summary.closedAt, dateFormat, boardLanguage)}`
                    : tB.notClosed}
                </small>
              </article>
            </div>
            <h3>{tB.balanceByFund}</h3>
            <ReportTable columns={boardColumns} rows={fundRows.map(moneyRow)} empty={tB.noFunds} />
            <h3>{tB.balanceByAccount}</h3>
            <ReportTable columns={boardAccountColumns} rows={accountRows.map(moneyRow)} empty={tB.noAccounts} />
            {summary.closeNotes && (
              <>
                <h3>{tB.notes}</h3>
                <p>{summary.closeNotes}</p>
              </>
            )}
          </>
        ) : (
          <p className="muted-note">{tS.reviewBoard}</p>
        )}
      </div>
      <div className="button-row no-print">
        <button
          type="button"
          className="full-width"
          disabled={!summary}
          onClick={() =>
            summary &&
            void exportMonthlyBoardReportCsv(
              summary,
              churchProfile,
              fundRows,
              accountRows,
              boardLanguage,
              dateFormat,
              sessionToken,
            )
          }
        >
          {tS.exportCsv}
        </button>
        <button type="button" className="primary full-width" disabled={!summary} onClick={() => printTab("board")}>
          {tS.print}
        </button>
      </div>
      <div className="button-row wrap-row no-print">
        <button type="button" onClick={() => context.onNavigate("Monthly Close")}>
          {tS.goToMonthlyClose}
        </button>
        <button type="button" onClick={() => context.onNavigate("Annual Close")}>
          {tS.goToAnnualClose}
        </button>
        <button type="button" onClick={() => context.onNavigate("Annual Statements")}>
          {tS.goToAnnualStatements}
        </button>
      </div>
    </section>
  );

  const batch = voidDialog?.batch;
  const batchLines = batch ? batch.lines : [];

  return (
    <section className="panel page-panel">
      <div className="panel-header no-print">
        <div>
          <p className="eyebrow">{tS.reportsEyebrow}</p>
          <h2>{tS.reportsHeading}</h2>
        </div>
      </div>
      <div className="report-tabs no-print" role="group" aria-label={tS.chooseReport}>
        <button
          type="button"
          className={tab === "conference" ? "report-tab active" : "report-tab"}
          onClick={() => setTab("conference")}
        >
          {tS.conferenceTab}
        </button>
        <button
          type="button"
          className={tab === "board" ? "report-tab active" : "report-tab"}
          onClick={() => setTab("board")}
        >
          {tS.boardTab}
        </button>
      </div>
      <div className="report-workspace single-report-workspace">{tab === "conference" ? conferencePanel : boardPanel}</div>

      {voidDialog && batch && (
        <ModalBackdrop label={tS.voidLabel}>
          <form className="modal-card stacked-form" onSubmit={onConfirmVoid}>
            <ModalHeader eyebrow={tS.voidEyebrow} heading={tS.voidHeading} note={tS.voidNote} />
            <div className="modal-warning">
              <strong>{text(batch.recipient)}</strong>
              <span>
                {tS.date}: {displayDate(text(batch.date), dateFormat, language)}
              </span>
              <span>
                {tS.account}: {text(batch.account)}
              </span>
              <span>Total: {formatMoney(cents(batch.totalCents))}</span>
              {text(batch.reference) && (
                <span>
                  {tS.referenceCheck}: {text(batch.reference)}
                </span>
              )}
            </div>
            {batchLines.length > 0 && (
              <div className="modal-summary">
                <strong>{tS.includedFunds}</strong>
                <span>
                  {batchLines.map((line) => `${text(line.fund)}: ${formatMoney(cents(line.amountCents))}`).join(" · ")}
                </span>
              </div>
            )}
            <label>
              {tS.voidReason} *
              <FocusedTextArea
                value={voidDialog.reason}
                placeholder={tS.voidPlaceholder}
                onChange={(reason) => setVoidDialog((held) => (held ? { ...held, reason } : held))}
              />
            </label>
            <ModalActions
              error={remittanceError}
              cancelLabel={tS.cancel}
              onCancel={() => setVoidDialog(null)}
              submitLabel={tS.voidHeading}
              submitClassName="danger"
            />
          </form>
        </ModalBackdrop>
      )}
    </section>
  );
}
