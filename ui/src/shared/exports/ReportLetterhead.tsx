import { logoImageSource } from "../logo";
import { letterheadTexts, type LetterheadForm } from "./letterhead";
import type { ReportProfile } from "./types";

export type ReportLetterheadProps = {
  profile: ReportProfile | null | undefined;
  form: LetterheadForm;
  language: string | null | undefined;
  year: number;
  month?: number;
};

// The church's letterhead above a printable report.
export function ReportLetterhead({ profile, form, language, year, month }: ReportLetterheadProps) {
  const texts = letterheadTexts(profile, form, language, year, month);
  const logo = profile?.logoPath ? logoImageSource(profile.logoPath) : "";
  return (
    <div className="report-letterhead church-report-header">
      {logo !== "" ? (
        <img className="report-logo" src={logo} alt={texts.logoAlt} />
      ) : (
        <div className="report-logo-placeholder">Logo</div>
      )}
      <div>
        <p className="eyebrow">Vestrel</p>
        <h1>{texts.churchName}</h1>
        <p>{texts.addressLine}</p>
        {texts.contactLine !== null && <p>{texts.contactLine}</p>}
        <h2>{texts.title}</h2>
        <p>{texts.period}</p>
      </div>
    </div>
  );
}
