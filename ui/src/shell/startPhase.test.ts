import { afterEach, describe, expect, it } from "vitest";
import { decideStartPhase } from "./Shell";

type Answers = Record<string, unknown>;

// A stand-in for the window's command channel: each command answers from the
// table; an Error value is a rejection with its message.
function answering(answers: Answers) {
  const asked: string[] = [];
  (globalThis as Record<string, unknown>).__vestrelInvoke = async (name: string) => {
    asked.push(name);
    const answer = answers[name];
    if (answer instanceof Error) throw answer.message;
    return answer;
  };
  return asked;
}

afterEach(() => {
  delete (globalThis as Record<string, unknown>).__vestrelInvoke;
});

describe("start-phase decision", () => {
  it.each<[Answers, string, string[]]>([
    [{ has_accepted_legal_terms: false }, "legal", ["has_accepted_legal_terms"]],
    [{ has_accepted_legal_terms: true, is_configured: false }, "setup", ["has_accepted_legal_terms", "is_configured"]],
    [{ has_accepted_legal_terms: true, is_configured: true }, "login", ["has_accepted_legal_terms", "is_configured"]],
  ])("%j gives %s", async (answers, phase, asked) => {
    const seen = answering(answers);
    expect(await decideStartPhase()).toBe(phase);
    expect(seen).toEqual(asked);
  });

  it("passes a rejection on as its text", async () => {
    answering({ has_accepted_legal_terms: new Error("database is locked") });
    await expect(decideStartPhase()).rejects.toBe("database is locked");
  });
});
