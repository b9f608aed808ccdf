import type { FormEvent } from "react";
import { ModalBackdrop, ModalHeader } from "../../shell/ModalFrame";

// The dialog that asks for the reason before a posted entry is voided. It
// closes only when the void succeeds or on Cancel; the page that opens it
// supplies the texts and the lines describing the entry.
export type VoidReasonDialogProps = {
  title: string;
  headline: string;
  details: string[];
  note: string;
  reasonLabel: string;
  reasonName: string;
  reasonPlaceholder: string;
  cancelLabel: string;
  reason: string;
  error: string;
  onReasonChange: (reason: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
};

export function VoidReasonDialog(props: VoidReasonDialogProps) {
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <ModalBackdrop label={props.title}>
      <form className="modal-card" onSubmit={submit}>
        <ModalHeader eyebrow={props.title} heading={props.title} />
        <div className="modal-warning">
          <strong>{props.headline}</strong>
          {props.details.map((line) => (
            <span key={line}>{line}</span>
          ))}
        </div>
        <p className="muted-note">{props.note}</p>
        <label>
          {props.reasonLabel} *
          <input
            type="text"
            name={props.reasonName}
            autoFocus
            value={props.reason}
            placeholder={props.reasonPlaceholder}
            onChange={(event) => props.onReasonChange(event.target.value)}
          />
        </label>
        {props.error && <p className="error-message">{props.error}</p>}
        <div className="modal-actions">
          <button type="button" onClick={props.onCancel}>
            {props.cancelLabel}
          </button>
          <button type="submit" className="danger">
            {props.title}
          </button>
        </div>
      </form>
    </ModalBackdrop>
  );
}
