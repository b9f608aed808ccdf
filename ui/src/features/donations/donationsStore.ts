// What the Donations screen keeps while the window is open: the entry form,
// the correction in progress, the void dialog and the message lines. It lives
// outside the component so that switching pages loses nothing; a new session
// (sign-out, then sign-in) starts with fresh forms but keeps the messages.
import { useSyncExternalStore } from "react";
import { TODAY } from "../../shell/calendar";
import { initialDonationForm, type Donation, type DonationForm } from "./donationLogic";

export type DonationsState = {
  newDonation: DonationForm;
  editingDonationId: number | null;
  donationError: string;
  voidDonationTarget: Donation | null;
  voidDonationReason: string;
  voidError: string;
};

export function initialDonationsState(): DonationsState {
  return {
    newDonation: initialDonationForm(TODAY),
    editingDonationId: null,
    donationError: "",
    voidDonationTarget: null,
    voidDonationReason: "",
    voidError: "",
  };
}

let state = initialDonationsState();
let sessionToken: string | null = null;
const listeners = new Set<() => void>();

export const donationsStore = {
  get: (): DonationsState => state,
  set(update: Partial<DonationsState> | ((held: DonationsState) => Partial<DonationsState>)) {
    const patch = typeof update === "function" ? update(state) : update;
    state = { ...state, ...patch };
    listeners.forEach((listener) => listener());
  },
  subscribe(listener: () => void) {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  },
  // Called while drawing: a token other than the one the state belongs to
  // means a new session, whose forms start afresh. Nobody else is drawn from
  // this state, so the quiet replacement needs no notice.
  adopt(token: string) {
    if (sessionToken === token) return;
    if (sessionToken !== null) {
      const fresh = initialDonationsState();
      state = { ...fresh, donationError: state.donationError, voidError: state.voidError };
    }
    sessionToken = token;
  },
};

export function useDonationsState(token: string): DonationsState {
  donationsStore.adopt(token);
  return useSyncExternalStore(donationsStore.subscribe, donationsStore.get);
}
