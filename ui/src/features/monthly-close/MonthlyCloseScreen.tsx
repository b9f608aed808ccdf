// The Monthly Close page: calculate a month, read the smart review, print the
// checklist, prepare the board report and close or reopen the month.
import { useMemo } from "react";
import { accountMonthTable, fundMonthTable, type HeldLists, type MonthRow } from "../../shared/balances";
import { formatMoney } from "../../shared/format/money";
import { closeStatusWord } from "../../shared/i18n/dictionary";
import { isSpanish } from "../../shared/i18n/language";
import {
  exportMonthlyBoardReportCsv,
  printMonthlyChecklist,
  ReportLetterhead,
} from "../../shared/exports";
import { DataTable } from "../../shell/DataTable";
import type { PageContext } from "../../shell/pageContext";
import { canCloseMonth, monthlySmartReview } from "./monthlyReview";
import { ReportTable } from "../../shared/report-parts";
import { PeriodClosePage, PeriodStatusField, PeriodYearField, usePeriodActions, monthPeriod } from "../../shared/report-parts/PeriodClose";
import { monthlyTexts } from "./texts";

const MONTHS = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12];
const pad2 = (value: number) => String(value).padStart(2, "0");

// The shell's lists in the shape of the balance helpers.
function heldLists(context: PageContext): HeldLists {
  const { donations, expenses, internalTransfers, conferenceRemittances } = context.books;
  return { donations, expenses, internalTransfers, conferenceRemittances };
}

export function monthTables(context: PageContext, year: number, month: number, unassigned: string) {
  const lists = heldLists(context);
  return {
    fundRows: fundMonthTable(context.books.funds, lists, year, month, unassigned),
    accountRows: accountMonthTable(context.books.accounts, lists, year, month, unassigned),
  };
}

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
    () => monthTables(context, selectedMonth.year, selectedMonth.month, t.unassigned),
    [books, selectedMonth, t.unassigned],
  );

  const changeMonth = (year: number, month: number) => {
    context.setSelectedMonth({ year, month });
    context.setMonthlySummary(null);
    context.setMonthlySummaryError("");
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
          <PeriodStatusField label={t.status} value={closeStatusWord(summary ? summary.closeStatus : "open", language)} />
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
      reportSummary={
        summary === null
          ? ""
          : isSpanish(language)
            ? `Para ${pad2(summary.month)}/${summary.year}, los ingresos registrados suman ${formatMoney(summary.totalIncomeCents)}, los gastos registrados suman ${formatMoney(summary.totalExpenseCents)} y la actividad neta es ${formatMoney(summary.netCents)}.`
            : summary.boardSummary
      }
      reportTables={
        <>
          <h3>{t.balanceByFund}</h3>
          <ReportTable columns={fundColumns} rows={fundRows.map(moneyRow)} empty={t.noFunds} />
          <h3>{t.balanceByAccount}</h3>
          <ReportTable columns={accountColumns} rows={accountRows.map(moneyRow)} empty={t.noAccounts} />
        </>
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
