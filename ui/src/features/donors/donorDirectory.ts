import { formatMoney } from "../../shared/format/money";
import { fillTemplate, isSpanish } from "../../shared/i18n/language";
import type { Donation, Donor } from "../../shared/records";

// What the year totals read of the held donations.
type GiftsRead = Pick<Donation, "date" | "donorId" | "amountCents">[];

// The donor form as the user types it; sent as typed, the backend trims.
export type NewDonor = { name: string; email: string; phone: string; preferredLanguage: string };

export const emptyNewDonor = (): NewDonor => ({ name: "", email: "", phone: "", preferredLanguage: "English" });

export const DONOR_TEXTS = {
  English: {
    eyebrow: "People and families",
    title: "Donor directory",
    name: "Name",
    email: "Email",
    phone: "Phone",
    language: "Language",
    status: "Status",
    empty: "No donors saved yet. Add the first donor using the form.",
    recordDonation: "Record donation",
    generateStatement: "Generate annual statement",
    formEyebrow: "Directory",
    formTitle: "New donor",
    nameField: "Name *",
    preferredLanguage: "Preferred language",
    english: "English",
    spanish: "Spanish",
    save: "Save donor",
    readOnly: "Read only",
    viewerAccess: "Viewer access",
    viewerNote: "This role can review donor records but cannot add or edit them.",
    yearTotal: "{{year}} Total",
    active: "Active",
    inactive: "Inactive",
  },
  Spanish: {
    eyebrow: "Personas y familias",
    title: "Directorio de donantes",
    name: "Nombre",
    email: "Correo electrónico",
    phone: "Teléfono",
    language: "Idioma",
    status: "Estado",
    empty: "Todavía no hay donantes guardados. Añade el primer donante usando el formulario.",
    recordDonation: "Registrar donación",
    generateStatement: "Generar estado anual",
    formEyebrow: "Directorio",
    formTitle: "Nuevo donante",
    nameField: "Nombre *",
    preferredLanguage: "Idioma preferido",
    english: "Inglés",
    spanish: "Español",
    save: "Guardar donante",
    readOnly: "Solo lectura",
    viewerAccess: "Acceso de consulta",
    viewerNote: "Este rol puede revisar los registros de donantes, pero no puede añadirlos ni editarlos.",
    yearTotal: "Total {{year}}",
    active: "Activo",
    inactive: "Inactivo",
  },
} as const;

export function donorTexts(language: string | null | undefined) {
  return isSpanish(language) ? DONOR_TEXTS.Spanish : DONOR_TEXTS.English;
}

// The checks made before `create_donor`; the message is the backend's own
// English wording in both languages. "" when the form may be sent.
export function donorFormProblem(form: NewDonor): string {
  return form.name.trim() === "" ? "Donor name is required." : "";
}

// The year column's header: "2026 Total" / "Total 2026".
export function yearTotalHeader(year: number, language: string | null | undefined): string {
  return fillTemplate(donorTexts(language).yearTotal, { year });
}

export function donorLanguageLabel(preferred: string, language: string | null | undefined): string {
  if (!isSpanish(language)) return preferred;
  const t = DONOR_TEXTS.Spanish;
  return preferred === "Spanish" ? t.spanish : t.english;
}

export function donorStatusLabel(status: string, language: string | null | undefined): string {
  if (!isSpanish(language)) return status;
  const t = DONOR_TEXTS.Spanish;
  if (status === "Active") return t.active;
  if (status === "Inactive") return t.inactive;
  return status;
}

const text = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value));

// Each donor's posted giving in the year, by donor id, from the held
// donations; a donor without gifts that year is absent (shown as $0.00).
export function donorYearTotals(donations: GiftsRead, year: number): Map<number, number> {
  const prefix = `${year}-`;
  const totals = new Map<number, number>();
  for (const donation of donations) {
    if (!text(donation.date).startsWith(prefix)) continue;
    const donorId = Number(donation.donorId);
    const cents = typeof donation.amountCents === "number" ? donation.amountCents : 0;
    totals.set(donorId, (totals.get(donorId) ?? 0) + cents);
  }
  return totals;
}

// The directory's cells, one row per held donor in held order.
export function donorRows(
  donors: Omit<Donor, "yearTotalCents">[],
  donations: GiftsRead,
  year: number,
  language: string | null | undefined,
): string[][] {
  const totals = donorYearTotals(donations, year);
  return donors.map((donor) => [
    text(donor.name),
    text(donor.email),
    text(donor.phone),
    donorLanguageLabel(text(donor.preferredLanguage), language),
    formatMoney(totals.get(Number(donor.id)) ?? 0),
    donorStatusLabel(text(donor.status), language),
  ]);
}
