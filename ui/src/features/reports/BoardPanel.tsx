// The board tab: the month's board report in its chosen language, with the
// same balance tables as the Monthly Close page's draft.
import type { ReactNode } from "react";
import { exportMonthlyBoardReportCsv, ReportLetterhead } from "../../shared/exports";
import { displayTimestamp } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { closeStatusWord } from "../../shared/i18n/dictionary";
import type { Language } from "../../shared/i18n/language";
import { BoardBalanceTables, boardSentence, monthBalanceTables } from "../../shared/report-parts";
import type { PageContext } from "../../shared/pageContext";
import { ExportAndPrint, ReportTabHead } from "./ReportTab";
import { reportTexts } from "./texts";
import { languageCode } from "../../shared/a11y/documentLanguage";

const pad2 = (value: number) => String(value).padStart(2, "0");

export function BoardPanel(props: {
  context: PageContext;
  reportLanguage: Language;
  toolbar: ReactNode;
  printClassName: string;
  onCalculate: () => void;
  onPrint: () => void;
}) {
  const { context, reportLanguage } = props;
  const { language, dateFormat, selectedMonth, churchProfile, books, sessionToken } = context;
  const { year, month } = selectedMonth;
  const tS = reportTexts(language);
  const tB = reportTexts(reportLanguage);
  const summary = context.periodResults.monthlySummary;
  const summaryError = context.periodResults.monthlySummaryError;
  const { fundRows, accountRows } = monthBalanceTables(books, year, month, tB.unassigned);

  return (
    <section className="panel page-panel board-report-panel">
      <ReportTabHead
        eyebrow={tS.boardReport}
        heading={tS.boardReport}
        calculateLabel={tS.calculateBoardReport}
        onCalculate={props.onCalculate}
        toolbar={props.toolbar}
        error={summaryError}
      />
      <div className={props.printClassName} lang={languageCode(reportLanguage)}>
        <ReportLetterhead form="board" profile={churchProfile} language={reportLanguage} year={year} month={month} />
        {summary ? (
          <>
            <p className="report-summary-text">
              {boardSentence(summary, `${pad2(summary.month)}/${summary.year}`, reportLanguage)}
            </p>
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
                <strong>{closeStatusWord(summary.closeStatus, reportLanguage)}</strong>
                <small>
                  {summary.closedAt
                    ? `${tB.closedAt} ${displayTimestamp(summary.closedAt, dateFormat, reportLanguage)}`
                    : tB.notClosed}
                </small>
              </article>
            </div>
            <BoardBalanceTables
              fundHeading={tB.balanceByFund}
              fundColumns={[tB.fundDepartment, tB.beginningBalance, tB.income, tB.expensesOutflows, tB.endingBalance]}
              fundRows={fundRows}
              noFunds={tB.noFunds}
              accountHeading={tB.balanceByAccount}
              accountColumns={[tB.account, tB.beginningBalance, tB.income, tB.expensesOutflows, tB.endingBalance]}
              accountRows={accountRows}
              noAccounts={tB.noAccounts}
            />
            {summary.closeNotes && (
              <>
                <h3>{tB.notes}</h3>
                <p>{summary.closeNotes}</p>
              </>
            )}
          </>
        ) : (
          <p className="muted-note" lang={languageCode(language)}>
            {tS.reviewBoard}
          </p>
        )}
      </div>
      <ExportAndPrint
        ready={summary !== null}
        exportLabel={tS.exportCsv}
        onExport={() =>
          summary &&
          void exportMonthlyBoardReportCsv(
            summary,
            churchProfile,
            fundRows,
            accountRows,
            reportLanguage,
            dateFormat,
            sessionToken,
          )
        }
        printLabel={tS.print}
        onPrint={props.onPrint}
      />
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
}
