// While the audit journal cannot be written (its drive is not plugged in,
// another journal stands at its place), every change is still saved and its
// journal line waits; the window says so, in the program's own sentence,
// until the journal is back. The program keeps the answer: asking costs it no
// file work while the journal is reached, and while it is not, each question
// is another try at writing the waiting lines, so the notice goes once the
// drive is back even if nobody changes anything.
import { invoke, onCommandSettled, type CommandName } from "../shared/bridge";

const STATUS_COMMAND: CommandName = "get_audit_journal_status";

export type JournalReachWatch = {
  // The sentence to show; "" while the journal is reached.
  message(): string;
  subscribe(onChange: () => void): () => void;
  // The session to ask with; "" once signed out, which forgets the notice.
  follow(sessionToken: string): void;
  // Asks again: after a command, when the window is looked at again.
  check(): void;
};

export function createJournalReachWatch(options: { askAgainEveryMs: number }): JournalReachWatch {
  let token = "";
  let shown = "";
  let asking = false;
  let askAgain = false;
  let timer: ReturnType<typeof setInterval> | undefined;
  const watchers = new Set<() => void>();

  const show = (message: string) => {
    // While a notice is up nothing else would ask: no change may come.
    if (message && timer === undefined) timer = setInterval(check, options.askAgainEveryMs);
    if (!message && timer !== undefined) {
      clearInterval(timer);
      timer = undefined;
    }
    if (message === shown) return;
    shown = message;
    for (const watcher of [...watchers]) watcher();
  };

  async function ask() {
    asking = true;
    try {
      do {
        askAgain = false;
        const asked = token;
        if (!asked) break;
        try {
          const status = await invoke("get_audit_journal_status", { sessionToken: asked });
          if (token === asked) show(status.reachable ? "" : status.message);
        } catch {
          // A refused question (a session that has just ended) says nothing
          // of the journal: what is shown stays until an answer comes.
        }
      } while (askAgain && token);
    } finally {
      asking = false;
    }
  }

  function check() {
    if (!token) return;
    if (asking) {
      askAgain = true;
      return;
    }
    void ask();
  }

  onCommandSettled((name) => {
    if (name !== STATUS_COMMAND) check();
  });

  return {
    message: () => shown,
    subscribe(onChange) {
      watchers.add(onChange);
      return () => watchers.delete(onChange);
    },
    follow(sessionToken) {
      if (sessionToken === token) return;
      token = sessionToken;
      show("");
      check();
    },
    check,
  };
}

export const journalReach = createJournalReachWatch({ askAgainEveryMs: 15_000 });
