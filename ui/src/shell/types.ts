// The state the shell holds besides the books and the records it receives
// (shared/books.ts, shared/records.ts), which pages read through it too.

export type { Language } from "../shared/i18n/language";
export type { ChurchProfile, SessionUser } from "../shared/records";
export { emptyBooks, type Books } from "../shared/books";

export type Role = "Admin" | "Treasurer" | "Viewer";

export type RecoveryKeyDialogState = { recoveryKey: string; title: string; message: string };

export type SelectedMonth = { year: number; month: number };

export type StatementFilters = { year: number; language: string; donorId: string };
