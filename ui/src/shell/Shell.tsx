// The root of the front-end: decides which phase the window shows, holds
// every piece of front-end state in memory, takes in the sign-in snapshot,
// draws the signed-in frame and signs the user out. Nothing here survives a
// reload: after a restart the user signs in again and the lists come back
// from the backend.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { errorText, invoke } from "../shared/bridge";
import { useDocumentLanguage } from "../shared/a11y/documentLanguage";
import { languageInForce } from "../shared/i18n/language";
import { legalMemory, LegalTermsPage } from "../features/legal/LegalTermsPage";
import { RECOVERY_KEY_TEXTS, RecoveryKeyDialog } from "../features/recovery/RecoveryKeyDialog";
import { SetupPage, setupMemory } from "../features/setup/SetupPage";
import { signInAfterSession, SignInPage, startSignInAs } from "../features/signin/SignInPage";
import {
  closedMonthSet,
  currentMonth,
  currentYear,
  isDateInClosedSet,
  monthOfDateText,
} from "./calendar";
import { endSessionInPageMemories } from "../shared/pageMemory";
import { StartCard, SignedInFrame } from "./Frame";
import { journalReach } from "./journalReach";
import { pageIsDrawn } from "./pages";
import { renderPage } from "./renderPage";
import { summaryCards } from "./summaryCards";
import { useSingleFlight } from "../shared/singleFlight";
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
import type {
  PageContext,
  PageKey,
  RecoveryKeyDialogState,
  SelectedMonth,
  StatementFilters,
} from "../shared/pageContext";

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

  const language = languageInForce(churchProfile);
  const legalLanguage = legalMemory.use("").language;
  const setupData = setupMemory.use("").setupData;
  // Before any profile is held, the date format chosen on the setup form.
  const dateFormat = churchProfile?.dateFormat || setupData.dateFormat || "Auto";
  const role = user?.role;
  const closedMonths = useMemo(() => closedMonthSet(closeStatuses), [closeStatuses]);
  // The legal terms and first-run setup choose their own language.
  useDocumentLanguage(phase === "legal" ? legalLanguage : phase === "setup" ? setupData.defaultLanguage : language);

  // A second press of Sign out while the first runs is ignored.
  const signOutFlight = useSingleFlight();

  useEffect(() => {
    let live = true;
    decideStartPhase().then(
      (next) => live && setPhase(next),
      (reason) => {
        if (!live) return;
        setupMemory.set({ setupError: errorText(reason) });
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

  // The journal's notice follows the session; looking at the window again
  // asks once more, so a drive plugged back in meanwhile is seen.
  useEffect(() => {
    journalReach.follow(sessionToken);
    if (!sessionToken) return;
    const askAgain = () => journalReach.check();
    window.addEventListener("focus", askAgain);
    return () => window.removeEventListener("focus", askAgain);
  }, [sessionToken]);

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

  const onSignedIn = (payload: BootstrapPayload) => {
    applySnapshot(payload);
    setPage("Dashboard");
    setPhase("dashboard");
  };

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
        // The donor was chosen from the replaced books; the same id may name
        // another donor in the restored ones.
        setStatementFilters((filters) => ({ ...filters, donorId: "" }));
      }
      endSessionInPageMemories({ booksReplaced });
      signInAfterSession(signOutProblem, restoredMessage ?? "");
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

  if (phase === "loading") return <StartCard />;

  if (phase === "legal") {
    return <LegalTermsPage onAccepted={async () => setPhase(await decideStartPhase())} />;
  }

  if (phase === "setup") {
    return (
      <SetupPage
        onCreated={(payload, username) => {
          applySnapshot(payload);
          startSignInAs(username);
          setPhase("login");
        }}
      />
    );
  }

  if (phase === "login") {
    return (
      <>
        <SignInPage
          language={language}
          churchName={churchProfile?.churchName ?? "Vestrel"}
          onSignedIn={onSignedIn}
          onRecovered={(result) =>
            setRecoveryKeyDialog({ recoveryKey: result.recoveryKey, ...RECOVERY_KEY_TEXTS.reset[language] })
          }
        />
        {recoveryDialog}
      </>
    );
  }

  return (
    <SignedInFrame
      language={language}
      role={role}
      churchName={churchProfile?.churchName ?? ""}
      page={page}
      onNavigate={setPage}
      yearShown={yearShown}
      onChooseYear={chooseYear}
      onSignOut={signOut}
      dialogs={recoveryDialog}
    >
      {pageIsDrawn(page, role) && renderPage(pageContext)}
    </SignedInFrame>
  );
}
