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
