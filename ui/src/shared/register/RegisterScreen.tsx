import type { FormEvent, ReactNode } from "react";
import { EditButton } from "../entry-form/EntryParts";
import { useEditFocus } from "../entry-form/editFocus";

// One register of master data (the funds, the accounts): the list on the
// left, and on the right the form for a new entry or the one being edited.

export type RegisterTexts = {
  listEyebrow: string;
  listHeading: string;
  emptyStateHelp: string;
  catalog: string;
  formHeading: string;
  submit: string;
  cancelEdit: string;
};

export type RegisterScreenProps = {
  texts: RegisterTexts;
  canEdit: boolean;
  isEmpty: boolean;
  list: ReactNode;
  fields: ReactNode;
  error: string;
  editing: boolean;
  onCancelEdit: () => void;
  onSubmit: (event: FormEvent) => void;
};

export function RegisterScreen({ texts: t, ...props }: RegisterScreenProps) {
  const formPanelRef = useEditFocus<HTMLElement>();
  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.listEyebrow}</p>
            <h2>{t.listHeading}</h2>
          </div>
        </div>
        {props.isEmpty && <p className="muted-note">{t.emptyStateHelp}</p>}
        {props.list}
      </section>
      <section ref={formPanelRef} className="panel form-panel">
        <div>
          <p className="eyebrow">{t.catalog}</p>
          <h2>{t.formHeading}</h2>
        </div>
        <form className="stacked-form" onSubmit={props.onSubmit}>
          {props.fields}
          {props.error && <p className="error-message" role="alert">{props.error}</p>}
          <button type="submit" className="primary full-width" disabled={!props.canEdit}>
            {t.submit}
          </button>
          {props.editing && (
            <button type="button" className="full-width" onClick={props.onCancelEdit}>
              {t.cancelEdit}
            </button>
          )}
        </form>
      </section>
    </div>
  );
}

// A text field of the register's form.
export function RegisterTextField(props: {
  label: string;
  name: string;
  value: string;
  onChange: (value: string) => void;
  inputMode?: "decimal";
  placeholder?: string;
  disabled?: boolean;
}) {
  return (
    <label>
      {props.label}
      <input
        type="text"
        name={props.name}
        inputMode={props.inputMode}
        placeholder={props.placeholder}
        value={props.value}
        disabled={props.disabled}
        onChange={(event) => props.onChange(event.target.value)}
      />
    </label>
  );
}

// Edit, and Archive or Reactivate as the entry's status says.
export function RegisterRowActions(props: {
  active: boolean;
  canEdit: boolean;
  labels: { edit: string; archive: string; reactivate: string };
  onStartEdit: () => void;
  onArchiveToggle: () => void;
}) {
  const { labels } = props;
  return (
    <div className="row-actions">
      <EditButton
        label={labels.edit}
        className="compact-button"
        disabled={!props.canEdit}
        onStartEdit={props.onStartEdit}
      />
      <button
        type="button"
        className={props.active ? "danger compact-button" : "compact-button"}
        disabled={!props.canEdit}
        onClick={props.onArchiveToggle}
      >
        {props.active ? labels.archive : labels.reactivate}
      </button>
    </div>
  );
}
