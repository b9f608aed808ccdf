import { expect, it } from "vitest";
import { batchesStore, initialBatchesState } from "./batchesStore";

it("starts a new session with a fresh form and no dialog but keeps the message line", () => {
  batchesStore.follow("first");
  batchesStore.set({
    newWeeklyBatch: { ...initialBatchesState().newWeeklyBatch, title: "Easter" },
    weeklyBatchError: "Week start and end dates are required.",
    reopenBatchDialog: {
      batch: {
        id: 1,
        title: "Easter",
        weekStartDate: "2026-04-05",
        weekEndDate: "2026-04-11",
        depositDate: "",
        status: "closed",
        notes: "",
        totalCents: 0,
        countedTotalCents: 0,
        differenceCents: 0,
        closedAt: "",
        closeNotes: "",
      },
      reason: "",
    },
  });
  batchesStore.follow("second");
  expect(batchesStore.get()).toEqual({
    ...initialBatchesState(),
    weeklyBatchError: "Week start and end dates are required.",
  });
});
