// The Annual Close page: calculate a year, read its blockers, print the
// checklist, prepare the annual board report and close or reopen the year.
import { exportAnnualBoardReportCsv, printAnnualChecklist, ReportLetterhead } from "../../shared/exports";
import { displayTimestamp } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { closeStatusWord } from "../../shared/i18n/dictionary";
import { DataTable } from "../../shared/DataTable";
import type { PageContext } from "../../shared/pageContext";
import { annualSmartReview, canCloseYear, translateMonthNames } from "./annualReview";
import { boardSentence, ReportTable } from "../../shared/report-parts";
import { PeriodClosePage, PeriodStatusField, PeriodYearField, usePeriodActions, yearPeriod } from "../../shared/report-parts/PeriodClose";
import { annualTexts } from "./texts";

export function AnnualCloseScreen({ context }: { context: PageContext }) {
  const { language, dateFormat, selectedYear, churchProfile } = context;
  const t = annualTexts(language);
  const actions = usePeriodActions(yearPeriod(context), context, t);
  const { summary, canClose } = actions;

  const review = annualSmartReview(summary, language);
  const closedAtText = summary?.closedAt ? displayTimestamp(summary.closedAt, dateFormat, language) : "";

  const changeYear = (year: number) => {
    context.setSelectedYear(year);
    context.setAnnualSummary(null);
    context.setAnnualSummaryError("");
  };

  const monthRows = (summary?.byMonth ?? []).map((entry) => [
    translateMonthNames(entry.name, language),
    formatMoney(entry.totalCents),
  ]);

  return (
    <PeriodClosePage
      actions={actions}
      labels={{ close: t.closeYear, reopen: t.reopenYear }}
      onPrintChecklist={() => void printAnnualChecklist()}
      closeEnabled={canCloseYear(canClose, summary, review)}
      toolbar={
        <div className="toolbar three-columns">
          <PeriodYearField label={t.year} year={selectedYear} onChange={changeYear} />
          <PeriodStatusField
            label={t.status}
            value={closeStatusWord(summary ? summary.closeStatus : "open", language)}
            inputRef={actions.statusRef}
          />
          <PeriodStatusField label={t.closedAt} value={closedAtText || t.notClosed} />
        </div>
      }
      review={review}
      reviewWithoutSummary={false}
      reviewWarning={review.length > 0}
      checklistClassName="annual-checklist"
      tables={
        summary && (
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
        )
      }
      letterhead={<ReportLetterhead form="annual-close" profile={churchProfile} language={language} year={selectedYear} />}
      reportSummary={summary === null ? "" : boardSentence(summary, String(summary.year), language)}
      reportTables={
        summary && (
          <>
            <h3>{t.netByMonth}</h3>
            <ReportTable columns={[t.month, t.net]} rows={monthRows} />
            <h3>{t.incomeByFund}</h3>
            <ReportTable
              columns={[t.fundDepartment, t.total]}
              rows={summary.byFund.map((entry) => [translateMonthNames(entry.name, language), formatMoney(entry.totalCents)])}
              empty={t.noIncome}
            />
          </>
        )
      }
      onExportCsv={() => summary && exportAnnualBoardReportCsv(summary, churchProfile, dateFormat, language)}
    />
  );
}
