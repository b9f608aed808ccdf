// The report records the exports write, and what else they read.

export type {
  AnnualSummary,
  AuditLog,
  ConferenceReport,
  DonorStatement,
  DonorStatementLine,
  MonthlySummary,
  NamedBalance,
  SummaryTotal,
} from "../records";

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
