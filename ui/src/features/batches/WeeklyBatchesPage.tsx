// The Weekly Batches page as the shell mounts it: holds the screen's state
// (in its page memory), runs its commands and draws the screen with the close or
// reopen dialog over it.
import { useState } from "react";
import { errorText, invoke } from "../../shared/bridge";
import { todayLocal } from "../../shared/format/dates";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import type { PageContext } from "../../shared/pageContext";
import { useSingleFlight } from "../../shared/singleFlight";
import {
  closeCheck,
  initialWeeklyBatchForm,
  openCloseDialog,
  weeklyBatchCheck,
  type WeeklyBatch,
} from "./batchLogic";
import { CloseWeeklyBatchDialog, ReopenWeeklyBatchDialog } from "./BatchDialogs";
import { batchesStore as store } from "./batchesStore";
import { batchTexts, statusLabel } from "./texts";
import { WeeklyBatchesScreen } from "./WeeklyBatchesScreen";

export function WeeklyBatchesPage({ context }: { context: PageContext }) {
  const { language, dateFormat, sessionToken, books } = context;
  const state = store.use(sessionToken);
  const saveFlight = useSingleFlight();
  const closeFlight = useSingleFlight();
  const reopenFlight = useSingleFlight();
  const t = batchTexts(language);

  const applyBatches = (answer: WeeklyBatch[]) => context.replaceList("weeklyBatches", answer);

  // A closed or reopened batch's new state, for the screen's live status
  // region; emptied whenever a dialog opens.
  const [announcement, setAnnouncement] = useState("");
  const announce = (answer: WeeklyBatch[], id: number) => {
    const batch = answer.find((entry) => entry.id === id);
    if (batch) setAnnouncement(`${batch.title} · ${t.status}: ${statusLabel(batch.status, language)}`);
  };

  const onSubmit = () =>
    saveFlight(async () => {
      store.set({ weeklyBatchError: "" });
      const checked = weeklyBatchCheck(store.get().newWeeklyBatch, dateFormat, language);
      if ("error" in checked) {
        store.set({ weeklyBatchError: checked.error });
        return;
      }
      try {
        const answer = await invoke("create_weekly_batch", { input: checked.request, sessionToken });
        applyBatches(answer);
        store.set({ newWeeklyBatch: initialWeeklyBatchForm(todayLocal()) });
      } catch (reason) {
        store.set({ weeklyBatchError: errorText(reason) });
      }
    });

  const onCloseBatch = (batch: WeeklyBatch) => {
    setAnnouncement("");
    store.set({ weeklyBatchError: "", closeBatchDialog: openCloseDialog(batch) });
  };

  const onCloseSubmit = () =>
    closeFlight(async () => {
      store.set({ weeklyBatchError: "" });
      const dialog = store.get().closeBatchDialog;
      if (!dialog) return;
      const checked = closeCheck(dialog, language);
      if ("error" in checked) {
        store.set({ weeklyBatchError: checked.error });
        return;
      }
      try {
        const answer = await invoke("close_weekly_batch", { input: checked.request, sessionToken });
        applyBatches(answer);
        store.set({ closeBatchDialog: null });
        announce(answer, checked.request.id);
      } catch (reason) {
        store.set({ weeklyBatchError: renderBackendMessage(errorText(reason), "closeWeeklyBatch", language) });
      }
    });

  const onReopenBatch = (batch: WeeklyBatch) => {
    setAnnouncement("");
    store.set({ weeklyBatchError: "", reopenBatchDialog: { batch, reason: "" } });
  };

  const onReopenSubmit = () =>
    reopenFlight(async () => {
      store.set({ weeklyBatchError: "" });
      const dialog = store.get().reopenBatchDialog;
      if (!dialog) return;
      if (dialog.reason.trim() === "") {
        store.set({ weeklyBatchError: t.reopenReasonRequired });
        return;
      }
      try {
        const answer = await invoke("reopen_weekly_batch", {
          input: { id: dialog.batch.id, reason: dialog.reason },
          sessionToken,
        });
        applyBatches(answer);
        store.set({ reopenBatchDialog: null });
        announce(answer, dialog.batch.id);
      } catch (reason) {
        store.set({ weeklyBatchError: renderBackendMessage(errorText(reason), "reopenWeeklyBatch", language) });
      }
    });

  return (
    <>
      <WeeklyBatchesScreen
        language={language}
        dateFormat={dateFormat}
        weeklyBatchError={state.weeklyBatchError}
        weeklyBatches={books.weeklyBatches}
        newWeeklyBatch={state.newWeeklyBatch}
        onWeeklyBatchChange={(form) => store.set({ newWeeklyBatch: form })}
        onSubmit={onSubmit}
        onCloseBatch={onCloseBatch}
        onReopenBatch={onReopenBatch}
        canEdit={context.canEdit}
        announcement={announcement}
      />
      {state.closeBatchDialog && (
        <CloseWeeklyBatchDialog
          language={language}
          dialog={state.closeBatchDialog}
          error={state.weeklyBatchError}
          onChange={(dialog) => store.set({ closeBatchDialog: dialog })}
          onSubmit={onCloseSubmit}
          onCancel={() => store.set({ closeBatchDialog: null })}
        />
      )}
      {state.reopenBatchDialog && (
        <ReopenWeeklyBatchDialog
          language={language}
          dialog={state.reopenBatchDialog}
          error={state.weeklyBatchError}
          onReasonChange={(reason) =>
            store.set((held) => ({
              reopenBatchDialog: held.reopenBatchDialog && { ...held.reopenBatchDialog, reason },
            }))
          }
          onSubmit={onReopenSubmit}
          onCancel={() => store.set({ reopenBatchDialog: null })}
        />
      )}
    </>
  );
}
