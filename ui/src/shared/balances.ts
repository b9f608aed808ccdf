// Client-side balances: what a fund or account holds through a date, and the
// monthly tables, from the lists the front-end holds. They only inform the
// user; the backend repeats every check that matters.

type Id = number | null | undefined;

export interface NamedEntry {
  id: number;
  name: string;
  status?: string;
}
export interface AccountEntry extends NamedEntry {
  openingBalanceCents?: number;
}
export interface DonationLike {
  date: string;
  amountCents: number;
  fund: string;
  fundId?: Id;
  account: string;
  accountId?: Id;
  status?: string;
}
export type ExpenseLike = DonationLike;
export type RemittanceLike = DonationLike;
export interface TransferLike {
  date: string;
  amountCents: number;
  fromFund: string;
  fromFundId?: Id;
  toFund: string;
  toFundId?: Id;
  fromAccount: string;
  fromAccountId?: Id;
  toAccount: string;
  toAccountId?: Id;
}
export interface HeldLists {
  donations: DonationLike[];
  expenses: ExpenseLike[];
  internalTransfers: TransferLike[];
  conferenceRemittances: RemittanceLike[];
}

export interface MonthRow {
  name: string;
  beginningBalanceCents: number;
  incomeCents: number;
  expenseCents: number;
  endingBalanceCents: number;
}

const isNumber = (id: Id): id is number => typeof id === "number" && Number.isFinite(id);
const fold = (name: string | null | undefined) => (name ?? "").trim().toLocaleLowerCase();

// A reference matches by id when both sides carry one, else by name.
export function referenceMatches(recordId: Id, recordName: string, targetId: Id, targetName: string): boolean {
  if (isNumber(recordId) && isNumber(targetId)) return recordId === targetId;
  return fold(recordName) === fold(targetName);
}

const isVoided = (record: { status?: string }) => {
  const status = (record.status ?? "").toLowerCase();
  return status === "voided" || status === "anulado";
};

type Side = "fund" | "account";

const refs = {
  fund: {
    single: (r: DonationLike) => [r.fundId, r.fund] as const,
    from: (t: TransferLike) => [t.fromFundId, t.fromFund] as const,
    to: (t: TransferLike) => [t.toFundId, t.toFund] as const,
  },
  account: {
    single: (r: DonationLike) => [r.accountId, r.account] as const,
    from: (t: TransferLike) => [t.fromAccountId, t.fromAccount] as const,
    to: (t: TransferLike) => [t.toAccountId, t.toAccount] as const,
  },
};

function balanceThrough(side: Side, start: number, id: Id, name: string, bound: string, lists: HeldLists): number {
  const r = refs[side];
  const matches = (pair: readonly [Id, string]) => referenceMatches(pair[0], pair[1], id, name);
  let total = start;
  for (const d of lists.donations) {
    if (d.date <= bound && !isVoided(d) && matches(r.single(d))) total += d.amountCents;
  }
  for (const e of [...lists.expenses, ...lists.conferenceRemittances]) {
    if (e.date <= bound && !isVoided(e) && matches(r.single(e))) total -= e.amountCents;
  }
  for (const t of lists.internalTransfers) {
    if (t.date > bound) continue;
    if (matches(r.to(t))) total += t.amountCents;
    if (matches(r.from(t))) total -= t.amountCents;
  }
  return total;
}

function findByName<T extends NamedEntry>(entries: T[], name: string): T | undefined {
  const wanted = fold(name);
  return entries.find((entry) => fold(entry.name) === wanted);
}

// The fund's balance through `bound` (inclusive), or null for a blank name.
export function fundBalanceThrough(fundName: string, bound: string, funds: NamedEntry[], lists: HeldLists): number | null {
  const name = fundName.trim();
  if (name === "") return null;
  const fund = findByName(funds, name);
  return balanceThrough("fund", 0, fund?.id, name, bound, lists);
}

// The account's balance through `bound`, starting at its opening balance.
export function accountBalanceThrough(
  accountName: string,
  bound: string,
  accounts: AccountEntry[],
  lists: HeldLists,
): number | null {
  const name = accountName.trim();
  if (name === "") return null;
  const account = findByName(accounts, name);
  return balanceThrough("account", account?.openingBalanceCents ?? 0, account?.id, name, bound, lists);
}

const inactiveStatuses = new Set(["inactive", "closed", "cerrado", "inactivo"]);

function monthTable(side: Side, entries: NamedEntry[], lists: HeldLists, year: number, month: number, unassigned: string) {
  const start = `${year}-${String(month).padStart(2, "0")}-01`;
  const end = month === 12 ? `${year + 1}-01-01` : `${year}-${String(month + 1).padStart(2, "0")}-01`;
  const rows = new Map<string, MonthRow>();
  const rowFor = (id: Id, name: string): MonthRow => {
    const key = isNumber(id) ? `id:${id}` : `name:${fold(name)}`;
    let row = rows.get(key);
    if (!row) {
      const trimmed = (name ?? "").trim();
      row = {
        name: trimmed === "" ? unassigned : trimmed,
        beginningBalanceCents: 0,
        incomeCents: 0,
        expenseCents: 0,
        endingBalanceCents: 0,
      };
      rows.set(key, row);
    }
    return row;
  };

  for (const entry of entries) {
    if (entry.name.trim() === "" || inactiveStatuses.has((entry.status ?? "").toLowerCase())) continue;
    rowFor(entry.id, entry.name);
  }
  const r = refs[side];
  for (const d of lists.donations) {
    if (isVoided(d) || d.date >= end) continue;
    const row = rowFor(...r.single(d));
    if (d.date < start) row.beginningBalanceCents += d.amountCents;
    else row.incomeCents += d.amountCents;
  }
  for (const e of [...lists.expenses, ...lists.conferenceRemittances]) {
    if (isVoided(e) || e.date >= end) continue;
    const row = rowFor(...r.single(e));
    if (e.date < start) row.beginningBalanceCents -= e.amountCents;
    else row.expenseCents += e.amountCents;
  }
  for (const t of lists.internalTransfers) {
    if (t.date >= end) continue;
    const from = rowFor(...r.from(t));
    const to = rowFor(...r.to(t));
    if (t.date < start) {
      from.beginningBalanceCents -= t.amountCents;
      to.beginningBalanceCents += t.amountCents;
    } else {
      from.expenseCents += t.amountCents;
      to.incomeCents += t.amountCents;
    }
  }
  const result = [...rows.values()];
  for (const row of result) row.endingBalanceCents = row.beginningBalanceCents + row.incomeCents - row.expenseCents;
  return result.sort((a, b) => a.name.localeCompare(b.name));
}

// One row per fund for the month: active funds always, others when used.
export function fundMonthTable(funds: NamedEntry[], lists: HeldLists, year: number, month: number, unassigned: string) {
  return monthTable("fund", funds, lists, year, month, unassigned);
}

// One row per account; opening balances are not part of these beginnings.
export function accountMonthTable(
  accounts: NamedEntry[],
  lists: HeldLists,
  year: number,
  month: number,
  unassigned: string,
) {
  return monthTable("account", accounts, lists, year, month, unassigned);
}
