import type { FormEvent } from "react";
import { errorText } from "../bridge";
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

export type RegisterRules<F, E extends Entry, L> = {
  memory: PageMemory<RegisterState<F>>;
  emptyForm: () => F;
  formOf: (entry: E) => F;
  toggleQuestion: (entry: E) => string;
  // Invoke the archive and the reactivate command of an entry.
  archive: (id: number) => Promise<L>;
  reactivate: (id: number) => Promise<L>;
  // The check before saving and the save: the message that stops it, or the
  // invocation of the command that saves.
  save: (form: F, editingId: number | null) => { problem: string } | { send: () => Promise<L> };
  sessionToken: string;
  // Every answer is the whole list, which replaces the one held.
  applyList: (answer: L) => void;
};

// The handlers of a register page, each a command guarded against a second
// press while it runs.
export function useRegister<F, E extends Entry, L>(rules: RegisterRules<F, E, L>) {
  const { memory, sessionToken } = rules;
  const submitFlight = useSingleFlight();
  const toggleFlight = useSingleFlight();

  const onStartEdit = (entry: E) => memory.set({ error: "", editingId: entry.id, form: rules.formOf(entry) });

  const onCancelEdit = () => memory.set({ error: "", editingId: null, form: rules.emptyForm() });

  const onArchiveToggle = (entry: E) =>
    toggleFlight(async () => {
      memory.set({ error: "" });
      if (!window.confirm(rules.toggleQuestion(entry))) return;
      const toggle = isActiveStatus(entry.status) ? rules.archive : rules.reactivate;
      try {
        rules.applyList(await toggle(entry.id));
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
        rules.applyList(await saving.send());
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

export type RegisterView<F, E extends Entry> = ReturnType<typeof useRegister<F, E, unknown>>;
