import { describe, expect, it } from "vitest";
import { donorFormProblem, donorLanguageLabel, donorRows, donorStatusLabel, emptyNewDonor, yearTotalHeader } from "./donorDirectory";

describe("donor directory", () => {
  const donors = [
    { id: 1, name: "Ana", email: "ana@example.org", phone: "555", preferredLanguage: "Spanish", status: "Active" },
    { id: 2, name: "Ben", email: "", phone: "", preferredLanguage: "English", status: "Inactive" },
  ];
  const donations = [
    { id: 1, donorId: 1, date: "2025-12-31", amountCents: 1000 },
    { id: 2, donorId: 1, date: "2026-01-01", amountCents: 250 },
    { id: 3, donorId: 1, date: "2026-06-01", amountCents: 50 },
  ];

  it.each([
    [2025, ["$10.00", "$0.00"]],
    [2026, ["$3.00", "$0.00"]],
    [2024, ["$0.00", "$0.00"]],
  ])("year %i totals only that year's gifts", (year, totals) => {
    expect(donorRows(donors, donations, year, "English").map((row) => row[4])).toEqual(totals);
  });

  it("renders language and status by the screen's language", () => {
    expect(donorRows(donors, [], 2026, "Spanish").map((row) => [row[3], row[5]])).toEqual([
      ["Español", "Activo"],
      ["Inglés", "Inactivo"],
    ]);
    expect(donorRows(donors, [], 2026, "English").map((row) => [row[3], row[5]])).toEqual([
      ["Spanish", "Active"],
      ["English", "Inactive"],
    ]);
    expect(donorLanguageLabel("French", "Spanish")).toBe("Inglés");
    expect(donorStatusLabel("Archived", "Spanish")).toBe("Archived");
  });

  it.each([
    ["", "Donor name is required."],
    ["   ", "Donor name is required."],
    [" Ana ", ""],
  ])("name %j gives %j", (name, problem) => {
    expect(donorFormProblem({ ...emptyNewDonor(), name })).toBe(problem);
  });

  it("names the year column in both languages", () => {
    expect(yearTotalHeader(2026, "English")).toBe("2026 Total");
    expect(yearTotalHeader(2026, "Spanish")).toBe("Total 2026");
  });
});
