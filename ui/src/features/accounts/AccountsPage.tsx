import type { FormEvent } from "react";
import { errorText, invoke } from "../../shared/bridge";
import type { PageContext } from "../../shell/pageContext";
import { pageMemory } from "../../shell/pageMemory";
import { useSingleFlight } from "../../shell/singleFlight";
import type { BookRecord } from "../../shell/types";
import {
  accountCheck,
  accountToggleQuestion,
  emptyAccountForm,
  formOfAccount,
  isActiveStatus,
  type Account,
  type AccountForm,
} from "./accountRules";
import { AccountsScreen } from "./AccountsScreen";

type AccountsState = { form: AccountForm; editingAccountId: number | null; accountError: string };

// Kept while the window is open; a sign-out puts the form back to empty and
// ends the edit, but the error stays.
const memory = pageMemory<AccountsState>(
  () => ({ form: emptyAccountForm(), editingAccountId: null, accountError: "" }),
  ["form", "editingAccountId"],
);

// The Accounts page: the shell's account list and this page's form, with the
// handlers that run the account commands. Every answer is the whole account
// list, which replaces the one held.
export function AccountsPage({ context }: { context: PageContext }) {
  const state = memory.use(context.sessionToken);
  const submitFlight = useSingleFlight();
  const toggleFlight = useSingleFlight();
  const { language, sessionToken } = context;

  const applyAccounts = (answer: unknown) => context.replaceList("accounts", answer as BookRecord[]);

  const onStartEdit = (account: Account) =>
    memory.set({ accountError: "", editingAccountId: account.id, form: formOfAccount(account) });

  const onCancelEdit = () => memory.set({ accountError: "", editingAccountId: null, form: emptyAccountForm() });

  const onArchiveToggle = (account: Account) =>
    toggleFlight(async () => {
      memory.set({ accountError: "" });
      if (!window.confirm(accountToggleQuestion(account, language))) return;
      const command = isActiveStatus(account.status) ? "archive_account" : "reactivate_account";
      try {
        applyAccounts(await invoke(command, { input: { id: account.id }, sessionToken }));
        if (memory.get().editingAccountId === account.id) onCancelEdit();
      } catch (reason) {
        memory.set({ accountError: errorText(reason) });
      }
    });

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submitFlight(async () => {
      memory.set({ accountError: "" });
      const { form, editingAccountId } = memory.get();
      const editing = editingAccountId !== null;
      const { problem, openingBalanceCents } = accountCheck(form, editing, language);
      if (problem) {
        memory.set({ accountError: problem });
        return;
      }
      try {
        const answer = editing
          ? await invoke("update_account", {
              input: {
                id: editingAccountId,
                name: form.name,
                accountType: form.accountType,
                description: form.description,
              },
              sessionToken,
            })
          : await invoke("create_account", {
              input: {
                name: form.name,
                accountType: form.accountType,
                openingBalanceCents,
                description: form.description,
              },
              sessionToken,
            });
        applyAccounts(answer);
        memory.set({ form: emptyAccountForm(), editingAccountId: null });
      } catch (reason) {
        memory.set({ accountError: errorText(reason) });
      }
    });
  };

  return (
    <AccountsScreen
      language={language}
      canEdit={context.canEdit}
      accountError={state.accountError}
      accounts={context.books.accounts as unknown as Account[]}
      newAccount={state.form}
      editingAccountId={state.editingAccountId}
      onAccountChange={(form) => memory.set({ form })}
      onStartEdit={onStartEdit}
      onCancelEdit={onCancelEdit}
      onArchiveToggle={onArchiveToggle}
      onSubmit={onSubmit}
    />
  );
}
