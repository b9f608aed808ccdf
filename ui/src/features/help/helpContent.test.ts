import { describe, expect, it } from "vitest";
import { helpContent, helpRoleName, stepParts } from "./helpContent";

describe("help content", () => {
  it("has the same cards and step counts in both languages", () => {
    const counts = (language: string) => helpContent(language).cards.map((card) => card.steps.length);
    expect(counts("Spanish")).toEqual(counts("English"));
    expect(counts("English")).toEqual([8, 4, 6, 8, 5, 7, 7]);
  });

  it.each([
    ["Treasurer", "English", "Treasurer"],
    ["Treasurer", "Spanish", "Tesorero"],
    ["Admin", "Spanish", "Administrador"],
    ["Viewer", "Spanish", "Lector"],
    ["Auditor", "Spanish", "Auditor"],
  ])("%s in %s reads %s", (role, language, shown) => {
    expect(helpRoleName(role, language)).toBe(shown);
  });

  it.each([
    ["Open **Donors** first.", [["Open ", false], ["Donors", true], [" first.", false]]],
    ["**Backup** now", [["Backup", true], [" now", false]]],
    ["Plain", [["Plain", false]]],
  ] as const)("splits %j", (step, parts) => {
    expect(stepParts(step).map((part) => [part.text, part.bold])).toEqual(parts);
  });
});
