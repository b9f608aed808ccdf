import type { FormEvent } from "react";
import { displayDate } from "../format/dates";
import { formatMoney } from "../format/money";
import { ModalActions, ModalBackdrop, ModalHeader } from "../../shell/ModalFrame";

// The dialog that asks for the reason before a posted donation or expense is
// voided. It closes only when the void succeeds or on Cancel. The page that
// opens it gives its own texts and, beside the date, amount and fund that
// every entry shows, any further detail lines.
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
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <ModalBackdrop label={t.title}>
      <form className="modal-card" onSubmit={submit}>
        <ModalHeader eyebrow={t.title} heading={t.title} />
        <div className="modal-warning">
          <strong>{props.headline}</strong>
          {details.map((line) => (
            <span key={line}>{line}</span>
          ))}
        </div>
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
        <ModalActions
          error={props.error}
          cancelLabel={t.cancel}
          onCancel={props.onCancel}
          submitLabel={t.title}
          submitClassName="danger"
        />
      </form>
    </ModalBackdrop>
  );
}
