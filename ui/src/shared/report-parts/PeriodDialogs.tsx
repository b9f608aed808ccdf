import type { FormEvent } from "react";
import { ModalActions, ModalBackdrop, ModalHeader } from "../ModalFrame";
import { FocusedTextArea } from "./index";

// The texts the close and reopen dialogs of a month or a year take from their
// page's dictionary.
export type PeriodDialogTexts = {
  closeDialogLabel: string;
  closeDialogEyebrow: string;
  closeDialogHeading: string;
  closeDialogNote: string;
  calculateBeforeClosing: string;
  important: string;
  closeDialogWarning: string;
  closingNotes: string;
  closingNotesPlaceholder: string;
  cancel: string;
  confirmClose: string;
  reopenDialogLabel: string;
  reopenDialogEyebrow: string;
  reopenDialogHeading: string;
  reopenDialogNote: string;
  reopenDialogWarning: string;
  reopenDialogImportant: string;
  reopenReason: string;
  reopenReasonPlaceholder: string;
  confirmReopen: string;
};

type DialogProps = {
  texts: PeriodDialogTexts;
  // The month or year being closed or reopened, as shown.
  period: string | number;
  // With no summary calculated yet both are null.
  summaryLine: string | null;
  currentStatus: string | null;
  text: string;
  error: string;
  onTextChange: (text: string) => void;
  onCancel: () => void;
  onSubmit: (event: FormEvent) => void;
  // Where the focus goes when a close or reopen has disabled the button that
  // opened the dialog: the page's status line.
  focusAfter: () => Element | null;
};

export function PeriodCloseDialog(props: DialogProps) {
  const t = props.texts;
  return (
    <ModalBackdrop label={t.closeDialogLabel} focusAfter={props.focusAfter}>
      <form className="modal-card stacked-form" onSubmit={props.onSubmit}>
        <ModalHeader eyebrow={t.closeDialogEyebrow} heading={t.closeDialogHeading} note={t.closeDialogNote} />
        <div className="modal-summary">
          <strong>{props.period}</strong>
          <span>{props.summaryLine ?? t.calculateBeforeClosing}</span>
          {props.currentStatus !== null && <span>{props.currentStatus}</span>}
        </div>
        <div className="modal-warning">
          <strong>{t.important}</strong>
          <span>{t.closeDialogWarning}</span>
        </div>
        <label>
          {t.closingNotes}
          <FocusedTextArea value={props.text} placeholder={t.closingNotesPlaceholder} onChange={props.onTextChange} />
        </label>
        <ModalActions
          error={props.error}
          cancelLabel={t.cancel}
          onCancel={props.onCancel}
          submitLabel={t.confirmClose}
          submitClassName="primary"
        />
      </form>
    </ModalBackdrop>
  );
}

export function PeriodReopenDialog(props: DialogProps) {
  const t = props.texts;
  return (
    <ModalBackdrop label={t.reopenDialogLabel} focusAfter={props.focusAfter}>
      <form className="modal-card stacked-form" onSubmit={props.onSubmit}>
        <ModalHeader eyebrow={t.reopenDialogEyebrow} heading={t.reopenDialogHeading} note={t.reopenDialogNote} />
        <div className="modal-warning">
          <strong>{props.period}</strong>
          <span>{t.reopenDialogWarning}</span>
          {props.currentStatus !== null && <span>{props.currentStatus}</span>}
        </div>
        <div className="modal-warning">
          <strong>{t.important}</strong>
          <span>{t.reopenDialogImportant}</span>
        </div>
        <label>
          {t.reopenReason} *
          <FocusedTextArea value={props.text} placeholder={t.reopenReasonPlaceholder} onChange={props.onTextChange} />
        </label>
        <ModalActions
          error={props.error}
          cancelLabel={t.cancel}
          onCancel={props.onCancel}
          submitLabel={t.confirmReopen}
          submitClassName="danger"
        />
      </form>
    </ModalBackdrop>
  );
}
