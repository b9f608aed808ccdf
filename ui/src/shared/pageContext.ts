import type { Dispatch, SetStateAction } from "react";
import type { Books } from "./books";
import type { Language } from "./i18n/language";
import type {
  AnnualSummary,
  ChurchProfile,
  ConferenceReport,
  DonationLists,
  DonorStatement,
  MonthlySummary,
  RemittanceLists,
  SessionUser,
  StorageLocations,
} from "./records";

// The pages of the signed-in shell, in sidebar order.
export const PAGE_KEYS = [
  "Dashboard",
  "Donations",
  "Weekly Batches",
  "Monthly Close",
  "Annual Close",
  "Transactions",
  "Internal Transfers",
  "Expenses",
  "Donors",
  "Funds",
  "Accounts",
  "Reports",
  "Audit Log",
  "Annual Statements",
  "Backup",
  "Help",
  "Settings",
] as const;

export type PageKey = (typeof PAGE_KEYS)[number];

export type SelectedMonth = { year: number; month: number };

export type StatementFilters = { year: number; language: string; donorId: string };

export type RecoveryKeyDialogState = { recoveryKey: string; title: string; message: string };

// One of the Dashboard's four cards.
export type SummaryCard = { label: string; value: string; helper: string };

// What the shell hands to the page being drawn: the values every screen
// reads and the operations through which a screen changes what the shell
// holds. A page's own forms and messages live in its page memory instead
// (shell/README.md).
export type PageContext = {
  page: PageKey;
  language: Language;
  dateFormat: string;
  sessionToken: string;
  user: SessionUser | null;
  churchProfile: ChurchProfile | null;
  // The church profile as edited on Settings: refilled at every sign-in,
  // kept over sign-out.
  profileForm: ChurchProfile | null;
  setProfileForm: Dispatch<SetStateAction<ChurchProfile | null>>;
  canEdit: boolean;
  isAdmin: boolean;
  books: Books;
  summaryCards: SummaryCard[];
  selectedYear: number;
  selectedMonth: SelectedMonth;
  statementFilters: StatementFilters;
  storageLocations: StorageLocations | null;
  storageLocationsError: string;
  onNavigate: (page: PageKey) => void;
  isDateInClosedMonth: (date: string) => boolean;
  onOpenMonthlyClose: (date: string) => void;
  // Results replace what is held, list by list; nothing is merged.
  replaceList: <K extends keyof Books>(kind: K, list: Books[K]) => void;
  applyDonationLists: (answer: DonationLists) => void;
  applyRemittanceLists: (answer: RemittanceLists) => void;
  reloadCloseStatuses: () => Promise<void>;
  reloadStorageLocations: () => Promise<void>;
  signOut: () => Promise<void>;
  // The sign-out that ends a successful restore: it also drops every result
  // computed from the replaced books and shows the restore's message on the
  // sign-in screen.
  signOutAfterRestore: (message: string) => Promise<void>;
  // A saved church profile: held and copied into the profile form, so the
  // whole front-end follows its language and date format at once.
  applyChurchProfile: (profile: ChurchProfile) => void;
  // Opens the recovery-key dialog (a rotated key on Settings, say); the shell
  // draws it below the header until "I saved it".
  showRecoveryKey: (dialog: RecoveryKeyDialogState) => void;
  // Annual Statements: the filters (the whole object is replaced), the
  // letters of the last generation and the page's message line.
  setStatementFilters: (filters: StatementFilters) => void;
  donorStatements: DonorStatement[];
  setDonorStatements: (statements: DonorStatement[]) => void;
  donorStatementsError: string;
  setDonorStatementsError: (text: string) => void;
  // The period pages: the selected month and year as set from those pages
  // (each page clears the results it owns), the loaded summaries and reports
  // with their error texts, and the setters through which their handlers
  // replace them.
  setSelectedMonth: (month: SelectedMonth) => void;
  setSelectedYear: (year: number) => void;
  periodResults: {
    monthlySummary: MonthlySummary | null;
    monthlySummaryError: string;
    conferenceReport: ConferenceReport | null;
    conferenceReportError: string;
    annualSummary: AnnualSummary | null;
    annualSummaryError: string;
  };
  setMonthlySummary: (summary: MonthlySummary | null) => void;
  setMonthlySummaryError: (text: string) => void;
  setConferenceReport: (report: ConferenceReport | null) => void;
  setConferenceReportError: (text: string) => void;
  setAnnualSummary: (summary: AnnualSummary | null) => void;
  setAnnualSummaryError: (text: string) => void;
};
