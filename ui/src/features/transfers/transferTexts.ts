import type { Language } from "../../shared/i18n/language";

// Every text of the Internal Transfers screen, in both languages.
const English = {
  section: "Internal transfers",
  title: "Transfers between funds and accounts",
  editTitle: "Edit internal transfer",
  description: "Record internal movements without counting them as donations or expenses.",
  date: "Date",
  fromFund: "Source fund",
  toFund: "Destination fund",
  fromAccount: "Source account",
  toAccount: "Destination account",
  amount: "Amount",
  reference: "Reference",
  notes: "Notes",
  action: "Action",
  edit: "Edit",
  save: "Save internal transfer",
  availableFund: "Available in source fund",
  availableAccount: "Available in source account",
  update: "Update internal transfer",
  cancelEditing: "Cancel edit",
  noTransfers: "No internal transfers saved yet.",
  readOnly: "Read only",
  viewerAccess: "Viewer access",
  viewerHelp: "This role can review internal transfers but cannot create them.",
  select: "Select",
  goToMonthlyClose: "Go to monthly close",
  monthClosed: "Month closed. Reopen the month to correct.",
  invalidAmount: "Enter a valid amount greater than zero.",
  selectBoth: "Select the source and destination fund/account.",
  sameEnds: "Source and destination cannot be the same.",
};

export type TransferTexts = typeof English;

const Spanish: TransferTexts = {
  section: "Movimientos internos",
  title: "Transferencias entre fondos y cuentas",
  editTitle: "Editar movimiento interno",
  description: "Registra movimientos internos sin contarlos como donaciones ni gastos.",
  date: "Fecha",
  fromFund: "Fondo de origen",
  toFund: "Fondo de destino",
  fromAccount: "Cuenta de origen",
  toAccount: "Cuenta de destino",
  amount: "Cantidad",
  reference: "Referencia",
  notes: "Notas",
  action: "Acción",
  edit: "Editar",
  save: "Guardar movimiento interno",
  availableFund: "Disponible en fondo de origen",
  availableAccount: "Disponible en cuenta de origen",
  update: "Actualizar movimiento interno",
  cancelEditing: "Cancelar edición",
  noTransfers: "Todavía no hay movimientos internos guardados.",
  readOnly: "Solo lectura",
  viewerAccess: "Acceso de consulta",
  viewerHelp: "Este rol puede revisar movimientos internos, pero no puede crearlos.",
  select: "Seleccionar",
  goToMonthlyClose: "Ir a cierre mensual",
  monthClosed: "Mes cerrado. Reabre el mes para corregir.",
  invalidAmount: "Escribe una cantidad válida mayor que cero.",
  selectBoth: "Selecciona el fondo y la cuenta de origen y destino.",
  sameEnds: "El origen y el destino no pueden ser iguales.",
};

export function transferTexts(language: Language): TransferTexts {
  return language === "Spanish" ? Spanish : English;
}
