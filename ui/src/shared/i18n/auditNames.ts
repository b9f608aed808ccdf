import { isSpanish } from "./language";

// How the audit log's action, entity type and summary read on screen and in
// the exported CSV. The two renderers differ on purpose.

const screenWords = new Map<string, string>([
  ["create", "crear"],
  ["update", "actualizar"],
  ["void", "anular"],
  ["close", "cerrar"],
  ["reopen", "reabrir"],
  ["archive", "archivar"],
  ["reactivate", "reactivar"],
  ["export", "exportar"],
  ["donor", "donante"],
  ["donation", "donación"],
  ["expense", "gasto"],
  ["fund", "fondo"],
  ["account", "cuenta"],
  ["weekly_batch", "lote semanal"],
  ["monthly_close", "cierre mensual"],
  ["annual_close", "cierre anual"],
  ["internal_transfer", "movimiento interno"],
  ["conference_remittance", "remesa a la conferencia"],
  ["conference_remittance_batch", "remesa a la conferencia"],
  ["monthly_board_report", "reporte mensual para la junta"],
  ["annual_board_report", "reporte anual para la junta"],
]);

const screenSummaryBeginnings: [string, string][] = [
  ["Donor created", "Donante creado"],
  ["Donation created", "Donación creada"],
  ["Expense created", "Gasto creado"],
  ["Fund created", "Fondo creado"],
  ["Fund updated", "Fondo actualizado"],
  ["Fund destination updated", "Destino del fondo actualizado"],
  ["Fund archived", "Fondo archivado"],
  ["Fund reactivated", "Fondo reactivado"],
  ["Account created", "Cuenta creada"],
  ["Account updated", "Cuenta actualizada"],
  ["Account archived", "Cuenta archivada"],
  ["Account reactivated", "Cuenta reactivada"],
  ["Weekly batch created", "Lote semanal creado"],
  ["Internal transfer created", "Movimiento interno creado"],
  ["Internal transfer updated", "Movimiento interno actualizado"],
  ["Conference remittance batch created", "Remesa a la conferencia creada"],
  ["Conference remittance batch voided", "Remesa a la conferencia anulada"],
  ["Monthly board report CSV exported", "CSV del reporte mensual para la junta exportado"],
  ["Year closed", "Año cerrado"],
  ["Year reopened", "Año reabierto"],
  ["Month closed", "Mes cerrado"],
  ["Month reopened", "Mes reabierto"],
  ["Donation corrected/edited", "Donación corregida/editada"],
  ["Expense corrected/edited", "Gasto corregido/editado"],
];

// The Audit Log screen's renderer for action, entity type and summary alike.
export function auditScreenText(text: string, language: string | null | undefined): string {
  if (text === "") return "";
  if (!isSpanish(language)) return text.replaceAll("_", " ");
  const word = screenWords.get(text);
  if (word !== undefined) return word;
  for (const [english, spanish] of screenSummaryBeginnings) {
    if (text.startsWith(english)) return (spanish + text.slice(english.length)).replaceAll(" to ", " a ");
  }
  return text.replaceAll("_", " ");
}

const exportActions = new Map<string, [string, string]>([
  ["create", ["Create", "Crear"]],
  ["update", ["Update", "Actualizar"]],
  ["deactivate", ["Deactivate", "Desactivar"]],
  ["reactivate", ["Reactivate", "Reactivar"]],
  ["close", ["Close", "Cerrar"]],
  ["reopen", ["Reopen", "Reabrir"]],
  ["void", ["Void", "Anular"]],
  ["export", ["Export", "Exportar"]],
]);

const exportEntities = new Map<string, [string, string]>([
  ["church_profile", ["Church profile", "Perfil de la iglesia"]],
  ["user", ["User", "Usuario"]],
  ["donation", ["Donation", "Donación"]],
  ["expense", ["Expense", "Gasto"]],
  ["weekly_batch", ["Weekly batch", "Lote semanal"]],
  ["monthly_close", ["Monthly close", "Cierre mensual"]],
  ["annual_close", ["Annual close", "Cierre anual"]],
  ["audit_log", ["Audit log", "Auditoría"]],
  ["conference_report", ["Conference report", "Reporte a la conferencia"]],
  ["monthly_board_report", ["Monthly board report", "Reporte mensual a la junta"]],
  ["fund", ["Fund", "Fondo"]],
  ["account", ["Account", "Cuenta"]],
  ["donor", ["Donor", "Donante"]],
]);

const exportSummaries: [string, string][] = [
  ["Church profile updated", "Perfil de la iglesia actualizado"],
  ["User created", "Usuario creado"],
  ["User updated", "Usuario actualizado"],
  ["User role updated", "Rol de usuario actualizado"],
  ["User deactivated", "Usuario desactivado"],
  ["User reactivated", "Usuario reactivado"],
  ["Donor created", "Donante creado"],
  ["Fund created", "Fondo creado"],
  ["Fund updated", "Fondo actualizado"],
  ["Fund destination updated", "Destino del fondo actualizado"],
  ["Fund archived", "Fondo archivado"],
  ["Fund reactivated", "Fondo reactivado"],
  ["Account created", "Cuenta creada"],
  ["Account updated", "Cuenta actualizada"],
  ["Account archived", "Cuenta archivada"],
  ["Account reactivated", "Cuenta reactivada"],
  ["Weekly batch created", "Lote semanal creado"],
  ["Donation created", "Donación creada"],
  ["Expense created", "Gasto creado"],
  ["Internal transfer created", "Movimiento interno creado"],
  ["Internal transfer updated", "Movimiento interno actualizado"],
  ["Year closed", "Año cerrado"],
  ["Year reopened", "Año reabierto"],
  ["Month closed", "Mes cerrado"],
  ["Month reopened", "Mes reabierto"],
  ["Weekly batch closed", "Lote semanal cerrado"],
  ["Weekly batch reopened", "Lote semanal reabierto"],
  ["Donation corrected/edited", "Donación corregida/editada"],
  ["Expense corrected/edited", "Gasto corregido/editado"],
  ["Donation voided", "Donación anulada"],
  ["Expense voided", "Gasto anulado"],
  ["Audit log CSV exported", "Reporte de auditoría exportado en CSV"],
  ["Conference report CSV exported", "Reporte a la conferencia exportado en CSV"],
  ["Monthly board report CSV exported", "Reporte mensual a la junta exportado en CSV"],
];

function lookup(table: Map<string, [string, string]>, value: string, language: string | null | undefined): string {
  const names = table.get(value.trim().toLowerCase());
  if (!names) return value;
  return isSpanish(language) ? names[1] : names[0];
}

export function auditExportAction(action: string, language: string | null | undefined): string {
  return lookup(exportActions, action, language);
}

export function auditExportEntityType(entityType: string, language: string | null | undefined): string {
  return lookup(exportEntities, entityType, language);
}

export function auditExportEntityId(entityId: number): string {
  return entityId === 0 ? "—" : String(entityId);
}

export function auditExportSummary(summary: string, language: string | null | undefined): string {
  if (!isSpanish(language)) return summary;
  let text = summary;
  for (const [english, spanish] of exportSummaries) text = text.replaceAll(english, spanish);
  return text;
}
