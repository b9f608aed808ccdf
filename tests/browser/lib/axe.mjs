// axe-core, run inside the page: every rule of impact "serious" or
// "critical" must pass, except the known ones below.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { createRequire } from "node:module";

const axeSource = readFileSync(createRequire(import.meta.url).resolve("axe-core/axe.min.js"), "utf8");

// Known exceptions. color-contrast: the screens' colours are prescribed as
// they are (the header's eyebrow and year label fall short of 4.5:1).
export const KNOWN_AXE_EXCEPTIONS = new Set(["color-contrast"]);

// Checks the page as it is drawn now; `where` names it in a failure.
export async function expectAccessible(page, where) {
  // Evaluated rather than added as a script element: the page's content
  // security policy refuses inline scripts, as it should.
  if (!(await page.evaluate(() => typeof window.axe === "object"))) await page.evaluate(axeSource);
  const { violations } = await page.evaluate(() => window.axe.run(document, { resultTypes: ["violations"] }));
  const found = violations
    .filter((rule) => (rule.impact === "serious" || rule.impact === "critical") && !KNOWN_AXE_EXCEPTIONS.has(rule.id))
    .map((rule) => `${rule.id} (${rule.impact}): ${rule.nodes.map((node) => node.target.join(" ")).join(" | ")}`);
  assert.deepEqual(found, [], `accessibility faults on ${where}`);
}
