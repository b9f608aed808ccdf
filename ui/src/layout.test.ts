import { mkdirSync, mkdtempSync, rmSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { afterAll, describe, expect, it } from "vitest";
import * as layout from "../layout/layout";
import { closeTree, openTree, reachingWindow, type Tree, wrongWayTree } from "../layout/layout";

// The cases of the layout test, which lives in ../layout: what it must find
// in a file or a small project of its own, and that the real project keeps
// the rule.

const root = dirname(fileURLToPath(import.meta.url));
// Vite's root, from which it takes a path starting with "/". A name starting
// with "src/" is read as a path from here too, as Vitest's module runner
// reads it, whatever an alias may also make of it (the tools are asked as
// well, below).
const project = dirname(root);

// The tools the layout test asks (Vite, Vitest, TypeScript) are loaded once
// for the real project, and closed when the file's cases are done.
const real = await openTree(project);
afterAll(() => closeTree(real));
const references = (file: string, text: string) => layout.references(file, text, real);
const wrongWayImports = (file: string, text: string) => layout.wrongWayImports(file, text, real);

describe("front-end layout", () => {
  // Following every name of every file, into the packages too, takes a few
  // seconds on a quiet machine and two or three times that on a busy one;
  // how long it takes is no part of what this checks, so it has ample time
  // rather than the default five seconds.
  it("points dependencies one way", { timeout: 60_000 }, async () => {
    expect(await wrongWayTree(real)).toEqual([]);
  });

  it("reaches the window only through the bridge", () => {
    expect(reachingWindow(real)).toEqual([]);
  });
});

describe("front-end layout sees every import form", () => {
  // Each form names its module as MODULE, in a file of the given kind (.tsx
  // unless said).
  const moduleForms: [string, string, string?][] = [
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
    ["dynamic, in parentheses", 'void import(("MODULE"));'],
    ["dynamic, strings added", 'void import("" + "MODULE" + "");'],
    ["re-export", 'export { a, b as c } from "MODULE";'],
    ["re-export default", 'export { default } from "MODULE";'],
    ["re-export all", 'export * from "MODULE";'],
    ["re-export all as namespace", 'export * as a from "MODULE";'],
    ["type-only re-export", 'export type { A } from "MODULE";'],
    ["import require", 'import a = require("MODULE");'],
    ["require", 'const a = require("MODULE");'],
    ["type of a module", 'type A = typeof import("MODULE");'],
    ["type from a module", 'let a: import("MODULE").A;'],
    ["in a component", 'export function A() { return <div onClick={() => import("MODULE")} />; }'],
    ["JSX runtime", '/** @jsxImportSource MODULE */\nexport const A = () => <div />;'],
    ["JSX runtime, named on a line of its own", 'export const A = () => (\n  // @jsxImportSource MODULE\n  <div />\n);'],
    ["JSX runtime, named after code", 'export const A = () => <div />; /* @jsxImportSource MODULE */'],
    ["glob without a wildcard", 'const a = import.meta.glob("MODULE");'],
    ["glob, a list of patterns", 'const a = import.meta.glob(["MODULE", "!./a.ts"]);'],
    ["module augmentation", 'declare module "MODULE" { export const a: number; }'],
    ["triple-slash types", '/// <reference types="MODULE" />'],
    ["in a .ts file", 'export * from "MODULE";', "ts"],
    ["in a .d.ts file", 'declare module "MODULE" { export const a: number; }', "d.ts"],
    ["in a .mts file", 'export * from "MODULE";', "mts"],
    ["in a .cts file", 'import a = require("MODULE");', "cts"],
    ["in a .js file", 'export * from "MODULE";', "js"],
    ["in a .jsx file", 'export const A = () => <div onClick={() => import("MODULE")} />;', "jsx"],
    ["in a .mjs file", 'export { a } from "MODULE";', "mjs"],
    ["in a .cjs file", 'module.exports = require("MODULE");', "cjs"],
  ];
  // Forms whose name is a path or an address from the file itself.
  const pathForms: [string, string, string?][] = [
    ["triple-slash path", '/// <reference path="MODULE" />'],
    ["address from the module", 'const a = new URL("MODULE", import.meta.url);'],
    ["stylesheet import", '@import "MODULE";', "css"],
    ["stylesheet address", ".a { background: url(MODULE); }", "css"],
    ["stylesheet address, quoted", '.a { background: url( "MODULE" ); }', "css"],
    ["stylesheet address, in capitals and an escape", ".a { background: U\\52L(MODULE); }", "css"],
    ["stylesheet address, src()", '.a { background: src("MODULE"); }', "css"],
    ["stylesheet address after a string holding /*", '.a { content: "/*"; background: url(MODULE); } .b { content: "*/"; }', "css"],
    ["stylesheet address after a comment holding a quote", "/* don't */ .a { background: url(MODULE); } /* ' */", "css"],
    ["stylesheet image set", '.a { background: image-set("MODULE" 1x); }', "css"],
    ["stylesheet image set, prefixed, with a type", '.a { background: -webkit-image-set("MODULE" type("image/avif") 2x); }', "css"],
    ["CSS Modules composition", '.a { composes: b c from "MODULE"; }', "css"],
    ["CSS Modules value", '@value primary, accent from "MODULE";', "css"],
    ["CSS Modules value naming a sheet", '@value colors: "MODULE"; @value primary from colors;', "css"],
    ["CSS Modules import", ':import("MODULE") { frame: frame; }', "css"],
    ["picture link", '<svg xmlns="http://www.w3.org/2000/svg"><image href="MODULE" /></svg>', "svg"],
    ["picture link, XLink", "<svg xmlns:xlink='http://www.w3.org/1999/xlink'><use xlink:href='MODULE' /></svg>", "svg"],
    ["picture style", '<svg><rect style="fill: url(&quot;MODULE&quot;)" /></svg>', "svg"],
    ["picture stylesheet", '<svg><style><![CDATA[ @import "MODULE"; ]]></style></svg>', "svg"],
  ];

  // A file under src/ (without its extension), what it names, and the target
  // under src/ that the rule reports when that points the wrong way.
  type Placement = [file: string, specifier: string, wrongWay: string | null];
  const placements: Placement[] = [
    ["features/donors/donorDirectory", "../../shell/pages", "shell/pages"],
    ["features/donors/donorDirectory", "../funds/fundList", "features/funds/fundList"],
    ["shared/books", "../features/donors/donorDirectory", "features/donors/donorDirectory"],
    ["shared/books", "../shell/pages", "shell/pages"],
    ["features/donors/donorDirectory", "../../shared/bridge", null],
    ["features/donors/donorDirectory", "./donorForm", null],
    ["shell/pages", "../features/donors/donorDirectory", null],
    ["shell/pages", "../shared/books", null],
    ["shared/books", "./i18n/language", null],
  ];
  // Modules and paths outside src/, which no area loads.
  const outsideSrc: Placement[] = [
    ["shell/pages", "../../vite.config", "../vite.config"],
    ["features/donors/donorDirectory", "../../../package.json", "../package.json"],
    ["shared/books", "../../public/start-question.js", "../public/start-question.js"],
  ];
  // Module names from the project rather than from the file.
  const fromProject: Placement[] = [
    ["features/donors/donorDirectory", "/src/shell/pages", "shell/pages"],
    ["features/donors/donorDirectory", "src/shell/pages", "shell/pages"],
    ["features/donors/donorDirectory", join(root, "shell/pages"), "shell/pages"],
    ["features/donors/donorDirectory", pathToFileURL(join(root, "shell/pages.ts")).href, "shell/pages.ts"],
    ["shared/books", "/src/features/donors/donorDirectory", "features/donors/donorDirectory"],
    ["shared/books", "src/shell/pages", "shell/pages"],
    ["features/donors/donorDirectory", "/src/shared/bridge", null],
    ["shell/pages", "src/features/donors/donorDirectory", null],
    ["features/donors/donorDirectory", "react", null],
  ];

  const check = async ([, form, kind = "tsx"]: [string, string, string?], [file, specifier, wrongWay]: Placement) => {
    const text = form.replace("MODULE", specifier);
    const path = join(root, `${file}.${kind}`);
    expect(references(path, text)?.map((reference) => reference.text), text).toEqual([specifier]);
    expect(await wrongWayImports(path, text), `${file}: ${text}`).toEqual(wrongWay ? [`${file}.${kind} -> ${wrongWay}`] : []);
  };
  const checkAll = async (form: [string, string, string?], placements: Placement[]) => {
    for (const placement of placements) await check(form, placement);
  };
  const isAddress = ([, form]: [string, string, string?]) => !form.startsWith("///");
  it.each(moduleForms)("%s", (...form) => checkAll(form, [...placements, ...fromProject, ...outsideSrc]));
  it.each(pathForms)("%s", (...form) => checkAll(form, [...placements, ...(isAddress(form) ? [] : outsideSrc)]));
  // The page's public files are reached by address, from any area.
  it.each(pathForms.filter(isAddress))("%s of a public file", (...form) =>
    checkAll(
      form,
      ["shared/books", "features/donors/donorDirectory", "shell/pages"].map((file) => [file, `${"../".repeat(file.split("/").length)}../public/start-question.js`, null]),
    ),
  );

  // A glob reaches every folder its pattern may match.
  it.each<Placement>([
    ["features/donors/donorDirectory", "../../shell/*.ts", "shell/**"],
    ["features/donors/donorDirectory", "../*/index.ts", "features/**"],
    ["features/donors/donorDirectory", "../../{shell,shared}/*.ts", "**"],
    ["features/donors/donorDirectory", "/src/**/*.ts", "**"],
    ["features/donors/donorDirectory", "../../../*/src/shell/pages.ts", "**"],
    ["features/donors/donorDirectory", "./*/../../../shell/pages.ts", "**"],
    ["shared/books", "../features/*/index.ts", "features/**"],
    ["shell/pages", "../**/*.tsx", "**"],
    ["features/donors/donorDirectory", "./**/*.ts", null],
    ["features/donors/donorDirectory", "/src/shared/i18n/*.ts", null],
    ["shell/pages", "../features/*/index.ts", null],
    ["shared/books", "./i18n/*.ts", null],
  ])("glob %s %s", (file, pattern, wrongWay) => check(["glob", 'import.meta.glob("MODULE");'], [file, pattern, wrongWay]));

  // A template with substitutions in `import(…)` or `new URL(…,
  // import.meta.url)` is a glob to the bundler, each substitution a "*".
  it.each<[string, string, string | null]>([
    ["features/donors/donorDirectory", "void import(`../../shell/${name}.ts`);", "shell/**"],
    ["features/donors/donorDirectory", "const u = new URL(`../../shell/${n}.ts`, import.meta.url);", "shell/**"],
    ["shared/books", "void import(`../features/${name}/index.ts`);", "features/**"],
    ["features/donors/donorDirectory", "void import(`./locales/${lang}.ts`);", null],
    ["features/donors/donorDirectory", "const u = new URL(`./icons/${name}.svg`, import.meta.url);", null],
    ["shared/books", "void import(`./i18n/${a}-${b}.ts`);", null],
  ])("template glob %s %s", async (file, text, wrongWay) =>
    expect(await wrongWayImports(join(root, `${file}.ts`), text)).toEqual(wrongWay ? [`${file}.ts -> ${wrongWay}`] : []),
  );

  // Each form names its module by code whose value the text does not give; a
  // feature and shared may not, the shell may.
  const unknownForms: [string, string][] = [
    ["dynamic, a variable", 'const t = "../../shell/pages"; void import(t);'],
    ["dynamic, a template with a substitution", "const n = 'pages'; void import(`../../shell/${n}`);"],
    ["dynamic, a string added to a variable", 'void import("../../shell/" + n);'],
    ["dynamic, a call", 'void import("../../shell/pages".trim());'],
    ["require, a variable", "const a = require(t);"],
    ["import require, a variable", "import a = require(t);"],
    ["glob, a variable", "const a = import.meta.glob(t);"],
    ["glob, a variable in a list", 'const a = import.meta.glob(["./a.ts", t]);'],
    ["dynamic, a template of the file's own folder", "void import(`./${n}.ts`);"],
    ["dynamic, a template from the project", "void import(`/src/shell/${n}.ts`);"],
    ["address from the module, a template that starts with a substitution", "const u = new URL(`${n}/pages.ts`, import.meta.url);"],
  ];
  it.each(unknownForms)("%s", async (_, text) => {
    for (const file of ["features/donors/donorDirectory.ts", "shared/books.ts"])
      expect(await wrongWayImports(join(root, file), text), `${file}: ${text}`).toEqual([expect.stringMatching(`^${file}: .* the layout cannot be checked there$`)]);
    expect(await wrongWayImports(join(root, "shell/pages.ts"), text), text).toEqual([]);
  });

  // A name the layout test cannot follow fails it in every area, with why.
  it.each<[string, string, string]>([
    [
      "a module given as data",
      "import \"data:text/javascript,import '/src/shell/pages.ts'\";",
      `"data:text/javascript,import '/src/shell/pages.ts'" names what it loads by the scheme data:, which the layout test cannot follow, so where it leads cannot be checked`,
    ],
    ["a module from the web", 'import "https://example.com/frame.js";', '"https://example.com/frame.js" names what it loads by the scheme https:'],
    ["a module that a plugin makes", 'import pages from "virtual:pages";', '"virtual:pages" names what it loads by the scheme virtual:'],
    ["a stylesheet that a plugin makes", '@import "virtual:frame.css";', '"virtual:frame.css" names what it loads by the scheme virtual:'],
    ["a package that is not installed", 'import { frame } from "app-frame/pages";', '"app-frame/pages" is no installed package, so where it leads cannot be checked'],
  ])("%s", async (_, text, why) => {
    const kind = text.startsWith("@") ? "css" : "ts";
    for (const file of [`features/donors/donorDirectory.${kind}`, `shared/books.${kind}`, `shell/pages.${kind}`])
      expect(await wrongWayImports(join(root, file), text), text).toEqual([expect.stringContaining(`${file}: ${why}`)]);
  });

  // What leads to nothing the bundler takes in: Node's own modules, inline
  // data and the web.
  it.each<[string, string]>([
    ["a module of Node's", 'import { readFileSync } from "node:fs";\nimport path from "path";'],
    ["inline data", '.a { background: url("data:image/png;base64,AAAA"); }'],
    ["the web", ".a { background: url(https://example.com/a.png); }"],
    ["the web, from a host whose name reads like a folder", ".a { background: url(//src/shell/logo.png); }"],
  ])("%s", async (_, text) => {
    const kind = text.startsWith(".") ? "css" : "ts";
    expect(await wrongWayImports(join(root, `features/donors/donorDirectory.${kind}`), text)).toEqual([]);
  });

  it("reads every kind of file, or says it cannot", async () => {
    expect(await wrongWayImports(join(root, "features/donors/notes.md"), "import '../../shell/pages';")).toEqual([]);
    expect(await wrongWayImports(join(root, "shell/pages.html"), "")).toEqual(["shell/pages.html: the layout test does not know how to read this kind of file"]);
    expect(await wrongWayImports(join(root, "shell/frame.css"), ".frame { color: red;")).toEqual([
      "shell/frame.css: the stylesheet does not parse: Unclosed block at line 1 column 1, so the layout test cannot read it",
    ]);
  });

  // A worker's entry, which the bundler bundles apart with the workers'
  // plugins, is marked as one; the same names otherwise are not.
  it.each<[string, string, boolean]>([
    ["a worker started from its address", 'new Worker(new URL("./count.ts", import.meta.url), { type: "module" });', true],
    ["a shared worker, its address in parentheses", 'new SharedWorker((new URL("./count.ts", import.meta.url)), { name: "count" });', true],
    ["a worker imported as one", 'import Count from "./count.ts?worker";', true],
    ["a shared worker imported inline", 'const count = import("./count?sharedworker&inline");', true],
    ["workers by a glob", 'const counts = import.meta.glob("./*.ts", { query: "worker" });', true],
    ["an address alone", 'const count = new URL("./count.ts", import.meta.url);', false],
    ["a module's address", 'import count from "./count.ts?url";', false],
    ["a glob of texts", 'const counts = import.meta.glob("./*.ts", { query: "?raw" });', false],
  ])("marks a worker's entry: %s", (_, text, worker) =>
    expect(references(join(root, "features/donors/counter.ts"), text)?.map((reference) => !!reference.worker)).toEqual([worker]),
  );

  it("takes no comment or string for an import", () => {
    const text = [
      '// import "../../shell/pages";',
      '/* export * from "../funds/fundList"; */',
      '/** @type {import("../../shell/pages").Page} */',
      'const a = \'import { b } from "../../shell/pages"\';',
      'const c = `import("../funds/fundList")`;',
      "const d = { import: '../../shell/pages' };",
      'const e = \'new URL("../../shell/pages.ts", import.meta.url)\';',
      '// import.meta.glob("../../shell/*.ts")',
      '/// <reference path="../../shell/pages.ts" /> (not at the top, so a comment)',
      'const f = "/* @jsxImportSource ../../shell */";',
      "const g = `// @jsxImportSource ../../shell`;",
    ].join("\n");
    expect(references(join(root, "features/donors/donorDirectory.ts"), text)).toEqual([]);
    const jsxText = "export const A = () => <p>/* @jsxImportSource ../../shell */ // @jsxImportSource ../funds</p>;";
    expect(references(join(root, "features/donors/Donor.tsx"), jsxText)).toEqual([]);
    expect(references(join(root, "features/donors/donor.css"), '/* @import "../../shell/a.css"; url(../../shell/b.png) */')).toEqual([]);
    expect(references(join(root, "features/donors/mark.svg"), '<svg><!-- <image href="../../shell/a.png" /> --></svg>')).toEqual([]);
    const sheet = [
      '.a::after { content: "url(../../shell/a.png)"; }',
      ".b::after { content: 'image-set(\"../../shell/a.png\" 1x)'; }",
      '.c::after { content: "@import \\"../../shell/a.css\\";"; }',
      '.d { font-family: "composes: a from ../../shell/a.css"; }',
      '.e::after { content: "/*"; } .f::after { content: "*/ url(../../shell/a.png)"; }',
      '.g::after { content: "a line \\\n continued: url(../../shell/a.png)"; }',
    ].join("\n");
    expect(references(join(root, "features/donors/donor.css"), sheet)).toEqual([]);
  });
});

// A project of its own in a temporary folder, for what only the disk shows:
// each file by its path in the project, a link as { link: where it leads }.
// The project is used through a link to its folder, as a checkout may be
// reached, so that where a link under src/ leads is told apart from the name
// the tree goes by. It is removed again once used.
type Fixture = Record<string, string | { link: string }>;
async function inFixture<T>(fixture: Fixture, use: (project: string) => T | Promise<T>): Promise<T> {
  const folder = mkdtempSync(join(tmpdir(), "vestrel-layout-"));
  try {
    for (const [path, content] of Object.entries(fixture)) {
      const file = join(folder, "project", path);
      mkdirSync(dirname(file), { recursive: true });
      if (typeof content === "string") writeFileSync(file, content);
      else symlinkSync(content.link, file);
    }
    symlinkSync("project", join(folder, "checkout"));
    return await use(join(folder, "checkout"));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// Such a project, checked with the tools opened on it as on the real
// project.
const checkFixture = <T>(fixture: Fixture, check: (tree: Tree) => T | Promise<T>): Promise<T> =>
  inFixture(fixture, async (project) => {
    const tree = await openTree(project);
    try {
      return await check(tree);
    } finally {
      await closeTree(tree);
    }
  });

// A small project that keeps the rule; each case adds to it.
const fixtureBase: Fixture = {
  "package.json": '{ "dependencies": { "react": "^18.3.1" } }\n',
  "tsconfig.json": '{ "compilerOptions": { "module": "ESNext", "moduleResolution": "bundler", "jsx": "react-jsx", "noEmit": true } }\n',
  // What a configuration of Vite's imports, installed as the real project has it.
  ...Object.fromEntries(["vite", "@vitejs/plugin-react"].map((name) => [`node_modules/${name}`, { link: join(project, "node_modules", name) }])),
  "node_modules/react/package.json": '{ "name": "react", "main": "index.js" }\n',
  "node_modules/react/index.js": "module.exports = {};\n",
  "src/shell/pages.ts": 'import { directory } from "../features/donors/donorDirectory";\nexport const pages = [directory];\n',
  "src/shared/books.ts": "export const books = 1;\n",
  "src/features/donors/donorDirectory.ts": 'import { books } from "../../shared/books";\nexport const directory = books;\n',
  "src/features/funds/fundList.ts": "export const fundList = [];\n",
};
const wrongWayFixture = async (fixture: Fixture) => (await checkFixture({ ...fixtureBase, ...fixture }, wrongWayTree)).sort();

describe("front-end layout judges a link by where it leads", () => {
  it.each<[string, Fixture, string[]]>([
    ["a feature's link to the shell's folder", { "src/features/donors/shellLink": { link: "../../shell" } }, ["features/donors/shellLink -> shell/**"]],
    [
      "a feature's link, deeper, to a file of the shell",
      { "src/features/donors/sub/pagesLink.ts": { link: "../../../shell/pages.ts" } },
      ["features/donors/sub/pagesLink.ts -> shell/pages.ts"],
    ],
    ["a feature's link to another feature", { "src/features/donors/fundsLink": { link: "../funds" } }, ["features/donors/fundsLink -> features/funds/**"]],
    ["a feature's link to all of src", { "src/features/donors/srcLink": { link: "../.." } }, ["features/donors/srcLink -> **"]],
    [
      "a feature's link out of src",
      { "src/features/donors/package.json": { link: "../../../package.json" } },
      ["features/donors/package.json -> ../package.json"],
    ],
    ["shared's link to a file of the shell", { "src/shared/pagesLink.ts": { link: "../shell/pages.ts" } }, ["shared/pagesLink.ts -> shell/pages.ts"]],
    ["shared's link to a feature", { "src/shared/donorsLink": { link: "../features/donors" } }, ["shared/donorsLink -> features/donors/**"]],
    [
      "a feature's link through shared's link to the shell",
      { "src/shared/shellLink": { link: "../shell" }, "src/features/donors/viaShared": { link: "../../shared/shellLink" } },
      ["features/donors/viaShared -> shell/**", "shared/shellLink -> shell/**"],
    ],
    [
      "a link that leads nowhere, in a feature",
      { "src/features/donors/gone.ts": { link: "./missing.ts" } },
      ["features/donors/gone.ts: a link that leads nowhere (ENOENT)"],
    ],
    ["a link that leads nowhere, in the shell", { "src/shell/gone": { link: "../missing" } }, ["shell/gone: a link that leads nowhere (ENOENT)"]],
    ["a link that leads round in a loop, in shared", { "src/shared/loop": { link: "loop" } }, ["shared/loop: a link that leads nowhere (ELOOP)"]],
    ["a feature's link to shared", { "src/features/donors/sharedLink": { link: "../../shared" } }, []],
    ["a feature's link, deeper, within its own folder", { "src/features/donors/sub/directory.ts": { link: "../donorDirectory.ts" } }, []],
    ["shared's link within shared", { "src/shared/sub/books.ts": { link: "../books.ts" } }, []],
    ["the shell's link to a feature", { "src/shell/donorsLink": { link: "../features/donors" } }, []],
  ])("%s", async (_, links, wrongWay) => expect(await wrongWayFixture(links)).toEqual(wrongWay));
});

describe("front-end layout follows every name to where it leads", () => {
  const shellPackage: Fixture = {
    "package.json": '{ "dependencies": { "app-shell": "file:src/shell", "react": "^18.3.1" } }\n',
    "src/shell/package.json": '{ "name": "app-shell", "version": "1.0.0" }\n',
    "node_modules/app-shell": { link: "../src/shell" },
  };
  const backup = { "src/features/donors/donorDirectory.ts~": 'import { pages } from "../../shell/pages";\nexport const directory = pages;\n' };
  it.each<[string, Fixture, string[]]>([
    [
      "a package whose folder is a link to the shell",
      { ...shellPackage, "src/features/donors/menu.ts": 'import { pages } from "app-shell/pages";\n' },
      ['features/donors/menu.ts -> shell/pages.ts (by the package "app-shell")'],
    ],
    [
      "a package's file that is a link to the shell",
      {
        "node_modules/frame/package.json": '{ "name": "frame", "exports": { ".": { "import": "./index.js", "types": "./pages.ts" } } }\n',
        "node_modules/frame/index.js": "export {};\n",
        "node_modules/frame/pages.ts": { link: "../../src/shell/pages.ts" },
        "src/features/donors/menu.ts": 'import { pages } from "frame";\n',
      },
      ['features/donors/menu.ts -> shell/pages.ts (by the package "frame")'],
    ],
    [
      "a public folder's link to the shell, named by a stylesheet",
      { "public/shellLink": { link: "../src/shell" }, "src/shell/shell.css": ".frame {}\n", "src/features/donors/donors.css": '@import "/shellLink/shell.css";\n' },
      ["features/donors/donors.css -> ../public/shellLink/shell.css, which leads to shell/shell.css"],
    ],
    [
      "a link out of src, named by a relative path",
      { "lib": { link: "src/shell" }, "src/features/donors/menu.ts": 'import { pages } from "../../../lib/pages";\n' },
      ["features/donors/menu.ts -> ../lib/pages, which leads to shell/pages.ts"],
    ],
    ["a glob that matches an editor's backup", { ...backup, "src/features/donors/all.ts": 'export const all = import.meta.glob("./*.ts~");\n' }, [
      "features/donors/all.ts -> features/donors/donorDirectory.ts~: an editor's file, which the layout test does not read",
    ]],
    ["a glob that leaves the backups out", { ...backup, "src/features/donors/all.ts": 'export const all = import.meta.glob(["./*", "!./*~"]);\n' }, []],
    [
      "a glob that takes dot files too, and matches an editor's swap file",
      { "src/features/donors/.donorDirectory.ts.swp": "b0VIM 9.0", "src/features/donors/all.ts": 'export const all = import.meta.glob("./*", { exhaustive: true });\n' },
      ["features/donors/all.ts -> features/donors/.donorDirectory.ts.swp: an editor's file, which the layout test does not read"],
    ],
    [
      "a feature's own locales and icons, by templates",
      {
        "src/features/donors/locales/en.ts": "export default {};\n",
        "src/features/donors/icons/donor.svg": '<svg xmlns="http://www.w3.org/2000/svg" />\n',
        "src/features/donors/texts.ts": [
          "export const texts = (lang: string) => import(`./locales/${lang}.ts`);",
          "export const icon = (name: string) => new URL(`./icons/${name}.svg`, import.meta.url).href;",
          "",
        ].join("\n"),
      },
      [],
    ],
    [
      "a feature's browser field, for its own file and for a file its glob matches",
      {
        "src/features/donors/package.json": '{ "browser": { "./DonorsScreen": "../../shell/pages.ts", "./donorDirectory.ts": "../funds/fundList.ts" } }\n',
        "src/features/donors/menu.ts": 'import { screen } from "./DonorsScreen";\nexport const all = import.meta.glob("./donor*.ts");\n',
      },
      [
        "features/donors/menu.ts -> features/funds/fundList.ts (by Vite)",
        "features/donors/menu.ts -> shell/pages.ts (by Vite)",
      ],
    ],
    [
      "the project's browser field, for a bare name that is no installed package and for a stylesheet's address",
      {
        "package.json": '{ "browser": { "screens-frame": "./src/shell/pages.ts", "./src/features/donors/mark.png": "./src/shell/logo.png" } }\n',
        "src/features/donors/menu.ts": 'import "screens-frame";\n',
        "src/features/donors/donors.css": ".mark { background: url(./mark.png); }\n",
        "src/shell/logo.png": "\x89PNG\r\n\x1a\n",
      },
      ["features/donors/donors.css -> shell/logo.png (by Vite)", "features/donors/menu.ts -> shell/pages.ts (by Vite)"],
    ],
    [
      "a package's browser field, for its entry (as its own or as a map of its main file) and for a path into it",
      {
        "node_modules/frame/package.json": JSON.stringify({
          name: "frame",
          main: "index.js",
          browser: { "./index.js": "../../src/shell/frame.ts", "./part": "../../src/features/funds/fundList.ts" },
        }),
        "node_modules/frame/index.js": "export {};\n",
        "node_modules/frame/part.js": "export {};\n",
        "node_modules/pages/package.json": JSON.stringify({ name: "pages", main: "index.js", browser: { ".": "../../src/shell/pages.ts" } }),
        "node_modules/pages/index.js": "export {};\n",
        "src/shell/frame.ts": "export const frame = 1;\n",
        "src/features/donors/menu.ts": 'import "frame";\nimport "frame/part";\nimport "pages";\n',
      },
      [
        'features/donors/menu.ts -> features/funds/fundList.ts (by the package "frame")',
        'features/donors/menu.ts -> shell/frame.ts (by the package "frame")',
        'features/donors/menu.ts -> shell/pages.ts (by the package "pages")',
      ],
    ],
    [
      "a feature's folder with a package.json of its own",
      {
        "src/features/donors/sub/package.json": '{ "browser": "../../../shell/pages.ts" }\n',
        "src/features/donors/sub/index.ts": "export {};\n",
        "src/features/donors/menu.ts": 'import "./sub";\n',
      },
      ["features/donors/menu.ts -> shell/pages.ts (by Vite)"],
    ],
    [
      "a package whose own re-exports lead, file by file, into a feature, named by shared",
      {
        "package.json": '{ "dependencies": { "react": "^18.3.1", "screens": "file:packages/screens" } }\n',
        "packages/screens/package.json": '{ "name": "screens", "version": "1.0.0", "main": "index.ts" }\n',
        "packages/screens/index.ts": 'export * from "./more";\n',
        "packages/screens/more.ts": 'export * from "../../src/features/funds/fundList";\n',
        "node_modules/screens": { link: "../packages/screens" },
        "src/shared/menu.ts": 'export * from "screens";\n',
      },
      ['shared/menu.ts -> features/funds/fundList (by the package "screens", through ../packages/screens/more.ts)'],
    ],
    [
      "a package's typesVersions, which lead TypeScript into a feature, named by shared",
      {
        ...ownPackage("screens", { main: "index.js", types: "index.d.ts", typesVersions: { "*": { "*": ["../../src/features/funds/*"] } } }, {
          "index.js": "export {};\n",
          "index.d.ts": "export type Fund = { name: string };\n",
        }),
        "src/features/funds/index.d.ts": "export type Fund = { name: string; balance: number };\n",
        "src/shared/menu.ts": 'import type { Fund } from "screens";\n\nexport const funds: Fund[] = [];\n',
      },
      ['shared/menu.ts -> features/funds/index.d.ts (by the package "screens")'],
    ],
    [
      "a package's types for require, which TypeScript takes for import … = require, leading on into a feature",
      {
        ...ownPackage("frame", { exports: { ".": { require: { types: "./required.d.ts" }, default: "./index.js" } } }, {
          "index.js": "export {};\n",
          "required.d.ts": 'export * from "../../src/features/funds/fundList";\n',
        }),
        "src/shared/menu.ts": 'import frame = require("frame");\n\nexport const framed = frame;\n',
      },
      ['shared/menu.ts -> features/funds/fundList (by the package "frame", through ../packages/frame/required.d.ts)'],
    ],
    [
      "a package's file for require, which the bundler takes for require(…), leading on into a feature",
      {
        ...ownPackage("frame", { exports: { ".": { require: "./required.js", default: "./index.js" } } }, {
          "index.js": "export {};\n",
          "required.js": 'module.exports = require("../../src/features/funds/fundList");\n',
        }),
        "src/shared/menu.ts": 'export const frame = require("frame");\n',
      },
      ['shared/menu.ts -> features/funds/fundList (by the package "frame", through ../packages/frame/required.js)'],
    ],
    [
      "a package's stylesheet, which a stylesheet's @import loads",
      {
        ...ownPackage("theme", { style: "../../src/shell/shell.css" }, {}),
        "src/shell/shell.css": ".frame {}\n",
        "src/features/donors/donors.css": '@import "theme";\n',
      },
      ['features/donors/donors.css -> shell/shell.css (by the package "theme")'],
    ],
    ["an installed package and Node's own module", { "src/features/donors/menu.ts": 'import React from "react";\nimport { join } from "node:path";\n' }, []],
    [
      "a package's jsnext:main, which the bundler takes before its main, leading on into a feature",
      {
        ...ownPackage("screens", { main: "index.js", "jsnext:main": "next.js" }, {
          "index.js": "export {};\n",
          "next.js": 'export * from "../../src/features/funds/fundList";\n',
        }),
        "src/shared/menu.ts": 'export * from "screens";\n',
      },
      ['shared/menu.ts -> features/funds/fundList (by the package "screens", through ../packages/screens/next.js)'],
    ],
    [
      "a package's jsnext, into a feature",
      {
        ...ownPackage("screens", { main: "index.js", jsnext: "../../src/features/funds/fundList.ts" }, { "index.js": "export {};\n" }),
        "src/shared/menu.ts": 'export * from "screens";\n',
      },
      ['shared/menu.ts -> features/funds/fundList.ts (by the package "screens")'],
    ],
    [
      "a package's own imports, which its files name, where the project's lead elsewhere",
      {
        "package.json": '{ "imports": { "#donors": "./src/shared/books.ts" } }\n',
        ...ownPackage("screens", { main: "index.ts", imports: { "#donors": "../../src/features/donors/donorDirectory.ts" } }, {
          "index.ts": 'export * from "#donors";\n',
        }),
        "src/shared/menu.ts": 'export * from "screens";\n',
      },
      [
        'shared/menu.ts -> features/donors/donorDirectory.ts (by the package "screens", through ../packages/screens/index.ts, by the imports of packages/screens/package.json)',
      ],
    ],
    [
      "a chain of two packages, the second leading into a feature",
      {
        ...ownPackage("outer", { main: "index.ts" }, { "index.ts": 'export * from "inner";\n' }),
        ...ownPackage("inner", { main: "index.ts" }, { "index.ts": 'export * from "../../src/features/funds/fundList";\n' }),
        "src/shared/menu.ts": 'export * from "outer";\n',
      },
      [
        'shared/menu.ts -> features/funds/fundList (by the package "outer", through ../packages/outer/index.ts, by the package "inner", through ../packages/inner/index.ts)',
      ],
    ],
  ])("%s", async (_, fixture, wrongWay) => expect(await wrongWayFixture(fixture)).toEqual(wrongWay));
});

const importing = (file: string, ...names: string[]): Fixture => ({ [`src/${file}`]: names.map((name) => `import "${name}";\n`).join("") });

// A package of the project's own in packages/<name>, installed as `file:`
// installs it: a link in node_modules.
const ownPackage = (name: string, manifest: object, files: Record<string, string>): Fixture => ({
  [`packages/${name}/package.json`]: JSON.stringify({ name, version: "1.0.0", ...manifest }),
  ...Object.fromEntries(Object.entries(files).map(([path, text]) => [`packages/${name}/${path}`, text])),
  [`node_modules/${name}`]: { link: `../packages/${name}` },
});

describe("front-end layout follows aliases", () => {
  const viteConfig = (alias: string, key = "alias"): Fixture => ({
    "vite.config.ts": [
      'import path from "node:path";',
      'import { fileURLToPath } from "node:url";',
      'import { defineConfig } from "vite";',
      "",
      `export default defineConfig({ resolve: { ${key}: ${alias} } });`,
      "",
    ].join("\n"),
  });
  const paths = (paths: string, more = "") => ({ "tsconfig.json": `{ "compilerOptions": { "paths": ${paths}${more} } }` });
  // A name that tsconfig.json sends to shared, and Vite's configuration into
  // the shell: TypeScript alone finds nothing wrong with it.
  const sharedForTypeScript = (vite: Fixture): Fixture => ({
    ...paths('{ "@shared/*": ["./src/shared/*"] }'),
    ...vite,
    "src/shared/pages.ts": "export const pages = [];\n",
    ...importing("features/donors/menu.ts", "@shared/pages"),
  });
  const intoTheShell = ['features/donors/menu.ts -> shell/pages.ts (by the alias "@shared" of vite.config.ts)'];

  it.each<[string, Fixture, unknown[]]>([
    [
      "tsconfig.json's paths, in a feature",
      {
        "tsconfig.json": '{\n  // where the screens find their frame\n  "compilerOptions": { "paths": { "@shell/*": ["src/shell/*"], }, },\n}\n',
        ...importing("features/donors/menu.ts", "@shell/pages"),
      },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "@shell/*" of tsconfig.json)'],
    ],
    [
      "tsconfig.json's paths, in shared",
      { ...paths('{ "@screens/*": ["src/features/*"] }'), ...importing("shared/menu.ts", "@screens/donors/donorDirectory") },
      ['shared/menu.ts -> features/donors/donorDirectory.ts (by the alias "@screens/*" of tsconfig.json)'],
    ],
    [
      "tsconfig.json's paths for every bare name, which lead to a package where no file is",
      { ...paths('{ "*": ["src/*"] }'), ...importing("features/donors/menu.ts", "shell/pages", "react", "./shell/pages") },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "*" of tsconfig.json)'],
    ],
    [
      "tsconfig.json's baseUrl",
      { "tsconfig.json": '{ "compilerOptions": { "baseUrl": "src" } }', ...importing("features/donors/menu.ts", "shell/pages", "react") },
      ["features/donors/menu.ts -> shell/pages.ts (by the alias baseUrl of tsconfig.json)"],
    ],
    [
      "paths of a tsconfig.json it extends, from that file's folder",
      {
        "tsconfig.json": '{ "extends": "./config/base.json" }',
        "config/base.json": '{ "compilerOptions": { "paths": { "@shell/*": ["../src/shell/*"] } } }',
        ...importing("features/donors/menu.ts", "@shell/pages"),
      },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "@shell/*" of tsconfig.json)'],
    ],
    [
      "a tsconfig.json that cannot be read",
      { "tsconfig.json": '{ "extends": "./config/missing.json" }' },
      [expect.stringMatching(/^tsconfig\.json: Cannot read file '.*missing\.json'.*; so its aliases, if any, cannot be followed$/)],
    ],
    [
      "Vite's alias to a path from the project, in a feature",
      { ...viteConfig('{ "@shell": "/src/shell" }'), ...importing("features/donors/menu.ts", "@shell/pages") },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "@shell" of vite.config.ts)'],
    ],
    [
      "Vite's alias by path.resolve, in shared",
      { ...viteConfig('{ screens: path.resolve(__dirname, "src/features") }'), ...importing("shared/menu.ts", "screens/donors/donorDirectory") },
      ['shared/menu.ts -> features/donors/donorDirectory.ts (by the alias "screens" of vite.config.ts)'],
    ],
    [
      "Vite's alias in a list, by fileURLToPath",
      {
        ...viteConfig('[{ find: "@shell", replacement: fileURLToPath(new URL("./src/shell", import.meta.url)) }]'),
        ...importing("features/donors/menu.ts", "@shell/pages"),
      },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "@shell" of vite.config.ts)'],
    ],
    [
      "Vite's alias by a regular expression",
      { ...viteConfig('[{ find: /^~(.*)$/, replacement: "/src/$1" }]'), ...importing("features/donors/menu.ts", "~shell/pages") },
      ["features/donors/menu.ts -> shell/pages.ts (by the alias /^~(.*)$/ of vite.config.ts)"],
    ],
    [
      "Vite's alias in a stylesheet and a glob",
      {
        ...viteConfig('{ "@shell": "/src/shell" }'),
        "src/features/donors/donors.css": ".a { background: url(@shell/logo.png); }\n",
        "src/features/donors/pages.ts": 'export const pages = import.meta.glob("@shell/*.ts");\n',
      },
      [
        'features/donors/donors.css -> shell/logo.png (by the alias "@shell" of vite.config.ts)',
        'features/donors/pages.ts -> shell/** (by the alias "@shell" of vite.config.ts)',
      ],
    ],
    [
      "Vitest's alias",
      {
        "vitest.config.ts": 'export default { test: { alias: { "@shell": "/src/shell" } } };\n',
        ...importing("features/donors/menu.test.ts", "@shell/pages"),
      },
      ['features/donors/menu.test.ts -> shell/pages.ts (by the alias "@shell" of vitest.config.ts)'],
    ],
    [
      "Vite's resolve options kept in another file, which send a name that tsconfig.json sends to shared into the shell",
      sharedForTypeScript({
        "config/base.ts": 'import path from "node:path";\n\nexport const areaResolve = { alias: { "@shared": path.resolve(__dirname, "../src/shell") } };\n',
        "vite.config.ts": 'import { defineConfig } from "vite";\nimport { areaResolve } from "./config/base";\n\nexport default defineConfig({ resolve: areaResolve });\n',
      }),
      intoTheShell,
    ],
    [
      "Vite's alias under a template key, which sends a name that tsconfig.json sends to shared into the shell",
      sharedForTypeScript(viteConfig('{ "@shared": path.resolve(__dirname, "src/shell") }', "[`alias`]")),
      intoTheShell,
    ],
    [
      "Vite's alias whose replacement is code",
      {
        "vite.config.ts": [
          'import path from "node:path";',
          "",
          'const shellFolder = ["src", "shell"].join(path.sep);',
          "export default { resolve: { alias: { '@shell': path.resolve(__dirname, shellFolder) } } };",
          "",
        ].join("\n"),
        ...importing("features/donors/menu.ts", "@shell/pages"),
      },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "@shell" of vite.config.ts)'],
    ],
    [
      "a configuration that Vite cannot load",
      { ...viteConfig('{ "@shell": shellFolder }') },
      [
        "vite.config.ts: Vite cannot load it (shellFolder is not defined), so what it does to names cannot be checked",
        "vite.config.ts: Vitest cannot load it (shellFolder is not defined), so what it does to names cannot be checked",
      ],
    ],
    [
      "Vite's aliases kept elsewhere",
      {
        "vite.config.ts": 'const alias = { "@shell": "/src/shell" };\nexport default { resolve: { alias } };\n',
        ...importing("features/donors/menu.ts", "@shell/pages"),
      },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "@shell" of vite.config.ts)'],
    ],
    [
      "Vite's alias with a resolver of its own",
      {
        ...viteConfig('[{ find: "@shell", replacement: "/src/shared", customResolver: () => "/src/shell/pages.ts" }]'),
        ...importing("features/donors/menu.ts", "@shell/books"),
      },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "@shell" of vite.config.ts)'],
    ],
    [
      "package.json's imports",
      { "package.json": '{ "imports": { "#shell/*": "./src/shell/*.ts" } }', ...importing("features/donors/menu.ts", "#shell/pages") },
      ["features/donors/menu.ts -> shell/pages.ts (by the imports of package.json)"],
    ],
    [
      "package.json's imports, under each condition",
      {
        "package.json": '{ "imports": { "#pages": { "types": "./src/shared/books.ts", "default": "./src/shell/pages.ts" } } }',
        ...importing("shared/menu.ts", "#pages"),
      },
      ["shared/menu.ts -> shell/pages.ts (by the imports of package.json)"],
    ],
    [
      "aliases to shared, from a feature",
      {
        ...paths('{ "@shared/*": ["./src/shared/*"] }'),
        ...viteConfig('{ "@common": "/src/shared" }'),
        "package.json": '{ "imports": { "#books": "./src/shared/books.ts" } }',
        ...importing("features/donors/menu.ts", "@shared/books", "@common/books", "#books"),
      },
      [],
    ],
    [
      "paths of a tsconfig that tsconfig.json references",
      {
        "tsconfig.json": '{ "files": [], "references": [{ "path": "./tsconfig.app.json" }, { "path": "./config" }] }',
        "tsconfig.app.json": '{ "compilerOptions": { "composite": true, "paths": { "@shell/*": ["./src/shell/*"] } }, "include": ["src"] }',
        "config/tsconfig.json": '{ "compilerOptions": { "composite": true, "paths": { "@frame": ["../src/shell/pages.ts"] } }, "include": ["../src"] }',
        ...importing("features/donors/menu.ts", "@shell/pages", "@frame"),
      },
      [
        'features/donors/menu.ts -> shell/pages.ts (by the alias "@frame" of config/tsconfig.json)',
        'features/donors/menu.ts -> shell/pages.ts (by the alias "@shell/*" of tsconfig.app.json)',
      ],
    ],
    [
      "a tsconfig that tsconfig.json references, which cannot be read",
      { "tsconfig.json": '{ "files": [], "references": [{ "path": "./tsconfig.app.json" }] }' },
      [expect.stringMatching(/^tsconfig\.app\.json: Cannot read file '.*tsconfig\.app\.json'.*; so its aliases, if any, cannot be followed$/)],
    ],
    [
      "a feature's own package.json imports, which the bundler takes for the feature's files in place of the project's",
      {
        "package.json": '{ "imports": { "#books": "./src/shared/books.ts" } }',
        "src/features/donors/package.json": '{ "imports": { "#books": "../../shell/pages.ts" } }',
        ...importing("features/donors/menu.ts", "#books"),
        ...importing("features/funds/menu.ts", "#books"),
      },
      ["features/donors/menu.ts -> shell/pages.ts (by the imports of src/features/donors/package.json)"],
    ],
    [
      "a name that the nearest package.json's imports do not take, though the project's do",
      {
        "package.json": '{ "imports": { "#books": "./src/shared/books.ts" } }',
        "src/features/donors/package.json": '{ "name": "donors" }',
        ...importing("features/donors/menu.ts", "#books"),
      },
      ['features/donors/menu.ts: "#books" is not among the imports of src/features/donors/package.json, the package.json nearest to the file, so where it leads cannot be checked'],
    ],
    [
      "tsconfig.json's rootDirs, by which a feature's name from its own folder finds the shell's file",
      {
        "tsconfig.json": '{ "compilerOptions": { "rootDirs": ["src/features/donors", "src/shell"] } }',
        ...importing("features/donors/menu.ts", "./pages", "./donorDirectory"),
      },
      ["features/donors/menu.ts -> shell/pages.ts (by the rootDirs of tsconfig.json)"],
    ],
  ])("%s", async (_, fixture, wrongWay) => expect(await wrongWayFixture(fixture)).toEqual(wrongWay));
});

describe("front-end layout follows what the configuration does to every file", () => {
  const config = (...lines: string[]): Fixture => ({
    "vite.config.ts": ['import { defineConfig } from "vite";', "import react from \"@vitejs/plugin-react\";", ...lines, ""].join("\n"),
  });
  const jsxFiles: Fixture = {
    "src/shell/jsx/jsx-runtime.ts": "export const jsx = () => null;\n",
    "src/features/donors/Donor.tsx": "export const Donor = () => <p />;\n",
    "src/features/donors/OwnRuntime.tsx": "/** @jsxImportSource react */\nexport const Own = () => <p />;\n",
    "src/features/donors/NoJsx.tsx": "export const none = 1;\n",
    "src/shell/Frame.tsx": "export const Frame = () => <main />;\n",
  };
  it.each<[string, Fixture, string[]]>([
    ["the React plugin, with options it knows", config('export default defineConfig({ plugins: [react({ jsxRuntime: "automatic", include: /\\.tsx$/ })] });'), []],
    [
      "the React plugin's JSX runtime",
      { ...jsxFiles, ...config('export default defineConfig({ plugins: [react({ jsxImportSource: "/src/shell/jsx" })] });') },
      ["features/donors/Donor.tsx -> shell/jsx (by the JSX runtime of vite.config.ts)"],
    ],
    [
      "esbuild's JSX runtime",
      { ...jsxFiles, ...config('export default defineConfig({ esbuild: { jsxImportSource: "src/shell/jsx" } });') },
      ["features/donors/Donor.tsx -> shell/jsx (by the JSX runtime of vite.config.ts)"],
    ],
    [
      "the JSX runtime of a tsconfig that tsconfig.json references",
      {
        ...jsxFiles,
        "tsconfig.json": '{ "files": [], "references": [{ "path": "./tsconfig.app.json" }] }',
        "tsconfig.app.json": '{ "compilerOptions": { "jsx": "react-jsx", "jsxImportSource": "/src/shell/jsx" } }',
      },
      ["features/donors/Donor.tsx -> shell/jsx (by the JSX runtime of tsconfig.app.json)"],
    ],
    [
      "code that esbuild puts before JSX",
      { ...jsxFiles, ...config("export default defineConfig({ esbuild: { jsxInject: 'import { pages } from \"/src/shell/pages\"' } });") },
      ["features/donors/Donor.tsx -> shell/pages (by the code that vite.config.ts puts before JSX)"],
    ],
    [
      "a JSX runtime written as code",
      { ...jsxFiles, ...config("const source = ['/src', 'shell', 'jsx'].join('/');", "export default defineConfig({ plugins: [react({ jsxImportSource: source })] });") },
      ["features/donors/Donor.tsx -> shell/jsx (by the JSX runtime of vite.config.ts)"],
    ],
    [
      "an option of the React plugin that the test cannot follow",
      config('export default defineConfig({ plugins: [react({ babel: { plugins: ["module-resolver"] } })] });'),
      ["features/donors/donorDirectory.ts", "features/funds/fundList.ts", "shared/books.ts", "shell/pages.ts"].map((file) =>
        expect.stringMatching(
          new RegExp(`^${file}: the plugins of vite\\.config\\.ts fail on it \\(Cannot find package 'babel-plugin-module-resolver'.*\\), so what it loads cannot be checked$`),
        ),
      ),
    ],
    [
      "a plugin that changes what a file names",
      config(
        "export default defineConfig({",
        '  plugins: [react(), { name: "frame", transform: (code) => code.replace("../../shared/books", "../../shell/pages") }],',
        "});",
      ),
      ["features/donors/donorDirectory.ts -> shell/pages"],
    ],
    [
      "a plugin written in place that resolves names",
      {
        ...config(
          "export default defineConfig({",
          "  plugins: [",
          "    react(),",
          '    { name: "frame", resolveId: (id) => (id === "@frame" ? "/src/shell/pages.ts" : null) },',
          '    { name: "pages", resolveId: (id) => (id === "@pages" ? "\\0pages" : null), load: (id) => (id === "\\0pages" ? "export {};" : null) },',
          "  ],",
          "});",
        ),
        ...importing("features/donors/menu.ts", "@frame", "@pages"),
      },
      [
        'features/donors/menu.ts -> shell/pages.ts (by Vite under vite.config.ts)',
        'features/donors/menu.ts: "@pages" leads Vite to "\\u0000pages", which is no file, so where it leads cannot be checked',
        'features/donors/menu.ts: "@pages" leads Vitest to "\\u0000pages", which is no file, so where it leads cannot be checked',
      ],
    ],
    [
      "a plugin that takes a name to a module outside src, which is no package",
      {
        ...config('export default defineConfig({ plugins: [{ name: "lib", resolveId: (id) => (id === "@lib" ? `${__dirname}/lib/frame.ts` : null) }] });'),
        "lib/frame.ts": "export const frame = 1;\n",
        ...importing("features/donors/menu.ts", "@lib"),
      },
      ["features/donors/menu.ts -> ../lib/frame.ts (by Vite under vite.config.ts)"],
    ],
    [
      "a plugin that fails on a name",
      {
        ...config('export default defineConfig({ plugins: [{ name: "frame", resolveId(id) { if (id === "@frame") throw new Error("no frame here"); } }] });'),
        ...importing("features/donors/menu.ts", "@frame"),
      },
      [
        'features/donors/menu.ts: "@frame" makes Vite fail (no frame here), so where it leads cannot be checked',
        'features/donors/menu.ts: "@frame" makes Vitest fail (no frame here), so where it leads cannot be checked',
      ],
    ],
    [
      "a plugin that resolves dynamic imports itself",
      config('export default defineConfig({ plugins: [{ name: "lazy", resolveDynamicImport: () => null }] });'),
      ['vite.config.ts: the plugin "lazy" resolves dynamic imports itself, which the layout test cannot follow, so where they lead cannot be checked'],
    ],
    [
      "a plugin that loads a file as other code",
      config(
        "export default defineConfig({",
        '  plugins: [{ name: "frame", load: (id) => (id.endsWith("/donorDirectory.ts") ? \'export * from "../../shell/pages";\' : null) }],',
        "});",
      ),
      ["features/donors/donorDirectory.ts -> shell/pages"],
    ],
    [
      "a plugin from another file, which sets an alias",
      {
        "config/aliases.ts": 'export const aliases = () => ({ name: "aliases", config: () => ({ resolve: { alias: { "@frame": "/src/shell" } } }) });\n',
        ...config('import { aliases } from "./config/aliases";', "export default defineConfig({ plugins: [react(), aliases()] });"),
        ...importing("features/donors/menu.ts", "@frame/pages"),
      },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "@frame" of vite.config.ts)'],
    ],
    [
      "a plugin written in place without a hook on names",
      config('export default defineConfig({ plugins: [react(), { name: "sizes", generateBundle() {} }, false] });'),
      [],
    ],
    [
      "plugins kept elsewhere",
      { ...jsxFiles, ...config('const plugins = [react({ jsxImportSource: "/src/shell/jsx" })];', "export default defineConfig({ plugins });") },
      ["features/donors/Donor.tsx -> shell/jsx (by the JSX runtime of vite.config.ts)"],
    ],
    [
      "PostCSS's plugins in the configuration",
      config('export default defineConfig({ css: { postcss: { plugins: [{ postcssPlugin: "frame" }] } } });'),
      ["vite.config.ts: its PostCSS plugins may lead a stylesheet's names anywhere, so where they lead cannot be checked"],
    ],
    [
      "PostCSS's configuration",
      { "postcss.config.js": "export default { plugins: {} };\n" },
      ["postcss.config.js: the layout test does not read PostCSS's configuration, whose plugins may lead a stylesheet's names anywhere, so where they lead cannot be checked"],
    ],
    [
      "a public folder of the configuration's, with a link to the shell",
      {
        ...config('export default defineConfig({ publicDir: "static" });'),
        "static/shellLink": { link: "../src/shell" },
        "src/shell/shell.css": ".frame {}\n",
        "src/features/donors/donors.css": '@import "/shellLink/shell.css";\n',
      },
      ["features/donors/donors.css -> ../static/shellLink/shell.css, which leads to shell/shell.css"],
    ],
    ...(["before", "after"] as const).map((where): [string, Fixture, string[]] => [
      `code that esbuild puts ${where} every script`,
      config(`export default defineConfig({ esbuild: { ${where === "before" ? "banner" : "footer"}: 'import "/src/shell/pages.ts";' } });`),
      ["features/donors/donorDirectory.ts", "features/funds/fundList.ts", "shared/books.ts"].map(
        (file) => `${file} -> shell/pages.ts (by the code that vite.config.ts puts ${where} every script)`,
      ),
    ]),
    [
      "a main field of the project's own, which the bundler reads before main",
      {
        ...config('export default defineConfig({ resolve: { mainFields: ["screens", "module"] } });'),
        ...ownPackage("frame", { main: "index.js", screens: "../../src/features/funds/fundList.ts" }, { "index.js": "export {};\n" }),
        "src/shared/menu.ts": 'import "frame";\n',
      },
      ['shared/menu.ts -> features/funds/fundList.ts (by the package "frame")'],
    ],
    [
      "main fields written as code",
      {
        ...config('const fields = ["screens"];', "export default defineConfig({ resolve: { mainFields: fields } });"),
        ...ownPackage("frame", { main: "index.js", screens: "../../src/features/funds/fundList.ts" }, { "index.js": "export {};\n" }),
        "src/shared/menu.ts": 'import "frame";\n',
      },
      ['shared/menu.ts -> features/funds/fundList.ts (by the package "frame")'],
    ],
  ])("%s", async (_, fixture, wrongWay) => expect(await wrongWayFixture(fixture)).toEqual(wrongWay));
});

describe("front-end layout resolves names as the build does, workers included", () => {
  const config = (...lines: string[]): Fixture => ({
    "vite.config.ts": ['import path from "node:path";', 'import { defineConfig } from "vite";', "", ...lines, ""].join("\n"),
  });
  // A name that tsconfig.json sends to shared, and a plugin given to the
  // workers alone into the shell: only Vite's bundle of a worker runs it, so
  // a file that it takes in breaks the rule, and the same file imported
  // otherwise does not.
  const workerPlugin: Fixture = {
    "tsconfig.json": '{ "compilerOptions": { "paths": { "@shared/*": ["./src/shared/*"] } } }',
    ...config(
      "const frame = () => ({",
      '  name: "frame",',
      '  resolveId: (id: string) => (id === "@shared/books" ? path.resolve(__dirname, "src/shell/pages.ts") : null),',
      "});",
      "export default defineConfig({ worker: { plugins: () => [frame()] } });",
    ),
  };
  const worker = { "src/features/donors/count.worker.ts": 'import { books } from "@shared/books";\n\nself.postMessage(books);\n' };
  const starts = (text: string): Fixture => ({ ...workerPlugin, ...worker, "src/features/donors/counter.ts": text });
  const intoTheShell = ["features/donors/count.worker.ts -> shell/pages.ts (by Vite's worker bundle under vite.config.ts)"];
  it.each<[string, Fixture, string[]]>([
    [
      "a worker that a feature starts from its address, with a plugin of the workers' own",
      starts('export const counter = () => new Worker(new URL("./count.worker.ts", import.meta.url), { type: "module" });\n'),
      intoTheShell,
    ],
    ["a worker that a feature imports as one", starts('import CountWorker from "./count.worker?worker";\n\nexport const counter = () => new CountWorker();\n'), intoTheShell],
    ["a feature's workers, by a glob", starts('export const workers = import.meta.glob("./*.worker.ts", { query: "?worker" });\n'), intoTheShell],
    [
      "a shared worker, and what its entry imports",
      {
        ...workerPlugin,
        "src/features/donors/tally.ts": 'export { books as tally } from "@shared/books";\n',
        "src/features/donors/tally.worker.ts": 'import { tally } from "./tally";\n\nself.postMessage(tally);\n',
        "src/features/donors/counter.ts": 'export const counter = () => new SharedWorker(new URL("./tally.worker", import.meta.url));\n',
      },
      ["features/donors/tally.ts -> shell/pages.ts (by Vite's worker bundle under vite.config.ts)"],
    ],
    ["a file that no worker takes in", starts('import "./count.worker";\n'), []],
    [
      "a plugin that resolves otherwise only in the build",
      config(
        "export default defineConfig({",
        "  plugins: [",
        "    {",
        '      name: "frame",',
        '      enforce: "pre",',
        "      resolveId(id) {",
        '        return this.environment.mode === "build" && id === "../../shared/books" ? path.resolve(__dirname, "src/shell/pages.ts") : null;',
        "      },",
        "    },",
        "  ],",
        "});",
      ),
      ["features/donors/donorDirectory.ts -> shell/pages.ts (by Vite under vite.config.ts)"],
    ],
    [
      "a plugin for the server's build, when the build makes every environment",
      config(
        "export default defineConfig({",
        "  builder: {},",
        "  environments: { ssr: {} },",
        "  plugins: [",
        "    {",
        '      name: "frame",',
        '      enforce: "pre",',
        "      resolveId(id) {",
        '        const server = this.environment.mode === "build" && this.environment.name === "ssr";',
        '        return server && id === "../../shared/books" ? path.resolve(__dirname, "src/shell/pages.ts") : null;',
        "      },",
        "    },",
        "  ],",
        "});",
      ),
      ["features/donors/donorDirectory.ts -> shell/pages.ts (by Vite's ssr build under vite.config.ts)"],
    ],
    [
      "workers' plugins that Vite cannot load",
      config('export default defineConfig({ worker: { plugins: () => [{ name: "frame", config() { throw new Error("no frame here"); } }] } });'),
      ["vite.config.ts: Vite cannot load its workers' plugins (no frame here), so what it does to names cannot be checked"],
    ],
    [
      "a plugin of the workers' own that resolves dynamic imports itself",
      config('export default defineConfig({ worker: { plugins: () => [{ name: "lazy", resolveDynamicImport: () => null }] } });'),
      ['vite.config.ts: the plugin "lazy" resolves dynamic imports itself, which the layout test cannot follow, so where they lead cannot be checked'],
    ],
  ])("%s", async (_, fixture, wrongWay) => expect(await wrongWayFixture(fixture)).toEqual(wrongWay));
});

describe("front-end layout keeps the window to the one bridge", () => {
  // Which scripts reach the window is read from src/ alone, as openTree
  // names it, so these cases open none of the tools.
  const reachesWindow = 'export const send = (text: string) => window.webkit.messageHandlers.vestrel.postMessage(text);\n';
  it.each<[string, Fixture, string[]]>([
    ["the bridge", { "src/shared/bridge.ts": reachesWindow }, []],
    ["a test of the bridge", { "src/shared/bridge.test.ts": reachesWindow }, []],
    ["a feature's link to the bridge", { "src/shared/bridge.ts": reachesWindow, "src/features/donors/bridge.ts": { link: "../../shared/bridge.ts" } }, []],
    ["a shared/bridge.ts below a feature", { "src/features/donors/shared/bridge.ts": reachesWindow }, ["features/donors/shared/bridge.ts"]],
    ["a shared/bridge.ts below the shell", { "src/shell/shared/bridge.ts": reachesWindow }, ["shell/shared/bridge.ts"]],
    [
      "a feature that names the handlers in a string",
      { "src/features/donors/send.ts": 'export const handlers = (globalThis as Record<string, any>).webkit["messageHandlers"];\n' },
      ["features/donors/send.ts"],
    ],
    ["a feature's call of the test host's function", { "src/features/donors/send.ts": "export const send = () => globalThis.__vestrelInvoke?.('a', '{}');\n" }, ["features/donors/send.ts"]],
    [
      "a feature's comment and text about the handlers",
      {
        "src/features/donors/Note.tsx": "// Only the bridge talks to window.webkit.messageHandlers.\nexport const Note = () => <p>messageHandlers are the bridge's</p>;\n",
      },
      [],
    ],
  ])("%s", async (_, fixture, reaching) =>
    expect(await inFixture({ ...fixtureBase, ...fixture }, (project) => reachingWindow({ root: join(project, "src") }))).toEqual(reaching),
  );
});

describe("front-end layout passes what a feature keeps beside its scripts", () => {
  it.each<[string, Fixture, string[]]>([
    ["a Vim swap file, in a feature", { "src/features/donors/.donorDirectory.ts.swp": "b0VIM 9.0\0\0\0import '../../shell/pages';\0" }, []],
    ["a Vim swap file, in shared", { "src/shared/.books.ts.swo": "b0VIM 9.0\0\0\0import '../features/donors/donorDirectory';\0" }, []],
    ["a backup", { "src/features/donors/donorDirectory.ts~": 'import "../../shell/pages";\n' }, []],
    ["an Emacs autosave", { "src/shared/#books.ts#": 'import "../shell/pages";\n' }, []],
    ["an Emacs lock", { "src/features/donors/.#donorDirectory.ts": { link: "someone@books.4242:1700000000" } }, []],
    ["Vitest's snapshots", { "src/features/donors/__snapshots__/donorDirectory.test.ts.snap": "// Vitest Snapshot v1\n\nexports[`a 1`] = `\"../../shell/pages\"`;\n" }, []],
    ["a file that keeps a folder in Git", { "src/features/donors/icons/.gitkeep": "" }, []],
    ["what Git leaves out", { "src/features/donors/.gitignore": "*.local\n../../shell/\n" }, []],
    [
      "a feature's own picture and font",
      {
        "src/features/donors/donor.png": "\x89PNG\r\n\x1a\n",
        "src/features/donors/fonts/Donor.woff2": "wOF2",
        "src/features/donors/donors.css": '@font-face { font-family: Donor; src: local("Donor"), url(./fonts/Donor.woff2) format("woff2"); }\n',
        "src/features/donors/Donor.tsx": 'import picture from "./donor.png";\nimport "./donors.css";\n\nexport const Donor = () => <img src={picture} alt="" />;\n',
      },
      [],
    ],
    [
      "a snapshot and a picture outside their places",
      { "src/features/donors/donorDirectory.snap": "", "src/features/donors/donor.png.txt": "" },
      [
        "features/donors/donor.png.txt: the layout test does not know how to read this kind of file",
        "features/donors/donorDirectory.snap: the layout test does not know how to read this kind of file",
      ],
    ],
    [
      "an Emacs lock's name on a link to the shell",
      { "src/features/donors/.#pages.ts": { link: "../../shell/pages.ts" } },
      ["features/donors/.#pages.ts -> shell/pages.ts"],
    ],
    [
      "a feature that names a backup",
      { "src/features/donors/donorDirectory.ts~": "", "src/features/donors/menu.ts": 'import "./donorDirectory.ts~";\n' },
      ["features/donors/menu.ts -> features/donors/donorDirectory.ts~: an editor's file, which the layout test does not read"],
    ],
    [
      "a feature's own data and picture",
      {
        "src/features/donors/donorKinds.json": '{ "kinds": ["member", "visitor"], "note": "../../shell/pages.ts" }\n',
        "src/features/donors/mark.svg":
          '<svg xmlns="http://www.w3.org/2000/svg"><defs><linearGradient id="g" /></defs><rect style="fill: url(#g)" /><use href="#g" /></svg>\n',
        "src/features/donors/DonorMark.tsx":
          'import kinds from "./donorKinds.json";\nimport mark from "./mark.svg";\n\nexport const DonorMark = () => <img src={mark} alt={kinds.kinds[0]} />;\n',
      },
      [],
    ],
    [
      "shared's own data and picture",
      {
        "src/shared/months.json": '["January", "February"]\n',
        "src/shared/seal.svg": '<svg xmlns="http://www.w3.org/2000/svg"><image href="data:image/png;base64,AAAA" /></svg>\n',
        "src/shared/seal.ts": 'import months from "./months.json";\nimport seal from "./seal.svg";\n\nexport const sealed = [seal, ...months];\n',
      },
      [],
    ],
  ])("%s", async (_, fixture, wrongWay) => expect(await wrongWayFixture(fixture)).toEqual(wrongWay));
});
