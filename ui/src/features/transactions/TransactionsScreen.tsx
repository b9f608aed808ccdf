import { useMemo } from "react";
import { displayDate } from "../../shared/format/dates";
import { scrollRegion } from "../../shared/a11y/scrollRegion";
import { formatMoney } from "../../shared/format/money";
import type { Language } from "../../shared/i18n/language";
import { buildTransactions, transactionTexts, type TransactionLists, type TransactionTotals } from "./transactionRows";

export type TransactionsScreenProps = {
  language: Language;
  dateFormat: string;
  donations: TransactionLists["donations"];
  expenses: TransactionLists["expenses"];
  internalTransfers: TransactionLists["internalTransfers"];
  conferenceRemittances: TransactionLists["conferenceRemittances"];
};

const CARD_ORDER: (keyof TransactionTotals)[] = [
  "totalIncome",
  "totalOutflows",
  "netCashActivity",
  "operationalExpenses",
  "conferenceRemittanceTotal",
  "internalTransferTotal",
];

const amountOrDash = (cents: number) => (cents === 0 ? "—" : formatMoney(cents));

export function TransactionsScreen(props: TransactionsScreenProps) {
  const { language, dateFormat, donations, expenses, internalTransfers, conferenceRemittances } = props;
  const t = transactionTexts(language);
  const { rows, totals } = useMemo(
    () => buildTransactions({ donations, expenses, internalTransfers, conferenceRemittances }, language),
    [donations, expenses, internalTransfers, conferenceRemittances, language],
  );
  return (
    <section className="panel page-panel">
      <div className="panel-header">
        <div>
          <p className="eyebrow">{t.eyebrow}</p>
          <h2>{t.title}</h2>
          <p className="muted-note">{t.note}</p>
        </div>
      </div>
      <div className="summary-grid">
        {CARD_ORDER.map((key) => (
          <article key={key} className="summary-card">
            <p>{t[key]}</p>
            <strong>{formatMoney(totals[key])}</strong>
          </article>
        ))}
      </div>
      <div className="table-wrap" {...scrollRegion(t.title)}>
        <table>
          <thead>
            <tr>
              <th>{t.date}</th>
              <th>{t.type}</th>
              <th>{t.description}</th>
              <th>{t.fund}</th>
              <th>{t.account}</th>
              <th>{t.reference}</th>
              <th className="amount">{t.income}</th>
              <th className="amount">{t.expense}</th>
              <th className="amount">{t.net}</th>
            </tr>
          </thead>
          <tbody>
            {rows.length === 0 ? (
              <tr>
                <td colSpan={9}>{t.noTransactions}</td>
              </tr>
            ) : (
              rows.map((row) => (
                <tr key={row.key}>
                  <td>{displayDate(row.date, dateFormat, language)}</td>
                  <td>{row.type}</td>
                  <td>{row.description}</td>
                  <td>{row.fund}</td>
                  <td>{row.account}</td>
                  <td>{row.reference}</td>
                  <td className="amount">{amountOrDash(row.incomeCents)}</td>
                  <td className="amount">{amountOrDash(row.expenseCents)}</td>
                  <td className="amount">{formatMoney(row.netCents)}</td>
                </tr>
              ))
            )}
          </tbody>
        </table>
      </div>
    </section>
  );
}
