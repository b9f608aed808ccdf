import { displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { VoidReasonDialog } from "../../shared/void-dialog/VoidReasonDialog";
import type { Language } from "../../shell/types";
import type { Expense } from "./expenseForm";
import { expenseTexts } from "./expenseTexts";

export type VoidExpenseDialogProps = {
  language: Language;
  dateFormat: string;
  target: Expense;
  reason: string;
  error: string;
  onReasonChange: (text: string) => void;
  onSubmit: () => void;
  onCancel: () => void;
};

export function VoidExpenseDialog(props: VoidExpenseDialogProps) {
  const { language, dateFormat, target } = props;
  const t = expenseTexts(language);
  return (
    <VoidReasonDialog
      title={t.voidExpense}
      headline={target.payee}
      details={[
        `${t.date}: ${displayDate(target.date, dateFormat, language)}`,
        `${t.amount}: ${formatMoney(target.amountCents)}`,
        `${t.fund}: ${target.fund}`,
        `${t.category}: ${target.category || "—"}`,
      ]}
      note={t.voidNote}
      reasonLabel={t.reason}
      reasonName="reason"
      reasonPlaceholder={t.reasonPlaceholder}
      cancelLabel={t.cancel}
      reason={props.reason}
      error={props.error}
      onReasonChange={props.onReasonChange}
      onSubmit={props.onSubmit}
      onCancel={props.onCancel}
    />
  );
}
