import { isSpanish } from "../../shared/i18n/language";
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
    return isSpanish(language) ? "El nombre del fondo es obligatorio." : "Fund name is required.";
  }
  return "";
}

// The confirmation asked before archiving or reactivating a fund.
export function fundToggleQuestion(fund: Pick<Fund, "name" | "status">, language: string): string {
  const spanish = isSpanish(language);
  if (isActiveStatus(fund.status)) {
    return spanish
      ? `¿Archivar el fondo "${fund.name}"? El historial se conserva.`
      : `Archive fund "${fund.name}"? History will be preserved.`;
  }
  return spanish ? `¿Reactivar el fondo "${fund.name}"?` : `Reactivate fund "${fund.name}"?`;
}
