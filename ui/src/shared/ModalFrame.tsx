import type { ReactNode } from "react";

// The overlay every modal dialog sits on. It closes only through the dialog's
// own buttons: no Escape key, no click on the backdrop.
export function ModalBackdrop({ label, children }: { label: string; children: ReactNode }) {
  return (
    <div className="modal-backdrop" role="dialog" aria-modal="true" aria-label={label}>
      {children}
    </div>
  );
}

// The head of a dialog: the eyebrow, the heading and an optional note stacked
// in one column beside whatever the header row may hold.
export function ModalHeader({ eyebrow, heading, note }: { eyebrow: string; heading: string; note?: string }) {
  return (
    <div className="modal-header">
      <div>
        <p className="eyebrow">{eyebrow}</p>
        <h2>{heading}</h2>
        {note !== undefined && <p className="muted-note">{note}</p>}
      </div>
    </div>
  );
}

// The foot of a dialog's form: its message line, then Cancel (which invokes
// nothing) and the submit button, "danger" for voids and reopenings.
export function ModalActions(props: {
  error: string;
  cancelLabel: string;
  onCancel: () => void;
  submitLabel: string;
  submitClassName: "primary" | "danger";
}) {
  return (
    <>
      {props.error && <p className="error-message">{props.error}</p>}
      <div className="modal-actions">
        <button type="button" onClick={props.onCancel}>
          {props.cancelLabel}
        </button>
        <button type="submit" className={props.submitClassName}>
          {props.submitLabel}
        </button>
      </div>
    </>
  );
}
