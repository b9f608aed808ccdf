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
  const register = useRegister({
    memory,
    emptyForm: emptyFundForm,
    formOf: formOfFund,
    toggleQuestion: (fund: Fund) => fundToggleQuestion(fund, language),
    archive: (id) => invoke("archive_fund", { input: { id }, sessionToken }),
    reactivate: (id) => invoke("reactivate_fund", { input: { id }, sessionToken }),
    save: (form, editingId) => {
      const problem = fundCheck(form, language);
      if (problem) return { problem };
      if (editingId === null) return { send: () => invoke("create_fund", { input: form, sessionToken }) };
      const input = { id: editingId, name: form.name, description: form.description, fundScope: form.fundScope };
      return { send: () => invoke("update_fund", { input, sessionToken }) };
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
