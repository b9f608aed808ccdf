// The Accounts screen's texts; the Spanish set is taken whole.
const English = {
  moneyLocations: "Money locations",
  accounts: "Accounts",
  name: "Name",
  type: "Type",
  openingBalance: "Opening Balance",
  status: "Status",
  description: "Description",
  actions: "Actions",
  active: "Active",
  inactive: "Inactive",
  catalog: "Catalog",
  newAccount: "New account",
  editAccount: "Edit account",
  nameRequired: "Name *",
  cancelEdit: "Cancel edit",
  checking: "Checking",
  savings: "Savings",
  cash: "Cash",
  external: "External",
  other: "Other",
  saveAccount: "Save account",
  saveChanges: "Save changes",
  edit: "Edit",
  archive: "Archive",
  reactivate: "Reactivate",
  noAccountsSavedYet: "No accounts saved yet.",
  emptyStateHelp:
    "Create the accounts where the church keeps, deposits, or handles money. Examples: Checking, Cash Box, Savings, External Account, or another account used by the church.",
  accountNameRequired: "Account name is required.",
  openingBalanceInvalid: "Opening balance must be a valid amount.",
  archiveAccountQuestion: "Archive account \"{{name}}\"? History will be preserved.",
  reactivateAccountQuestion: "Reactivate account \"{{name}}\"?",
};

const Spanish: typeof English = {
  moneyLocations: "Lugares del dinero",
  accounts: "Cuentas",
  name: "Nombre",
  type: "Tipo",
  openingBalance: "Balance inicial",
  status: "Estado",
  description: "Descripción",
  actions: "Acciones",
  active: "Activo",
  inactive: "Inactivo",
  catalog: "Catálogo",
  newAccount: "Nueva cuenta",
  editAccount: "Editar cuenta",
  nameRequired: "Nombre *",
  cancelEdit: "Cancelar edición",
  checking: "Cuenta corriente",
  savings: "Ahorros",
  cash: "Efectivo",
  external: "Externa",
  other: "Otra",
  saveAccount: "Guardar cuenta",
  saveChanges: "Guardar cambios",
  edit: "Editar",
  archive: "Archivar",
  reactivate: "Reactivar",
  noAccountsSavedYet: "Todavía no hay cuentas guardadas.",
  emptyStateHelp:
    "Crea las cuentas donde la iglesia guarda, deposita o maneja dinero. Ejemplos: Cuenta corriente, Caja, Ahorros, Cuenta externa u otra cuenta usada por la iglesia.",
  accountNameRequired: "El nombre de la cuenta es obligatorio.",
  openingBalanceInvalid: "El balance inicial debe ser una cantidad válida.",
  archiveAccountQuestion: "¿Archivar la cuenta \"{{name}}\"? El historial se conserva.",
  reactivateAccountQuestion: "¿Reactivar la cuenta \"{{name}}\"?",
};

export type AccountsTexts = typeof English;

export function accountsTexts(language: string): AccountsTexts {
  return language === "Spanish" ? Spanish : English;
}

// An account type by its own word; a value outside the five stays as stored.
export function accountTypeName(type: string, t: AccountsTexts): string {
  switch (type) {
    case "Checking":
      return t.checking;
    case "Savings":
      return t.savings;
    case "Cash":
      return t.cash;
    case "External":
      return t.external;
    case "Other":
      return t.other;
    default:
      return type;
  }
}
