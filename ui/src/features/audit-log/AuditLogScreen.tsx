import { errorText, invoke } from "../../shared/bridge";
import { exportAuditLogCsv, type AuditLog } from "../../shared/exports";
import { displayTimestamp } from "../../shared/format/dates";
import { auditScreenText } from "../../shared/i18n/auditNames";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import { DataTable } from "../../shared/DataTable";
import type { PageContext } from "../../shared/pageContext";
import { useSingleFlight } from "../../shared/singleFlight";
import { updateAuditState, useAuditState } from "./auditStore";
import { auditTexts, journalCountsLine, type JournalIntegrityReport } from "./texts";

export type AuditLogScreenProps = {
  language: string;
  dateFormat: string;
  auditLogs: AuditLog[];
  error: string;
  journalIntegrity: JournalIntegrityReport | null;
  journalIntegrityError: string;
  canVerifyJournal: boolean;
  onLoad: () => Promise<void>;
  onVerifyJournal: () => Promise<void>;
  sessionToken: string;
  onExportError?: (message: string) => void;
};

const jsonCell = (text: string) => (text === "" ? "—" : <code>{text}</code>);

// The most recent audited changes, their CSV export and, for an Admin, the
// check of the hidden journal.
export function AuditLogScreen(props: AuditLogScreenProps) {
  const { language, dateFormat, auditLogs, journalIntegrity, canVerifyJournal } = props;
  const t = auditTexts(language);
  const loadFlight = useSingleFlight();
  const verifyFlight = useSingleFlight();
  const exportFlight = useSingleFlight();

  const exportCsv = () =>
    exportFlight(async () => {
      try {
        await exportAuditLogCsv(auditLogs, language, dateFormat, props.sessionToken);
      } catch (reason) {
        props.onExportError?.(errorText(reason));
      }
    });

  const rows = auditLogs.map((log) => [
    displayTimestamp(log.createdAt, dateFormat, language),
    auditScreenText(log.action, language),
    auditScreenText(log.entityType, language),
    auditScreenText(log.summary, language),
    jsonCell(log.beforeJson),
    jsonCell(log.afterJson),
  ]);

  return (
    <section className="panel page-panel">
      <div className="panel-header">
        <div>
          <p className="eyebrow">{t.auditTrail}</p>
          <h2>{t.auditLog}</h2>
          {canVerifyJournal && <p className="muted-note">{t.integrityHelp}</p>}
        </div>
        <div className="row-actions">
          <button type="button" onClick={() => void loadFlight(props.onLoad)}>
            {t.loadAudit}
          </button>
          {canVerifyJournal && (
            <button type="button" onClick={() => void verifyFlight(props.onVerifyJournal)}>
              {t.verifyJournal}
            </button>
          )}
          <button type="button" disabled={auditLogs.length === 0} onClick={() => void exportCsv()}>
            {t.exportCsv}
          </button>
        </div>
      </div>
      {canVerifyJournal && journalIntegrity && (
        <div
          className={journalIntegrity.isValid ? "success-message" : "error-message"}
          role={journalIntegrity.isValid ? "status" : "alert"}
        >
          <strong>{journalIntegrity.isValid ? t.integrityOk : t.integrityProblem}</strong>
          <br />
          {journalCountsLine(journalIntegrity, language)}
          {journalIntegrity.problems.length > 0 && (
            <ul>
              {journalIntegrity.problems.map((problem, index) => (
                <li key={index}>{problem}</li>
              ))}
            </ul>
          )}
        </div>
      )}
      {canVerifyJournal && props.journalIntegrityError && (
        <p className="error-message" role="alert">{props.journalIntegrityError}</p>
      )}
      {props.error && <p className="error-message" role="alert">{props.error}</p>}
      <DataTable
        columns={[t.date, t.action, t.entity, t.summary, t.before, t.after]}
        rows={rows}
        emptyMessage={t.noAuditEntries}
        scrollLabel={t.auditLog}
      />
    </section>
  );
}

// The page as the shell mounts it: the held list and report live outside the
// component so that they survive a visit to another page.
export function AuditLogPage({ context }: { context: PageContext }) {
  const held = useAuditState(context.sessionToken);
  const token = context.sessionToken;

  const onLoad = async () => {
    updateAuditState({ error: "" });
    try {
      const logs = await invoke("list_audit_logs", { sessionToken: token });
      updateAuditState({ sessionToken: token, auditLogs: logs });
    } catch (reason) {
      updateAuditState({ error: errorText(reason) });
    }
  };

  const onVerifyJournal = async () => {
    updateAuditState({ journalIntegrityError: "", journalIntegrity: null });
    try {
      const report = await invoke("verify_audit_journal_integrity", { sessionToken: token });
      updateAuditState({ journalIntegrity: report });
    } catch (reason) {
      updateAuditState({
        journalIntegrityError: renderBackendMessage(errorText(reason), "unreachableLink", context.language),
      });
    }
  };

  return (
    <AuditLogScreen
      language={context.language}
      dateFormat={context.dateFormat}
      auditLogs={held.auditLogs}
      error={held.error}
      journalIntegrity={held.journalIntegrity}
      journalIntegrityError={held.journalIntegrityError}
      canVerifyJournal={context.isAdmin}
      onLoad={onLoad}
      onVerifyJournal={onVerifyJournal}
      sessionToken={token}
      onExportError={(message) => updateAuditState({ error: message })}
    />
  );
}
