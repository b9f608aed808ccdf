import { invoke } from "../../shared/bridge";
import { registerMemory, useRegister } from "../../shared/register/useRegister";
import type { PageContext } from "../../shared/pageContext";
import { accountCheck, accountToggleQuestion, emptyAccountForm, formOfAccount, type Account } from "./accountRules";
import { AccountsScreen } from "./AccountsScreen";

const memory = registerMemory(emptyAccountForm);

// The Accounts page: the shell's account list and this page's form, with the
// handlers that run the account commands. Every answer is the whole account
// list, which replaces the one held.
export function AccountsPage({ context }: { context: PageContext }) {
  const { language } = context;
  const { sessionToken } = context;
  const register = useRegister({
    memory,
    emptyForm: emptyAccountForm,
    formOf: formOfAccount,
    toggleQuestion: (account: Account) => accountToggleQuestion(account, language),
    archive: (id) => invoke("archive_account", { input: { id }, sessionToken }),
    reactivate: (id) => invoke("reactivate_account", { input: { id }, sessionToken }),
    // An account being edited keeps its opening balance, which is not sent.
    save: (form, editingId) => {
      const { problem, openingBalanceCents } = accountCheck(form, editingId !== null, language);
      if (problem) return { problem };
      const { name, accountType, description } = form;
      return editingId !== null
        ? { send: () => invoke("update_account", { input: { id: editingId, name, accountType, description }, sessionToken }) }
        : { send: () => invoke("create_account", { input: { name, accountType, openingBalanceCents, description }, sessionToken }) };
    },
    sessionToken,
    applyList: (answer) => context.replaceList("accounts", answer),
  });

  return (
    <AccountsScreen
      language={language}
      canEdit={context.canEdit}
      accounts={context.books.accounts}
      register={register}
    />
  );
}
