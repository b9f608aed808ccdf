import { expect, it } from "vitest";
import { todayLocal } from "../../shared/format/dates";
import { donationsStore, initialDonationsState } from "./donationsStore";

it("starts a new session with fresh forms but keeps the message lines", () => {
  donationsStore.follow("first");
  donationsStore.set({
    newDonation: { ...initialDonationsState().newDonation, donorId: "4", amount: "12" },
    editingDonationId: 9,
    donationError: "Select a fund before saving a donation.",
    voidDonationReason: "typo",
    voidError: "Session expired. Please sign in again.",
  });
  donationsStore.follow("first");
  expect(donationsStore.get().editingDonationId).toBe(9);

  donationsStore.follow("second");
  expect(donationsStore.get()).toEqual({
    ...initialDonationsState(),
    donationError: "Select a fund before saving a donation.",
    voidError: "Session expired. Please sign in again.",
  });
  expect(donationsStore.get().newDonation.date).toBe(todayLocal());
});
