import { describe, expect, it } from "vitest";
import type { ChurchProfile } from "../../shared/records";
import { letterheadLines, statementLanguage, statementsRequest, summaryParts, type DonorStatement } from "./statementTexts";

const statement = (donorId: number, totalCents: number): DonorStatement => ({
  donorId,
  donorName: `Donor ${donorId}`,
  donorEmail: "",
  donorPhone: "",
  language: "English",
  year: 2026,
  totalCents,
  donations: [],
});

describe("annual statements", () => {
  it.each([
    [{ year: 2026, language: "English", donorId: "" }, { year: 2026, language: "English", donorId: null }],
    [{ year: 2025, language: "Spanish", donorId: "12" }, { year: 2025, language: "Spanish", donorId: 12 }],
    [{ year: 0, language: "English", donorId: "" }, { year: 0, language: "English", donorId: null }],
  ])("filters %j are sent as %j", (filters, request) => {
    expect(statementsRequest(filters)).toEqual(request);
  });

  it("summarises one or many statements", () => {
    expect(summaryParts([statement(1, 12345)], 2026, "English")).toEqual({
      count: "1",
      noun: "donor statement",
      total: "$123.45",
      tail: "total giving for 2026",
    });
    expect(summaryParts([statement(1, 100), statement(2, 200)], 2025, "Spanish")).toEqual({
      count: "2",
      noun: "estados de donantes",
      total: "$3.00",
      tail: "donados en 2025",
    });
  });

  it.each([
    ["Spanish", "Spanish"],
    ["English", "English"],
    ["", "English"],
  ])("filter language %j writes letters in %s", (filter, letters) => {
    expect(statementLanguage(filter)).toBe(letters);
  });

  it("builds the letterhead lines, leaving out empty ones", () => {
    const profile = {
      churchName: "Grace",
      address: "12 Oak Street",
      city: "Springfield",
      state: "IL",
      zipCode: "62701",
      phone: "",
      email: "office@grace.org",
    } as ChurchProfile;
    expect(letterheadLines(profile)).toEqual(["12 Oak Street", "Springfield, IL 62701", "office@grace.org"]);
    expect(letterheadLines({ ...profile, phone: "555-0100" })[2]).toBe("555-0100 · office@grace.org");
    expect(letterheadLines({ ...profile, address: "", city: "", state: "", zipCode: "", email: "" })).toEqual([]);
    expect(letterheadLines(null)).toEqual([]);
  });
});
