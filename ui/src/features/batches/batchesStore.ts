// What the Weekly Batches screen keeps while the window is open: the new
// batch form, the message line shared with both dialogs, and the dialogs. A
// new session starts with a fresh form and no dialog but keeps the message.
import { todayLocal } from "../../shared/format/dates";
import { pageMemory } from "../../shared/pageMemory";
import {
  initialWeeklyBatchForm,
  type CloseBatchDialogState,
  type WeeklyBatch,
  type WeeklyBatchForm,
} from "./batchLogic";

export type ReopenBatchDialogState = { batch: WeeklyBatch; reason: string };

export type BatchesState = {
  newWeeklyBatch: WeeklyBatchForm;
  weeklyBatchError: string;
  closeBatchDialog: CloseBatchDialogState | null;
  reopenBatchDialog: ReopenBatchDialogState | null;
};

export function initialBatchesState(): BatchesState {
  return {
    newWeeklyBatch: initialWeeklyBatchForm(todayLocal()),
    weeklyBatchError: "",
    closeBatchDialog: null,
    reopenBatchDialog: null,
  };
}

export const batchesStore = pageMemory(initialBatchesState, ["newWeeklyBatch", "closeBatchDialog", "reopenBatchDialog"]);
