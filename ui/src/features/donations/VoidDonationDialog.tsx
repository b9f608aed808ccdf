import { displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { VoidReasonDialog } from "../../shared/void-dialog/VoidReasonDialog";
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

export function VoidDonationDialog(props: VoidDonationDialogProps) {
  const { language, dateFormat, donation } = props;
  const t = donationTexts(language);
  return (
    <VoidReasonDialog
      title={t.voidDonation}
      headline={donation.donor}
      details={[
        `${t.date}: ${displayDate(donation.date, dateFormat, language)}`,
        `${t.amount}: ${formatMoney(donation.amountCents)}`,
        `${t.fund}: ${donation.fund}`,
      ]}
      note={t.voidNote}
      reasonLabel={t.reason}
      reasonName="voidReason"
      reasonPlaceholder={t.voidReasonPlaceholder}
      cancelLabel={t.cancel}
      reason={props.reason}
      error={props.error}
      onReasonChange={props.onReasonChange}
      onSubmit={props.onSubmit}
      onCancel={props.onCancel}
    />
  );
}
