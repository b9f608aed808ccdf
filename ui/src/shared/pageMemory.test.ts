import { describe, expect, it } from "vitest";
import { endSessionInPageMemories, pageMemory } from "./pageMemory";

type Held = { form: string; error: string };

function readUnder(memory: ReturnType<typeof pageMemory<Held>>, token: string): Held {
  memory.follow(token);
  return memory.get();
}

describe("page memory", () => {
  it("keeps changes and merges parts", () => {
    const memory = pageMemory<Held>(() => ({ form: "", error: "" }));
    memory.set({ form: "half typed" });
    memory.set((held) => ({ error: `${held.form}!` }));
    expect(memory.get()).toEqual({ form: "half typed", error: "half typed!" });
  });

  it("resets only the per-session parts when the session changes", () => {
    const memory = pageMemory<Held>(() => ({ form: "", error: "" }), ["form"]);
    readUnder(memory, "token-1");
    memory.set({ form: "typed", error: "refused" });
    expect(readUnder(memory, "token-1")).toEqual({ form: "typed", error: "refused" });
    expect(readUnder(memory, "")).toEqual({ form: "", error: "refused" });
    memory.set({ form: "again" });
    expect(readUnder(memory, "token-2")).toEqual({ form: "", error: "refused" });
  });

  it("ends the session at once in every memory, and drops book results only after a restore", () => {
    type Audit = { password: string; report: string; message: string };
    const first = pageMemory<Audit>(() => ({ password: "", report: "", message: "" }), ["password"], ["report"]);
    const second = pageMemory<Held>(() => ({ form: "", error: "" }), ["form"]);
    first.follow("token-1");
    second.follow("token-1");
    first.set({ password: "backup secret", report: "intact", message: "saved" });
    second.set({ form: "typed", error: "refused" });

    endSessionInPageMemories({ booksReplaced: false });
    expect(first.get()).toEqual({ password: "", report: "intact", message: "saved" });
    expect(second.get()).toEqual({ form: "", error: "refused" });

    first.set({ password: "again" });
    endSessionInPageMemories({ booksReplaced: true });
    expect(first.get()).toEqual({ password: "", report: "", message: "saved" });
  });

  it("keeps a form filled from the books for the next user, but not past a restore", () => {
    type Transfer = { form: string; editingId: number | null; error: string };
    const fresh = { form: "", editingId: null, error: "" };
    const memory = pageMemory<Transfer>(() => ({ ...fresh }), [], ["form", "editingId"]);
    memory.follow("token-1");
    const correcting = { form: "from Checking to Savings", editingId: 7, error: "refused" };
    memory.set(correcting);

    endSessionInPageMemories({ booksReplaced: false });
    memory.follow("token-2");
    expect(memory.get()).toEqual(correcting);

    endSessionInPageMemories({ booksReplaced: true });
    memory.follow("token-3");
    expect(memory.get()).toEqual({ ...fresh, error: "refused" });
  });
});
