import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import { describe, expect, it } from "vitest";

// The front-end keeps one folder per screen or feature under features/, and
// shared parts under shared/. A feature never imports another feature, and
// shared code never imports a feature; only the bridge talks to the window.
// Dependencies point one way: features import shell and shared, shell
// imports the features it draws and shared, shared imports neither.

const root = dirname(fileURLToPath(import.meta.url));

function sourceFiles(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sourceFiles(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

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

  it("keeps features apart", () => {
    const crossings: string[] = [];
    for (const file of files) {
      const [top, feature] = area(file);
      for (const target of imports(file)) {
        const [targetTop, targetFeature] = area(target);
        if (targetTop !== "features") continue;
        if (top === "shared" || (top === "features" && targetFeature !== feature)) {
          crossings.push(`${relative(root, file)} -> ${relative(root, target)}`);
        }
      }
    }
    expect(crossings).toEqual([]);
  });

  it("points dependencies one way", () => {
    const allowed: Record<string, string[]> = {
      features: ["features", "shell", "shared"],
      shell: ["shell", "features", "shared"],
      shared: ["shared"],
    };
    const upward: string[] = [];
    for (const file of files) {
      const [top] = area(file);
      if (!(top in allowed)) continue;
      for (const target of imports(file)) {
        const [targetTop] = area(target);
        if (targetTop in allowed && !allowed[top].includes(targetTop)) {
          upward.push(`${relative(root, file)} -> ${relative(root, target)}`);
        }
      }
    }
    expect(upward).toEqual([]);
  });

  it("reaches the window only through the bridge", () => {
    const outside = files.filter(
      (file) => !file.endsWith(join("shared", "bridge.ts")) && /messageHandlers|__vestrelInvoke/.test(readFileSync(file, "utf8")),
    );
    expect(outside.map((file) => relative(root, file))).toEqual([]);
  });
});
