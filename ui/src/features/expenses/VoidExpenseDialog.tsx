import type { FormEvent } from "react";
import { displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import { ModalBackdrop } from "../../shell/ModalFrame";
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
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <ModalBackdrop label={t.voidExpense}>
      <form className="modal-card" onSubmit={submit}>
        <div className="modal-header">
          <div>
            <p className="eyebrow">{t.voidExpense}</p>
            <h2>{t.voidExpense}</h2>
          </div>
        </div>
        <div className="modal-warning">
          <strong>{target.payee}</strong>
          <span>
            {t.date}: {displayDate(target.date, dateFormat, language)}
          </span>
          <span>
            {t.amount}: {formatMoney(target.amountCents)}
          </span>
          <span>
            {t.fund}: {target.fund}
          </span>
          <span>
            {t.category}: {target.category || "—"}
          </span>
        </div>
        <p className="muted-note">{t.voidNote}</p>
        <label>
          {t.reason} *
          <input
            type="text"
            name="reason"
            autoFocus
            value={props.reason}
            placeholder={t.reasonPlaceholder}
            onChange={(event) => props.onReasonChange(event.target.value)}
          />
        </label>
        {props.error && <p className="error-message">{props.error}</p>}
        <div className="modal-actions">
          <button type="button" onClick={props.onCancel}>
            {t.cancel}
          </button>
          <button type="submit" className="danger">
            {t.voidExpense}
          </button>
        </div>
      </form>
    </ModalBackdrop>
  );
}
