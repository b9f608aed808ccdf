import { useEffect, useRef } from "react";
import { accountMonthTable, fundMonthTable, type AccountEntry, type HeldLists, type MonthRow, type NamedEntry } from "../balances";
import { formatMoney } from "../format/money";
import { sharedText } from "../i18n/dictionary";
import { fillTemplate, isSpanish } from "../i18n/language";

// The board report's opening sentence for a period ("05/2026", "2026"): the
// backend's own English sentence, or the same sentence in Spanish.
export function boardSentence(
  summary: { totalIncomeCents: number; totalExpenseCents: number; netCents: number; boardSummary: string },
  period: string,
  language: string,
): string {
  if (!isSpanish(language) && summary.boardSummary) return summary.boardSummary;
  return fillTemplate(sharedText(language, "boardSentence"), {
    period,
    income: formatMoney(summary.totalIncomeCents),
    expenses: formatMoney(summary.totalExpenseCents),
    net: formatMoney(summary.netCents),
  });
}

// A three-row text area that takes the focus when its dialog opens.
export function FocusedTextArea(props: { value: string; placeholder: string; onChange: (value: string) => void }) {
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => ref.current?.focus(), []);
  return (
    <textarea
      ref={ref}
      rows={3}
      value={props.value}
      placeholder={props.placeholder}
      onChange={(event) => props.onChange(event.target.value)}
    />
  );
}

// A printable table; with no rows one cell spans every column.
export function ReportTable({ columns, rows, empty }: { columns: string[]; rows: string[][]; empty?: string }) {
  return (
    <table className="report-table">
      <thead>
        <tr>
          {columns.map((column) => (
            <th key={column}>{column}</th>
          ))}
        </tr>
      </thead>
      <tbody>
        {rows.length === 0 && empty !== undefined ? (
          <tr>
            <td colSpan={columns.length}>{empty}</td>
          </tr>
        ) : (
          rows.map((row, index) => (
            <tr key={index}>
              {row.map((cell, cellIndex) => (
                <td key={cellIndex}>{cell}</td>
              ))}
            </tr>
          ))
        )}
      </tbody>
    </table>
  );
}

// The month's movement of every fund and every account, from the held lists.
export function monthBalanceTables(
  books: HeldLists & { funds: NamedEntry[]; accounts: AccountEntry[] },
  year: number,
  month: number,
  unassigned: string,
) {
  return {
    fundRows: fundMonthTable(books.funds, books, year, month, unassigned),
    accountRows: accountMonthTable(books.accounts, books, year, month, unassigned),
  };
}

// A month row as table cells: the name, then the four amounts.
export const moneyRow = (row: MonthRow) => [
  row.name,
  formatMoney(row.beginningBalanceCents),
  formatMoney(row.incomeCents),
  formatMoney(row.expenseCents),
  formatMoney(row.endingBalanceCents),
];

// The board report's two balance tables, by fund and by account.
export function BoardBalanceTables(props: {
  fundHeading: string;
  fundColumns: string[];
  fundRows: MonthRow[];
  noFunds: string;
  accountHeading: string;
  accountColumns: string[];
  accountRows: MonthRow[];
  noAccounts: string;
}) {
  return (
    <>
      <h3>{props.fundHeading}</h3>
      <ReportTable columns={props.fundColumns} rows={props.fundRows.map(moneyRow)} empty={props.noFunds} />
      <h3>{props.accountHeading}</h3>
      <ReportTable columns={props.accountColumns} rows={props.accountRows.map(moneyRow)} empty={props.noAccounts} />
    </>
  );
}
