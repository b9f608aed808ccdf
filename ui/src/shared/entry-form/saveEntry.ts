import { errorText } from "../bridge";
import { useSingleFlight } from "../singleFlight";

type SaveSteps<I, A> = {
  setError: (text: string) => void;
  check: () => { error: string } | { input: I };
  // Invokes the command that saves the checked input.
  send: (input: I) => Promise<A>;
  onSaved: (answer: A) => void;
  shownAs?: (message: string) => string;
};

// Saving an entry or its correction: the message line is emptied, the form's
// checks run, and only then the one command; its answer (the whole list)
// goes to `onSaved`, a refusal to the message line (through `shownAs`, for a
// Spanish rendering).
async function saveEntry<I, A>(steps: SaveSteps<I, A>): Promise<void> {
  steps.setError("");
  const checked = steps.check();
  if ("error" in checked) {
    steps.setError(checked.error);
    return;
  }
  try {
    steps.onSaved(await steps.send(checked.input));
  } catch (reason) {
    const message = errorText(reason);
    steps.setError(steps.shownAs ? steps.shownAs(message) : message);
  }
}

// The save of an entry screen's form, ignored while the last one runs.
export function useSaveEntry() {
  const flight = useSingleFlight();
  return <I, A>(steps: SaveSteps<I, A>) => flight(() => saveEntry(steps));
}
