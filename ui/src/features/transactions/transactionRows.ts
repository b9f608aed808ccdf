import type { InternalTransfer } from "../../shared/records";
import type { Language } from "../../shared/i18n/language";
import { isSpanish } from "../../shared/i18n/language";

export const TRANSACTION_TEXTS = {
  English: {
    eyebrow: "Ledger",
    title: "Transactions",
    note: "Overview of income, outflows, conference remittances, and internal transfers. Conference remittances reduce the selected fund and account but are not counted as local operating expenses.",
    date: "Date",
    type: "Type",
    description: "Name / Description",
    fund: "Fund",
    account: "Account",
    reference: "Reference",
    income: "Income",
    expense: "Outflow",
    net: "Net",
    donation: "Donation",
    expenseLabel: "Expense",
    transferOut: "Transfer out",
    transferIn: "Transfer in",
    conferenceRemittance: "Conference remittance",
    totalIncome: "Total income",
    totalOutflows: "Total outflows",
    operationalExpenses: "Operating expenses",
    conferenceRemittanceTotal: "Conference remittances",
    internalTransferTotal: "Internal transfers",
    netCashActivity: "Net cash activity",
    noTransactions: "No transactions recorded yet.",
    noReference: "—",
  },
  Spanish: {
    eyebrow: "Libro mayor",
    title: "Transacciones",
    note: "Vista general de entradas, salidas, remesas a la conferencia y movimientos internos. Las remesas reducen el fondo y la cuenta usada, pero no se cuentan como gasto operacional local.",
    date: "Fecha",
    type: "Tipo",
    description: "Nombre / Descripción",
    fund: "Fondo",
    account: "Cuenta",
    reference: "Referencia",
    income: "Entrada",
    expense: "Salida",
    net: "Neto",
    donation: "Donación",
    expenseLabel: "Gasto",
    transferOut: "Transferencia salida",
    transferIn: "Transferencia entrada",
    conferenceRemittance: "Remesa a la conferencia",
    totalIncome: "Total de entradas",
    totalOutflows: "Total de salidas",
    operationalExpenses: "Gastos operacionales",
    conferenceRemittanceTotal: "Remesas a la conferencia",
    internalTransferTotal: "Movimientos internos",
    netCashActivity: "Actividad neta de efectivo",
    noTransactions: "Todavía no hay transacciones registradas.",
    noReference: "—",
  },
} as const;

export type TransactionTexts = (typeof TRANSACTION_TEXTS)[Language];

export function transactionTexts(language: string | null | undefined): TransactionTexts {
  return isSpanish(language) ? TRANSACTION_TEXTS.Spanish : TRANSACTION_TEXTS.English;
}

export type TransactionRow = {
  key: string;
  date: string;
  type: string;
  description: string;
  fund: string;
  account: string;
  reference: string;
  incomeCents: number;
  expenseCents: number;
  netCents: number;
};

export type TransactionTotals = {
  totalIncome: number;
  totalOutflows: number;
  netCashActivity: number;
  operationalExpenses: number;
  conferenceRemittanceTotal: number;
  internalTransferTotal: number;
};

// What the ledger reads of the held lists. A list that carries a status
// (the remittances) may hold voided entries.
type Posted = {
  id: number;
  date: string;
  fund: string;
  account: string;
  amountCents: number;
  reference: string;
  status?: string;
};
export type TransactionLists = {
  donations: (Posted & { donor: string })[];
  expenses: (Posted & { payee: string })[];
  internalTransfers: Pick<
    InternalTransfer,
    "id" | "date" | "fromFund" | "toFund" | "fromAccount" | "toAccount" | "amountCents" | "reference"
  >[];
  conferenceRemittances: (Posted & { recipient: string })[];
};

const text = (value: unknown): string => (typeof value === "string" ? value : value == null ? "" : String(value));
const cents = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);

// Voided records leave the list; a record that carries no status is posted.
// Both the stored word and its Spanish rendering count as voided.
export function isVoided(record: object): boolean {
  const status = "status" in record ? record.status : undefined;
  if (typeof status !== "string") return false;
  const word = status.toLowerCase();
  return word === "voided" || word === "anulado";
}

// One read-only ledger over every held list: each transfer shows as a pair of
// legs, so a fund's in and out movements stay visible, but it counts only in
// its own total because it moves money without bringing any in.
export function buildTransactions(
  lists: TransactionLists,
  language: string | null | undefined,
): { rows: TransactionRow[]; totals: TransactionTotals } {
  const t = transactionTexts(language);
  const reference = (record: { reference: string }) => text(record.reference) || t.noReference;
  const rows: TransactionRow[] = [];
  let income = 0;
  let expenses = 0;
  let remittances = 0;
  let transfers = 0;

  for (const donation of lists.donations.filter((record) => !isVoided(record))) {
    const amount = cents(donation.amountCents);
    income += amount;
    rows.push({
      key: `donation-${text(donation.id)}`,
      date: text(donation.date),
      type: t.donation,
      description: text(donation.donor),
      fund: text(donation.fund),
      account: text(donation.account),
      reference: reference(donation),
      incomeCents: amount,
      expenseCents: 0,
      netCents: amount,
    });
  }
  for (const expense of lists.expenses.filter((record) => !isVoided(record))) {
    const amount = cents(expense.amountCents);
    expenses += amount;
    rows.push({
      key: `expense-${text(expense.id)}`,
      date: text(expense.date),
      type: t.expenseLabel,
      description: text(expense.payee),
      fund: text(expense.fund),
      account: text(expense.account),
      reference: reference(expense),
      incomeCents: 0,
      expenseCents: amount,
      netCents: -amount,
    });
  }
  for (const remittance of lists.conferenceRemittances.filter((record) => !isVoided(record))) {
    const amount = cents(remittance.amountCents);
    remittances += amount;
    rows.push({
      key: `conference-remittance-${text(remittance.id)}`,
      date: text(remittance.date),
      type: t.conferenceRemittance,
      description: `${text(remittance.fund)} → ${text(remittance.recipient)}`,
      fund: text(remittance.fund),
      account: text(remittance.account),
      reference: reference(remittance),
      incomeCents: 0,
      expenseCents: amount,
      netCents: -amount,
    });
  }
  for (const transfer of lists.internalTransfers) {
    const amount = cents(transfer.amountCents);
    transfers += amount;
    const description = `${text(transfer.fromFund)} → ${text(transfer.toFund)}`;
    const shared = { date: text(transfer.date), description, reference: reference(transfer) };
    rows.push({
      ...shared,
      key: `transfer-out-${text(transfer.id)}`,
      type: t.transferOut,
      fund: text(transfer.fromFund),
      account: text(transfer.fromAccount),
      incomeCents: 0,
      expenseCents: amount,
      netCents: -amount,
    });
    rows.push({
      ...shared,
      key: `transfer-in-${text(transfer.id)}`,
      type: t.transferIn,
      fund: text(transfer.toFund),
      account: text(transfer.toAccount),
      incomeCents: amount,
      expenseCents: 0,
      netCents: amount,
    });
  }

  // Newest first; within a day by key as plain text, so the order is the
  // same on every render whatever order the lists arrived in.
  rows.sort((a, b) => {
    if (a.date !== b.date) return a.date < b.date ? 1 : -1;
    return a.key < b.key ? -1 : a.key > b.key ? 1 : 0;
  });

  const outflows = expenses + remittances;
  return {
    rows,
    totals: {
      totalIncome: income,
      totalOutflows: outflows,
      netCashActivity: income - outflows,
      operationalExpenses: expenses,
      conferenceRemittanceTotal: remittances,
      internalTransferTotal: transfers,
    },
  };
}
