import { displayDate, displayTimestamp } from "../format/dates";
import { auditExportAction, auditExportEntityId, auditExportEntityType, auditExportSummary } from "../i18n/auditNames";
import { closeStatusWord } from "../i18n/dictionary";
import { exportTexts } from "../i18n/exportTexts";
import { isSpanish } from "../i18n/language";
import { amountText, csvText, type CsvValue } from "./csv";
import { downloadTextFile, saveCsvWithDialog } from "./save";
import type {
  AnnualSummary,
  AuditLog,
  ConferenceReport,
  DonorStatement,
  MonthlySummary,
  MonthTableRow,
  SummaryTotal,
  ReportProfile,
} from "./types";

// The six CSV exports. Each has a pure builder (file name and text) and an
// action that saves or downloads it. The actions that may use the save dialog
// answer true when a file was written and false when the dialog was
// cancelled; a failure rejects with its text for the screen's error line.

type Lang = string | null | undefined;
export type CsvFile = { fileName: string; text: string };

const pad2 = (n: number) => String(n).padStart(2, "0");

function churchNameOf(profile: ReportProfile | null | undefined): string {
  return profile ? profile.churchName : "Vestrel";
}

// "5/2026": the period as the report rows write it.
function periodText(month: number, year: number): string {
  return `${month}/${year}`;
}

// The reports' audit entity id for a month: 202605 for May 2026.
export function monthEntityId(year: number, month: number): number {
  return year * 100 + month;
}

// ---------------------------------------------------------------- audit log

export function utcDateText(now: Date = new Date()): string {
  return now.toISOString().slice(0, 10);
}

export function auditLogCsv(logs: AuditLog[], language: Lang, dateFormat: string, now: Date = new Date()): CsvFile {
  const rows: CsvValue[][] = [exportTexts(language).auditHeader];
  for (const log of logs) {
    rows.push([
      displayTimestamp(log.createdAt, dateFormat, language),
      auditExportAction(log.action, language),
      auditExportEntityType(log.entityType, language),
      auditExportEntityId(log.entityId),
      auditExportSummary(log.summary, language),
      log.beforeJson === "" ? "{}" : log.beforeJson,
      log.afterJson === "" ? "{}" : log.afterJson,
    ]);
  }
  const date = utcDateText(now);
  const fileName = isSpanish(language) ? `reporte-auditoria-${date}-es.csv` : `audit-log-report-${date}-en.csv`;
  return { fileName, text: csvText(rows, true) };
}

// With a session token the file goes through the save dialog and is audited;
// without one it is downloaded.
export async function exportAuditLogCsv(
  logs: AuditLog[],
  language: Lang,
  dateFormat: string,
  sessionToken: string | null | undefined,
): Promise<boolean> {
  const { fileName, text } = auditLogCsv(logs, language, dateFormat);
  if (!sessionToken) {
    downloadTextFile(fileName, text);
    return true;
  }
  return saveCsvWithDialog(fileName, text, sessionToken, {
    entityType: "audit_log",
    entityId: 0,
    summary: "Audit log CSV exported",
  });
}

// -------------------------------------------------------- conference report

export function conferenceReportCsv(
  report: Omit<ConferenceReport, "byFund"> & { byFund: Omit<SummaryTotal, "id">[] },
  profile: ReportProfile | null | undefined,
  language: Lang,
): CsvFile {
  const t = exportTexts(language);
  const rows: CsvValue[][] = [
    [t.section, t.name, t.amount, t.notes],
    [t.report, churchNameOf(profile), "", periodText(report.month, report.year)],
    [
      t.summary,
      t.totalToConference,
      amountText(report.totalCents),
      t.conferenceDonations,
    ],
    [t.funds, "", "", ""],
  ];
  for (const entry of report.byFund) {
    rows.push([t.conferenceFund, entry.name, amountText(entry.totalCents), ""]);
  }
  const stamp = `${report.year}-${pad2(report.month)}`;
  const fileName = isSpanish(language) ? `reporte-conferencia-${stamp}-es.csv` : `conference-report-${stamp}-en.csv`;
  return { fileName, text: csvText(rows, true) };
}

export async function exportConferenceReportCsv(
  report: ConferenceReport,
  profile: ReportProfile | null | undefined,
  language: Lang,
  sessionToken: string,
): Promise<boolean> {
  const { fileName, text } = conferenceReportCsv(report, profile, language);
  return saveCsvWithDialog(fileName, text, sessionToken, {
    entityType: "conference_report",
    entityId: monthEntityId(report.year, report.month),
    summary: "Conference report CSV exported",
  });
}

// ----------------------------------------------------- monthly board report

function balanceDetail(row: MonthTableRow, language: Lang): string {
  const t = exportTexts(language);
  return (
    `${t.beginning}: ${amountText(row.beginningBalanceCents)} | ` +
    `${t.income}: ${amountText(row.incomeCents)} | ` +
    `${t.expensesOutflows}: ${amountText(row.expenseCents)} | ` +
    `${t.ending}: ${amountText(row.endingBalanceCents)}`
  );
}

// dialog: the name proposed by the save dialog (per language); otherwise the
// downloaded name, the same in both languages.
export function monthlyBoardReportFileName(year: number, month: number, language: Lang, dialog: boolean): string {
  const stamp = `${year}-${pad2(month)}`;
  if (!dialog) return `monthly-board-report-${stamp}.csv`;
  return isSpanish(language) ? `reporte-junta-${stamp}-es.csv` : `monthly-board-report-${stamp}-en.csv`;
}

export function monthlyBoardReportCsvText(
  summary: MonthlySummary,
  profile: ReportProfile | null | undefined,
  fundRows: MonthTableRow[] | null | undefined,
  accountRows: MonthTableRow[] | null | undefined,
  language: Lang,
  dateFormat: string,
): string {
  const t = exportTexts(language);
  const summaryWord = t.summary;
  const fundSection = t.fundBalance;
  const incomeSection = t.incomeByFund;
  const accountSection = t.balanceByAccount;
  const formula = t.balanceFormula;
  const rows: CsvValue[][] = [
    [t.section, t.name, t.amount, t.notes],
    [t.report, churchNameOf(profile), "", periodText(summary.month, summary.year)],
    [
      summaryWord,
      t.totalIncome,
      amountText(summary.totalIncomeCents),
      t.postedDonations,
    ],
    [
      summaryWord,
      t.totalExpenses,
      amountText(summary.totalExpenseCents),
      t.postedExpenses,
    ],
    [
      summaryWord,
      t.netActivity,
      amountText(summary.netCents),
      t.incomeMinusExpenses,
    ],
    [summaryWord, t.closeStatus, "", closeStatusWord(summary.closeStatus, language)],
    [
      summaryWord,
      t.closedAt,
      "",
      summary.closedAt ? displayTimestamp(summary.closedAt, dateFormat, language) : t.notClosed,
    ],
    [fundSection, "", "", formula],
  ];
  for (const row of fundRows ?? []) {
    rows.push([fundSection, row.name, amountText(row.endingBalanceCents), balanceDetail(row, language)]);
  }
  rows.push([incomeSection, "", "", ""]);
  for (const entry of summary.byFund) rows.push([incomeSection, entry.name, amountText(entry.totalCents), ""]);
  rows.push([accountSection, "", "", formula]);
  const accounts: MonthTableRow[] =
    accountRows && accountRows.length > 0
      ? accountRows
      : summary.byAccount.map((entry) => ({
          name: entry.name,
          beginningBalanceCents: 0,
          incomeCents: entry.totalCents,
          expenseCents: 0,
          endingBalanceCents: entry.totalCents,
        }));
  for (const row of accounts) {
    rows.push([accountSection, row.name, amountText(row.endingBalanceCents), balanceDetail(row, language)]);
  }
  if (summary.closeNotes.trim() !== "") {
    rows.push([t.notes, t.closeNotes, "", summary.closeNotes]);
  }
  return csvText(rows, true);
}

// With a session token (the Reports screen) the file goes through the save
// dialog and is audited; without one (Monthly Close) it is downloaded.
export async function exportMonthlyBoardReportCsv(
  summary: MonthlySummary,
  profile: ReportProfile | null | undefined,
  fundRows: MonthTableRow[] | null = null,
  accountRows: MonthTableRow[] | null = null,
  language: Lang = "English",
  dateFormat: string = "Auto",
  sessionToken?: string | null,
): Promise<boolean> {
  const text = monthlyBoardReportCsvText(summary, profile, fundRows, accountRows, language, dateFormat);
  if (!sessionToken) {
    downloadTextFile(monthlyBoardReportFileName(summary.year, summary.month, language, false), text);
    return true;
  }
  return saveCsvWithDialog(monthlyBoardReportFileName(summary.year, summary.month, language, true), text, sessionToken, {
    entityType: "monthly_board_report",
    entityId: monthEntityId(summary.year, summary.month),
    summary: "Monthly board report CSV exported",
  });
}

// ------------------------------------------------------ annual board report

// English labels always; the language only shapes the "Closed at" time.
export function annualBoardReportCsv(
  summary: AnnualSummary,
  profile: ReportProfile | null | undefined,
  dateFormat: string = "Auto",
  language: Lang = "English",
): CsvFile {
  const rows: CsvValue[][] = [
    ["Section", "Name", "Amount", "Notes"],
    ["Report", churchNameOf(profile), "", summary.year],
    ["Summary", "Total income", amountText(summary.totalIncomeCents), "Posted donations"],
    ["Summary", "Total expenses", amountText(summary.totalExpenseCents), "Posted expenses"],
    ["Summary", "Net activity", amountText(summary.netCents), "Income minus expenses"],
    ["Summary", "Close status", "", summary.closeStatus],
    [
      "Summary",
      "Closed at",
      "",
      summary.closedAt ? displayTimestamp(summary.closedAt, dateFormat, language) : "Not closed",
    ],
    ["Net by month", "", "", ""],
  ];
  for (const entry of summary.byMonth) rows.push(["Net by month", entry.name, amountText(entry.totalCents), ""]);
  rows.push(["Income by fund / department", "", "", ""]);
  for (const entry of summary.byFund) {
    rows.push(["Income by fund / department", entry.name, amountText(entry.totalCents), ""]);
  }
  rows.push(["Deposits by account", "", "", ""]);
  for (const entry of summary.byAccount) {
    rows.push(["Deposits by account", entry.name, amountText(entry.totalCents), ""]);
  }
  rows.push(["Notes", "Annual close notes", "", summary.closeNotes]);
  return { fileName: `annual-board-report-${summary.year}.csv`, text: csvText(rows, false) };
}

export function exportAnnualBoardReportCsv(
  summary: AnnualSummary,
  profile: ReportProfile | null | undefined,
  dateFormat: string = "Auto",
  language: Lang = "English",
): void {
  const { fileName, text } = annualBoardReportCsv(summary, profile, dateFormat, language);
  downloadTextFile(fileName, text);
}

// -------------------------------------------------------- donor statements

export function donorStatementsDetailCsv(
  statements: DonorStatement[],
  year: number | string,
  dateFormat: string,
  language: Lang,
): CsvFile {
  const rows: CsvValue[][] = [
    ["Year", "Donor", "Donor Email", "Donor Phone", "Donation Date", "Fund / Department", "Reference", "Amount"],
  ];
  for (const statement of statements) {
    for (const line of statement.donations) {
      rows.push([
        statement.year,
        statement.donorName,
        statement.donorEmail,
        statement.donorPhone,
        displayDate(line.date, dateFormat, language),
        line.fund,
        line.reference,
        amountText(line.amountCents),
      ]);
    }
  }
  return { fileName: `annual-donor-statements-${year}.csv`, text: csvText(rows, false) };
}

export function donorStatementsSummaryCsv(statements: DonorStatement[], year: number | string): CsvFile {
  const rows: CsvValue[][] = [["Year", "Donor", "Donor Email", "Donor Phone", "Donation Count", "Annual Total"]];
  for (const statement of statements) {
    rows.push([
      statement.year,
      statement.donorName,
      statement.donorEmail,
      statement.donorPhone,
      statement.donations.length,
      amountText(statement.totalCents),
    ]);
  }
  return { fileName: `annual-donor-statements-summary-${year}.csv`, text: csvText(rows, false) };
}

export function exportDonorStatementsDetailCsv(
  statements: DonorStatement[],
  year: number | string,
  dateFormat: string,
  language: Lang,
): void {
  const { fileName, text } = donorStatementsDetailCsv(statements, year, dateFormat, language);
  downloadTextFile(fileName, text);
}

export function exportDonorStatementsSummaryCsv(statements: DonorStatement[], year: number | string): void {
  const { fileName, text } = donorStatementsSummaryCsv(statements, year);
  downloadTextFile(fileName, text);
}
