// The Funds screen's texts; the Spanish set is taken whole.
const English = {
  givingCategories: "Giving categories",
  funds: "Funds",
  name: "Name",
  description: "Description",
  type: "Type",
  destination: "Destination",
  status: "Status",
  actions: "Actions",
  localFund: "Local fund",
  conferenceFund: "Sent to conference",
  customFund: "Special / custom",
  defaultType: "Default",
  customType: "Custom",
  active: "Active",
  inactive: "Inactive",
  catalog: "Catalog",
  newFund: "New fund",
  editFund: "Edit fund",
  nameRequired: "Name *",
  cancelEdit: "Cancel edit",
  saveFund: "Save fund",
  saveChanges: "Save changes",
  edit: "Edit",
  archive: "Archive",
  reactivate: "Reactivate",
  noFundsSavedYet: "No funds saved yet.",
  emptyStateHelp:
    "Create only the funds your church actually uses. Examples: Tithes, General Offerings, Missions, Building, Youth, Benevolence, or other local funds.",
  fundNameRequired: "Fund name is required.",
  archiveFundQuestion: "Archive fund \"{{name}}\"? History will be preserved.",
  reactivateFundQuestion: "Reactivate fund \"{{name}}\"?",
};

const Spanish: typeof English = {
  givingCategories: "Categorías de donación",
  funds: "Fondos",
  name: "Nombre",
  description: "Descripción",
  type: "Tipo",
  destination: "Destino",
  status: "Estado",
  actions: "Acciones",
  localFund: "Fondo local",
  conferenceFund: "Se envía a la conferencia",
  customFund: "Especial / personalizado",
  defaultType: "Predeterminado",
  customType: "Personalizado",
  active: "Activo",
  inactive: "Inactivo",
  catalog: "Catálogo",
  newFund: "Nuevo fondo",
  editFund: "Editar fondo",
  nameRequired: "Nombre *",
  cancelEdit: "Cancelar edición",
  saveFund: "Guardar fondo",
  saveChanges: "Guardar cambios",
  edit: "Editar",
  archive: "Archivar",
  reactivate: "Reactivar",
  noFundsSavedYet: "Todavía no hay fondos guardados.",
  emptyStateHelp:
    "Crea solo los fondos que tu iglesia realmente usa. Ejemplos: Diezmos, Ofrendas generales, Misiones, Construcción, Jóvenes, Benevolencia u otros fondos locales.",
  fundNameRequired: "El nombre del fondo es obligatorio.",
  archiveFundQuestion: "¿Archivar el fondo \"{{name}}\"? El historial se conserva.",
  reactivateFundQuestion: "¿Reactivar el fondo \"{{name}}\"?",
};

export type FundsTexts = typeof English;

export function fundsTexts(language: string): FundsTexts {
  return language === "Spanish" ? Spanish : English;
}
