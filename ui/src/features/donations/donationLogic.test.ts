import { describe, expect, it } from "vitest";
import {
  correctionForm,
  donationBalanceLine,
  donationCheck,
  initialDonationForm,
  offeredBatches,
  rowAction,
  type Donation,
  type DonationForm,
} from "./donationLogic";

const filled: DonationForm = {
  date: "03/15/2026",
  donorId: "7",
  weeklyBatchId: "",
  amount: "1,234.5",
  fund: "General",
  account: "Checking",
  reference: "Check 101",
};

describe("donationCheck", () => {
  const cases: [string, Partial<DonationForm>, string][] = [
    ["unreadable date", { date: "31/31/2026", donorId: "" }, "Enter a valid date using MM/DD/YYYY."],
    ["no donor", { donorId: "", amount: "" }, "Select a donor before saving a donation."],
    ["no amount", { amount: "", fund: "" }, "Enter a valid amount greater than zero."],
    ["amount rounding to 0 cents", { amount: "0.004" }, "Enter a valid amount greater than zero."],
    ["negative amount", { amount: "-5" }, "Enter a valid amount greater than zero."],
    ["no fund", { fund: "", account: "" }, "Select a fund before saving a donation."],
    ["no account", { account: "" }, "Select an account before saving a donation."],
  ];
  it.each(cases)("refuses %s with the first failing check", (_name, change, message) => {
    expect(donationCheck({ ...filled, ...change }, null, "Auto", "English")).toEqual({ error: message });
  });

  it("gives only the date message in Spanish", () => {
    expect(donationCheck({ ...filled, date: "x" }, null, "Auto", "Spanish")).toEqual({
      error: "Escribe una fecha válida con el formato DD/MM/YYYY.",
    });
    expect(donationCheck({ ...filled, date: "15/03/2026", donorId: "" }, null, "Auto", "Spanish")).toEqual({
      error: "Select a donor before saving a donation.",
    });
  });

  const amounts: [string, number][] = [
    ["1,234.5", 123450],
    ["$ 12", 1200],
  ];
  it.each(amounts)("sends %s as %d cents", (amount, cents) => {
    const checked = donationCheck({ ...filled, amount }, null, "Auto", "English");
    expect("request" in checked && checked.request.amountCents).toBe(cents);
  });

  it("builds the request of a new gift and of a correction", () => {
    expect(donationCheck(filled, null, "Auto", "English")).toEqual({
      request: {
        id: null,
        date: "2026-03-15",
        donorId: 7,
        weeklyBatchId: null,
        fund: "General",
        account: "Checking",
        amountCents: 123450,
        reference: "Check 101",
        amount: "1,234.5",
      },
    });
    const correction = donationCheck({ ...filled, date: "15/03/2026", weeklyBatchId: "4" }, 12, "DD/MM/YYYY", "English");
    expect("request" in correction && correction.request).toMatchObject({ id: 12, weeklyBatchId: 4, date: "2026-03-15" });
  });
});

const donation: Donation = {
  id: 12,
  date: "2026-03-15",
  donorId: 7,
  weeklyBatchId: 3,
  donor: "Ana",
  fund: "General",
  fundId: 1,
  account: "Checking",
  accountId: 1,
  amountCents: 1250,
  reference: "",
};

describe("correction and batches", () => {
  it("fills the form from the donation being corrected", () => {
    expect(correctionForm(donation, "Auto", "Spanish")).toEqual({
      date: "15/03/2026",
      donorId: "7",
      weeklyBatchId: "3",
      amount: "12.50",
      fund: "General",
      account: "Checking",
      reference: "",
    });
    expect(correctionForm({ ...donation, weeklyBatchId: null }, "Auto", "English").weeklyBatchId).toBe("");
  });

  const batches = [
    { id: 1, title: "A", status: "open" },
    { id: 3, title: "B", status: "Closed" },
    { id: 5, title: "C", status: "open" },
  ];
  it.each([
    [null, [1, 5]],
    [1, [1, 5]],
    [3, [3, 1, 5]],
    [99, [1, 5]],
  ])("offers batches for a correction in batch %s", (corrected, ids) => {
    expect(offeredBatches(batches, corrected).map((b) => b.id)).toEqual(ids);
  });

  it.each([
    ["no edit right", false, true, 3, "readOnly"],
    ["closed month before closed batch", true, true, 3, "closedMonth"],
    ["closed batch", true, false, 3, "closedBatch"],
    ["open batch", true, false, 1, "edit"],
    ["no batch", true, false, null, "edit"],
  ] as const)("row action: %s", (_name, canEdit, monthClosed, batchId, expected) => {
    const action = rowAction({ ...donation, weeklyBatchId: batchId }, canEdit, () => monthClosed, batches);
    expect(action).toBe(expected);
  });
});

describe("donationBalanceLine", () => {
  const funds = [{ id: 1, name: "General", status: "Active" }];
  const accounts = [{ id: 1, name: "Checking", status: "Active", openingBalanceCents: 10000 }];
  const lists = {
    donations: [donation, { ...donation, id: 13, date: "2026-04-01", amountCents: 500 }],
    expenses: [{ ...donation, id: 1, date: "2026-03-01", amountCents: 3000 }],
    internalTransfers: [],
    conferenceRemittances: [],
  };
  const form = { ...initialDonationForm("2026-03-20"), fund: "General", account: "Checking", amount: "10" };

  it("counts through the form's date and adds the typed amount", () => {
    expect(donationBalanceLine("fund", form, null, "Auto", "English", funds, lists)).toEqual({
      currentCents: -1750,
      afterCents: -750,
      negative: true,
    });
    expect(donationBalanceLine("account", form, null, "Auto", "English", accounts, lists)).toEqual({
      currentCents: 8250,
      afterCents: 9250,
      negative: false,
    });
  });

  it("leaves out the donation being corrected and reads an invalid amount as 0", () => {
    const line = donationBalanceLine("fund", { ...form, amount: "abc" }, 12, "Auto", "English", funds, lists);
    expect(line).toEqual({ currentCents: -3000, afterCents: -3000, negative: true });
  });

  it("shows no line without a chosen fund or account", () => {
    expect(donationBalanceLine("fund", { ...form, fund: "" }, null, "Auto", "English", funds, lists)).toBeNull();
    expect(donationBalanceLine("account", { ...form, account: "" }, null, "Auto", "English", accounts, lists)).toBeNull();
  });
});
