// The Monthly Close page: calculate a month, read the smart review, print the
// checklist, prepare the board report and close or reopen the month.
import { useMemo } from "react";
import { closeStatusWord } from "../../shared/i18n/dictionary";
import {
  exportMonthlyBoardReportCsv,
  printMonthlyChecklist,
  ReportLetterhead,
} from "../../shared/exports";
import { DataTable } from "../../shared/DataTable";
import type { PageContext } from "../../shared/pageContext";
import { canCloseMonth, monthlySmartReview } from "./monthlyReview";
import { BoardBalanceTables, boardSentence, monthBalanceTables, moneyRow } from "../../shared/report-parts";
import {
  monthPeriod,
  PeriodClosePage,
  PeriodMonthField,
  PeriodStatusField,
  PeriodYearField,
  usePeriodActions,
} from "../../shared/report-parts/PeriodClose";
import { monthlyTexts } from "./texts";

const pad2 = (value: number) => String(value).padStart(2, "0");

export function MonthlyCloseScreen({ context }: { context: PageContext }) {
  const { language, selectedMonth, churchProfile, books } = context;
  const t = monthlyTexts(language);
  const actions = usePeriodActions(monthPeriod(context), context, t);
  const { summary, canClose, dateFormat } = actions;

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
    () => monthBalanceTables(books, selectedMonth.year, selectedMonth.month, t.unassigned),
    [books, selectedMonth, t.unassigned],
  );

  const changeMonth = (year: number, month: number) => {
    context.setSelectedMonth({ year, month });
    context.setMonthlySummary(null);
    context.setMonthlySummaryError("");
  };

  const fundColumns = [t.fundDepartment, t.beginningBalance, t.income, t.expenses, t.endingBalance];
  const accountColumns = [t.account, t.beginningBalance, t.income, t.expenses, t.endingBalance];

  return (
    <PeriodClosePage
      actions={actions}
      labels={{ close: t.closeMonth, reopen: t.reopen }}
      onPrintChecklist={() => void printMonthlyChecklist()}
      closeEnabled={canCloseMonth(canClose, summary, review)}
      toolbar={
        <div className="toolbar three-columns">
          <PeriodYearField
            label={t.year}
            year={selectedMonth.year}
            onChange={(year) => changeMonth(year, selectedMonth.month)}
          />
          <PeriodMonthField
            label={t.month}
            month={selectedMonth.month}
            onChange={(month) => changeMonth(selectedMonth.year, month)}
          />
          <PeriodStatusField
            label={t.status}
            value={closeStatusWord(summary ? summary.closeStatus : "open", language)}
            inputRef={actions.statusRef}
          />
        </div>
      }
      review={review}
      reviewWithoutSummary={true}
      reviewWarning={review.some((item) => item.critical)}
      checklistClassName="monthly-checklist"
      tables={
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
      }
      letterhead={
        <ReportLetterhead
          form="monthly-close"
          profile={churchProfile}
          language={language}
          year={selectedMonth.year}
          month={selectedMonth.month}
        />
      }
      reportSummary={summary === null ? "" : boardSentence(summary, `${pad2(summary.month)}/${summary.year}`, language)}
      reportTables={
        <BoardBalanceTables
          fundHeading={t.balanceByFund}
          fundColumns={fundColumns}
          fundRows={fundRows}
          noFunds={t.noFunds}
          accountHeading={t.balanceByAccount}
          accountColumns={accountColumns}
          accountRows={accountRows}
          noAccounts={t.noAccounts}
        />
      }
      reportFooter={t.footer}
      onExportCsv={() => {
        if (!summary) return;
        void exportMonthlyBoardReportCsv(summary, churchProfile, fundRows, accountRows, language, dateFormat);
      }}
      csvNote={t.csvNote}
    />
  );
}
