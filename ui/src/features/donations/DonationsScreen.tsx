import type { AccountEntry, HeldLists, NamedEntry } from "../../shared/balances";
import { datePatternLabel, displayDate } from "../../shared/format/dates";
import { formatMoney } from "../../shared/format/money";
import * as Entry from "../../shared/entry-form/EntryParts";
import { DataTable } from "../../shared/DataTable";
import type { Language } from "../../shared/i18n/language";
import {
  donationBalanceLine,
  isClosedStatus,
  offeredBatches,
  rowAction,
  type BalanceLine,
  type BatchRef,
  type Donation,
  type DonationForm,
} from "./donationLogic";
import { donationTexts, type DonationTexts } from "./texts";

export type DonorRef = { id: number; name: string };

export type DonationsScreenProps = {
  language: Language;
  dateFormat: string;
  donationError: string;
  donors: DonorRef[];
  donations: Donation[];
  newDonation: DonationForm;
  editingDonationId: number | null;
  onDonationChange: (form: DonationForm) => void;
  onStartEdit: (donation: Donation) => void;
  onVoid: (donation: Donation) => void;
  onCancelEdit: () => void;
  isDateInClosedMonth: (date: string) => boolean;
  onOpenMonthlyClose: (date: string) => void;
  funds: NamedEntry[];
  accounts: AccountEntry[];
  weeklyBatches: BatchRef[];
  expenses: HeldLists["expenses"];
  internalTransfers: HeldLists["internalTransfers"];
  conferenceRemittances: HeldLists["conferenceRemittances"];
  onSubmit: () => void;
  canEdit: boolean;
};

function BalanceNote({ line, current, after }: { line: BalanceLine | null; current: string; after: string }) {
  if (!line) return null;
  return (
    <small className={line.negative ? "danger-note" : "muted-note"}>
      {current}: {formatMoney(line.currentCents)} · {after}: {formatMoney(line.afterCents)}
    </small>
  );
}

function ActionCell(props: { donation: Donation; t: DonationTexts; screen: DonationsScreenProps }) {
  const { donation, t, screen } = props;
  switch (rowAction(donation, screen.canEdit, screen.isDateInClosedMonth, screen.weeklyBatches)) {
    case "readOnly":
      return <>{t.readOnly}</>;
    case "closedMonth":
      return (
        <>
          <button type="button" onClick={() => screen.onOpenMonthlyClose(donation.date)}>
            {t.goToMonthlyClose}
          </button>
          <p className="muted-note">{t.monthClosedNote}</p>
        </>
      );
    case "closedBatch":
      return <p className="muted-note">{t.reopenBatchToEdit}</p>;
    default:
      return (
        <div className="row-actions">
          <Entry.EditButton label={t.edit} onStartEdit={() => screen.onStartEdit(donation)} />
          <button type="button" className="danger" onClick={() => screen.onVoid(donation)}>
            {t.void}
          </button>
        </div>
      );
  }
}

// The list of posted donations and the entry or correction form.
export function DonationsScreen(props: DonationsScreenProps) {
  const { language, dateFormat, newDonation: form, editingDonationId } = props;
  const t = donationTexts(language);
  const correcting = editingDonationId !== null;
  const change = (field: keyof DonationForm, value: string) => props.onDonationChange({ ...form, [field]: value });

  const corrected = correcting ? props.donations.find((donation) => donation.id === editingDonationId) : undefined;
  const batches = offeredBatches(props.weeklyBatches, corrected?.weeklyBatchId ?? null);
  const chosenBatch = props.weeklyBatches.find((batch) => String(batch.id) === form.weeklyBatchId);
  const lists = {
    donations: props.donations,
    expenses: props.expenses,
    internalTransfers: props.internalTransfers,
    conferenceRemittances: props.conferenceRemittances,
  };
  const fundLine = donationBalanceLine("fund", form, editingDonationId, dateFormat, language, props.funds, lists);
  const accountLine = donationBalanceLine("account", form, editingDonationId, dateFormat, language, props.accounts, lists);

  const rows = props.donations.map((donation) => [
    displayDate(donation.date, dateFormat, language),
    donation.donor,
    donation.fund,
    donation.account,
    formatMoney(donation.amountCents),
    donation.reference,
    <ActionCell key={donation.id} donation={donation} t={t} screen={props} />,
  ]);

  return (
    <div className="content-grid donations-layout">
      <Entry.ListPanel eyebrow={t.givingRecords} heading={t.donationList}>
        <DataTable
          columns={[t.date, t.donor, t.fund, t.account, t.amount, t.reference, t.action]}
          rows={rows}
          rowKeys={props.donations.map((donation) => donation.id)}
          emptyMessage={t.noDonations}
        />
      </Entry.ListPanel>
      <Entry.FormPanel
        canEdit={props.canEdit}
        eyebrow={correcting ? t.correctionMode : t.quickEntry}
        heading={correcting ? t.editDonation : t.newDonation}
        correctionNote={t.correctionHelp}
        error={props.donationError}
        submitLabel={correcting ? t.saveCorrection : t.saveDonation}
        onSubmit={props.onSubmit}
        editing={correcting}
        cancelLabel={t.cancelCorrection}
        cancelClassName="ghost full-width"
        onCancelEdit={props.onCancelEdit}
        readOnly={{ eyebrow: t.readOnly, heading: t.viewerAccess, note: t.viewerNote }}
      >
        <label>
          {t.date} *
          <input
            type="text"
            name="date"
            value={form.date}
            placeholder={datePatternLabel(dateFormat, language)}
            onChange={(event) => change("date", event.target.value)}
          />
        </label>
        <label>
          {t.donor} *
          <select name="donorId" value={form.donorId} onChange={(event) => change("donorId", event.target.value)}>
            <option value="">{t.selectDonor}</option>
            {props.donors.map((donor) => (
              <option key={donor.id} value={String(donor.id)}>
                {donor.name}
              </option>
            ))}
          </select>
        </label>
        <label>
          {t.weeklyBatch}
          <select
            name="weeklyBatchId"
            value={form.weeklyBatchId}
            onChange={(event) => change("weeklyBatchId", event.target.value)}
          >
            <option value="">{t.noWeeklyBatch}</option>
            {batches.map((batch) => {
              const closed = isClosedStatus(batch.status);
              return (
                <option key={batch.id} value={String(batch.id)} disabled={closed}>
                  {closed ? `${batch.title} (${t.closedBatchOption})` : batch.title}
                </option>
              );
            })}
          </select>
          {chosenBatch && isClosedStatus(chosenBatch.status) && (
            <small className="danger-note">
              {t.closedBatch}: {t.reopenBatchToEdit}
            </small>
          )}
        </label>
        <label>
          {t.amount} *
          <input
            type="text"
            name="amount"
            inputMode="decimal"
            value={form.amount}
            placeholder="$0.00"
            onChange={(event) => change("amount", event.target.value)}
          />
        </label>
        <label>
          {t.fund} *
          <select name="fund" value={form.fund} onChange={(event) => change("fund", event.target.value)}>
            <option value="">{t.selectFund}</option>
            {props.funds
              .filter((fund) => fund.status === "Active")
              .map((fund) => (
                <option key={fund.id} value={fund.name}>
                  {fund.name}
                </option>
              ))}
          </select>
          <BalanceNote line={fundLine} current={t.currentFundBalance} after={t.estimatedFundBalance} />
        </label>
        <label>
          {t.depositAccount} *
          <select name="account" value={form.account} onChange={(event) => change("account", event.target.value)}>
            <option value="">{t.selectAccount}</option>
            {props.accounts
              .filter((account) => account.status === "Active")
              .map((account) => (
                <option key={account.id} value={account.name}>
                  {account.name}
                </option>
              ))}
          </select>
          <BalanceNote line={accountLine} current={t.currentAccountBalance} after={t.estimatedAccountBalance} />
        </label>
        <label>
          {t.reference}
          <input
            type="text"
            name="reference"
            value={form.reference}
            placeholder={t.referencePlaceholder}
            onChange={(event) => change("reference", event.target.value)}
          />
        </label>
      </Entry.FormPanel>
    </div>
  );
}
