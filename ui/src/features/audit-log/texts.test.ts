import { describe, expect, it } from "vitest";
import { journalCountsLine } from "./texts";

describe("journalCountsLine", () => {
  const report = {
    isValid: true,
    totalEntries: 12,
    lastSequence: 12,
    lastHash: "",
    stateSequence: 11,
    stateLastHash: "",
    checkedAtUnix: 0,
    problems: [],
  };
  it.each([
    ["English", "Entries: 12 · Last sequence: 12 · State sequence: 11"],
    ["Spanish", "Entradas: 12 · Última secuencia: 12 · Secuencia del estado: 11"],
  ])("%s", (language, line) => {
    expect(journalCountsLine(report, language)).toBe(line);
  });
});
