// What the Donations screen keeps while the window is open: the entry form,
// the correction in progress, the void dialog and the message lines. A new
// session starts with fresh forms but keeps the messages.
import { todayLocal } from "../../shared/format/dates";
import { pageMemory } from "../../shared/pageMemory";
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
    newDonation: initialDonationForm(todayLocal()),
    editingDonationId: null,
    donationError: "",
    voidDonationTarget: null,
    voidDonationReason: "",
    voidError: "",
  };
}

export const donationsStore = pageMemory(initialDonationsState, [
  "newDonation",
  "editingDonationId",
  "voidDonationTarget",
  "voidDonationReason",
]);
