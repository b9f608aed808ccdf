import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { DataTable } from "./DataTable";

describe("DataTable", () => {
  it("shows one spanning cell with the default text when empty", () => {
    const html = renderToStaticMarkup(createElement(DataTable, { columns: ["Date", "Amount"], rows: [] }));
    expect(html).toContain('<td colSpan="2">No records yet.</td>');
    expect(html).toContain('<th class="amount">Amount</th>');
  });
  it("right-aligns only the amount columns, by their header text", () => {
    const html = renderToStaticMarkup(
      createElement(DataTable, { columns: ["Monto", "Neto"], rows: [["1.00", "2.00"]], emptyMessage: "None" }),
    );
    expect(html).toContain("<th>Monto</th>");
    expect(html).toContain('<td>1.00</td><td class="amount">2.00</td>');
  });
});
