import { useSyncExternalStore } from "react";

// The state of one page's screen that must outlive the screen: the shell draws
// one page at a time, yet a half-filled form, an edit in progress or a message
// must still be there when the page is shown again. The memory lasts as long
// as the window; nothing is written anywhere. (shell/README.md tells which
// state lives where.)
//
// Each part has one of three lifetimes:
// - kept: lasts as long as the window (messages, forms the next user may
//   finish);
// - per-session: returns to its initial value when the session ends (sign-out,
//   and the sign-out that ends a restore), and again when the page is first
//   drawn under another session token;
// - from the books: results computed from the books (a loaded list, a
//   report) and forms that a plain sign-out keeps but that were filled from
//   the books (a correction in progress, a half-entered batch); they survive
//   a plain sign-out but not a restore, which replaces the books they came
//   from. The restore's sign-out resets the per-session parts as well, so
//   after it no part filled from the replaced books is left.
export type PageMemory<T extends object> = {
  // The held state now, for handlers that run after an await.
  get(): T;
  // Replaces the named parts; the rest stays.
  set(change: Partial<T> | ((held: T) => Partial<T>)): void;
  // Notes the session the page is drawn under; a new one resets the
  // per-session parts.
  follow(sessionToken: string): void;
  // The held state for drawing, under the given session token.
  use(sessionToken: string): T;
};

export type SessionEnd = { booksReplaced: boolean };

// Every page memory, so that the end of a session reaches all of them at once,
// drawn or not.
const memories = new Set<(end: SessionEnd) => void>();

// Ends the session in every page memory: per-session parts go back to their
// initial values now, not when their page is next drawn, so nothing of the
// signed-out user (a typed backup password, say) stays held. After a restore
// the parts computed from the books go too.
export function endSessionInPageMemories(end: SessionEnd): void {
  for (const reset of memories) reset(end);
}

export function pageMemory<T extends object>(
  initial: () => T,
  perSession: (keyof T)[] = [],
  fromBooks: (keyof T)[] = [],
): PageMemory<T> {
  let held = initial();
  let owner: string | null = null;
  const listeners = new Set<() => void>();

  const get = () => held;
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };
  const freshParts = (keys: (keyof T)[]): Partial<T> => {
    const fresh = initial();
    const part: Partial<T> = {};
    for (const key of keys) part[key] = fresh[key];
    return part;
  };
  const set = (change: Partial<T> | ((held: T) => Partial<T>)) => {
    const part = typeof change === "function" ? change(held) : change;
    held = { ...held, ...part };
    for (const listener of [...listeners]) listener();
  };
  const follow = (sessionToken: string) => {
    if (owner === sessionToken) return;
    owner = sessionToken;
    if (perSession.length === 0) return;
    // Taken in while drawing, before anyone reads it: nobody else shows this
    // page's state, so there is no one to tell.
    held = { ...held, ...freshParts(perSession) };
  };
  memories.add(({ booksReplaced }) => {
    const keys = booksReplaced ? [...perSession, ...fromBooks] : perSession;
    // The next session's token is not known yet; the first drawing under it
    // finds the per-session parts fresh already.
    owner = "";
    if (keys.length > 0) set(freshParts(keys));
  });

  return {
    get,
    set,
    follow,
    use(sessionToken: string) {
      follow(sessionToken);
      return useSyncExternalStore(subscribe, get);
    },
  };
}
