import { languageCode } from "../../shared/a11y/documentLanguage";
import {
  exportDonorStatementsDetailCsv,
  exportDonorStatementsSummaryCsv,
  printAnnualStatements,
} from "../../shared/exports";
import { displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { logoImageSource } from "../../shared/logo";
import type { ChurchProfile, Donor } from "../../shared/records";
import type { Language } from "../../shared/i18n/language";
import type { StatementFilters } from "../../shared/pageContext";
import {
  LETTER_TEXTS,
  letterheadLines,
  pageTexts,
  statementLanguage,
  summaryParts,
  type DonorStatement,
} from "./statementTexts";

export type AnnualStatementsScreenProps = {
  language: Language;
  dateFormat: string;
  churchProfile: ChurchProfile | null;
  donors: Donor[];
  filters: StatementFilters;
  statements: DonorStatement[];
  error: string;
  onFiltersChange: (filters: StatementFilters) => void;
  onGenerate: () => void;
};

export function AnnualStatementsScreen(props: AnnualStatementsScreenProps) {
  const { language, filters, statements, onFiltersChange } = props;
  const t = pageTexts(language);
  const none = statements.length === 0;
  const summary = summaryParts(statements, filters.year, language);
  return (
    <section className="panel page-panel annual-statements-page">
      <div className="panel-header no-print">
        <div>
          <p className="eyebrow">{t.annualDonorStatements}</p>
          <h2>{t.generateYearlyGivingLetters}</h2>
        </div>
        <div className="row-actions">
          <button type="button" onClick={props.onGenerate}>
            {t.generatePreview}
          </button>
          <button type="button" disabled={none} onClick={() => exportDonorStatementsSummaryCsv(statements, filters.year)}>
            {t.exportSummaryCsv}
          </button>
          <button type="button" disabled={none} onClick={() =>
              exportDonorStatementsDetailCsv(statements, filters.year, props.dateFormat, statementLanguage(filters.language))
            }>
            {t.exportDetailCsv}
          </button>
          <button type="button" className="primary" disabled={none} onClick={() => void printAnnualStatements()}>
            {t.printSavePdf}
          </button>
        </div>
      </div>
      <div className="toolbar three-columns no-print">
        <label>
          {t.statementYear}
          <input
            type="number"
            min={1900}
            max={2200}
            value={filters.year}
            onChange={(event) => onFiltersChange({ ...filters, year: Number(event.target.value) || 0 })}
          />
        </label>
        <label>
          {t.language}
          <select value={filters.language} onChange={(event) => onFiltersChange({ ...filters, language: event.target.value })}>
            <option value="English">{t.english}</option>
            <option value="Spanish">{t.spanish}</option>
          </select>
        </label>
        <label>
          {t.donor}
          <select value={filters.donorId} onChange={(event) => onFiltersChange({ ...filters, donorId: event.target.value })}>
            <option value="">{t.allDonors}</option>
            {props.donors.map((donor) => (
              <option key={String(donor.id)} value={String(donor.id)}>
                {String(donor.name ?? "")}
              </option>
            ))}
          </select>
        </label>
      </div>
      {props.error && <p className="error-message no-print" role="alert">{props.error}</p>}
      <p className="muted-note no-print">{t.previewNote}</p>
      {!none && (
        <p className="statement-summary no-print">
          <strong>{summary.count}</strong> {summary.noun} · <strong>{summary.total}</strong> {summary.tail}
        </p>
      )}
      <div className="annual-statements-print-area">
        {statements.map((statement) => (
          <StatementLetter
            key={statement.donorId}
            statement={statement}
            profile={props.churchProfile}
            dateFormat={props.dateFormat}
            letterLanguage={statementLanguage(filters.language)}
          />
        ))}
      </div>
    </section>
  );
}

type LetterProps = {
  statement: DonorStatement;
  profile: ChurchProfile | null;
  dateFormat: string;
  letterLanguage: "English" | "Spanish";
};

function StatementLetter({ statement, profile, dateFormat, letterLanguage }: LetterProps) {
  const l = LETTER_TEXTS[letterLanguage];
  const logo = logoImageSource(profile?.logoPath);
  return (
    <article className="annual-statement" lang={languageCode(letterLanguage)}>
      <div className="statement-letterhead">
        <div>
          <p className="eyebrow">{l.eyebrow}</p>
          <h1>{profile?.churchName || "Vestrel"}</h1>
          {letterheadLines(profile).map((line, index) => (
            <p key={index}>{line}</p>
          ))}
        </div>
        {logo && <img className="statement-logo" src={logo} alt={l.logoAlt} />}
      </div>
      <div className="statement-recipient">
        <strong>{statement.donorName}</strong>
        {statement.donorEmail && <span>{statement.donorEmail}</span>}
        {statement.donorPhone && <span>{statement.donorPhone}</span>}
      </div>
      <p>{l.thanks(statement.year, formatMoney(statement.totalCents))}</p>
      <table className="report-table">
        <thead>
          <tr>
            <th>{l.date}</th>
            <th>{l.fund}</th>
            <th>{l.reference}</th>
            <th>{l.amount}</th>
          </tr>
        </thead>
        <tbody>
          {statement.donations.map((line, index) => (
            <tr key={index}>
              <td>{displayDate(line.date, dateFormat, letterLanguage)}</td>
              <td>{line.fund}</td>
              <td>{line.reference || "—"}</td>
              <td>{formatMoney(line.amountCents)}</td>
            </tr>
          ))}
        </tbody>
        <tfoot>
          <tr>
            <td colSpan={3}>{l.annualTotal}</td>
            <td>{formatMoney(statement.totalCents)}</td>
          </tr>
        </tfoot>
      </table>
      <div className="statement-footer">
        <p>{l.noGoods}</p>
        <p>{l.closing}</p>
      </div>
    </article>
  );
}
