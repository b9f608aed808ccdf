import type {
  Account,
  ConferenceRemittance,
  ConferenceRemittanceBatch,
  Donation,
  Donor,
  Expense,
  Fund,
  InternalTransfer,
  WeeklyBatch,
} from "./records";

// The nine lists the front-end holds after sign-in, as the backend writes
// them; each change's answer replaces its list whole.
export type Books = {
  donors: Donor[];
  donations: Donation[];
  expenses: Expense[];
  internalTransfers: InternalTransfer[];
  conferenceRemittances: ConferenceRemittance[];
  conferenceRemittanceBatches: ConferenceRemittanceBatch[];
  funds: Fund[];
  accounts: Account[];
  weeklyBatches: WeeklyBatch[];
};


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
