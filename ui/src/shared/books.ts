import type { BootstrapPayload } from "./records";

// The nine lists the front-end holds after sign-in, as the sign-in snapshot
// carries them; each change's answer replaces its list whole.
export type Books = Pick<
  BootstrapPayload,
  | "donors"
  | "donations"
  | "expenses"
  | "internalTransfers"
  | "conferenceRemittances"
  | "conferenceRemittanceBatches"
  | "funds"
  | "accounts"
  | "weeklyBatches"
>;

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
