import { errorText, invoke, type CommandName } from "../bridge";
import type { CommandResults } from "../records";
import { useSingleFlight } from "../singleFlight";

type SaveSteps<I, C extends CommandName> = {
  setError: (text: string) => void;
  check: () => { error: string } | { input: I };
  command: (input: I) => { name: C; input: unknown };
  onSaved: (answer: CommandResults[C]) => void;
  shownAs?: (message: string) => string;
};

// Saving an entry or its correction: the message line is emptied, the form's
// checks run, and only then the one command; its answer (the whole list)
// goes to `onSaved`, a refusal to the message line (through `shownAs`, for a
// Spanish rendering).
async function saveEntry<I, C extends CommandName>(sessionToken: string, steps: SaveSteps<I, C>): Promise<void> {
  steps.setError("");
  const checked = steps.check();
  if ("error" in checked) {
    steps.setError(checked.error);
    return;
  }
  const { name, input } = steps.command(checked.input);
  try {
    steps.onSaved(await invoke(name, { sessionToken, input }));
  } catch (reason) {
    const message = errorText(reason);
    steps.setError(steps.shownAs ? steps.shownAs(message) : message);
  }
}

// The save of an entry screen's form, ignored while the last one runs.
export function useSaveEntry(sessionToken: string) {
  const flight = useSingleFlight();
  return <I, C extends CommandName>(steps: SaveSteps<I, C>) => flight(() => saveEntry(sessionToken, steps));
}
