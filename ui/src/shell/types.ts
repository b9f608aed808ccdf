// The records the shell holds, as the backend writes them (camelCase keys).
// Book records are kept as the backend sends them; the screens that show them
// declare their own fields.

export type { Language } from "../shared/i18n/language";
export type Role = "Admin" | "Treasurer" | "Viewer";

export type SessionUser = { fullName: string; username: string; role: string };

export type ChurchProfile = {
  churchName: string;
  address: string;
  city: string;
  state: string;
  zipCode: string;
  phone: string;
  email: string;
  defaultLanguage: string;
  dateFormat: string;
  logoPath: string;
};

export type BookRecord = Record<string, unknown> & { id?: number };

export type Books = {
  donors: BookRecord[];
  donations: BookRecord[];
  expenses: BookRecord[];
  internalTransfers: BookRecord[];
  conferenceRemittances: BookRecord[];
  conferenceRemittanceBatches: BookRecord[];
  funds: BookRecord[];
  accounts: BookRecord[];
  weeklyBatches: BookRecord[];
};

export const BOOK_LISTS: (keyof Books)[] = [
  "donors",
  "donations",
  "expenses",
  "internalTransfers",
  "conferenceRemittances",
  "conferenceRemittanceBatches",
  "funds",
  "accounts",
  "weeklyBatches",
];

export function emptyBooks(): Books {
  return {
    donors: [],
    donations: [],
    expenses: [],
    internalTransfers: [],
    conferenceRemittances: [],
    conferenceRemittanceBatches: [],
    funds: [],
    accounts: [],
    weeklyBatches: [],
  };
}

export type BootstrapPayload = Books & {
  churchProfile: ChurchProfile;
  user: SessionUser;
  sessionToken: string;
  recoveryKey: string | null;
  departments?: unknown[];
};

export type RecoveryKeyResult = { message: string; recoveryKey: string };

export type MonthlyCloseStatus = { year: number; month: number; status: string };

export type StorageLocations = Record<string, string>;

export type RecoveryKeyDialogState = { recoveryKey: string; title: string; message: string };

export type SelectedMonth = { year: number; month: number };

export type StatementFilters = { year: number; language: string; donorId: string };
