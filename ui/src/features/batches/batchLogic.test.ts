import { describe, expect, it } from "vitest";
import {
  closeCheck,
  closeFigures,
  initialWeeklyBatchForm,
  openCloseDialog,
  weeklyBatchCheck,
  type WeeklyBatch,
} from "./batchLogic";
import { statusLabel } from "./texts";

describe("weeklyBatchCheck", () => {
  const form = { ...initialWeeklyBatchForm("2026-04-26"), weekEndDate: "05/02/2026" };

  it("titles a batch with a blank title by its week start", () => {
    expect(weeklyBatchCheck({ ...form, title: "  " }, "MM/DD/YYYY", "English")).toEqual({
      request: {
        title: "Week of 04/26/2026",
        weekStartDate: "2026-04-26",
        weekEndDate: "2026-05-02",
        depositDate: "",
        notes: "",
      },
    });
    const spanish = weeklyBatchCheck({ ...form, weekEndDate: "02/05/2026" }, "Auto", "Spanish");
    expect("request" in spanish && spanish.request.title).toBe("Semana del 26/04/2026");
  });

  it("keeps a typed title trimmed, the notes as typed and reads the deposit date", () => {
    const checked = weeklyBatchCheck(
      { ...form, title: " Easter ", depositDate: "04/27/2026", notes: " cash " },
      "Auto",
      "English",
    );
    expect("request" in checked && checked.request).toMatchObject({
      title: "Easter",
      depositDate: "2026-04-27",
      notes: " cash ",
    });
  });

  it.each([
    ["week start", { weekStartDate: "" }],
    ["week end", { weekEndDate: "13/45/2026" }],
    ["deposit date", { depositDate: "soon" }],
  ])("refuses an unreadable %s", (_name, change) => {
    expect(weeklyBatchCheck({ ...form, ...change }, "Auto", "English")).toEqual({
      error: "Enter a valid date using MM/DD/YYYY.",
    });
  });
});

const batch: WeeklyBatch = {
  id: 4,
  title: "Week of 04/26/2026",
  weekStartDate: "2026-04-26",
  weekEndDate: "2026-05-02",
  depositDate: "",
  status: "open",
  notes: "",
  totalCents: 12500,
  countedTotalCents: 0,
  differenceCents: 0,
  closedAt: "",
  closeNotes: "",
};

describe("close dialog", () => {
  it("starts at the registered total", () => {
    expect(openCloseDialog(batch).countedTotal).toBe("125.00");
    expect(openCloseDialog({ ...batch, totalCents: 0 }).countedTotal).toBe("0.00");
  });

  it.each([
    ["125.00", 12500, 0, false],
    ["$1,000", 100000, 87500, true],
    ["", 0, -12500, true],
    ["-1", 0, -12500, true],
  ])("figures for %j", (countedTotal, countedCents, differenceCents, differs) => {
    expect(closeFigures({ batch, countedTotal, notes: "" })).toEqual({ countedCents, differenceCents, differs });
  });

  const checks: [string, Partial<WeeklyBatch>, string, string, string, object][] = [
    ["a matching total", {}, "125", "", "English", { request: { id: 4, countedTotalCents: 12500, notes: "" } }],
    ["an empty total of an empty batch", { totalCents: 0 }, "", "", "English", { request: { id: 4, countedTotalCents: 0, notes: "" } }],
    ["an empty total of a batch with gifts", {}, "", " ", "English", { error: "A note is required when the counted total does not match the registered total." }],
    ["a difference with a note", {}, "120", "short", "English", { request: { id: 4, countedTotalCents: 12000, notes: "short" } }],
    ["a negative total", {}, "-1", "x", "English", { error: "Enter a valid counted total amount." }],
    ["a negative total in Spanish", {}, "-1", "x", "Spanish", { error: "Escribe un total contado válido." }],
  ];
  it.each(checks)("checks %s", (_name, change, countedTotal, notes, language, expected) => {
    expect(closeCheck({ batch: { ...batch, ...change }, countedTotal, notes }, language)).toEqual(expected);
  });
});

it.each([
  ["closed", "English", "closed"],
  ["closed", "Spanish", "cerrado"],
  ["open", "Spanish", "abierto"],
  ["Closed", "Spanish", "Closed"],
])("status %s in %s reads %s", (status, language, shown) => {
  expect(statusLabel(status, language)).toBe(shown);
});
