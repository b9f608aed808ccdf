import { formatMoney } from "../../shared/format/money";
import { isSpanish } from "../../shared/i18n/language";
import type { AnnualStatementsInput, ChurchProfile, DonorStatement } from "../../shared/records";

export type { DonorStatement, DonorStatementLine } from "../../shared/records";

// The page's own controls and messages follow the language in force.
export const PAGE_TEXTS = {
  English: {
    annualDonorStatements: "Annual donor statements",
    generateYearlyGivingLetters: "Generate yearly giving letters",
    generatePreview: "Generate preview",
    exportSummaryCsv: "Export summary CSV",
    exportDetailCsv: "Export detail CSV",
    printSavePdf: "Print / Save PDF",
    statementYear: "Statement year",
    language: "Language",
    donor: "Donor",
    allDonors: "All donors",
    english: "English",
    spanish: "Spanish",
    previewNote:
      "Preview includes posted donations only. Voided donations are excluded but remain in the audit history.",
    donorStatement: "donor statement",
    donorStatements: "donor statements",
    totalGivingFor: "total giving for",
    noneFound: "No posted donations found for that year.",
  },
  Spanish: {
    annualDonorStatements: "Estados anuales de donantes",
    generateYearlyGivingLetters: "Generar cartas anuales de donaciones",
    generatePreview: "Generar vista previa",
    exportSummaryCsv: "Exportar resumen CSV",
    exportDetailCsv: "Exportar detalle CSV",
    printSavePdf: "Imprimir / Guardar PDF",
    statementYear: "Año del estado",
    language: "Idioma",
    donor: "Donante",
    allDonors: "Donantes",
    english: "Inglés",
    spanish: "Español",
    previewNote:
      "La vista previa incluye solo donaciones registradas. Las donaciones anuladas se excluyen, pero permanecen en el historial de auditoría.",
    donorStatement: "estado de donante",
    donorStatements: "estados de donantes",
    totalGivingFor: "donados en",
    noneFound: "No se encontraron donaciones registradas para ese año.",
  },
} as const;

export function pageTexts(language: string | null | undefined) {
  return isSpanish(language) ? PAGE_TEXTS.Spanish : PAGE_TEXTS.English;
}

// The letters follow the statement language chosen on the page, whatever
// language the rest of the screen is in.
export const LETTER_TEXTS = {
  English: {
    eyebrow: "Annual giving statement",
    logoAlt: "Church logo",
    thanks: (year: number, total: string) =>
      `Thank you for your giving during ${year}. According to our records, your total giving was ${total}.`,
    date: "Date",
    fund: "Fund / Department",
    reference: "Reference",
    amount: "Amount",
    annualTotal: "Annual total",
    noGoods:
      "No goods or services were provided in exchange for these contributions, other than intangible religious benefits, if applicable.",
    closing: "Thank you for supporting the ministry of the church.",
  },
  Spanish: {
    eyebrow: "Resumen anual de donaciones",
    logoAlt: "Logo de la iglesia",
    thanks: (year: number, total: string) =>
      `Gracias por sus donaciones durante el año ${year}. Según nuestros registros, el total recibido fue ${total}.`,
    date: "Fecha",
    fund: "Fondo / Departamento",
    reference: "Referencia",
    amount: "Cantidad",
    annualTotal: "Total anual",
    noGoods:
      "No se proporcionaron bienes ni servicios a cambio de estas contribuciones, salvo beneficios religiosos intangibles, si aplica.",
    closing: "Gracias por apoyar el ministerio de la iglesia.",
  },
};

export type StatementLanguage = "English" | "Spanish";

export function statementLanguage(filterLanguage: string): StatementLanguage {
  return filterLanguage === "Spanish" ? "Spanish" : "English";
}

export function statementsTotal(statements: DonorStatement[]): number {
  return statements.reduce((sum, statement) => sum + (Number(statement.totalCents) || 0), 0);
}

// The summary line's parts: "3 donor statements · $1,250.00 total giving for 2026".
export function summaryParts(statements: DonorStatement[], year: number, language: string | null | undefined) {
  const t = pageTexts(language);
  return {
    count: String(statements.length),
    noun: statements.length === 1 ? t.donorStatement : t.donorStatements,
    total: formatMoney(statementsTotal(statements)),
    tail: `${t.totalGivingFor} ${year}`,
  };
}

// The letterhead's lines under the church name; an empty line is left out.
export function letterheadLines(profile: ChurchProfile | null): string[] {
  if (!profile) return [];
  const cityLine = `${profile.city ?? ""}, ${profile.state ?? ""} ${profile.zipCode ?? ""}`;
  const contact = [profile.phone, profile.email].filter((part) => (part ?? "") !== "").join(" · ");
  return [profile.address ?? "", cityLine, contact].filter((line) => line.trim() !== "" && line.trim() !== ",");
}

// What `get_annual_donor_statements` receives for the filters: the donor id
// as a number, or null for all donors.
export function statementsRequest(filters: { year: number; language: string; donorId: string }): AnnualStatementsInput {
  const donorId = filters.donorId === "" ? null : Number(filters.donorId);
  return {
    year: filters.year,
    language: filters.language,
    donorId: donorId === null || Number.isFinite(donorId) ? donorId : null,
  };
}
