// What the shell draws around the pages: the start card while the start
// phase is decided, and the signed-in frame with its sidebar and header.
import { useSyncExternalStore, type ReactNode } from "react";
import { DownloadFailureNotice } from "../shared/exports";
import { pageName, roleName, sharedText } from "../shared/i18n/dictionary";
import type { Language } from "../shared/i18n/language";
import { yearOptions } from "./calendar";
import type { PageKey } from "../shared/pageContext";
import { journalReach } from "./journalReach";
import { visiblePages } from "./pages";

export function StartCard() {
  return (
    <main className="auth-page">
      <section className="auth-card login-card">
        <div className="auth-intro centered">
          <div className="brand-mark">✦</div>
          <p className="eyebrow">Vestrel</p>
          <h1>Loading</h1>
          <p>Preparing the local database...</p>
        </div>
      </section>
    </main>
  );
}

export function SignedInFrame(props: {
  language: Language;
  role: string | undefined;
  churchName: string;
  page: PageKey;
  onNavigate: (page: PageKey) => void;
  // The header's year and what choosing another does.
  yearShown: number;
  onChooseYear: (year: number) => void;
  onSignOut: () => void;
  // Dialogs drawn over the workspace, then the page.
  dialogs: ReactNode;
  children: ReactNode;
}) {
  const { language, role, page } = props;
  return (
    <main className="app-shell">
      <aside className="sidebar" aria-label="Main navigation">
        <div className="brand">
          <div className="brand-mark">✦</div>
          <div>
            <strong>Vestrel</strong>
            <small>{sharedText(language, "localSqlitePrototype")}</small>
          </div>
        </div>
        <nav>
          {visiblePages(role).map((key) => (
            <button
              key={key}
              type="button"
              className={key === page ? "nav-item active" : "nav-item"}
              onClick={() => props.onNavigate(key)}
            >
              {pageName(key, language)}
            </button>
          ))}
        </nav>
      </aside>
      <section className="workspace">
        <header className="topbar">
          <div>
            <p className="eyebrow">{props.churchName}</p>
            <h1>{pageName(page, language)}</h1>
          </div>
          <div className="topbar-actions">
            <label>
              {sharedText(language, "year")}
              <select value={props.yearShown} onChange={(event) => props.onChooseYear(Number(event.target.value))}>
                {yearOptions(props.yearShown).map((year) => (
                  <option key={year} value={year}>
                    {year}
                  </option>
                ))}
              </select>
            </label>
            <span className="user-pill">{roleName(role ?? "", language)}</span>
            <button type="button" className="ghost" onClick={props.onSignOut}>
              {sharedText(language, "signOut")}
            </button>
          </div>
        </header>
        <JournalReachNotice language={language} />
        <DownloadFailureNotice language={language} />
        {props.dialogs}
        {props.children}
      </section>
    </main>
  );
}

// The program's sentence on an audit journal it cannot write, for as long as
// that lasts: nothing to dismiss, since nothing the user does here mends it
// but what the sentence says.
function JournalReachNotice({ language }: { language: Language }) {
  const message = useSyncExternalStore(journalReach.subscribe, journalReach.message);
  if (!message) return null;
  return (
    <div className="error-message journal-notice no-print" role="alert">
      <p>
        <strong>{sharedText(language, "auditJournalNotice")}</strong> {message}
      </p>
    </div>
  );
}
