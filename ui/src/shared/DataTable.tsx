import type { ReactNode } from "react";
import { scrollRegion } from "./a11y/scrollRegion";

// Column headers whose cells are amounts: right-aligned and bold.
const AMOUNT_HEADERS = new Set(["Amount", "Year Total", "Total", "Net", "Cantidad", "Total anual", "Neto"]);

export type DataTableProps = {
  columns: string[];
  rows: ReactNode[][];
  emptyMessage?: string;
  // Names a table that may be wider than its place, so that the keyboard can
  // reach it and scroll it sideways.
  scrollLabel?: string;
  // What each row shows (a record's id), where rows can come and go under an
  // action: a row then stays the same element for as long as its record is
  // listed, so that the focus can find its way back to it after a dialog.
  rowKeys?: readonly (string | number)[];
};

// The shared table of every list screen.
export function DataTable({ columns, rows, emptyMessage, scrollLabel, rowKeys }: DataTableProps) {
  const amountColumn = columns.map((column) => AMOUNT_HEADERS.has(column));
  return (
    <div className="table-wrap" {...scrollRegion(scrollLabel)}>
      <table>
        <thead>
          <tr>
            {columns.map((column, index) => (
              <th key={index} className={amountColumn[index] ? "amount" : undefined}>
                {column}
              </th>
            ))}
          </tr>
        </thead>
        <tbody>
          {rows.length === 0 ? (
            <tr>
              <td colSpan={Math.max(columns.length, 1)}>{emptyMessage ?? "No records yet."}</td>
            </tr>
          ) : (
            rows.map((row, rowIndex) => (
              <tr key={rowKeys?.[rowIndex] ?? rowIndex}>
                {row.map((cell, index) => (
                  <td key={index} className={amountColumn[index] ? "amount" : undefined}>
                    {cell}
                  </td>
                ))}
              </tr>
            ))
          )}
        </tbody>
      </table>
    </div>
  );
}
