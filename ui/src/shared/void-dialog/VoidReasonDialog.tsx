import type { FormEvent, ReactNode } from "react";
import { errorText } from "../bridge";
import { displayDate } from "../format/dates";
import { formatMoney } from "../format/money";
import { ModalActions, ModalBackdrop, ModalHeader } from "../ModalFrame";

// The frame of every void dialog: the record's headline and detail lines, the
// dialog's own fields, then Cancel and the danger button. It closes only when
// the void succeeds or on Cancel.
export function VoidDialogFrame(props: {
  label: string;
  formClassName: string;
  eyebrow: string;
  heading: string;
  note?: string;
  headline: string;
  details: string[];
  // What comes between the record and the buttons: notes, the reason field.
  children: ReactNode;
  error: string;
  cancelLabel: string;
  onCancel: () => void;
  submitLabel: string;
  onSubmit: () => void;
}) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <ModalBackdrop label={props.label}>
      <form className={props.formClassName} onSubmit={submit}>
        <ModalHeader eyebrow={props.eyebrow} heading={props.heading} note={props.note} />
        <div className="modal-warning">
          <strong>{props.headline}</strong>
          {props.details.map((line) => (
            <span key={line}>{line}</span>
          ))}
        </div>
        {props.children}
        <ModalActions
          error={props.error}
          cancelLabel={props.cancelLabel}
          onCancel={props.onCancel}
          submitLabel={props.submitLabel}
          submitClassName="danger"
        />
      </form>
    </ModalBackdrop>
  );
}

// The void itself, once the dialog is submitted: an empty reason stops it with
// `required`; otherwise the message line is emptied and `run` voids; a refusal
// goes to the message line (through `shownAs`, for a Spanish rendering).
// Answers whether the record was voided.
export async function voidWithReason(steps: {
  reason: string;
  required: string;
  setError: (text: string) => void;
  run: (reason: string) => Promise<void>;
  shownAs?: (message: string) => string;
}): Promise<boolean> {
  const reason = steps.reason.trim();
  if (reason === "") {
    steps.setError(steps.required);
    return false;
  }
  steps.setError("");
  try {
    await steps.run(reason);
    return true;
  } catch (failure) {
    const message = errorText(failure);
    steps.setError(steps.shownAs ? steps.shownAs(message) : message);
    return false;
  }
}

// The dialog that asks for the reason before a posted donation or expense is
// voided. The page that opens it gives its own texts and, beside the date,
// amount and fund that every entry shows, any further detail lines.
export type VoidDialogTexts = {
  title: string;
  date: string;
  amount: string;
  fund: string;
  note: string;
  reasonLabel: string;
  reasonPlaceholder: string;
  cancel: string;
};

export type VoidReasonDialogProps = {
  texts: VoidDialogTexts;
  language: string;
  dateFormat: string;
  entry: { date: string; amountCents: number; fund: string };
  // The entry's first line: the donor or the payee.
  headline: string;
  moreDetails?: string[];
  reasonName: string;
  reason: string;
  error: string;
  onReasonChange: (reason: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
};

export function VoidReasonDialog(props: VoidReasonDialogProps) {
  const { texts: t, entry } = props;
  const details = [
    `${t.date}: ${displayDate(entry.date, props.dateFormat, props.language)}`,
    `${t.amount}: ${formatMoney(entry.amountCents)}`,
    `${t.fund}: ${entry.fund}`,
    ...(props.moreDetails ?? []),
  ];
  return (
    <VoidDialogFrame
      label={t.title}
      formClassName="modal-card"
      eyebrow={t.title}
      heading={t.title}
      headline={props.headline}
      details={details}
      error={props.error}
      cancelLabel={t.cancel}
      onCancel={props.onCancel}
      submitLabel={t.title}
      onSubmit={props.onSubmit}
    >
      <p className="muted-note">{t.note}</p>
      <label>
        {t.reasonLabel} *
        <input
          type="text"
          name={props.reasonName}
          autoFocus
          value={props.reason}
          placeholder={t.reasonPlaceholder}
          onChange={(event) => props.onReasonChange(event.target.value)}
        />
      </label>
    </VoidDialogFrame>
  );
}
