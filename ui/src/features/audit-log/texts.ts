import { isSpanish } from "../../shared/i18n/language";
import type { JournalIntegrityReport } from "../../shared/records";

const english = {
  auditLog: "Audit Log",
  auditTrail: "Audit trail",
  loadAudit: "Refresh audit",
  verifyJournal: "Verify hidden journal",
  exportCsv: "Export CSV",
  noAuditEntries: "No audit entries yet.",
  action: "Action",
  entity: "Entity",
  summary: "Summary",
  date: "Date",
  before: "Before",
  after: "After",
  integrityOk: "Hidden journal is intact",
  integrityProblem: "Hidden journal problems detected",
  integrityHelp:
    "This check recalculates the hidden journal hash chain to detect tampering, deleted entries, or broken sequence links.",
  entries: "Entries",
  lastSequence: "Last sequence",
  stateSequence: "State sequence",
};

export type AuditTexts = typeof english;

const spanish: AuditTexts = {
  auditLog: "Auditoría",
  auditTrail: "Registro de auditoría",
  loadAudit: "Actualizar auditoría",
  verifyJournal: "Verificar journal oculto",
  exportCsv: "Exportar CSV",
  noAuditEntries: "Todavía no hay entradas de auditoría.",
  action: "Acción",
  entity: "Entidad",
  summary: "Resumen",
  date: "Fecha",
  before: "Antes",
  after: "Después",
  integrityOk: "Journal oculto íntegro",
  integrityProblem: "Problemas detectados en el journal oculto",
  integrityHelp:
    "Esta verificación recalcula la cadena de hashes del journal oculto para detectar alteraciones, borrados o rupturas de secuencia.",
  entries: "Entradas",
  lastSequence: "Última secuencia",
  stateSequence: "Secuencia del estado",
};

export function auditTexts(language: string | null | undefined): AuditTexts {
  return isSpanish(language) ? spanish : english;
}

export type { JournalIntegrityReport } from "../../shared/records";

// "Entries: 12 · Last sequence: 12 · State sequence: 12"
export function journalCountsLine(report: JournalIntegrityReport, language: string | null | undefined): string {
  const t = auditTexts(language);
  return (
    `${t.entries}: ${report.totalEntries} · ${t.lastSequence}: ${report.lastSequence} · ` +
    `${t.stateSequence}: ${report.stateSequence}`
  );
}
