// The Donations page as the shell mounts it: holds the screen's state (in
// its page memory), runs its commands and draws the screen with the void dialog
// over it.
import { errorText, invoke } from "../../shared/bridge";
import { todayLocal } from "../../shared/format/dates";
import { VoidReasonDialog, voidWithReason } from "../../shared/void-dialog/VoidReasonDialog";
import type { PageContext } from "../../shared/pageContext";
import { useSingleFlight } from "../../shared/singleFlight";
import { correctionForm, donationCheck, initialDonationForm, type Donation } from "./donationLogic";
import { DonationsScreen } from "./DonationsScreen";
import { donationsStore as store } from "./donationsStore";
import { donationTexts } from "./texts";

export function DonationsPage({ context }: { context: PageContext }) {
  const { language, dateFormat, sessionToken, books } = context;
  const state = store.use(sessionToken);
  const saveFlight = useSingleFlight();
  const voidFlight = useSingleFlight();
  const donations = books.donations;
  const t = donationTexts(language);
  const voidTexts = {
    title: t.voidDonation,
    date: t.date,
    amount: t.amount,
    fund: t.fund,
    note: t.voidNote,
    reasonLabel: t.reason,
    reasonPlaceholder: t.voidReasonPlaceholder,
    cancel: t.cancel,
  };

  const onSubmit = () =>
    saveFlight(async () => {
      store.set({ donationError: "" });
      const held = store.get();
      const checked = donationCheck(held.newDonation, held.editingDonationId, dateFormat, language);
      if ("error" in checked) {
        store.set({ donationError: checked.error });
        return;
      }
      const { request } = checked;
      const editingId = held.editingDonationId;
      try {
        const answer =
          editingId !== null
            ? await invoke("update_donation", { input: { ...request, id: editingId }, sessionToken })
            : await invoke("create_donation", { input: request, sessionToken });
        context.applyDonationLists(answer);
        store.set((now) => ({
          editingDonationId: null,
          newDonation: { ...initialDonationForm(todayLocal()), donorId: now.newDonation.donorId },
        }));
      } catch (reason) {
        store.set({ donationError: errorText(reason) });
      }
    });

  const onStartEdit = (donation: Donation) => {
    store.set({ editingDonationId: donation.id, newDonation: correctionForm(donation, dateFormat, language) });
    context.onNavigate("Donations");
  };

  const onCancelEdit = () => store.set({ editingDonationId: null, newDonation: initialDonationForm(todayLocal()) });

  const onVoid = (donation: Donation) =>
    store.set({ voidError: "", voidDonationReason: "", voidDonationTarget: donation });

  const onVoidSubmit = () =>
    voidFlight(async () => {
      const held = store.get();
      const target = held.voidDonationTarget;
      if (!target) return;
      await voidWithReason({
        reason: held.voidDonationReason,
        required: t.voidReasonRequired,
        setError: (voidError) => store.set({ voidError }),
        run: async (reason) => {
          context.applyDonationLists(await invoke("void_donation", { input: { id: target.id, reason }, sessionToken }));
          store.set((now) => ({
            ...(now.editingDonationId === target.id
              ? { editingDonationId: null, newDonation: initialDonationForm(todayLocal()) }
              : {}),
            voidDonationTarget: null,
            voidDonationReason: "",
          }));
        },
      });
    });

  const onVoidCancel = () => store.set({ voidDonationTarget: null, voidDonationReason: "", voidError: "" });

  return (
    <>
      <DonationsScreen
        language={language}
        dateFormat={dateFormat}
        donationError={state.donationError || state.voidError}
        donors={books.donors}
        donations={donations}
        newDonation={state.newDonation}
        editingDonationId={state.editingDonationId}
        onDonationChange={(form) => store.set({ newDonation: form })}
        onStartEdit={onStartEdit}
        onVoid={onVoid}
        onCancelEdit={onCancelEdit}
        isDateInClosedMonth={context.isDateInClosedMonth}
        onOpenMonthlyClose={context.onOpenMonthlyClose}
        funds={books.funds}
        accounts={books.accounts}
        weeklyBatches={books.weeklyBatches}
        expenses={books.expenses}
        internalTransfers={books.internalTransfers}
        conferenceRemittances={books.conferenceRemittances}
        onSubmit={onSubmit}
        canEdit={context.canEdit}
      />
      {state.voidDonationTarget && (
        <VoidReasonDialog
          texts={voidTexts}
          language={language}
          dateFormat={dateFormat}
          entry={state.voidDonationTarget}
          headline={state.voidDonationTarget.donor}
          reasonName="voidReason"
          reason={state.voidDonationReason}
          error={state.voidError}
          onReasonChange={(reason) => store.set({ voidDonationReason: reason })}
          onSubmit={onVoidSubmit}
          onCancel={onVoidCancel}
        />
      )}
    </>
  );
}
