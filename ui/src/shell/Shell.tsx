// The root of the front-end: decides which phase the window shows, holds
// every piece of front-end state in memory, takes in the sign-in snapshot,
// draws the signed-in frame and signs the user out. Nothing here survives a
// reload: after a restart the user signs in again and the lists come back
// from the backend.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke } from "../shared/bridge";
import { DownloadFailureNotice } from "../shared/exports";
import { pageName, roleName, sharedText } from "../shared/i18n/dictionary";
import { languageInForce } from "../shared/i18n/language";
import { CURRENT_TERMS_VERSION, LegalTermsScreen } from "../features/legal/LegalTermsScreen";
import { RECOVERY_KEY_TEXTS, RecoveryKeyDialog } from "../features/recovery/RecoveryKeyDialog";
import { initialSetupData, setupCheck, SetupScreen, type SetupData } from "../features/setup/SetupScreen";
import {
  emptyLoginData,
  emptyRecoveryForm,
  recoveryCheck,
  SignInScreen,
  type LoginData,
  type RecoveryForm,
} from "../features/signin/SignInScreen";
import {
  closedMonthSet,
  currentMonth,
  currentYear,
  isDateInClosedSet,
  monthOfDateText,
  yearOptions,
} from "./calendar";
import type { PageContext } from "./pageContext";
import { endSessionInPageMemories } from "./pageMemory";
import { pageIsDrawn, visiblePages, type PageKey } from "./pages";
import { renderPage } from "./renderPage";
import { summaryCards } from "./summaryCards";
import { useSingleFlight } from "./singleFlight";
import { emptyBooks, type Books } from "../shared/books";
import type {
  AnnualSummary,
  BootstrapPayload,
  ChurchProfile,
  ConferenceReport,
  DonationLists,
  DonorStatement,
  MonthlyCloseStatus,
  MonthlySummary,
  RemittanceLists,
  SessionUser,
  StorageLocations,
} from "../shared/records";
import type { Language, RecoveryKeyDialogState, SelectedMonth, StatementFilters } from "./types";

export type Phase = "loading" | "legal" | "setup" | "login" | "dashboard";

// Which phase the program opens in: the legal terms until they are accepted,
// then first-run setup until the church is configured, then sign-in.
export async function decideStartPhase(): Promise<Phase> {
  const accepted = await invoke("has_accepted_legal_terms");
  if (accepted !== true) return "legal";
  const configured = await invoke("is_configured");
  return configured === true ? "login" : "setup";
}

export function Shell() {
  const [phase, setPhase] = useState<Phase>("loading");
  const [page, setPage] = useState<PageKey>("Dashboard");
  const [sessionToken, setSessionToken] = useState("");
  const [user, setUser] = useState<SessionUser | null>(null);
  const [churchProfile, setChurchProfile] = useState<ChurchProfile | null>(null);
  const [profileForm, setProfileForm] = useState<ChurchProfile | null>(null);
  const [books, setBooks] = useState<Books>(emptyBooks);
  const [closeStatuses, setCloseStatuses] = useState<MonthlyCloseStatus[]>([]);
  const [storageLocations, setStorageLocations] = useState<StorageLocations | null>(null);
  const [storageLocationsError, setStorageLocationsError] = useState("");
  const [selectedYear, setSelectedYear] = useState(currentYear);
  const [selectedMonth, setSelectedMonth] = useState<SelectedMonth>(() => ({
    year: currentYear(),
    month: currentMonth(),
  }));
  const [statementFilters, setStatementFilters] = useState<StatementFilters>(() => ({
    year: currentYear(),
    language: "English",
    donorId: "",
  }));
  const [donorStatements, setDonorStatements] = useState<DonorStatement[]>([]);
  const [donorStatementsError, setDonorStatementsError] = useState("");
  const [monthlySummary, setMonthlySummary] = useState<MonthlySummary | null>(null);
  const [monthlySummaryError, setMonthlySummaryError] = useState("");
  const [conferenceReport, setConferenceReport] = useState<ConferenceReport | null>(null);
  const [conferenceReportError, setConferenceReportError] = useState("");
  const [annualSummary, setAnnualSummary] = useState<AnnualSummary | null>(null);
  const [annualSummaryError, setAnnualSummaryError] = useState("");
  const [recoveryKeyDialog, setRecoveryKeyDialog] = useState<RecoveryKeyDialogState | null>(null);

  // Legal, setup and sign-in screens.
  const [legalLanguage, setLegalLanguage] = useState<Language>("Spanish");
  const [legalAccepted, setLegalAccepted] = useState(false);
  const [legalError, setLegalError] = useState("");
  const [setupData, setSetupData] = useState<SetupData>(initialSetupData);
  const [setupError, setSetupError] = useState("");
  const [loginData, setLoginData] = useState<LoginData>(emptyLoginData);
  const [loginError, setLoginError] = useState("");
  // What the sign-in screen tells the next user: the restore's own message.
  const [loginNotice, setLoginNotice] = useState("");
  const [recoveryForm, setRecoveryForm] = useState<RecoveryForm>(emptyRecoveryForm);
  const [recoveryError, setRecoveryError] = useState("");
  const [recoveryMessage, setRecoveryMessage] = useState("");

  const language = languageInForce(churchProfile);
  const dateFormat = churchProfile?.dateFormat || setupData.dateFormat || "Auto";
  const role = user?.role;
  const closedMonths = useMemo(() => closedMonthSet(closeStatuses), [closeStatuses]);

  // One guard per form: a second press while its command runs is ignored.
  const legalFlight = useSingleFlight();
  const declineFlight = useSingleFlight();
  const setupFlight = useSingleFlight();
  const loginFlight = useSingleFlight();
  const recoveryFlight = useSingleFlight();
  const signOutFlight = useSingleFlight();

  useEffect(() => {
    let live = true;
    decideStartPhase().then(
      (next) => live && setPhase(next),
      (reason) => {
        if (!live) return;
        setSetupError(errorText(reason));
        setPhase("setup");
      },
    );
    return () => {
      live = false;
    };
  }, []);

  // The closed-month list follows the session token; an answer for a token
  // that has changed since is dropped.
  const tokenRef = useRef(sessionToken);
  tokenRef.current = sessionToken;
  const loadCloseStatuses = useCallback(async (token: string) => {
    if (!token) return;
    let statuses: MonthlyCloseStatus[] = [];
    try {
      const answer = await invoke("list_monthly_close_statuses", { sessionToken: token });
      statuses = Array.isArray(answer) ? answer : [];
    } catch {
      statuses = [];
    }
    if (tokenRef.current === token) setCloseStatuses(statuses);
  }, []);
  useEffect(() => {
    if (sessionToken) void loadCloseStatuses(sessionToken);
  }, [sessionToken, loadCloseStatuses]);

  const loadStorageLocations = useCallback(async (token: string) => {
    if (!token) return;
    try {
      const answer = await invoke("get_storage_locations", { sessionToken: token });
      setStorageLocations(answer);
      setStorageLocationsError("");
    } catch (reason) {
      setStorageLocationsError(errorText(reason));
    }
  }, []);

  // Takes in a sign-in snapshot (from first-run setup or sign-in).
  const applySnapshot = (payload: BootstrapPayload) => {
    setChurchProfile(payload.churchProfile);
    setProfileForm({ ...payload.churchProfile });
    setUser(payload.user);
    setSessionToken(payload.sessionToken);
    const { churchProfile: _profile, user: _user, sessionToken: _token, recoveryKey: _key, departments: _departments, ...lists } =
      payload;
    setBooks(lists);
    setDonorStatements([]);
    setDonorStatementsError("");
    void loadStorageLocations(payload.sessionToken);
    if (payload.recoveryKey) {
      const texts = RECOVERY_KEY_TEXTS.setup[languageInForce(payload.churchProfile)];
      setRecoveryKeyDialog({ recoveryKey: payload.recoveryKey, ...texts });
    }
  };

  const onAccept = () =>
    legalFlight(async () => {
      setLegalError("");
      const spanish = legalLanguage === "Spanish";
      if (!legalAccepted) {
        setLegalError(
          spanish
            ? "Debes marcar que leíste y aceptas las condiciones para usar la aplicación."
            : "You must check that you read and accept the terms before using the application.",
        );
        return;
      }
      try {
        const recorded = await invoke("accept_legal_terms", {
          input: { termsVersion: CURRENT_TERMS_VERSION, language: legalLanguage, accepted: true },
        });
        if (recorded !== true) {
          setLegalError(
            spanish ? "No se pudo registrar la aceptación de condiciones." : "Could not record legal terms acceptance.",
          );
          return;
        }
        setPhase(await decideStartPhase());
      } catch (reason) {
        setLegalError(errorText(reason));
      }
    });

  const onDecline = () =>
    declineFlight(async () => {
      setLegalError("");
      try {
        await invoke("quit_app");
      } catch (reason) {
        const detail = errorText(reason);
        setLegalError(
          legalLanguage === "Spanish"
            ? `No se puede continuar sin aceptar las condiciones. Cierra la aplicación para salir. Detalle: ${detail}`
            : `You cannot continue without accepting the terms. Close the application to exit. Detail: ${detail}`,
        );
      }
    });

  const onSetupSubmit = () =>
    setupFlight(async () => {
      setSetupError("");
      const problem = setupCheck(setupData);
      if (problem) {
        setSetupError(problem);
        return;
      }
      const { confirmPassword: _unsent, ...input } = setupData;
      try {
        const payload = await invoke("create_initial_setup", { input });
        applySnapshot(payload);
        setLoginData({ username: setupData.username.trim(), password: "" });
        // The rest of the form stays as typed, but the passwords are not kept
        // in memory once the account exists.
        setSetupData((data) => ({ ...data, password: "", confirmPassword: "" }));
        setPhase("login");
      } catch (reason) {
        setSetupError(errorText(reason));
      }
    });

  const onLogin = () =>
    loginFlight(async () => {
      setLoginError("");
      setLoginNotice("");
      try {
        const payload = await invoke("login", {
          input: { username: loginData.username, password: loginData.password },
        });
        applySnapshot(payload);
        setPage("Dashboard");
        setPhase("dashboard");
      } catch (reason) {
        setLoginError(errorText(reason));
      }
    });

  const onRecoverySubmit = () =>
    recoveryFlight(async () => {
      setRecoveryError("");
      setRecoveryMessage("");
      const problem = recoveryCheck(recoveryForm, language);
      if (problem) {
        setRecoveryError(problem);
        return;
      }
      try {
        const result = await invoke("reset_password_with_recovery", {
          input: {
            username: recoveryForm.username,
            recoveryKey: recoveryForm.recoveryKey,
            newPassword: recoveryForm.newPassword,
          },
        });
        setLoginData({ username: recoveryForm.username.trim(), password: "" });
        setRecoveryForm(emptyRecoveryForm());
        setRecoveryMessage(
          language === "Spanish" ? "Contraseña restablecida. Guarda la nueva clave de recuperación." : result.message,
        );
        setRecoveryKeyDialog({ recoveryKey: result.recoveryKey, ...RECOVERY_KEY_TEXTS.reset[language] });
      } catch (reason) {
        setRecoveryError(errorText(reason));
      }
    });

  // Ends the session in the front-end: what the shell holds for the session
  // and the per-session parts of every page memory go back to their initial
  // values (shell/README.md). After a restore the results computed from the
  // replaced books go as well, and the sign-in screen shows the restore's
  // own message.
  const endSession = (restoredMessage: string | null) =>
    signOutFlight(async () => {
      const token = sessionToken;
      let signOutProblem = "";
      if (token) {
        try {
          await invoke("logout", { sessionToken: token });
        } catch (reason) {
          // The frame still signs out, but the user is told that the
          // backend's session may still be open rather than left unaware.
          console.warn("Could not invalidate backend session during logout.");
          signOutProblem = `Could not invalidate backend session during logout. ${errorText(reason)}`;
        }
      }
      const booksReplaced = restoredMessage !== null;
      setUser(null);
      setSessionToken("");
      setBooks(emptyBooks());
      setCloseStatuses([]);
      setMonthlySummary(null);
      setDonorStatements([]);
      setDonorStatementsError("");
      if (booksReplaced) {
        setMonthlySummaryError("");
        setConferenceReport(null);
        setConferenceReportError("");
        setAnnualSummary(null);
        setAnnualSummaryError("");
      }
      endSessionInPageMemories({ booksReplaced });
      setLoginData(emptyLoginData());
      setLoginError(signOutProblem);
      setLoginNotice(restoredMessage ?? "");
      setRecoveryForm(emptyRecoveryForm());
      setRecoveryError("");
      setRecoveryMessage("");
      setRecoveryKeyDialog(null);
      setPage("Dashboard");
      setPhase("login");
    });
  const signOut = () => endSession(null);

  // The header's year: chosen once for every period view.
  const yearShown =
    page === "Monthly Close" || page === "Reports"
      ? selectedMonth.year
      : page === "Annual Statements"
        ? statementFilters.year
        : selectedYear;
  const chooseYear = (year: number) => {
    setSelectedYear(year);
    setSelectedMonth((month) => ({ ...month, year }));
    setStatementFilters((filters) => ({ ...filters, year }));
    setMonthlySummary(null);
    setMonthlySummaryError("");
    setConferenceReport(null);
    setConferenceReportError("");
    setAnnualSummary(null);
    setAnnualSummaryError("");
    setDonorStatements([]);
    setDonorStatementsError("");
  };

  // For entry screens: warn before the backend refuses a closed month, and
  // jump to that month's close.
  const isDateInClosedMonth = (text: string) => isDateInClosedSet(text, closedMonths);
  const onOpenMonthlyClose = (text: string) => {
    const month = monthOfDateText(text);
    if (month) {
      setSelectedMonth(month);
      setSelectedYear(month.year);
      setStatementFilters((filters) => ({ ...filters, year: month.year }));
      setMonthlySummary(null);
      setMonthlySummaryError("");
    }
    setPage("Monthly Close");
  };

  const replaceList = <K extends keyof Books>(kind: K, list: Books[K]) =>
    setBooks((held) => ({ ...held, [kind]: Array.isArray(list) ? list : [] }));
  // An answer carrying several lists replaces each of them.
  const applyDonationLists = ([donors, donations, weeklyBatches]: DonationLists) =>
    setBooks((held) => ({ ...held, donors, donations, weeklyBatches }));
  const applyRemittanceLists = ([conferenceRemittances, conferenceRemittanceBatches]: RemittanceLists) =>
    setBooks((held) => ({ ...held, conferenceRemittances, conferenceRemittanceBatches }));

  const pageContext: PageContext = {
    page,
    language,
    dateFormat,
    sessionToken,
    user,
    churchProfile,
    profileForm,
    setProfileForm,
    canEdit: role === "Admin" || role === "Treasurer",
    isAdmin: role === "Admin",
    books,
    summaryCards: summaryCards(books, selectedYear, language),
    selectedYear,
    selectedMonth,
    statementFilters,
    storageLocations,
    storageLocationsError,
    onNavigate: setPage,
    isDateInClosedMonth,
    onOpenMonthlyClose,
    replaceList,
    applyDonationLists,
    applyRemittanceLists,
    reloadCloseStatuses: () => loadCloseStatuses(sessionToken),
    reloadStorageLocations: () => loadStorageLocations(sessionToken),
    signOut,
    signOutAfterRestore: (message) => endSession(message),
    applyChurchProfile: (profile) => {
      setChurchProfile(profile);
      setProfileForm({ ...profile });
    },
    showRecoveryKey: setRecoveryKeyDialog,
    setStatementFilters,
    donorStatements,
    setDonorStatements,
    donorStatementsError,
    setDonorStatementsError,
    setSelectedMonth,
    setSelectedYear,
    periodResults: {
      monthlySummary,
      monthlySummaryError,
      conferenceReport,
      conferenceReportError,
      annualSummary,
      annualSummaryError,
    },
    setMonthlySummary,
    setMonthlySummaryError,
    setConferenceReport,
    setConferenceReportError,
    setAnnualSummary,
    setAnnualSummaryError,
  };

  const recoveryDialog = recoveryKeyDialog && (
    <RecoveryKeyDialog
      language={language}
      title={recoveryKeyDialog.title}
      message={recoveryKeyDialog.message}
      recoveryKey={recoveryKeyDialog.recoveryKey}
      onClose={() => setRecoveryKeyDialog(null)}
    />
  );

  if (phase === "loading") {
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

  if (phase === "legal") {
    return (
      <LegalTermsScreen
        language={legalLanguage}
        accepted={legalAccepted}
        error={legalError}
        termsVersion={CURRENT_TERMS_VERSION}
        onLanguageChange={setLegalLanguage}
        onAcceptedChange={setLegalAccepted}
        onAccept={onAccept}
        onDecline={onDecline}
      />
    );
  }

  if (phase === "setup") {
    return (
      <SetupScreen
        setupData={setupData}
        setupError={setupError}
        onFieldChange={(field, value) => setSetupData((data) => ({ ...data, [field]: value }))}
        onSubmit={onSetupSubmit}
      />
    );
  }

  if (phase === "login") {
    return (
      <>
        <SignInScreen
          language={language}
          churchName={churchProfile?.churchName ?? "Vestrel"}
          loginData={loginData}
          loginError={loginError}
          loginNotice={loginNotice}
          recoveryForm={recoveryForm}
          recoveryError={recoveryError}
          recoveryMessage={recoveryMessage}
          onLoginDataChange={setLoginData}
          onRecoveryFormChange={setRecoveryForm}
          onSubmit={onLogin}
          onRecoverySubmit={onRecoverySubmit}
        />
        {recoveryDialog}
      </>
    );
  }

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
              onClick={() => setPage(key)}
            >
              {pageName(key, language)}
            </button>
          ))}
        </nav>
      </aside>
      <section className="workspace">
        <header className="topbar">
          <div>
            <p className="eyebrow">{churchProfile?.churchName ?? ""}</p>
            <h1>{pageName(page, language)}</h1>
          </div>
          <div className="topbar-actions">
            <label>
              {sharedText(language, "year")}
              <select value={yearShown} onChange={(event) => chooseYear(Number(event.target.value))}>
                {yearOptions(yearShown).map((year) => (
                  <option key={year} value={year}>
                    {year}
                  </option>
                ))}
              </select>
            </label>
            <span className="user-pill">{roleName(role ?? "", language)}</span>
            <button type="button" className="ghost" onClick={signOut}>
              {sharedText(language, "signOut")}
            </button>
          </div>
        </header>
        <DownloadFailureNotice language={language} />
        {recoveryDialog}
        {pageIsDrawn(page, role) && renderPage(pageContext)}
      </section>
    </main>
  );
}
