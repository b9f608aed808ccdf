import type { FormEvent } from "react";
import { DataTable } from "../../shared/DataTable";
import type { PageKey } from "../../shared/pageContext";
import type { Donation, Donor } from "../../shared/records";
import type { Language } from "../../shared/i18n/language";
import { donorRows, donorTexts, yearTotalHeader, type NewDonor } from "./donorDirectory";

export type DonorsScreenProps = {
  language: Language;
  donorError: string;
  donors: Donor[];
  donations: Donation[];
  selectedYear: number;
  newDonor: NewDonor;
  onDonorChange: (donor: NewDonor) => void;
  onSubmit: () => void;
  onNavigate: (page: PageKey) => void;
  canEdit: boolean;
};

export function DonorsScreen(props: DonorsScreenProps) {
  const { language, newDonor, onDonorChange } = props;
  const t = donorTexts(language);
  const columns = [t.name, t.email, t.phone, t.language, yearTotalHeader(props.selectedYear, language), t.status];
  const submit = (event: FormEvent) => {
    event.preventDefault();
    props.onSubmit();
  };
  const field = (key: keyof NewDonor) => ({
    value: newDonor[key],
    onChange: (event: { target: { value: string } }) => onDonorChange({ ...newDonor, [key]: event.target.value }),
  });
  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.eyebrow}</p>
            <h2>{t.title}</h2>
          </div>
        </div>
        <DataTable
          columns={columns}
          rows={donorRows(props.donors, props.donations, props.selectedYear, language)}
          emptyMessage={t.empty}
        />
        <div className="panel-footer-actions">
          <button type="button" onClick={() => props.onNavigate("Donations")}>
            {t.recordDonation}
          </button>
          <button type="button" onClick={() => props.onNavigate("Annual Statements")}>
            {t.generateStatement}
          </button>
        </div>
      </section>
      {props.canEdit ? (
        <section className="panel form-panel">
          <div>
            <p className="eyebrow">{t.formEyebrow}</p>
            <h2>{t.formTitle}</h2>
          </div>
          <form className="stacked-form" onSubmit={submit}>
            <label>
              {t.nameField}
              <input type="text" name="donor-name" {...field("name")} />
            </label>
            <label>
              {t.email}
              <input type="email" name="donor-email" {...field("email")} />
            </label>
            <label>
              {t.phone}
              <input type="text" name="donor-phone" {...field("phone")} />
            </label>
            <label>
              {t.preferredLanguage}
              <select name="donor-language" {...field("preferredLanguage")}>
                <option value="English">{t.english}</option>
                <option value="Spanish">{t.spanish}</option>
              </select>
            </label>
            {props.donorError && <p className="error-message" role="alert">{props.donorError}</p>}
            <button type="submit" className="primary full-width">
              {t.save}
            </button>
          </form>
        </section>
      ) : (
        <section className="panel form-panel">
          <div>
            <p className="eyebrow">{t.readOnly}</p>
            <h2>{t.viewerAccess}</h2>
          </div>
          <p className="muted-note">{t.viewerNote}</p>
        </section>
      )}
    </div>
  );
}
