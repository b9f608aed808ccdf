import { createContext, useContext, useEffect, useRef, type MutableRefObject, type ReactNode } from "react";
import { useDialogFocus } from "./a11y/dialogFocus";

// Where the dialog's Cancel button leaves what it does, for the Escape key.
const CancelSlot = createContext<MutableRefObject<(() => void) | null> | null>(null);

// The overlay every modal dialog sits on. While it is open the keyboard stays
// inside it; Escape does what the dialog's Cancel does, so a dialog without
// Cancel (the recovery key) ignores it. A click on the backdrop does nothing.
// When it closes the focus goes back to its opener, or, when the opener is
// gone or disabled, to `focusAfter` (where the page names one) or to the
// nearest place left on the page (a11y/dialogFocus.ts).
export function ModalBackdrop({
  label,
  children,
  focusAfter,
}: {
  label: string;
  children: ReactNode;
  focusAfter?: () => Element | null;
}) {
  const dialogRef = useRef<HTMLDivElement>(null);
  const cancelRef = useRef<(() => void) | null>(null);
  useDialogFocus(dialogRef, cancelRef, focusAfter);
  return (
    <div ref={dialogRef} className="modal-backdrop" role="dialog" aria-modal="true" aria-label={label}>
      <CancelSlot.Provider value={cancelRef}>{children}</CancelSlot.Provider>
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
  const cancelSlot = useContext(CancelSlot);
  const { onCancel } = props;
  useEffect(() => {
    if (!cancelSlot) return;
    cancelSlot.current = onCancel;
    return () => {
      cancelSlot.current = null;
    };
  }, [cancelSlot, onCancel]);
  return (
    <>
      {props.error && <p className="error-message" role="alert">{props.error}</p>}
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
