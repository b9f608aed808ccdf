import type { DonorStatement } from "./statementTexts";

// The page's three outputs. They are wired to the shared CSV and print
// helpers once those land; until then the buttons do nothing.
export function exportSummaryCsv(_statements: DonorStatement[], _year: number): void {}

export function exportDetailCsv(_statements: DonorStatement[], _year: number, _dateFormat: string, _language: string): void {}

export async function printStatements(): Promise<void> {}
