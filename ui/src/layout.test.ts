import { readdirSync, readFileSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath } from "node:url";
import ts from "typescript";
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

// The module named by every import and re-export in a source text, in
// whatever form it is written: a declaration (named, default, namespace,
// type-only, side-effect), `export … from`, `import x = require(…)`, a
// dynamic `import(…)` and a type's `import(…)`. The text is parsed rather
// than searched, so a comment or a string that reads like an import is not
// one.
function moduleSpecifiers(fileName: string, text: string): string[] {
  const found: string[] = [];
  const take = (node: ts.Node | undefined) => {
    if (node && ts.isStringLiteralLike(node)) found.push(node.text);
  };
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) take(node.moduleSpecifier);
    else if (ts.isImportEqualsDeclaration(node) && ts.isExternalModuleReference(node.moduleReference)) take(node.moduleReference.expression);
    else if (ts.isCallExpression(node) && node.expression.kind === ts.SyntaxKind.ImportKeyword) take(node.arguments[0]);
    else if (ts.isImportTypeNode(node) && ts.isLiteralTypeNode(node.argument)) take(node.argument.literal);
    ts.forEachChild(node, visit);
  };
  visit(ts.createSourceFile(fileName, text, ts.ScriptTarget.Latest));
  return found;
}

// The files a source text imports from within the front-end, as paths.
const imports = (file: string, text: string): string[] =>
  moduleSpecifiers(file, text)
    .filter((specifier) => specifier.startsWith("."))
    .map((specifier) => resolve(dirname(file), specifier));

const area = (path: string): string[] => relative(root, path).split(sep);

// Whether a file of an area may import a target, both given as their path
// parts under src/ (the area, then the feature's folder).
const allowed: Record<string, (target: string[], source: string[]) => boolean> = {
  features: ([top, feature], [, ownFeature]) => top === "shared" || (top === "features" && feature === ownFeature),
  shell: ([top]) => top === "shell" || top === "features" || top === "shared",
  shared: ([top]) => top === "shared",
};

// "file -> target" for each import of `file` (a path under src/) that breaks
// its area's rule.
function wrongWayImports(file: string, text: string): string[] {
  const source = area(file);
  const rule = allowed[source[0]];
  if (!rule) return [];
  return imports(file, text)
    .filter((target) => !rule(area(target), source))
    .map((target) => `${relative(root, file)} -> ${relative(root, target)}`);
}

describe("front-end layout", () => {
  const files = sourceFiles(root);

  it("points dependencies one way", () => {
    const wrongWay = files.flatMap((file) => wrongWayImports(file, readFileSync(file, "utf8")));
    expect(wrongWay).toEqual([]);
  });

  it("reaches the window only through the bridge", () => {
    const outside = files.filter(
      (file) => !isTest(file) && !file.endsWith(join("shared", "bridge.ts")) && /messageHandlers|__vestrelInvoke/.test(readFileSync(file, "utf8")),
    );
    expect(outside.map((file) => relative(root, file))).toEqual([]);
  });
});

describe("front-end layout sees every import form", () => {
  // Each form names its module as MODULE.
  const forms: [string, string][] = [
    ["named", 'import { a, b as c } from "MODULE";'],
    ["default", 'import a from "MODULE";'],
    ["default and named", 'import a, { b } from "MODULE";'],
    ["namespace", 'import * as a from "MODULE";'],
    ["type-only", 'import type { A } from "MODULE";'],
    ["type-only default", 'import type A from "MODULE";'],
    ["inline type specifier", 'import { type A, b } from "MODULE";'],
    ["side effect", 'import "MODULE";'],
    ["dynamic", 'const page = await import("MODULE");'],
    ["dynamic, template literal", "void import(`MODULE`).then(() => 0);"],
    ["re-export", 'export { a, b as c } from "MODULE";'],
    ["re-export default", 'export { default } from "MODULE";'],
    ["re-export all", 'export * from "MODULE";'],
    ["re-export all as namespace", 'export * as a from "MODULE";'],
    ["type-only re-export", 'export type { A } from "MODULE";'],
    ["import require", 'import a = require("MODULE");'],
    ["type of a module", 'type A = typeof import("MODULE");'],
    ["type from a module", 'let a: import("MODULE").A;'],
    ["in a component", 'export function A() { return <div onClick={() => import("MODULE")} />; }'],
  ];

  // A file under src/, what it imports, and the target under src/ that the
  // rule reports when the import points the wrong way.
  const placements: [file: string, specifier: string, wrongWay: string | null][] = [
    ["features/donors/donorDirectory.tsx", "../../shell/pages", "shell/pages"],
    ["features/donors/donorDirectory.tsx", "../funds/fundList", "features/funds/fundList"],
    ["shared/books.tsx", "../features/donors/donorDirectory", "features/donors/donorDirectory"],
    ["features/donors/donorDirectory.tsx", "../../shared/bridge", null],
    ["features/donors/donorDirectory.tsx", "./donorForm", null],
    ["shell/pages.tsx", "../features/donors/donorDirectory", null],
    ["shell/pages.tsx", "../shared/books", null],
    ["shared/books.tsx", "./i18n/language", null],
  ];

  it.each(forms)("%s", (_, form) => {
    for (const [file, specifier, wrongWay] of placements) {
      const text = form.replace("MODULE", specifier);
      expect(moduleSpecifiers(file, text), text).toEqual([specifier]);
      expect(wrongWayImports(join(root, file), text), `${file}: ${text}`).toEqual(wrongWay ? [`${file} -> ${wrongWay}`] : []);
    }
  });

  it("takes no comment or string for an import", () => {
    const text = [
      '// import "../../shell/pages";',
      '/* export * from "../funds/fundList"; */',
      '/** @type {import("../../shell/pages").Page} */',
      'const a = \'import { b } from "../../shell/pages"\';',
      'const c = `import("../funds/fundList")`;',
      "const d = { import: '../../shell/pages' };",
    ].join("\n");
    expect(moduleSpecifiers(join(root, "features/donors/donorDirectory.ts"), text)).toEqual([]);
  });
});
