import { createElement } from "react";
import { renderToStaticMarkup } from "react-dom/server";
import { describe, expect, it } from "vitest";
import { initialDonationForm, type Donation } from "./donationLogic";
import { DonationsScreen, type DonationsScreenProps } from "./DonationsScreen";

const donation: Donation = {
  id: 1,
  date: "2026-03-15",
  donorId: 2,
  weeklyBatchId: 9,
  donor: "Ana",
  fund: "General",
  fundId: null,
  account: "Checking",
  accountId: null,
  amountCents: 1250,
  reference: "",
};

const nothing = () => undefined;
const base: DonationsScreenProps = {
  language: "English",
  dateFormat: "Auto",
  donationError: "",
  donors: [{ id: 2, name: "Ana" }],
  donations: [donation],
  newDonation: initialDonationForm("2026-03-20"),
  editingDonationId: null,
  onDonationChange: nothing,
  onStartEdit: nothing,
  onVoid: nothing,
  onCancelEdit: nothing,
  isDateInClosedMonth: () => false,
  onOpenMonthlyClose: nothing,
  funds: [{ id: 1, name: "General", status: "Active" }],
  accounts: [{ id: 1, name: "Checking", status: "Active" }],
  weeklyBatches: [{ id: 9, title: "Week of 03/15/2026", status: "closed" }],
  expenses: [],
  internalTransfers: [],
  conferenceRemittances: [],
  onSubmit: nothing,
  canEdit: true,
};

const render = (change: Partial<DonationsScreenProps>) => renderToStaticMarkup(createElement(DonationsScreen, { ...base, ...change }));

describe("DonationsScreen", () => {
  it("gives a Viewer read-only cells and no form", () => {
    const html = render({ canEdit: false, isDateInClosedMonth: () => true });
    expect(html).toContain("<td>Read only</td>");
    expect(html).toContain("Viewer access");
    expect(html).not.toContain("<form");
  });

  it("sends a gift in a closed month to the monthly close before its closed batch", () => {
    const html = render({ isDateInClosedMonth: (date) => date.startsWith("2026-03-") });
    expect(html).toContain("Go to monthly close");
    expect(html).not.toContain("Reopen batch to correct");
  });

  it("shows a correction's closed batch first, disabled, with the closed note", () => {
    const html = render({
      editingDonationId: 1,
      newDonation: { ...initialDonationForm("2026-03-15"), weeklyBatchId: "9" },
      language: "Spanish",
    });
    expect(html).toContain('<option value="9" disabled="" selected="">Week of 03/15/2026 (cerrado)</option>');
    expect(html).toContain('<small class="danger-note">Lote cerrado: Reabrir lote para corregir</small>');
    expect(html).toContain("Guardar corrección");
  });

  it("warns while the fund balance is below zero even if the gift would cover it", () => {
    const html = render({
      donations: [],
      expenses: [{ ...donation, amountCents: 500 }],
      newDonation: { ...initialDonationForm("2026-03-20"), fund: "General", amount: "10" },
    });
    expect(html).toContain('class="danger-note">Current fund balance: -$5.00 · After this donation: $5.00');
  });
});
