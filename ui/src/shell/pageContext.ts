import type { Dispatch, SetStateAction } from "react";
import type { DonorStatement } from "../features/statements/statementTexts";
import type { ExpenseScreenState } from "../features/expenses/expenseState";
import type { NewDonor } from "../features/donors/donorDirectory";
import type { TransferScreenState } from "../features/transfers/transferState";
import type { PageKey } from "./pages";
import type { SummaryCard } from "./summaryCards";
import type {
  BookRecord,
  Books,
  ChurchProfile,
  Language,
  RecoveryKeyDialogState,
  SelectedMonth,
  SessionUser,
  StatementFilters,
  StorageLocations,
} from "./types";

// What the shell hands to the page being drawn: the values every screen
// reads and the operations through which a screen changes what the shell
// holds. Screen-specific forms and messages are added beside these as the
// screens are built; all of it lives in the shell, so switching pages loses
// nothing.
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
  replaceList: (kind: keyof Books, list: BookRecord[]) => void;
  applyDonationLists: (answer: unknown) => void;
  applyRemittanceLists: (answer: unknown) => void;
  reloadCloseStatuses: () => Promise<void>;
  reloadStorageLocations: () => Promise<void>;
  signOut: () => Promise<void>;
  // A saved church profile: held and copied into the profile form, so the
  // whole front-end follows its language and date format at once.
  applyChurchProfile: (profile: ChurchProfile) => void;
  // Opens the recovery-key dialog (a rotated key on Settings, say); the shell
  // draws it below the header until "I saved it".
  showRecoveryKey: (dialog: RecoveryKeyDialogState) => void;
  // Forms, correction ids, messages and dialogs of the entry screens.
  transferScreen: TransferScreenState;
  expenseScreen: ExpenseScreenState;
  // Donors: the new-donor form and its message line.
  newDonor: NewDonor;
  setNewDonor: (donor: NewDonor) => void;
  donorError: string;
  setDonorError: (text: string) => void;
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
    monthlySummary: unknown;
    monthlySummaryError: string;
    conferenceReport: unknown;
    conferenceReportError: string;
    annualSummary: unknown;
    annualSummaryError: string;
  };
  setMonthlySummary: (summary: unknown) => void;
  setMonthlySummaryError: (text: string) => void;
  setConferenceReport: (report: unknown) => void;
  setConferenceReportError: (text: string) => void;
  setAnnualSummary: (summary: unknown) => void;
  setAnnualSummaryError: (text: string) => void;
  // A screen's own forms and messages that must survive a page switch, kept
  // under the screen's key; an updater function receives the held value.
  screenState: Record<string, unknown>;
  setScreenState: (key: string, update: unknown | ((previous: unknown) => unknown)) => void;
};
