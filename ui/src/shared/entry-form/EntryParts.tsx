// The parts that the entry screens (expenses, internal transfers, donations)
// draw alike: the list panel, the entry or correction form panel with its
// read-only stand-in, the row actions, the name selects and the balance lines.
// Screens import the module whole, as `Entry`.
import type { FormEvent, ReactNode } from "react";
import { formatMoney } from "../format/money";
import type { Books } from "../books";
import type { Language } from "../i18n/language";
import { requestEditFocus, useEditFocus } from "./editFocus";

// The list of entries on the left, with its heading and message line.
export function ListPanel(props: {
  eyebrow: string;
  heading: string;
  note?: string;
  error?: string;
  children: ReactNode;
}) {
  return (
    <section className="panel page-panel">
      <div className="panel-header">
        <div>
          <p className="eyebrow">{props.eyebrow}</p>
          <h2>{props.heading}</h2>
          {props.note !== undefined && <p className="muted-note">{props.note}</p>}
        </div>
      </div>
      {props.error && <p className="error-message" role="alert">{props.error}</p>}
      {props.children}
    </section>
  );
}

export type FormPanelProps = {
  canEdit: boolean;
  eyebrow: string;
  heading: string;
  // Shown under the heading while an entry is being corrected.
  correctionNote?: string;
  children: ReactNode;
  // The form's message line, drawn under the fields.
  error?: string;
  submitLabel: string;
  onSubmit: () => void;
  editing: boolean;
  cancelLabel: string;
  cancelClassName: string;
  onCancelEdit: () => void;
  // What a role without the edit right sees instead of the form.
  readOnly: { eyebrow: string; heading: string; note: string };
};

// The form for a new entry or the one being corrected, on the right; a role
// that cannot edit sees a note instead.
export function FormPanel(props: FormPanelProps) {
  const panelRef = useEditFocus<HTMLElement>();
  if (!props.canEdit) {
    return (
      <section className="panel form-panel">
        <div>
          <p className="eyebrow">{props.readOnly.eyebrow}</p>
          <h2>{props.readOnly.heading}</h2>
          <p className="muted-note">{props.readOnly.note}</p>
        </div>
      </section>
    );
  }
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  return (
    <section ref={panelRef} className="panel form-panel">
      <div>
        <p className="eyebrow">{props.eyebrow}</p>
        <h2>{props.heading}</h2>
        {props.editing && props.correctionNote !== undefined && <p className="muted-note">{props.correctionNote}</p>}
      </div>
      <form className="stacked-form" onSubmit={submit}>
        {props.children}
        {props.error && <p className="error-message" role="alert">{props.error}</p>}
        <button type="submit" className="primary full-width">
          {props.submitLabel}
        </button>
        {props.editing && (
          <button type="button" className={props.cancelClassName} onClick={props.onCancelEdit}>
            {props.cancelLabel}
          </button>
        )}
      </form>
    </section>
  );
}

// The Edit button of a listed entry: it starts the correction and takes the
// user to the correction form.
export function EditButton(props: { label: string; onStartEdit: () => void; className?: string; disabled?: boolean }) {
  const startEdit = () => {
    props.onStartEdit();
    requestEditFocus();
  };
  return (
    <button type="button" className={props.className} disabled={props.disabled} onClick={startEdit}>
      {props.label}
    </button>
  );
}

// The actions of one listed entry: in a closed month only the way to its
// close; otherwise Edit, and Void where the entry can be voided.
export function RowActions(props: {
  closed: boolean;
  labels: { goToMonthlyClose: string; monthClosed: string; edit: string; void?: string };
  onOpenMonthlyClose: () => void;
  onStartEdit: () => void;
  onVoid?: () => void;
}) {
  const { labels } = props;
  if (props.closed) {
    return (
      <div className="row-actions">
        <button type="button" onClick={props.onOpenMonthlyClose}>
          {labels.goToMonthlyClose}
        </button>
        <span className="muted-note">{labels.monthClosed}</span>
      </div>
    );
  }
  return (
    <div className="row-actions">
      <EditButton label={labels.edit} onStartEdit={props.onStartEdit} />
      {props.onVoid && (
        <button type="button" className="danger" onClick={props.onVoid}>
          {labels.void}
        </button>
      )}
    </div>
  );
}

// A select of active fund or account names, led by a "choose" option.
export function NameSelect(props: {
  name: string;
  value: string;
  first: string;
  names: string[];
  onChange: (value: string) => void;
}) {
  return (
    <select name={props.name} value={props.value} onChange={(event) => props.onChange(event.target.value)}>
      <option value="">{props.first}</option>
      {props.names.map((name, index) => (
        <option key={index} value={name}>
          {name}
        </option>
      ))}
    </select>
  );
}

// What a fund or account holds once the entry is saved; nothing until both
// the date and the name are known.
export function BalanceLine({ label, cents }: { label: string; cents: number | null }) {
  if (cents === null) return null;
  return (
    <small className={cents < 0 ? "danger-note" : "muted-note"}>
      {label}: {formatMoney(cents)}
    </small>
  );
}

// What every entry screen is given besides its own list, form and messages.
export type ScreenBaseProps<E> = {
  language: Language;
  dateFormat: string;
  onStartEdit: (entry: E) => void;
  onCancelEdit: () => void;
  isDateInClosedMonth: (date: string) => boolean;
  onOpenMonthlyClose: (date: string) => void;
  // Funds, accounts and the four movement lists, for the selects and the
  // balance lines.
  books: Books;
  onSubmit: () => void;
  canEdit: boolean;
};
