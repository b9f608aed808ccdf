import { isSpanish } from "../../shared/i18n/language";

// The Weekly Batches screen's texts and those of its close and reopen dialogs.
const english = {
  weeklyGiving: "Weekly giving",
  donationBatches: "Donation batches",
  weeklyRegister: "Weekly register",
  newWeeklyBatch: "New weekly batch",
  title: "Title",
  weekStart: "Week start",
  weekEnd: "Week end",
  depositDate: "Deposit date",
  status: "Status",
  registeredTotal: "Registered total",
  countedTotal: "Counted total",
  difference: "Difference",
  action: "Action",
  notes: "Notes",
  saveWeeklyBatch: "Save weekly batch",
  weekTitlePlaceholder: "Week of April 26, 2026",
  close: "Close",
  reopen: "Reopen",
  noBatches: "No weekly batches saved yet.",
  readOnly: "Read only",
  viewerAccess: "Viewer access",
  viewerNote: "This role can review weekly batches but cannot create them.",
  cancel: "Cancel",
  // The close dialog.
  closeLabel: "Confirm weekly close",
  closeEyebrow: "Weekly close",
  closeTitle: "Confirm batch close",
  closeIntro: "Compare the counted total with the registered total before closing the batch.",
  reviewRequired: "Review required",
  noDifference: "No difference",
  totalsDiffer: "The counted total does not match the registered total. Add a note before closing this batch.",
  totalsMatch: "The counted total matches the registered total.",
  closingNotes: "Closing notes",
  closingNotesRequiredPlaceholder: "Explain why the counted total does not match the registered total.",
  closingNotesPlaceholder: "Optional note for this weekly close",
  invalidCountedTotal: "Enter a valid counted total amount.",
  closingNoteRequired: "A note is required when the counted total does not match the registered total.",
  // The reopen dialog.
  reopenLabel: "Confirm weekly reopen",
  reopenEyebrow: "Weekly correction",
  reopenTitle: "Confirm batch reopen",
  reopenIntro: "Reopen this batch only when donations or the weekly close need correction.",
  important: "Important",
  reopenWarning:
    "Reopening this batch allows related donations to be corrected again. The reason will be recorded in the audit log.",
  reopenReason: "Reopen reason",
  reopenReasonPlaceholder: "Example: A donation was found in the wrong batch.",
  reopenReasonRequired: "A reason is required to reopen a weekly batch.",
  confirmReopen: "Confirm reopen",
};

export type BatchTextKey = keyof typeof english;

const spanish: Record<BatchTextKey, string> = {
  weeklyGiving: "Cierre semanal",
  donationBatches: "Lotes de donaciones",
  weeklyRegister: "Registro semanal",
  newWeeklyBatch: "Nuevo lote semanal",
  title: "Título",
  weekStart: "Inicio de semana",
  weekEnd: "Fin de semana",
  depositDate: "Fecha de depósito",
  status: "Estado",
  registeredTotal: "Total registrado",
  countedTotal: "Total contado",
  difference: "Diferencia",
  action: "Acción",
  notes: "Notas",
  saveWeeklyBatch: "Guardar lote semanal",
  weekTitlePlaceholder: "Semana del 26 de abril de 2026",
  close: "Cerrar",
  reopen: "Reabrir",
  noBatches: "Todavía no hay lotes semanales guardados.",
  readOnly: "Solo lectura",
  viewerAccess: "Acceso de consulta",
  viewerNote: "Este rol puede revisar los lotes semanales, pero no puede crearlos.",
  cancel: "Cancelar",
  closeLabel: "Confirmar cierre semanal",
  closeEyebrow: "Cierre semanal",
  closeTitle: "Confirmar cierre del lote",
  closeIntro: "Compara el total contado con el total registrado antes de cerrar el lote.",
  reviewRequired: "Revisión requerida",
  noDifference: "Sin diferencia",
  totalsDiffer: "El total contado no coincide con el total registrado. Escribe una nota antes de cerrar este lote.",
  totalsMatch: "El total contado coincide con el total registrado.",
  closingNotes: "Notas de cierre",
  closingNotesRequiredPlaceholder: "Explica por qué el total contado no coincide con el total registrado.",
  closingNotesPlaceholder: "Nota opcional para este cierre semanal",
  invalidCountedTotal: "Escribe un total contado válido.",
  closingNoteRequired:
    "Cuando el total contado no coincide con el total registrado, escribe una nota explicando la diferencia.",
  reopenLabel: "Confirmar reapertura semanal",
  reopenEyebrow: "Corrección semanal",
  reopenTitle: "Confirmar reapertura del lote",
  reopenIntro: "Reabre este lote solo si necesitas corregir donaciones o revisar el cierre semanal.",
  important: "Importante",
  reopenWarning:
    "Al reabrir el lote, las donaciones relacionadas podrán corregirse nuevamente. La razón quedará registrada en auditoría.",
  reopenReason: "Razón de reapertura",
  reopenReasonPlaceholder: "Ejemplo: Se encontró una donación registrada en el lote incorrecto.",
  reopenReasonRequired: "Escribe una razón para reabrir este lote semanal.",
  confirmReopen: "Confirmar reapertura",
};

export type BatchTexts = Record<BatchTextKey, string>;

export function batchTexts(language: string | null | undefined): BatchTexts {
  return isSpanish(language) ? spanish : english;
}

// A batch's status as shown: the stored word in English, translated in Spanish.
export function statusLabel(status: string, language: string | null | undefined): string {
  if (!isSpanish(language)) return status;
  if (status === "closed") return "cerrado";
  if (status === "open") return "abierto";
  return status;
}
