// What the Weekly Batches screen keeps while the window is open: the new
// batch form, the message line shared with both dialogs, and the dialogs. It
// lives outside the component so that switching pages loses nothing; a new
// session starts with a fresh form but keeps the message.
import { useSyncExternalStore } from "react";
import { TODAY } from "../../shell/calendar";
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
    newWeeklyBatch: initialWeeklyBatchForm(TODAY),
    weeklyBatchError: "",
    closeBatchDialog: null,
    reopenBatchDialog: null,
  };
}

let state = initialBatchesState();
let sessionToken: string | null = null;
const listeners = new Set<() => void>();

export const batchesStore = {
  get: (): BatchesState => state,
  set(update: Partial<BatchesState> | ((held: BatchesState) => Partial<BatchesState>)) {
    const patch = typeof update === "function" ? update(state) : update;
    state = { ...state, ...patch };
    listeners.forEach((listener) => listener());
  },
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
  // Called while drawing: another token means a new session, whose form and
  // dialogs start afresh. Nobody else is drawn from this state, so the quiet
  // replacement needs no notice.
  adopt(token: string) {
    if (sessionToken === token) return;
    if (sessionToken !== null) state = { ...initialBatchesState(), weeklyBatchError: state.weeklyBatchError };
    sessionToken = token;
  },
};

export function useBatchesState(token: string): BatchesState {
  batchesStore.adopt(token);
  return useSyncExternalStore(batchesStore.subscribe, batchesStore.get);
}
