import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";
import { trapTarget } from "./dialogFocus";
import { languageCode } from "./documentLanguage";

describe("the keyboard inside a dialog", () => {
  // Three focusable elements: 0, 1 and 2.
  it.each([
    { from: 0, backwards: false, to: 1 },
    { from: 2, backwards: false, to: 0 },
    { from: 0, backwards: true, to: 2 },
    { from: 2, backwards: true, to: 1 },
    { from: null, backwards: false, to: 0 },
    { from: null, backwards: true, to: 2 },
    // Inside the dialog on something Tab does not stop at, between 0 and 1.
    { from: 0.5, backwards: false, to: 1 },
    { from: 0.5, backwards: true, to: 0 },
    // Before the first one and after the last one.
    { from: -0.5, backwards: true, to: 2 },
    { from: 2.5, backwards: false, to: 0 },
  ])("Tab from $from (backwards: $backwards) goes to $to", ({ from, backwards, to }) => {
    expect(trapTarget(3, from, backwards)).toBe(to);
  });

  it("stays on the only element", () => {
    expect(trapTarget(1, 0, false)).toBe(0);
    expect(trapTarget(1, 0, true)).toBe(0);
  });
});

describe("the page language", () => {
  it.each([
    ["Spanish", "es"],
    ["English", "en"],
    ["", "en"],
    [undefined, "en"],
  ])("%s gives %s", (language, code) => {
    expect(languageCode(language)).toBe(code);
  });
});

// Every message line is a live region, so that a screen reader reads out an
// error or a success when it appears.
describe("message lines", () => {
  const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
  const files = (dir: string): string[] =>
    readdirSync(dir).flatMap((name) => {
      const path = join(dir, name);
      return statSync(path).isDirectory() ? files(path) : name.endsWith(".tsx") ? [path] : [];
    });

  it("all carry a live role", () => {
    const silent: string[] = [];
    for (const file of files(root)) {
      const text = readFileSync(file, "utf8");
      for (const tag of text.matchAll(/<(?:p|div)\s[^>]*?className=[^>]*?(?:error|success)-message[^>]*>/g)) {
        if (!/\srole=/.test(tag[0])) silent.push(`${relative(root, file)}: ${tag[0]}`);
      }
    }
    expect(silent).toEqual([]);
  });
});
