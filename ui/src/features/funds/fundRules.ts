import { fillTemplate } from "../../shared/i18n/language";
import { fundsTexts } from "./fundsTexts";
import { isActiveStatus } from "../../shared/register/status";
import type { Fund } from "../../shared/records";

export { isActiveStatus, statusWord } from "../../shared/register/status";

export type { Fund } from "../../shared/records";

export type FundForm = { name: string; description: string; fundScope: string };

export const emptyFundForm = (): FundForm => ({ name: "", description: "", fundScope: "local" });

export const FUND_SCOPES = ["local", "conference", "custom"] as const;

// Older funds may carry no scope; they count as local wherever the scope is
// shown or edited.
export function scopeOf(fund: Pick<Fund, "fundScope">): string {
  return fund.fundScope ? fund.fundScope : "local";
}

export function formOfFund(fund: Fund): FundForm {
  return { name: fund.name ?? "", description: fund.description ?? "", fundScope: scopeOf(fund) };
}


// The screen's own check before saving: the message, or "" to go on.
export function fundCheck(form: FundForm, language: string): string {
  if (form.name.trim() === "") {
    return fundsTexts(language).fundNameRequired;
  }
  return "";
}

// The confirmation asked before archiving or reactivating a fund.
export function fundToggleQuestion(fund: Pick<Fund, "name" | "status">, language: string): string {
  const t = fundsTexts(language);
  const question = isActiveStatus(fund.status) ? t.archiveFundQuestion : t.reactivateFundQuestion;
  return fillTemplate(question, { name: fund.name });
}
