// The conference tab's figures and the checks of the remittance batch form.
import { readDate, invalidDateMessage } from "../../shared/format/dates";
import { readAmount } from "../../shared/format/money";
import type { NewConferenceRemittanceBatchInput } from "../../shared/records";
import { reportTexts } from "./texts";

type Row = Record<string, unknown>;

export type RemittanceLine = { fund: string; amount: string; notes: string };
export type RemittanceForm = {
  date: string;
  account: string;
  recipient: string;
  reference: string;
  notes: string;
  lines: RemittanceLine[];
};

export function emptyRemittanceLine(): RemittanceLine {
  return { fund: "", amount: "", notes: "" };
}

export function emptyRemittanceForm(today: string): RemittanceForm {
  return { date: today, account: "", recipient: "", reference: "", notes: "", lines: [emptyRemittanceLine()] };
}

const pad2 = (value: number) => String(value).padStart(2, "0");
const text = (value: unknown) => (typeof value === "string" ? value : "");
const cents = (value: unknown) => (typeof value === "number" && Number.isFinite(value) ? value : 0);

export function monthRange(year: number, month: number): { start: string; next: string } {
  const next = month === 12 ? `${year + 1}-01-01` : `${year}-${pad2(month + 1)}-01`;
  return { start: `${year}-${pad2(month)}-01`, next };
}

function isNotVoided(record: Row): boolean {
  const status = text(record.status).toLowerCase();
  return status !== "voided" && status !== "anulado";
}

// The not-voided records of a list dated in the month, in list order.
export function inMonth<T extends Row>(records: T[], year: number, month: number): T[] {
  const { start, next } = monthRange(year, month);
  return records.filter((record) => isNotVoided(record) && text(record.date) >= start && text(record.date) < next);
}

// What was remitted in the month: the batches when there are any, otherwise
// the single remittances.
export function totalRemitted(monthBatches: Row[], monthRemittances: Row[]): number {
  if (monthBatches.length > 0) return monthBatches.reduce((sum, batch) => sum + cents(batch.totalCents), 0);
  return monthRemittances.reduce((sum, remittance) => sum + cents(remittance.amountCents), 0);
}

// The sum of the lines' amounts, an amount that does not read counting 0.
export function checkTotal(lines: RemittanceLine[]): number {
  return lines.reduce((sum, line) => sum + (readAmount(line.amount) ?? 0), 0);
}

// The form's checks in order; the first failure is the message to show.
export function checkRemittanceForm(
  form: RemittanceForm,
  dateFormat: string,
  language: string,
): { error: string } | { input: NewConferenceRemittanceBatchInput } {
  const t = reportTexts(language);
  const date = readDate(form.date, dateFormat, language);
  if (date === null) return { error: invalidDateMessage(dateFormat, language) };
  if (form.account === "") {
    return { error: t.selectAccount };
  }
  if (form.recipient.trim() === "") {
    return { error: t.enterRecipient };
  }
  const lines = form.lines
    .map((line) => ({ fund: line.fund, amountCents: readAmount(line.amount), notes: line.notes }))
    .filter((line) => !(line.fund.trim() === "" && line.notes.trim() === "" && line.amountCents === null));
  if (lines.length === 0) {
    return { error: t.addFundLine };
  }
  for (const line of lines) {
    if (line.fund.trim() === "") {
      return { error: t.lineNeedsFund };
    }
    if (line.amountCents === null || line.amountCents <= 0) {
      return { error: t.lineNeedsAmount };
    }
  }
  return {
    input: {
      date,
      account: form.account,
      recipient: form.recipient,
      reference: form.reference,
      notes: form.notes,
      lines: lines.map((line) => ({ fund: line.fund, amountCents: line.amountCents as number, notes: line.notes })),
    },
  };
}
