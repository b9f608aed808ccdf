import { sharedText, type SharedKey } from "../i18n/dictionary";
import { monthName } from "../i18n/language";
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
  const t = (key: SharedKey) => sharedText(language, key);
  const title =
    form === "annual-close"
      ? t("annualBoardReport")
      : form === "conference"
        ? t("conferenceReport")
        : t("monthlyBoardReport");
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
    logoAlt: t("churchLogo"),
    churchName: profile ? profile.churchName : t("churchNamePlaceholder"),
    addressLine: profile
      ? `${profile.address ?? ""}, ${profile.city ?? ""}, ${profile.state ?? ""} ${profile.zipCode ?? ""}`
      : t("churchAddressPlaceholder"),
    contactLine,
    title,
    period,
  };
}
