import type { FormEvent } from "react";
import { errorText, invoke } from "../../shared/bridge";
import type { PageContext } from "../../shell/pageContext";
import { pageMemory } from "../../shell/pageMemory";
import { useSingleFlight } from "../../shell/singleFlight";
import type { BookRecord } from "../../shell/types";
import {
  emptyFundForm,
  formOfFund,
  fundCheck,
  fundToggleQuestion,
  isActiveStatus,
  type Fund,
  type FundForm,
} from "./fundRules";
import { FundsScreen } from "./FundsScreen";

type FundsState = { form: FundForm; editingFundId: number | null; fundError: string };

// Kept while the window is open; a sign-out puts the form back to empty and
// ends the edit, but the error stays.
const memory = pageMemory<FundsState>(
  () => ({ form: emptyFundForm(), editingFundId: null, fundError: "" }),
  ["form", "editingFundId"],
);

// The Funds page: the shell's fund list and this page's form, with the
// handlers that run the fund commands. Every answer is the whole fund list,
// which replaces the one held.
export function FundsPage({ context }: { context: PageContext }) {
  const state = memory.use(context.sessionToken);
  const submitFlight = useSingleFlight();
  const toggleFlight = useSingleFlight();
  const { language, sessionToken } = context;

  const applyFunds = (answer: unknown) => context.replaceList("funds", answer as BookRecord[]);

  const onUpdateFundScope = async (fund: Fund, fundScope: string) => {
    memory.set({ fundError: "" });
    try {
      applyFunds(await invoke("update_fund_scope", { input: { id: fund.id, fundScope }, sessionToken }));
    } catch (reason) {
      memory.set({ fundError: errorText(reason) });
    }
  };

  const onStartEdit = (fund: Fund) =>
    memory.set({ fundError: "", editingFundId: fund.id, form: formOfFund(fund) });

  const onCancelEdit = () => memory.set({ fundError: "", editingFundId: null, form: emptyFundForm() });

  const onArchiveToggle = (fund: Fund) =>
    toggleFlight(async () => {
      memory.set({ fundError: "" });
      if (!window.confirm(fundToggleQuestion(fund, language))) return;
      const command = isActiveStatus(fund.status) ? "archive_fund" : "reactivate_fund";
      try {
        applyFunds(await invoke(command, { input: { id: fund.id }, sessionToken }));
        if (memory.get().editingFundId === fund.id) onCancelEdit();
      } catch (reason) {
        memory.set({ fundError: errorText(reason) });
      }
    });

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submitFlight(async () => {
      memory.set({ fundError: "" });
      const { form, editingFundId } = memory.get();
      const problem = fundCheck(form, language);
      if (problem) {
        memory.set({ fundError: problem });
        return;
      }
      try {
        const answer =
          editingFundId !== null
            ? await invoke("update_fund", {
                input: { id: editingFundId, name: form.name, description: form.description, fundScope: form.fundScope },
                sessionToken,
              })
            : await invoke("create_fund", { input: form, sessionToken });
        applyFunds(answer);
        memory.set({ form: emptyFundForm(), editingFundId: null });
      } catch (reason) {
        memory.set({ fundError: errorText(reason) });
      }
    });
  };

  return (
    <FundsScreen
      language={language}
      canEdit={context.canEdit}
      fundError={state.fundError}
      funds={context.books.funds as unknown as Fund[]}
      newFund={state.form}
      editingFundId={state.editingFundId}
      onFundChange={(form) => memory.set({ form })}
      onUpdateFundScope={onUpdateFundScope}
      onStartEdit={onStartEdit}
      onCancelEdit={onCancelEdit}
      onArchiveToggle={onArchiveToggle}
      onSubmit={onSubmit}
    />
  );
}
