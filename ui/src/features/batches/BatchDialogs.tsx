import type { FormEvent } from "react";
import { formatMoney } from "../../shared/format/money";
import { ModalActions, ModalBackdrop, ModalHeader } from "../../shared/ModalFrame";
import type { Language } from "../../shared/i18n/language";
import { closeFigures, type CloseBatchDialogState, type WeeklyBatch } from "./batchLogic";
import type { ReopenBatchDialogState } from "./batchesStore";
import { batchTexts, type BatchTexts } from "./texts";

function Totals({ t, batch, countedCents, differenceCents, className }: {
  t: BatchTexts;
  batch: WeeklyBatch;
  countedCents: number;
  differenceCents: number;
  className: string;
}) {
  return (
    <div className={className}>
      <strong>{batch.title}</strong>
      <span>
        {t.registeredTotal}: {formatMoney(batch.totalCents)}
      </span>
      <span>
        {t.countedTotal}: {formatMoney(countedCents)}
      </span>
      <span>
        {t.difference}: {formatMoney(differenceCents)}
      </span>
    </div>
  );
}

export type CloseWeeklyBatchDialogProps = {
  language: Language;
  dialog: CloseBatchDialogState;
  error: string;
  onChange: (dialog: CloseBatchDialogState) => void;
  onSubmit: () => void;
  onCancel: () => void;
};

// Compares the counted total with the registered total before a batch is
// closed; a difference needs a note.
export function CloseWeeklyBatchDialog(props: CloseWeeklyBatchDialogProps) {
  const { dialog } = props;
  const t = batchTexts(props.language);
  const { countedCents, differenceCents, differs } = closeFigures(dialog);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <ModalBackdrop label={t.closeLabel}>
      <section className="modal-card">
        <ModalHeader eyebrow={t.closeEyebrow} heading={t.closeTitle} note={t.closeIntro} />
        <Totals
          t={t}
          batch={dialog.batch}
          countedCents={countedCents}
          differenceCents={differenceCents}
          className="modal-summary"
        />
        <div className={differs ? "modal-summary warning" : "modal-summary"}>
          <strong>{differs ? t.reviewRequired : t.noDifference}</strong>
          <span>{differs ? t.totalsDiffer : t.totalsMatch}</span>
        </div>
        <form className="stacked-form" onSubmit={submit}>
          <label>
            {t.countedTotal} *
            <input
              type="text"
              name="countedTotal"
              inputMode="decimal"
              autoFocus
              value={dialog.countedTotal}
              placeholder="100.00"
              onChange={(event) => props.onChange({ ...dialog, countedTotal: event.target.value })}
            />
          </label>
          <label>
            {differs ? `${t.closingNotes} *` : t.closingNotes}
            <textarea
              name="closingNotes"
              rows={3}
              value={dialog.notes}
              placeholder={differs ? t.closingNotesRequiredPlaceholder : t.closingNotesPlaceholder}
              onChange={(event) => props.onChange({ ...dialog, notes: event.target.value })}
            />
          </label>
          <ModalActions
            error={props.error}
            cancelLabel={t.cancel}
            onCancel={props.onCancel}
            submitLabel={t.closeTitle}
            submitClassName="primary"
          />
        </form>
      </section>
    </ModalBackdrop>
  );
}

export type ReopenWeeklyBatchDialogProps = {
  language: Language;
  dialog: ReopenBatchDialogState;
  error: string;
  onReasonChange: (reason: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
};

// Asks why a closed batch is reopened; the reason goes to the audit log.
export function ReopenWeeklyBatchDialog(props: ReopenWeeklyBatchDialogProps) {
  const { batch } = props.dialog;
  const t = batchTexts(props.language);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <ModalBackdrop label={t.reopenLabel}>
      <section className="modal-card">
        <ModalHeader eyebrow={t.reopenEyebrow} heading={t.reopenTitle} note={t.reopenIntro} />
        <Totals
          t={t}
          batch={batch}
          countedCents={batch.countedTotalCents}
          differenceCents={batch.differenceCents}
          className="modal-summary warning"
        />
        <div className="modal-summary warning">
          <strong>{t.important}</strong>
          <span>{t.reopenWarning}</span>
        </div>
        <form className="stacked-form" onSubmit={submit}>
          <label>
            {t.reopenReason} *
            <textarea
              name="reopenReason"
              rows={3}
              autoFocus
              value={props.dialog.reason}
              placeholder={t.reopenReasonPlaceholder}
              onChange={(event) => props.onReasonChange(event.target.value)}
            />
          </label>
          <ModalActions
            error={props.error}
            cancelLabel={t.cancel}
            onCancel={props.onCancel}
            submitLabel={t.confirmReopen}
            submitClassName="danger"
          />
        </form>
      </section>
    </ModalBackdrop>
  );
}
