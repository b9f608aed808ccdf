import type { FormEvent } from "react";
import { errorText, invoke, type CommandName } from "../bridge";
import type { CommandResults } from "../records";
import { pageMemory, type PageMemory } from "../pageMemory";
import { useSingleFlight } from "../singleFlight";
import { isActiveStatus } from "./status";

// What a register page holds: the form, the entry being edited and the
// message line. A sign-out puts the form back to empty and ends the edit, but
// the message stays.
export type RegisterState<F> = { form: F; editingId: number | null; error: string };

export function registerMemory<F>(emptyForm: () => F): PageMemory<RegisterState<F>> {
  return pageMemory<RegisterState<F>>(() => ({ form: emptyForm(), editingId: null, error: "" }), ["form", "editingId"]);
}

type Entry = { id: number; name: string; status: string };

export type RegisterRules<F, E extends Entry, C extends CommandName> = {
  memory: PageMemory<RegisterState<F>>;
  emptyForm: () => F;
  formOf: (entry: E) => F;
  toggleQuestion: (entry: E) => string;
  // The archive and reactivate commands.
  toggleCommands: { archive: C; reactivate: C };
  // The check before saving and the command that saves: the message that
  // stops the save, or the command and its input.
  save: (form: F, editingId: number | null) => { problem: string } | { command: C; input: unknown };
  sessionToken: string;
  // Every answer is the whole list, which replaces the one held.
  applyList: (answer: CommandResults[NoInfer<C>]) => void;
};

// The handlers of a register page, each a command guarded against a second
// press while it runs.
export function useRegister<F, E extends Entry, C extends CommandName>(rules: RegisterRules<F, E, C>) {
  const { memory, sessionToken } = rules;
  const submitFlight = useSingleFlight();
  const toggleFlight = useSingleFlight();

  const onStartEdit = (entry: E) => memory.set({ error: "", editingId: entry.id, form: rules.formOf(entry) });

  const onCancelEdit = () => memory.set({ error: "", editingId: null, form: rules.emptyForm() });

  const onArchiveToggle = (entry: E) =>
    toggleFlight(async () => {
      memory.set({ error: "" });
      if (!window.confirm(rules.toggleQuestion(entry))) return;
      const command = isActiveStatus(entry.status) ? rules.toggleCommands.archive : rules.toggleCommands.reactivate;
      try {
        rules.applyList(await invoke(command, { input: { id: entry.id }, sessionToken }));
        if (memory.get().editingId === entry.id) onCancelEdit();
      } catch (reason) {
        memory.set({ error: errorText(reason) });
      }
    });

  const onSubmit = (event: FormEvent) => {
    event.preventDefault();
    void submitFlight(async () => {
      memory.set({ error: "" });
      const { form, editingId } = memory.get();
      const saving = rules.save(form, editingId);
      if ("problem" in saving) {
        memory.set({ error: saving.problem });
        return;
      }
      try {
        rules.applyList(await invoke(saving.command, { input: saving.input, sessionToken }));
        memory.set({ form: rules.emptyForm(), editingId: null });
      } catch (reason) {
        memory.set({ error: errorText(reason) });
      }
    });
  };

  return {
    state: memory.use(sessionToken),
    onStartEdit,
    onCancelEdit,
    onArchiveToggle,
    onSubmit,
    onFormChange: (form: F) => memory.set({ form }),
    setError: (error: string) => memory.set({ error }),
  };
}

export type RegisterView<F, E extends Entry> = ReturnType<typeof useRegister<F, E, CommandName>>;
