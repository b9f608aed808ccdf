import type { FormEvent } from "react";
import { displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { ModalBackdrop } from "../../shell/ModalFrame";
import type { Language } from "../../shell/types";
import type { Donation } from "./donationLogic";
import { donationTexts } from "./texts";

export type VoidDonationDialogProps = {
  language: Language;
  dateFormat: string;
  donation: Donation;
  reason: string;
  error: string;
  onReasonChange: (reason: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
};

// Asks for the reason before a donation is voided; closes only when the void
// succeeds or on Cancel.
export function VoidDonationDialog(props: VoidDonationDialogProps) {
  const { language, dateFormat, donation } = props;
  const t = donationTexts(language);
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <ModalBackdrop label={t.voidDonation}>
      <form className="modal-card" onSubmit={submit}>
        <div className="modal-header">
          <div>
            <p className="eyebrow">{t.voidDonation}</p>
            <h2>{t.voidDonation}</h2>
          </div>
        </div>
        <div className="modal-warning">
          <strong>{donation.donor}</strong>
          <span>
            {t.date}: {displayDate(donation.date, dateFormat, language)}
          </span>
          <span>
            {t.amount}: {formatMoney(donation.amountCents)}
          </span>
          <span>
            {t.fund}: {donation.fund}
          </span>
        </div>
        <p className="muted-note">{t.voidNote}</p>
        <label>
          {t.reason} *
          <input
            type="text"
            name="voidReason"
            autoFocus
            value={props.reason}
            placeholder={t.voidReasonPlaceholder}
            onChange={(event) => props.onReasonChange(event.target.value)}
          />
        </label>
        {props.error && <p className="error-message">{props.error}</p>}
        <div className="modal-actions">
          <button type="button" onClick={props.onCancel}>
            {t.cancel}
          </button>
          <button type="submit" className="danger">
            {t.voidDonation}
          </button>
        </div>
      </form>
    </ModalBackdrop>
  );
}
