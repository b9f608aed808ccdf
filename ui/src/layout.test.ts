import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// The front-end keeps one folder per screen or feature under features/, the
// frame and page switching under shell/, and what several of them use under
// shared/. Dependencies point one way: a feature imports shared and its own
// folder only, the shell imports the features it draws and shared, and
// shared imports neither. Only the bridge talks to the window.

const root = dirname(fileURLToPath(import.meta.url));

// Every TypeScript file under `dir`, tests included.
function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

const isTest = (file: string) => /\.test\.tsx?$/.test(file);

function imports(file: string): string[] {
  const text = readFileSync(file, "utf8");
  return [...text.matchAll(/(?:import|export)[^'"]*from\s+["']([^"']+)["']|import\(\s*["']([^"']+)["']\s*\)/g)]
    .map((m) => m[1] ?? m[2])
    .filter((specifier) => specifier.startsWith("."))
    .map((specifier) => resolve(dirname(file), specifier));
}

const area = (path: string): string[] => relative(root, path).split(sep);

describe("front-end layout", () => {
  const files = sourceFiles(root);

  // Whether a file of an area may import a target, both given as their path
  // parts under src/ (the area, then the feature's folder).
  const allowed: Record<string, (target: string[], source: string[]) => boolean> = {
    features: ([top, feature], [, ownFeature]) => top === "shared" || (top === "features" && feature === ownFeature),
    shell: ([top]) => top === "shell" || top === "features" || top === "shared",
    shared: ([top]) => top === "shared",
  };

  it("points dependencies one way", () => {
    const wrongWay: string[] = [];
    for (const file of files) {
      const source = area(file);
      const rule = allowed[source[0]];
      if (!rule) continue;
      for (const target of imports(file)) {
        if (!rule(area(target), source)) wrongWay.push(`${relative(root, file)} -> ${relative(root, target)}`);
      }
    }
    expect(wrongWay).toEqual([]);
  });

  it("reaches the window only through the bridge", () => {
    const outside = files.filter(
      (file) => !isTest(file) && !file.endsWith(join("shared", "bridge.ts")) && /messageHandlers|__vestrelInvoke/.test(readFileSync(file, "utf8")),
    );
    expect(outside.map((file) => relative(root, file))).toEqual([]);
  });
});
