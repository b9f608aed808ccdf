import type { AuditLog } from "../../shared/exports";
import { pageMemory } from "../../shared/pageMemory";
import type { JournalIntegrityReport } from "./texts";

// What the Audit Log page holds between visits: the loaded list, the last
// journal report and the errors stay until the next load. The list belongs
// to the session that loaded it (an answer that arrives after a sign-out is
// not shown to the next user); the report outlives a sign-out but not a
// restore, since it speaks of the books that the restore replaced.

export type AuditState = {
  sessionToken: string;
  auditLogs: AuditLog[];
  error: string;
  journalIntegrity: JournalIntegrityReport | null;
  journalIntegrityError: string;
};

export const auditMemory = pageMemory<AuditState>(
  () => ({ sessionToken: "", auditLogs: [], error: "", journalIntegrity: null, journalIntegrityError: "" }),
  ["sessionToken", "auditLogs"],
  ["journalIntegrity", "journalIntegrityError"],
);

export const updateAuditState = (change: Partial<AuditState>): void => auditMemory.set(change);

// The held state as the session sees it: a list loaded by another session is
// not shown.
export function useAuditState(sessionToken: string): AuditState {
  const held = auditMemory.use(sessionToken);
  return held.sessionToken === sessionToken ? held : { ...held, auditLogs: [] };
}
