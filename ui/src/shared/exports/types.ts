// The report records as the backend writes them (camelCase keys). Screens
// that show these records may use the same types.

export type SummaryTotal = { id?: number | null; name: string; totalCents: number };

export type AuditLog = {
  id: number;
  action: string;
  entityType: string;
  entityId: number;
  summary: string;
  beforeJson: string;
  afterJson: string;
  createdAt: string;
};

export type MonthlySummary = {
  year: number;
  month: number;
  totalIncomeCents: number;
  totalExpenseCents: number;
  netCents: number;
  closeStatus: string;
  closeNotes: string;
  closedAt: string;
  byFund: SummaryTotal[];
  byAccount: SummaryTotal[];
  boardSummary: string;
};

export type NamedBalance = { name: string; balanceCents: number };

export type AnnualSummary = {
  year: number;
  totalIncomeCents: number;
  totalExpenseCents: number;
  netCents: number;
  closeStatus: string;
  closeNotes: string;
  closedAt: string;
  byFund: SummaryTotal[];
  byAccount: SummaryTotal[];
  byMonth: SummaryTotal[];
  boardSummary: string;
  unclosedMonths: number[];
  negativeFunds: NamedBalance[];
  negativeAccounts: NamedBalance[];
};

export type ConferenceReport = {
  year: number;
  month: number;
  totalCents: number;
  byFund: SummaryTotal[];
  summary: string;
};

export type DonorStatementLine = { date: string; fund: string; amountCents: number; reference: string };

export type DonorStatement = {
  donorId: number;
  donorName: string;
  donorEmail: string;
  donorPhone: string;
  language: string;
  year: number;
  totalCents: number;
  donations: DonorStatementLine[];
};

// What the exports and the letterhead read of the church profile.
export type ReportProfile = {
  churchName: string;
  address?: string;
  city?: string;
  state?: string;
  zipCode?: string;
  phone?: string;
  email?: string;
  logoPath?: string;
};

// One row of a month table: a fund's or an account's movement in the month.
export type MonthTableRow = {
  name: string;
  beginningBalanceCents: number;
  incomeCents: number;
  expenseCents: number;
  endingBalanceCents: number;
};
