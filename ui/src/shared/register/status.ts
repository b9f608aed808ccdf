import { isSpanish } from "../i18n/language";

// Master data (funds, accounts) is archived and reactivated, never deleted;
// its status reads "Active" or "Inactive".

export function isActiveStatus(status: unknown): boolean {
  return typeof status === "string" && status.toLowerCase() === "active";
}

// "Active" and "Inactive" in the language shown; any other word unchanged.
export function statusWord(status: string, language: string): string {
  if (!isSpanish(language)) return status;
  if (status === "Active") return "Activo";
  if (status === "Inactive") return "Inactivo";
  return status;
}
