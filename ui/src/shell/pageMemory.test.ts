import { describe, expect, it } from "vitest";
import { pageMemory } from "./pageMemory";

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
});
