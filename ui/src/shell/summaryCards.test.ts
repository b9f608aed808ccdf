import { describe, expect, it } from "vitest";
import { summaryCards } from "./summaryCards";
import { emptyBooks } from "../shared/books";

describe("dashboard summary cards", () => {
  it("sums only the selected year's donations and counts the lists", () => {
    const books = emptyBooks();
    const posting = { donorId: 1, weeklyBatchId: null, donor: "", fund: "", fundId: null, account: "", accountId: null, reference: "" };
    books.donations = [
      { id: 1, date: "2025-12-31", amountCents: 10000, ...posting },
      { id: 2, date: "2026-01-01", amountCents: 2550, ...posting },
    ];
    const contact = { name: "", email: "", phone: "", preferredLanguage: "", yearTotalCents: 0, status: "Active" };
    books.donors = [{ id: 1, ...contact }, { id: 2, ...contact }, { id: 3, ...contact }];
    const cards = summaryCards(books, 2026, "English");
    expect(cards[0]).toEqual({ label: "Annual Donations", value: "$25.50", helper: "Calendar year 2026" });
    expect(cards.map((card) => card.value)).toEqual(["$25.50", "3", "2", "0"]);
    expect(summaryCards(books, 2026, "Spanish")[1].label).toBe("Donantes registrados");
  });
});
