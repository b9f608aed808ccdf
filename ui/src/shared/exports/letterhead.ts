import { monthName, pick } from "../i18n/language";
import type { ReportProfile } from "./types";

// The texts of the report letterhead at the top of every printable board and
// conference report; the component draws them.

export type LetterheadForm = "monthly-close" | "annual-close" | "conference" | "board";

export type LetterheadTexts = {
  logoAlt: string;
  churchName: string;
  addressLine: string;
  contactLine: string | null;
  title: string;
  period: string;
};

export function letterheadTexts(
  profile: ReportProfile | null | undefined,
  form: LetterheadForm,
  language: string | null | undefined,
  year: number,
  month = 1,
): LetterheadTexts {
  const t = (english: string, spanish: string) => pick(language, english, spanish);
  const monthlyTitle = t("Monthly Board Report", "Reporte mensual para la junta");
  const title =
    form === "annual-close"
      ? t("Annual Board Report", "Reporte anual para la junta")
      : form === "conference"
        ? t("Conference Report", "Reporte a la Conferencia")
        : monthlyTitle;
  const period =
    form === "monthly-close"
      ? `${monthName(month, language)} ${year}`
      : form === "annual-close"
        ? String(year)
        : `${month}/${year}`;
  let contactLine: string | null = null;
  if (form === "monthly-close" && profile) {
    const parts = [profile.phone ?? "", profile.email ?? ""].filter((part) => part !== "");
    if (parts.length > 0) contactLine = parts.join(" · ");
  }
  return {
    logoAlt: t("Church logo", "Logo de la iglesia"),
    churchName: profile ? profile.churchName : t("Church Name", "Nombre de la iglesia"),
    addressLine: profile
      ? `${profile.address ?? ""}, ${profile.city ?? ""}, ${profile.state ?? ""} ${profile.zipCode ?? ""}`
      : t("Church address", "Dirección de la iglesia"),
    contactLine,
    title,
    period,
  };
}
