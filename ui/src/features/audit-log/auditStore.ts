import { useSyncExternalStore } from "react";
import type { AuditLog } from "../../shared/exports";
import type { JournalIntegrityReport } from "./texts";

// What the Audit Log page holds between visits: the page's component is
// created anew on every visit, but the loaded list, the last report and the
// errors stay until the next load. The list belongs to the session that
// loaded it; a new sign-in starts with an empty list again.

export type AuditState = {
  sessionToken: string;
  auditLogs: AuditLog[];
  error: string;
  journalIntegrity: JournalIntegrityReport | null;
  journalIntegrityError: string;
};

let state: AuditState = {
  sessionToken: "",
  auditLogs: [],
  error: "",
  journalIntegrity: null,
  journalIntegrityError: "",
};
const listeners = new Set<() => void>();

export function auditState(): AuditState {
  return state;
}

export function updateAuditState(change: Partial<AuditState>): void {
  state = { ...state, ...change };
  listeners.forEach((listener) => listener());
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

// The held state as the session sees it: a list loaded by another session is
// not shown.
export function useAuditState(sessionToken: string): AuditState {
  const held = useSyncExternalStore(subscribe, auditState);
  return held.sessionToken === sessionToken ? held : { ...held, auditLogs: [] };
}
