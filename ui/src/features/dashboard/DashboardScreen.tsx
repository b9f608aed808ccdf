import { displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { sharedText, type SharedKey } from "../../shared/i18n/dictionary";
import { DataTable } from "../../shared/DataTable";
import type { PageKey, SummaryCard } from "../../shared/pageContext";
import type { Donation } from "../../shared/records";
import type { Language } from "../../shared/i18n/language";

export type DashboardScreenProps = {
  donations: Donation[];
  summaryCards: SummaryCard[];
  onNavigate: (page: PageKey) => void;
  language: Language;
  dateFormat: string;
};

const text = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value));

// The five newest donations are the first five held: the list arrives newest
// first and is shown in that order.
export function recentDonationRows(
  donations: Pick<Donation, "date" | "donor" | "fund" | "amountCents">[],
  dateFormat: string, language: Language): string[][] {
  return donations
    .slice(0, 5)
    .map((donation) => [
      displayDate(text(donation.date), dateFormat, language),
      text(donation.donor),
      text(donation.fund),
      formatMoney(typeof donation.amountCents === "number" ? donation.amountCents : 0),
    ]);
}

export function DashboardScreen(props: DashboardScreenProps) {
  const { language, onNavigate } = props;
  const t = (key: SharedKey) => sharedText(language, key);
  return (
    <>
      <div className="quick-actions" role="group" aria-label="Quick actions">
        <button type="button" className="primary" onClick={() => onNavigate("Donations")}>
          {t("newDonation")}
        </button>
        <button type="button" onClick={() => onNavigate("Donors")}>
          {t("newDonor")}
        </button>
        <button type="button" onClick={() => onNavigate("Expenses")}>
          {t("newExpense")}
        </button>
        <button type="button" onClick={() => onNavigate("Annual Statements")}>
          {t("annualStatement")}
        </button>
      </div>
      <section className="summary-grid" aria-label="Annual summary">
        {props.summaryCards.map((card) => (
          <article key={card.label} className="summary-card">
            <p>{card.label}</p>
            <strong>{card.value}</strong>
            <small>{card.helper}</small>
          </article>
        ))}
      </section>
      <div className="content-grid">
        <section className="panel large-panel">
          <div className="panel-header">
            <div>
              <p className="eyebrow">{t("transactions")}</p>
              <h2>{t("recentDonations")}</h2>
            </div>
            <button type="button" className="ghost" onClick={() => onNavigate("Donations")}>
              {t("viewAll")}
            </button>
          </div>
          <DataTable
            columns={[t("date"), t("donor"), t("fund"), t("amount")]}
            rows={recentDonationRows(props.donations, props.dateFormat, language)}
            emptyMessage={t("noDonationsRecordedYet")}
          />
        </section>
        <section className="panel statement-panel">
          <div>
            <p className="eyebrow">{t("annualStatements")}</p>
            <h2>{t("donationLetter")}</h2>
          </div>
          <p>{t("donationLetterDescription")}</p>
          <div className="letter-preview">
            <strong>{t("dearDonorTemplate")}</strong>
            <span>{t("donationLetterTemplate")}</span>
          </div>
          <button type="button" className="primary full-width" onClick={() => onNavigate("Annual Statements")}>
            {t("previewStatement")}
          </button>
        </section>
      </div>
    </>
  );
}
