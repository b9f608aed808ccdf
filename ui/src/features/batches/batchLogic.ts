// The Weekly Batches screen's decisions: the checks before saving a batch,
// the figures and checks of the close dialog.
import { invalidDateMessage, readDate, weekLabel } from "../../shared/format/dates";
import { formatPlainMoney, readCountedTotal } from "../../shared/format/money";
import { batchTexts } from "./texts";
import type { CloseWeeklyBatchInput, NewWeeklyBatchInput, WeeklyBatch } from "../../shared/records";

export type { WeeklyBatch } from "../../shared/records";

export type WeeklyBatchForm = {
  title: string;
  weekStartDate: string;
  weekEndDate: string;
  depositDate: string;
  notes: string;
};

export function initialWeeklyBatchForm(today: string): WeeklyBatchForm {
  return { title: "", weekStartDate: today, weekEndDate: today, depositDate: "", notes: "" };
}

// The checks before `create_weekly_batch`; the message of the first failing
// one, or the request. A blank title becomes the week label of the start.
export function weeklyBatchCheck(
  form: WeeklyBatchForm,
  dateFormat: string,
  language: string,
): { error: string } | { request: NewWeeklyBatchInput } {
  const weekStartDate = readDate(form.weekStartDate, dateFormat, language);
  const weekEndDate = readDate(form.weekEndDate, dateFormat, language);
  const depositGiven = form.depositDate.trim() !== "";
  const depositDate = depositGiven ? readDate(form.depositDate, dateFormat, language) : "";
  if (weekStartDate === null || weekEndDate === null || depositDate === null) {
    return { error: invalidDateMessage(dateFormat, language) };
  }
  const title = form.title.trim() || weekLabel(weekStartDate, language, dateFormat);
  return { request: { title, weekStartDate, weekEndDate, depositDate, notes: form.notes } };
}

export type CloseBatchDialogState = { batch: WeeklyBatch; countedTotal: string; notes: string };

export function openCloseDialog(batch: WeeklyBatch): CloseBatchDialogState {
  return { batch, countedTotal: formatPlainMoney(batch.totalCents ?? 0), notes: "" };
}

// The figures the close dialog shows while the user types.
export function closeFigures(dialog: CloseBatchDialogState): {
  countedCents: number;
  differenceCents: number;
  differs: boolean;
} {
  const countedCents = readCountedTotal(dialog.countedTotal) ?? 0;
  const differenceCents = countedCents - dialog.batch.totalCents;
  return { countedCents, differenceCents, differs: differenceCents !== 0 };
}

// The checks before `close_weekly_batch`: a readable counted total, and a
// note whenever it differs from the registered total.
export function closeCheck(
  dialog: CloseBatchDialogState,
  language: string,
): { error: string } | { request: CloseWeeklyBatchInput } {
  const t = batchTexts(language);
  const countedCents = readCountedTotal(dialog.countedTotal);
  if (countedCents === null) return { error: t.invalidCountedTotal };
  if (countedCents !== dialog.batch.totalCents && dialog.notes.trim() === "") return { error: t.closingNoteRequired };
  return { request: { id: dialog.batch.id, countedTotalCents: countedCents, notes: dialog.notes } };
}
