// The Donations screen's decisions, kept apart from the drawing so that they
// can be checked on their own: the checks before saving, the request sent,
// the batches offered, each row's action and the balance lines.
import {
  accountBalanceThrough,
  fundBalanceThrough,
  type AccountEntry,
  type HeldLists,
  type NamedEntry,
} from "../../shared/balances";
import { displayDate, invalidDateMessage, readDate } from "../../shared/format/dates";
import { formatPlainMoney, readAmount } from "../../shared/format/money";
import type { Donation, NewDonationInput } from "../../shared/records";

export type { Donation } from "../../shared/records";

export type BatchRef = { id: number; title: string; status: string };

// The entry form: texts as typed; `donorId` and `weeklyBatchId` hold ids as text.
export type DonationForm = {
  date: string;
  donorId: string;
  weeklyBatchId: string;
  amount: string;
  fund: string;
  account: string;
  reference: string;
};

export function initialDonationForm(today: string): DonationForm {
  return { date: today, donorId: "", weeklyBatchId: "", amount: "", fund: "", account: "", reference: "" };
}

export const isClosedStatus = (status: unknown) => String(status ?? "").toLowerCase() === "closed";

// What a save sends: the donation as the backend reads it, with the id of the
// donation being corrected (null for a new one) and the amount as typed, which
// the backend does not read.
export type DonationRequest = NewDonationInput & { id: number | null; amount: string };

// The checks before a save, in order; the first failing one's message, or the
// request to send. Only the date message follows the language.
export function donationCheck(
  form: DonationForm,
  editingId: number | null,
  dateFormat: string,
  language: string,
): { error: string } | { request: DonationRequest } {
  const amountCents = readAmount(form.amount);
  const donorNumber = Number(form.donorId.trim() === "" ? 0 : form.donorId);
  const donorId = Number.isFinite(donorNumber) ? donorNumber : 0;
  const date = readDate(form.date, dateFormat, language);
  if (date === null) return { error: invalidDateMessage(dateFormat, language) };
  if (donorId === 0) return { error: "Select a donor before saving a donation." };
  if (amountCents === null || amountCents === 0) return { error: "Enter a valid amount greater than zero." };
  if (form.fund.trim() === "") return { error: "Select a fund before saving a donation." };
  if (form.account.trim() === "") return { error: "Select an account before saving a donation." };
  const batchText = form.weeklyBatchId.trim();
  return {
    request: {
      id: editingId,
      date,
      donorId,
      weeklyBatchId: batchText === "" ? null : Number(batchText),
      fund: form.fund,
      account: form.account,
      amountCents,
      reference: form.reference,
      amount: form.amount,
    },
  };
}

// The form filled from a donation being corrected.
export function correctionForm(donation: Donation, dateFormat: string, language: string): DonationForm {
  return {
    date: displayDate(donation.date, dateFormat, language),
    donorId: String(donation.donorId),
    weeklyBatchId: donation.weeklyBatchId == null ? "" : String(donation.weeklyBatchId),
    amount: formatPlainMoney(donation.amountCents),
    fund: donation.fund,
    account: donation.account,
    reference: donation.reference ?? "",
  };
}

// The batches a donation may go into: the open ones in held order. A
// correction whose batch has been closed meanwhile sees that batch first, so
// the select still shows where the donation sits.
export function offeredBatches<T extends BatchRef>(batches: T[], correctedBatchId: number | null): T[] {
  const open = batches.filter((batch) => !isClosedStatus(batch.status));
  if (correctedBatchId == null || open.some((batch) => batch.id === correctedBatchId)) return open;
  const corrected = batches.find((batch) => batch.id === correctedBatchId);
  return corrected ? [corrected, ...open] : open;
}

export type RowAction = "readOnly" | "closedMonth" | "closedBatch" | "edit";

// What a row's action cell offers. A closed month wins over a closed batch.
export function rowAction(
  donation: Donation,
  canEdit: boolean,
  isDateInClosedMonth: (date: string) => boolean,
  batches: BatchRef[],
): RowAction {
  if (!canEdit) return "readOnly";
  if (isDateInClosedMonth(donation.date)) return "closedMonth";
  if (donation.weeklyBatchId != null) {
    const batch = batches.find((entry) => entry.id === donation.weeklyBatchId);
    if (batch && isClosedStatus(batch.status)) return "closedBatch";
  }
  return "edit";
}

export type BalanceLine = { currentCents: number; afterCents: number; negative: boolean };

// The fund or account balance through the form's date and the figure after
// this gift. The donation being corrected is left out, so its old amount is
// not counted twice. No line without a chosen fund or account.
export function donationBalanceLine(
  side: "fund" | "account",
  form: DonationForm,
  editingId: number | null,
  dateFormat: string,
  language: string,
  entries: NamedEntry[] | AccountEntry[],
  lists: Omit<HeldLists, "donations"> & { donations: Donation[] },
): BalanceLine | null {
  const bound = readDate(form.date, dateFormat, language) ?? form.date;
  const held: HeldLists = {
    ...lists,
    donations: editingId == null ? lists.donations : lists.donations.filter((d) => d.id !== editingId),
  };
  const current =
    side === "fund"
      ? fundBalanceThrough(form.fund, bound, entries, held)
      : accountBalanceThrough(form.account, bound, entries as AccountEntry[], held);
  if (current === null) return null;
  const added = readAmount(form.amount) ?? 0;
  return { currentCents: current, afterCents: current + added, negative: current < 0 };
}
