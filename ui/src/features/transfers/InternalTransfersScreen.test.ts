import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { emptyBooks } from "../../shared/books";
import { InternalTransfersScreen, type InternalTransfersScreenProps } from "./InternalTransfersScreen";
import { initialTransferForm } from "./transferForm";

const props = (change: Partial<InternalTransfersScreenProps>): InternalTransfersScreenProps => ({
  language: "English",
  dateFormat: "MM/DD/YYYY",
  transferError: "",
  transfers: [],
  newTransfer: initialTransferForm(),
  editingTransferId: null,
  onTransferChange: () => {},
  onStartEdit: () => {},
  onCancelEdit: () => {},
  isDateInClosedMonth: () => false,
  onOpenMonthlyClose: () => {},
  books: emptyBooks(),
  onSubmit: () => {},
  canEdit: true,
  ...change,
});

describe("InternalTransfersScreen", () => {
  it.each([
    [true, 9],
    [false, 8],
  ])("with canEdit %s spans the empty list over %i columns", (canEdit, span) => {
    const html = renderToStaticMarkup(createElement(InternalTransfersScreen, props({ canEdit })));
    expect(html).toContain(`<td colSpan="${span}">No internal transfers saved yet.</td>`);
    expect(html.includes("Action")).toBe(canEdit);
    expect(html.includes("This role can review internal transfers but cannot create them.")).toBe(!canEdit);
  });

  it("shows a complete year-first date in the date format in force and other text as typed", () => {
    const shown = (date: string) => {
      const html = renderToStaticMarkup(
        createElement(InternalTransfersScreen, props({ newTransfer: { ...initialTransferForm(), date } })),
      );
      const input = /<input[^>]*name="date"[^>]*>/.exec(html)?.[0] ?? "";
      return / value="([^"]*)"/.exec(input)?.[1];
    };
    expect(shown("2026-05-22")).toBe("05/22/2026");
    expect(shown("2026-05-2")).toBe("2026-05-2");
  });
});
