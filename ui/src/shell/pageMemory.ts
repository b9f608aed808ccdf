import { useSyncExternalStore } from "react";

// The state of one page's screen that must outlive the screen: the shell draws
// one page at a time, yet a half-filled form, an edit in progress or a message
// must still be there when the page is shown again. The memory lasts as long
// as the window; nothing is written anywhere.
//
// Parts named as per-session return to their initial values when the page is
// first drawn under another session token, which is how a sign-out (or the
// next sign-in) empties them while everything else stays.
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

export function pageMemory<T extends object>(initial: () => T, perSession: (keyof T)[] = []): PageMemory<T> {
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
  const set = (change: Partial<T> | ((held: T) => Partial<T>)) => {
    const part = typeof change === "function" ? change(held) : change;
    held = { ...held, ...part };
    for (const listener of [...listeners]) listener();
  };
  const follow = (sessionToken: string) => {
    if (owner === sessionToken) return;
    owner = sessionToken;
    if (perSession.length === 0) return;
    const fresh = initial();
    const part: Partial<T> = {};
    for (const key of perSession) part[key] = fresh[key];
    // Taken in while drawing, before anyone reads it: nobody else shows this
    // page's state, so there is no one to tell.
    held = { ...held, ...part };
  };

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
