import { errorText, invoke } from "../bridge";
import { useSingleFlight } from "../../shell/singleFlight";
import type { BookRecord } from "../../shell/types";

type SaveSteps<I> = {
  setError: (text: string) => void;
  check: () => { error: string } | { input: I };
  command: (input: I) => { name: string; input: unknown };
  onSaved: (answer: BookRecord[]) => void;
  shownAs?: (message: string) => string;
};

// Saving an entry or its correction: the message line is emptied, the form's
// checks run, and only then the one command; its answer (the whole list)
// goes to `onSaved`, a refusal to the message line (through `shownAs`, for a
// Spanish rendering).
async function saveEntry<I>(sessionToken: string, steps: SaveSteps<I>): Promise<void> {
  steps.setError("");
  const checked = steps.check();
  if ("error" in checked) {
    steps.setError(checked.error);
    return;
  }
  const { name, input } = steps.command(checked.input);
  try {
    steps.onSaved(await invoke<BookRecord[]>(name, { sessionToken, input }));
  } catch (reason) {
    const message = errorText(reason);
    steps.setError(steps.shownAs ? steps.shownAs(message) : message);
  }
}

// The save of an entry screen's form, ignored while the last one runs.
export function useSaveEntry(sessionToken: string) {
  const flight = useSingleFlight();
  return <I,>(steps: SaveSteps<I>) => flight(() => saveEntry(sessionToken, steps));
}
