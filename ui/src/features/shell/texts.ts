// The shell's own words in both languages: page names, role names and the
// header's and sidebar's texts.
import type { Language } from "./types";

const SHELL_TEXTS = {
  English: {
    localSqlitePrototype: "Offline books kept in SQLite",
    year: "Year",
    signOut: "Sign out",
    mainNavigation: "Main navigation",
  },
  Spanish: {
    localSqlitePrototype: "Libro local con SQLite",
    year: "Año",
    signOut: "Cerrar sesión",
    mainNavigation: "Navegación principal",
  },
};

export function shellTexts(language: Language) {
  return language === "Spanish" ? SHELL_TEXTS.Spanish : SHELL_TEXTS.English;
}

const SPANISH_PAGE_NAMES: Record<string, string> = {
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

export function pageName(key: string, language: Language): string {
  return language === "Spanish" ? (SPANISH_PAGE_NAMES[key] ?? key) : key;
}

const SPANISH_ROLE_NAMES: Record<string, string> = {
  Admin: "Administrador",
  Treasurer: "Tesorero",
  Viewer: "Solo lectura",
};

export function roleName(role: string, language: Language): string {
  return language === "Spanish" ? (SPANISH_ROLE_NAMES[role] ?? role) : role;
}
