import { isSpanish } from "./language";

// Texts that several screens share (the shell, the Dashboard and the
// download notice).
export const englishTexts = {
  localSqlitePrototype: "Offline SQLite ledger",
  year: "Year",
  signOut: "Sign out",
  admin: "Admin",
  treasurer: "Treasurer",
  viewer: "Viewer",
  newDonation: "New Donation",
  newDonor: "New Donor",
  newExpense: "New Expense",
  annualStatement: "Annual Statement",
  annualDonations: "Annual Donations",
  calendarYear: "Calendar year",
  recordedDonors: "Recorded Donors",
  activeDirectoryEntries: "Active directory entries",
  donationRecords: "Donation Records",
  postedIncome: "Posted income",
  expenseRecords: "Expense Records",
  postedExpenses: "Posted expenses",
  transactions: "Transactions",
  recentDonations: "Recent donations",
  viewAll: "View all",
  date: "Date",
  donor: "Donor",
  fund: "Fund",
  amount: "Amount",
  noDonationsRecordedYet: "No donations recorded yet.",
  annualStatements: "Annual Statements",
  donationLetter: "Donation letter",
  donationLetterDescription:
    "Generate a calendar-year donor statement in English or Spanish, edit the letter, then export it as PDF.",
  previewStatement: "Preview statement",
  dearDonorTemplate: "Dear {{donorName}},",
  donationLetterTemplate: "Thank you for your generous contributions to {{churchName}} during {{calendarYear}}.",
  downloadFailed: "Download failed: {{fileName}} was not saved ({{reason}}).",
  dismiss: "Dismiss",
  auditJournalNotice: "Audit journal:",
  currentStatus: "Current status",
  boardSentence:
    "For {{period}}, recorded income totals {{income}}, recorded expenses total {{expenses}}, and net activity is {{net}}.",
  invalidDate: "Enter a valid date using {{pattern}}.",
  weekOf: "Week of {{date}}",
  monthlyBoardReport: "Monthly Board Report",
  annualBoardReport: "Annual Board Report",
  conferenceReport: "Conference Report",
  churchLogo: "Church logo",
  churchNamePlaceholder: "Church Name",
  churchAddressPlaceholder: "Church address",
} as const;

export type SharedKey = keyof typeof englishTexts;

export const spanishTexts: Partial<Record<SharedKey, string>> = {
  localSqlitePrototype: "Libro local con SQLite",
  year: "Año",
  signOut: "Cerrar sesión",
  admin: "Administrador",
  treasurer: "Tesorero",
  viewer: "Solo lectura",
  newDonation: "Nueva donación",
  newDonor: "Nuevo donante",
  newExpense: "Nuevo gasto",
  annualStatement: "Estado anual",
  annualDonations: "Donaciones anuales",
  calendarYear: "Año calendario",
  recordedDonors: "Donantes registrados",
  activeDirectoryEntries: "Registros activos",
  donationRecords: "Registros de donaciones",
  postedIncome: "Ingresos registrados",
  expenseRecords: "Registros de gastos",
  postedExpenses: "Gastos registrados",
  transactions: "Transacciones",
  recentDonations: "Donaciones recientes",
  viewAll: "Ver todo",
  date: "Fecha",
  donor: "Donante",
  fund: "Fondo",
  amount: "Cantidad",
  noDonationsRecordedYet: "Todavía no hay donaciones registradas.",
  annualStatements: "Estados anuales",
  donationLetter: "Carta de donaciones",
  donationLetterDescription:
    "Genera un estado anual de donaciones en inglés o español, revisa la carta y luego expórtala como PDF.",
  previewStatement: "Ver estado anual",
  dearDonorTemplate: "Estimado/a {{donorName}},",
  donationLetterTemplate: "Gracias por sus generosas contribuciones a {{churchName}} durante {{calendarYear}}.",
  downloadFailed: "La descarga falló: {{fileName}} no se guardó ({{reason}}).",
  dismiss: "Descartar",
  auditJournalNotice: "Journal de auditoría:",
  currentStatus: "Estado actual",
  boardSentence:
    "Para {{period}}, los ingresos registrados suman {{income}}, los gastos registrados suman {{expenses}} y la actividad neta es {{net}}.",
  invalidDate: "Escribe una fecha válida con el formato {{pattern}}.",
  weekOf: "Semana del {{date}}",
  monthlyBoardReport: "Reporte mensual para la junta",
  annualBoardReport: "Reporte anual para la junta",
  conferenceReport: "Reporte a la Conferencia",
  churchLogo: "Logo de la iglesia",
  churchNamePlaceholder: "Nombre de la iglesia",
  churchAddressPlaceholder: "Dirección de la iglesia",
};

// A shared text; a key the Spanish set lacks falls back to English.
export function sharedText(language: string | null | undefined, key: SharedKey): string {
  if (isSpanish(language)) return spanishTexts[key] ?? englishTexts[key];
  return englishTexts[key];
}

const spanishPageNames: Record<string, string> = {
  Dashboard: "Panel principal",
  Donations: "Donaciones",
  "Weekly Batches": "Cierre semanal",
  "Monthly Close": "Cierre mensual",
  "Annual Close": "Cierre anual",
  Transactions: "Transacciones",
  "Internal Transfers": "Movimientos internos",
  Expenses: "Gastos",
  Donors: "Donantes",
  Funds: "Fondos",
  Accounts: "Cuentas",
  Reports: "Reportes",
  "Audit Log": "Auditoría",
  "Annual Statements": "Estados anuales",
  Backup: "Copia de seguridad",
  Help: "Ayuda",
  Settings: "Configuración",
};

// The seventeen page keys, in sidebar order.
export const pageKeys = Object.keys(spanishPageNames);

export function pageName(page: string, language: string | null | undefined): string {
  if (!isSpanish(language)) return page;
  return Object.prototype.hasOwnProperty.call(spanishPageNames, page) ? spanishPageNames[page] : page;
}

export function roleName(role: string, language: string | null | undefined): string {
  if (!isSpanish(language)) return role;
  switch (role) {
    case "Admin":
      return sharedText(language, "admin");
    case "Treasurer":
      return sharedText(language, "treasurer");
    case "Viewer":
      return sharedText(language, "viewer");
    default:
      return role;
  }
}

const closeStatusWords = new Map<string, [string, string]>([
  ["closed", ["closed", "cerrado"]],
  ["reopened", ["reopened", "reabierto"]],
  ["open", ["open", "abierto"]],
]);

export function closeStatusWord(status: string, language: string | null | undefined): string {
  const words = closeStatusWords.get(status.toLowerCase());
  if (!words) return status;
  return isSpanish(language) ? words[1] : words[0];
}
