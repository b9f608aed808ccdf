import { errorText, invoke } from "../../shared/bridge";
import { registerMemory, useRegister } from "../../shared/register/useRegister";
import type { PageContext } from "../../shared/pageContext";
import { emptyFundForm, formOfFund, fundCheck, fundToggleQuestion, type Fund } from "./fundRules";
import { FundsScreen } from "./FundsScreen";

const memory = registerMemory(emptyFundForm);

// The Funds page: the shell's fund list and this page's form, with the
// handlers that run the fund commands. Every answer is the whole fund list,
// which replaces the one held.
export function FundsPage({ context }: { context: PageContext }) {
  const { language, sessionToken } = context;
  const applyFunds = (answer: Fund[]) => context.replaceList("funds", answer);
  const register = useRegister<
    ReturnType<typeof emptyFundForm>,
    Fund,
    "create_fund" | "update_fund" | "archive_fund" | "reactivate_fund"
  >({
    memory,
    emptyForm: emptyFundForm,
    formOf: formOfFund,
    toggleQuestion: (fund) => fundToggleQuestion(fund, language),
    toggleCommands: { archive: "archive_fund", reactivate: "reactivate_fund" },
    save: (form, editingId) => {
      const problem = fundCheck(form, language);
      if (problem) return { problem };
      return editingId !== null
        ? {
            command: "update_fund",
            input: { id: editingId, name: form.name, description: form.description, fundScope: form.fundScope },
          }
        : { command: "create_fund", input: form };
    },
    sessionToken,
    applyList: applyFunds,
  });

  const onUpdateFundScope = async (fund: Fund, fundScope: string) => {
    register.setError("");
    try {
      applyFunds(await invoke("update_fund_scope", { input: { id: fund.id, fundScope }, sessionToken }));
    } catch (reason) {
      register.setError(errorText(reason));
    }
  };

  return (
    <FundsScreen
      language={language}
      canEdit={context.canEdit}
      funds={context.books.funds}
      register={register}
      onUpdateFundScope={onUpdateFundScope}
    />
  );
}
