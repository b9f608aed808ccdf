import { afterEach, describe, expect, it } from "vitest";
import { errorText, invoke } from "./bridge";

type G = Record<string, unknown>;

afterEach(() => {
  delete (globalThis as G).__vestrelInvoke;
  delete (globalThis as G).webkit;
});

describe("errorText", () => {
  it.each([
    ["Session expired. Please sign in again.", "Session expired. Please sign in again."],
    [new Error("boom"), "boom"],
    [{ message: "from object" }, "from object"],
    [42, "42"],
    [null, "null"],
  ])("%s -> %s", (reason, text) => {
    expect(errorText(reason)).toBe(text);
  });
});

describe("invoke", () => {
  it("uses a host-provided global and passes the arguments as JSON text", async () => {
    const calls: [string, string][] = [];
    (globalThis as G).__vestrelInvoke = async (name: string, argsJson: string) => {
      calls.push([name, argsJson]);
      return true;
    };
    await expect(invoke("is_configured")).resolves.toBe(true);
    await invoke("login", { input: { username: "a", password: "b" } });
    expect(calls).toEqual([
      ["is_configured", "{}"],
      ["login", '{"input":{"username":"a","password":"b"}}'],
    ]);
  });

  it("turns every rejection into text", async () => {
    (globalThis as G).__vestrelInvoke = async () => {
      throw new Error("Fund name is required.");
    };
    await expect(invoke("create_fund")).rejects.toBe("Fund name is required.");
  });

  it("unwraps the window's envelope", async () => {
    const answers = [
      { ok: true, value: [1, 2] },
      { ok: false, value: "Command nope not found" },
    ];
    (globalThis as G).webkit = {
      messageHandlers: { vestrel: { postMessage: async () => answers.shift() } },
    };
    await expect(invoke("list_funds")).resolves.toEqual([1, 2]);
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it("rejects with text when no channel exists", async () => {
    await expect(invoke("is_configured")).rejects.toBe("Command is_configured not found");
  });
});
