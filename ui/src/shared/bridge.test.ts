import { readFileSync } from "node:fs";
import { afterEach, describe, expect, it } from "vitest";
import { askStartQuestionsEarly, errorText, invoke } from "./bridge";

type G = Record<string, unknown>;

afterEach(() => {
  delete (globalThis as G).__vestrelInvoke;
  delete (globalThis as G).webkit;
  delete (globalThis as G).__vestrelStartQuestion;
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
    // The type checker, not the bridge, refuses arguments that the command
    // table does not name (the build runs it over the tests too).
    // @ts-expect-error: `pasword` is no key of LoginInput, and `password` is missing
    await invoke("login", { input: { username: "a", pasword: "b" } });
    // @ts-expect-error: logout needs the session token
    await invoke("logout", {});
    expect(calls).toEqual([
      ["is_configured", "{}"],
      ["login", '{"input":{"username":"a","password":"b"}}'],
      ["login", '{"input":{"username":"a","pasword":"b"}}'],
      ["logout", "{}"],
    ]);
  });

  it("turns every rejection into text", async () => {
    (globalThis as G).__vestrelInvoke = async () => {
      throw new Error("Fund name is required.");
    };
    const input = { name: " ", description: "", fundScope: null };
    await expect(invoke("create_fund", { input, sessionToken: "t" })).rejects.toBe("Fund name is required.");
  });

  it("unwraps the window's envelope", async () => {
    const answers = [
      { ok: true, value: [1, 2] },
      { ok: false, value: "Session expired. Please sign in again." },
    ];
    (globalThis as G).webkit = {
      messageHandlers: { vestrel: { postMessage: async () => answers.shift() } },
    };
    await expect(invoke("list_funds", { sessionToken: "t" })).resolves.toEqual([1, 2]);
    await expect(invoke("list_donors", { sessionToken: "t" })).rejects.toBe("Session expired. Please sign in again.");
  });

  it("rejects with text when no channel exists", async () => {
    await expect(invoke("is_configured")).rejects.toBe("Command is_configured not found");
  });
});

describe("start questions asked early", () => {
  // The channel answers from the table and keeps every command it was sent.
  function channel(answers: Record<string, unknown>) {
    const sent: string[] = [];
    (globalThis as G).__vestrelInvoke = async (name: string) => {
      sent.push(name);
      return answers[name];
    };
    return sent;
  }

  it.each<[string, Record<string, unknown>, (() => Promise<unknown>)[], unknown[], string[]]>([
    [
      "serves both answers once, without asking again",
      { has_accepted_legal_terms: true, is_configured: true },
      [() => invoke("has_accepted_legal_terms"), () => invoke("is_configured"), () => invoke("is_configured")],
      [true, true, true],
      ["has_accepted_legal_terms", "is_configured", "is_configured"],
    ],
    [
      "asks nothing more while the terms are not accepted",
      { has_accepted_legal_terms: false, is_configured: true },
      [() => invoke("has_accepted_legal_terms")],
      [false],
      ["has_accepted_legal_terms"],
    ],
    [
      "asks again after another command",
      { has_accepted_legal_terms: true, accept_legal_terms: true },
      [
        () => invoke("accept_legal_terms", { input: { termsVersion: "1", language: "English", accepted: true } }),
        () => invoke("has_accepted_legal_terms"),
      ],
      [true, true],
      ["has_accepted_legal_terms", "accept_legal_terms", "has_accepted_legal_terms"],
    ],
  ])("%s", async (_title, answers, calls, expected, sentAfter) => {
    const sent = channel(answers);
    askStartQuestionsEarly();
    const got: unknown[] = [];
    for (const call of calls) got.push(await call());
    expect(got).toEqual(expected);
    expect(sent).toEqual(sentAfter);
  });

  it("passes a refusal on as its text when asked for", async () => {
    (globalThis as G).__vestrelInvoke = async () => {
      throw new Error("database is locked");
    };
    askStartQuestionsEarly();
    await expect(invoke("has_accepted_legal_terms")).rejects.toBe("database is locked");
  });
});

describe("the question the page asks before the front-end runs", () => {
  // public/start-question.js, run as the page runs it: a plain script.
  const pageScript = readFileSync(new URL("../../public/start-question.js", import.meta.url), "utf8");
  const runPageScript = () => new Function(pageScript)();

  // The window's channel: answers envelopes from the table, keeps every command.
  function windowChannel(answers: Record<string, { ok: boolean; value: unknown }>) {
    const sent: string[] = [];
    (globalThis as G).webkit = {
      messageHandlers: {
        vestrel: {
          postMessage: async (message: { cmd: string }) => {
            sent.push(message.cmd);
            return answers[message.cmd];
          },
        },
      },
    };
    return sent;
  }

  it("is asked once and its answer taken up by the bridge", async () => {
    const sent = windowChannel({
      has_accepted_legal_terms: { ok: true, value: true },
      is_configured: { ok: true, value: false },
    });
    runPageScript();
    expect(sent).toEqual(["has_accepted_legal_terms"]);
    askStartQuestionsEarly();
    await expect(invoke("has_accepted_legal_terms")).resolves.toBe(true);
    await expect(invoke("is_configured")).resolves.toBe(false);
    expect(sent).toEqual(["has_accepted_legal_terms", "is_configured"]);
  });

  it("passes the window's refusal on as its text", async () => {
    windowChannel({ has_accepted_legal_terms: { ok: false, value: "database is locked" } });
    runPageScript();
    askStartQuestionsEarly();
    await expect(invoke("has_accepted_legal_terms")).rejects.toBe("database is locked");
  });

  it("uses a host-provided global when there is one", async () => {
    const sent: string[] = [];
    (globalThis as G).__vestrelInvoke = async (name: string) => {
      sent.push(name);
      return false;
    };
    runPageScript();
    askStartQuestionsEarly();
    await expect(invoke("has_accepted_legal_terms")).resolves.toBe(false);
    expect(sent).toEqual(["has_accepted_legal_terms"]);
  });

  it("is taken up only once", async () => {
    const sent = windowChannel({ has_accepted_legal_terms: { ok: true, value: false } });
    runPageScript();
    askStartQuestionsEarly();
    await invoke("has_accepted_legal_terms");
    askStartQuestionsEarly();
    await expect(invoke("has_accepted_legal_terms")).resolves.toBe(false);
    expect(sent).toEqual(["has_accepted_legal_terms", "has_accepted_legal_terms"]);
  });

  it("leaves nothing behind without a channel", () => {
    runPageScript();
    expect((globalThis as G).__vestrelStartQuestion).toBeUndefined();
  });
});
