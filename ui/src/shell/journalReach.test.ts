import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { invoke } from "../shared/bridge";
import { createJournalReachWatch } from "./journalReach";

type Status = { reachable: boolean; message: string };

// The program's side: what the status question answers now, and every
// question asked, with the session it came with.
function program(first: Status) {
  const state = { status: first, asked: [] as string[], held: null as null | (() => void) };
  (globalThis as Record<string, unknown>).__vestrelInvoke = async (name: string, argsJson: string) => {
    if (name !== "get_audit_journal_status") return [];
    state.asked.push(JSON.parse(argsJson).sessionToken);
    if (state.held) await new Promise<void>((release) => (state.held = release));
    return state.status;
  };
  return state;
}

const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
const away: Status = { reachable: false, message: "/mnt/stick cannot be reached." };
const back: Status = { reachable: true, message: "" };

beforeEach(() => vi.useFakeTimers({ toFake: ["setInterval", "clearInterval"] }));
afterEach(() => {
  vi.useRealTimers();
  delete (globalThis as Record<string, unknown>).__vestrelInvoke;
});

describe("the audit journal's notice", () => {
  it("follows the session, asks after every other command and asks again while it is shown", async () => {
    const side = program(away);
    const watch = createJournalReachWatch({ askAgainEveryMs: 1000 });
    await invoke("list_funds", { sessionToken: "" });
    expect(side.asked).toEqual([]); // nobody signed in: nothing to ask

    watch.follow("t1");
    await settle();
    expect(watch.message()).toBe(away.message);
    await invoke("list_funds", { sessionToken: "t1" });
    await settle();
    expect(side.asked).toEqual(["t1", "t1"]);

    // The drive comes back while nobody changes anything.
    side.status = back;
    vi.advanceTimersByTime(1000);
    await settle();
    expect(watch.message()).toBe("");
    vi.advanceTimersByTime(5000);
    await settle();
    expect(side.asked).toEqual(["t1", "t1", "t1"]); // no more asking once it is gone

    side.status = away;
    await invoke("create_donor", { input: {} as never, sessionToken: "t1" });
    await settle();
    expect(watch.message()).toBe(away.message);
    watch.follow("");
    expect(watch.message()).toBe("");
    vi.advanceTimersByTime(5000);
    await settle();
    expect(side.asked).toHaveLength(4);
  });

  it("asks once more, not once per command, when commands answer while it asks", async () => {
    const side = program(back);
    const watch = createJournalReachWatch({ askAgainEveryMs: 1000 });
    side.held = () => undefined;
    watch.follow("t1");
    await settle();
    for (let i = 0; i < 3; i++) await invoke("list_funds", { sessionToken: "t1" });
    side.status = away;
    const release = side.held;
    side.held = null;
    release?.();
    await settle();
    await settle();
    expect(side.asked).toHaveLength(2);
    expect(watch.message()).toBe(away.message);
  });

  it("drops an answer for a session that has ended meanwhile", async () => {
    const side = program(away);
    const watch = createJournalReachWatch({ askAgainEveryMs: 1000 });
    side.held = () => undefined;
    watch.follow("t1");
    await settle();
    watch.follow("");
    const release = side.held;
    side.held = null;
    release?.();
    await settle();
    expect(watch.message()).toBe("");
  });
});
