import { readFileSync, realpathSync, statSync } from "node:fs";
import { isBuiltin } from "node:module";
import { basename, dirname, join, relative, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { escapePath, globSync } from "tinyglobby";
import ts from "typescript";
import { firstLine, inside, isRelativeOrRooted, joined, type Reference } from "./common";
import type { Bundler, Configuration, TypeScriptView } from "./configuration";

// A project checked for its layout: its folder, its src/ both as named and
// as the disk has it with every link followed (where a name leads is judged
// against that), what its configuration does to names, the ways a name is
// followed (`views` for every file, `withWorkers` for a file that a worker's
// bundle takes in: those and the workers' own), and what has been found
// already while following them.
export type Tree = {
  project: string;
  root: string;
  realRoot: string;
  configuration: Configuration;
  views: View[];
  workerViews: View[];
  withWorkers: View[];
  found: {
    real: Map<string, string>;
    leads: Map<string, Promise<Lead[]>>;
    manifests: Map<string, string | undefined>;
    outside: Map<string, Promise<{ places: Place[]; next: Step[] }>>;
    reach: Map<string, Promise<Place[]>>;
    installed: Map<string, boolean>;
    texts: Map<string, OutsideText>;
    made: Map<string, { text: string; made: Promise<string> }>;
    workers?: Promise<Set<string>>;
  };
};

// A file outside src/ as read once for every tool that follows it: its text
// and what that names, or undefined where it cannot be read.
export type OutsideText = { text: string; references: Reference[] } | undefined;

// One way in which a name is followed: by a bundler (an environment of
// Vite's build or a worker's bundle in it, or Vitest's run), or by
// TypeScript under one tsconfig. A file outside src/
// (a package's) that a way leads to is followed on by the same way, as that
// tool loads it.
export type View = { id: string } & ({ bundler: Bundler } | { typescript: TypeScriptView });

export const viewsOf = ({ bundlers, typescript }: Configuration): View[] => [
  ...bundlers.map((bundler) => ({ id: bundler.id, bundler })),
  ...typescript.map((view) => ({ id: `TypeScript under ${view.setBy}`, typescript: view })),
];

export const workerViewsOf = ({ workers }: Configuration): View[] => workers.map((bundler) => ({ id: bundler.id, bundler }));

// Where a name leads: the path as the name gives it (`named`), the path that
// stands for (the file a tool takes for it, if any, before links are
// followed), and where that leads with every link on the way followed,
// wherever the link lives. A folder stands for every file in it. Outside
// src/, a name may lead to a page's public file by its address, or into a
// package; nothing else there may be loaded. A glob's files are judged only
// when the folder it may match in passes (`matched`). `by` says how the name
// got there, if not by itself. A file that a tool leads to outside src/ is
// followed on by that tool (`view`).
export type Place = {
  named: string;
  path: string;
  real: string;
  folder: boolean;
  outsideAllowed: boolean;
  matched?: boolean;
  view?: View;
  by?: string;
};
// …or why the layout test cannot follow it.
export type Lead = Place | { cannot: string };
// A file outside src/ that another one there leads to, with how it got
// there when that was by more than a path.
export type Step = { path: string; by?: string };

// A path that holds a NUL is no file's: a plugin's name for a module it makes.
const fileKind = (path: string) => (path.includes("\0") ? undefined : statSync(path, { throwIfNoEntry: false }));

// Where a path leads, every link on the way followed: a part of the path
// that does not exist is taken as it is named, after the links before it.
function realPath(tree: Tree, path: string): string {
  const known = tree.found.real.get(path);
  if (known !== undefined) return known;
  let real: string;
  try {
    real = realpathSync(path);
  } catch {
    const parent = dirname(path);
    real = parent === path ? path : join(realPath(tree, parent), basename(path));
  }
  tree.found.real.set(path, real);
  return real;
}

// A path a name gives, as it is written.
const place = (tree: Tree, named: string, how: Reference["how"]): Place => ({
  named,
  path: named,
  real: realPath(tree, named),
  folder: false,
  outsideAllowed: how === "address",
});

// A path as the messages show it: from the project, or for a file outside
// it (a package's, reached through a link), from where the project lies.
const shownPath = (tree: Tree, path: string) => relative(inside(tree.project, path) ? tree.project : realPath(tree, tree.project), path);

const cleanName = (how: Reference["how"], name: string) => (how === "module" && name.startsWith("#") ? name : name.replace(/[?#][\s\S]*$/, ""));
const scheme = (name: string) => /^([a-z][a-z\d+.-]*):/i.exec(name)?.[1].toLowerCase();
const quoted = (name: string) => JSON.stringify(name.length > 80 ? `${name.slice(0, 79)}…` : name);
const isBare = (name: string) => !isRelativeOrRooted(name) && scheme(name) === undefined;
const packageName = (name: string) => /^((?:@[^/]+\/)?[^/]+)/.exec(name)?.[1] ?? name;

// Where one name of a reference from `file` leads: as it is written (see
// writtenLeads) and as each tool takes it (see toolLeads), by every way in
// `views`. A tool that takes the name to the file it names (the name itself,
// with an extension, or a folder's index) only says which file that is; one
// that takes it elsewhere leads there besides. A bare name that no tool
// takes cannot be followed, unless it is one of Node's own modules (where
// all the ways of a file in src/ follow it: one way alone, as a package's
// file is followed, passes it over).
export async function leadsTo(file: string, reference: Reference, name: string, tree: Tree, views = tree.views): Promise<Lead[]> {
  const { how } = reference;
  if (how === "glob") return globLeads(file, reference, name, tree, views);
  const written = writtenLeads(file, reference, name, tree);
  const clean = cleanName(how, name);
  const web = how === "address" && clean.startsWith("//");
  if (how === "path" || how === "unknown" || !clean || web || scheme(clean) !== undefined || written.some((lead) => "cannot" in lead)) return written;
  const own = written as Place[];
  const named = own.map((lead) => realPath(tree, lead.named));
  const taken = new Set<Place>();
  const elsewhere = (await toolLeads(file, how, clean, tree, views)).filter((lead) => {
    if ("cannot" in lead) return true;
    const at = named.findIndex((real) => lead.real === real || lead.real.startsWith(`${real}.`) || lead.real.startsWith(`${real}/`));
    if (at === -1) return true;
    const mine = own[at];
    if (!taken.has(mine)) Object.assign(mine, { path: mine.named + lead.real.slice(named[at].length), real: lead.real });
    taken.add(mine);
    return false;
  });
  if (own.length || elsewhere.length || !isBare(clean) || (views !== tree.views && views !== tree.withWorkers)) return [...own, ...elsewhere];
  if (clean.startsWith("#")) return [{ cannot: notImported(tree, file, clean) }];
  if (isBuiltin(clean)) return []; // Node's own module
  return [{ cannot: `${quoted(clean)} is no installed package, so where it leads cannot be checked` }];
}

// Where a name leads as it is written: "./" and "../" from the file (an
// address from the file whatever it starts with), "/" from the project or
// its public folder, "src/" from the project (as Vitest's module runner
// reads it), `file:` where it says; a triple-slash path from the file. A
// module name's query and an address's query and fragment do not name the
// file. A bare module name is a package's, which only the tools can find.
// A name with another scheme cannot be followed, but for Node's own modules
// and an address's inline data or the web, which lead to nothing the
// bundler takes in.
function writtenLeads(file: string, { how }: Reference, name: string, tree: Tree): Lead[] {
  const named = scheme(name);
  if (named === "file") return [place(tree, fileURLToPath(new URL(name, pathToFileURL(file))), how)];
  if (named !== undefined) {
    if (how === "module" && named === "node" && isBuiltin(name)) return []; // Node's own module
    if (how === "address" && ["data", "http", "https"].includes(named)) return []; // inline data, or the web
    return [{ cannot: `${quoted(name)} names what it loads by the scheme ${named}:, which the layout test cannot follow, so where it leads cannot be checked` }];
  }
  if (how === "path") return [place(tree, resolve(dirname(file), name), how)];
  const clean = cleanName(how, name);
  if (how === "address" && clean.startsWith("//")) return []; // the web, on the page's own scheme
  if (clean.startsWith("/")) return rootedLeads(clean, how, tree);
  if (/^\.\.?(\/|$)/.test(clean) || how === "address") return [place(tree, resolve(dirname(file), clean), how)];
  if (clean.startsWith("src/")) return [place(tree, join(tree.project, clean), how)];
  return [];
}

// A name from the project: a path in the project or, where that is not,
// a file of a public folder (every one that is there).
function rootedLeads(name: string, how: Reference["how"], tree: Tree): Lead[] {
  if (inside(tree.project, name)) return [place(tree, name, how)];
  const candidates = [join(tree.project, name), ...tree.configuration.publicDirs.map((folder) => join(folder, name))];
  const there = candidates.filter((path) => fileKind(path));
  return (there.length ? there : candidates.slice(0, 1)).map((path) => place(tree, path, how));
}

// What each tool takes a name to, by every way in `views`: a module's name
// through a bundler's plugin container or TypeScript's module resolution, a
// triple-slash type reference through TypeScript's, an address through a
// bundler's stylesheet resolvers. Each way's answer is asked once.
async function toolLeads(file: string, how: Reference["how"], name: string, tree: Tree, views: View[]): Promise<Lead[]> {
  const leads = views.map((view) => {
    const key = `${how}\0${file}\0${name}\0${view.id}`;
    let known = tree.found.leads.get(key);
    if (!known) {
      known = viewLeads(file, how, name, tree, view);
      tree.found.leads.set(key, known);
    }
    return known;
  });
  return (await Promise.all(leads)).flat();
}

// What one way takes a name to: for TypeScript, the file it resolves the
// name to in either mode (import and require), with how; for a bundler, the
// ids its plugin container or its stylesheet resolvers give, each with how.
type Answer = { id: string; by: string; fromPackage: boolean };
async function answers(file: string, how: Reference["how"], name: string, tree: Tree, view: View): Promise<Answer[]> {
  const bare = isBare(name);
  if ("typescript" in view) {
    if (how !== "module" && how !== "types") return [];
    const { options, modules, types } = view.typescript;
    const found =
      how === "types"
        ? [ts.resolveTypeReferenceDirective(name, file, options, ts.sys, undefined, types).resolvedTypeReferenceDirective]
        : [ts.ModuleKind.ESNext, ts.ModuleKind.CommonJS].map(
            (mode) => ts.resolveModuleName(name, file, options, ts.sys, modules, undefined, mode as ts.ResolutionMode).resolvedModule,
          );
    return found.flatMap((resolved) => {
      if (!resolved?.resolvedFileName) return [];
      const fromPackage = bare && (how === "types" || !!resolved.packageId || !!resolved.isExternalLibraryImport);
      return [{ id: resolved.resolvedFileName, by: typeScriptLabel(view.typescript, name, file, fromPackage, tree), fromPackage }];
    });
  }
  const { bundler } = view;
  // A module's name is asked as an import and as a require (the conditions
  // of a package's exports differ), an address as a sheet asks it.
  const asked =
    how === "address"
      ? bundler.addresses.map((resolve) => resolve(name, file))
      : how === "module"
        ? [undefined, { "node-resolve": { isRequire: true } }].map(async (custom) => (await bundler.resolver.resolveId(name, file, { custom }))?.id)
        : [];
  const ids = await eitherAnswer(asked);
  // How the bundler took the name there, as far as its configuration and
  // the disk tell: an alias that takes it, package.json's imports, an
  // installed package of that name, or else the bundler's own resolution
  // (a `browser` map, a plugin).
  const alias = bare ? bundler.alias.find(({ find }) => (typeof find === "string" ? name === find || name.startsWith(`${find}/`) : find.test(name))) : undefined;
  const imported = bare && name.startsWith("#");
  const installedPackage = bare && !alias && !imported && installed(tree, dirname(file), packageName(name));
  const by = alias
    ? `by the alias ${typeof alias.find === "string" ? `"${alias.find}"` : String(alias.find)} of ${bundler.setBy ?? "the configuration"}`
    : imported
      ? `by the imports of ${importsOf(tree, file)}`
      : installedPackage
        ? `by the package "${packageName(name)}"`
        : `by ${bundler.id}${bundler.setBy ? ` under ${bundler.setBy}` : ""}`;
  const fromPackage = (id: string) => how === "address" || installedPackage || (imported && /[\\/]node_modules[\\/]/.test(id));
  return ids.flatMap((id) => (id ? [{ id, by, fromPackage: fromPackage(id) }] : []));
}

// What a bundler answers to the ways it is asked: the answer of each that
// does not fail, since it asks only one of them for a name (as an import or
// as a require, as `@import` or as `url(…)`); the first failure where all
// fail.
async function eitherAnswer(answers: Promise<string | undefined>[]): Promise<(string | undefined)[]> {
  const settled = await Promise.allSettled(answers);
  const given = settled.flatMap((answer) => (answer.status === "fulfilled" ? [answer.value] : []));
  if (settled.length && !given.length) throw (settled[0] as PromiseRejectedResult).reason;
  return given;
}

async function viewLeads(file: string, how: Reference["how"], name: string, tree: Tree, view: View): Promise<Lead[]> {
  let found: Answer[];
  try {
    found = await answers(file, how, name, tree, view);
  } catch (error) {
    return [{ cannot: `${quoted(name)} makes ${view.id} fail (${firstLine(error)}), so where it leads cannot be checked` }];
  }
  return found.flatMap(({ id, by, fromPackage }): Lead[] => {
    if (id.startsWith("__vite-browser-external") || isBuiltin(id)) return []; // Node's own module
    const path = id.replace(/\?[\s\S]*$/, "");
    if (fileKind(path)) {
      const named = asNamed(tree, path);
      return [{ named, path: named, real: realPath(tree, path), folder: false, outsideAllowed: fromPackage, view, by }];
    }
    // A path that is no file, as an alias may make of a name, stands for a
    // path from the project, as the bundler takes it; anything else (a
    // module that a plugin makes) cannot be followed.
    if (path.startsWith("/")) return rootedLeads(path, how, tree).map((lead) => ("cannot" in lead ? lead : { ...lead, view, by }));
    return [{ cannot: `${quoted(name)} leads ${view.id} to ${quoted(id)}, which is no file, so where it leads cannot be checked` }];
  });
}

// A path the disk gives (links followed), as the tree names it: under the
// name the project goes by, where it lies in the project.
function asNamed(tree: Tree, path: string): string {
  const project = realPath(tree, tree.project);
  return inside(project, path) ? join(tree.project, relative(project, path)) : path;
}

// Whether a package of that name lies in node_modules beside the file or in
// a folder above it, for saying that a name led there by the package.
function installed(tree: Tree, folder: string, name: string): boolean {
  const key = `${folder}\0${name}`;
  let known = tree.found.installed.get(key);
  if (known === undefined) {
    known = !!fileKind(join(folder, "node_modules", name)) || (dirname(folder) !== folder && installed(tree, dirname(folder), name));
    tree.found.installed.set(key, known);
  }
  return known;
}

// The part of a name that the one "*" of a `paths` pattern stands for (""
// for a pattern without one, which takes only itself); undefined for a name
// it does not take.
function wildcardPart(pattern: string, name: string): string | undefined {
  const star = pattern.indexOf("*");
  if (star === -1) return name === pattern ? "" : undefined;
  const [before, after] = [pattern.slice(0, star), pattern.slice(star + 1)];
  if (name.length < before.length + after.length || !name.startsWith(before) || !name.endsWith(after)) return undefined;
  return name.slice(before.length, name.length - after.length);
}

// How TypeScript took a name elsewhere than where it is written, as far as
// the options it was given tell: a package, a pattern of `paths` (the one
// with the longest start that takes the name, as TypeScript picks it),
// `baseUrl`, `rootDirs`, or a package.json's `imports`.
function typeScriptLabel({ setBy, options }: TypeScriptView, name: string, file: string, fromPackage: boolean, tree: Tree): string {
  if (isBare(name)) {
    if (name.startsWith("#")) return `by the imports of ${importsOf(tree, file)}`;
    if (fromPackage) return `by the package "${packageName(name)}"`;
    const pattern = Object.keys(options.paths ?? {})
      .filter((key) => wildcardPart(key, name) !== undefined)
      .sort((a, b) => b.indexOf("*") - a.indexOf("*"))[0];
    if (pattern !== undefined) return `by the alias "${pattern}" of ${setBy}`;
    if (options.baseUrl !== undefined) return `by the alias baseUrl of ${setBy}`;
  } else if (options.rootDirs?.length) return `by the rootDirs of ${setBy}`;
  return `by TypeScript under ${setBy}`;
}

// The package.json whose `imports` take a file's "#name": the nearest one
// there or above that parses (the tools pass over one that does not), by
// its path from the project.
function importsOf(tree: Tree, file: string): string {
  const folder = nearestManifest(tree, dirname(file));
  return folder === undefined ? "no package.json" : shownPath(tree, join(folder, "package.json"));
}

function nearestManifest(tree: Tree, folder: string): string | undefined {
  if (tree.found.manifests.has(folder)) return tree.found.manifests.get(folder);
  let found: string | undefined;
  try {
    JSON.parse(readFileSync(join(folder, "package.json"), "utf8"));
    found = folder;
  } catch {
    found = dirname(folder) === folder ? undefined : nearestManifest(tree, dirname(folder));
  }
  tree.found.manifests.set(folder, found);
  return found;
}

// Why a name of a package's own imports that no tool takes cannot be
// followed: the tools read only the nearest package.json's.
function notImported(tree: Tree, file: string, name: string): string {
  const folder = nearestManifest(tree, dirname(file));
  const why =
    folder === undefined
      ? "names a package's own import, but no package.json lies above the file"
      : `is not among the imports of ${shownPath(tree, join(folder, "package.json"))}, the package.json nearest to the file`;
  return `${quoted(name)} ${why}, so where it leads cannot be checked`;
}

// A glob, read as the bundler reads it: from the file ("./", "../") or from
// the project ("/", "src/" as module names are, and "**" for any folder),
// or else as the bundler's plugins resolve it (an alias). It may match files
// in the folder before its first wildcard (all of src/ for one that holds
// src/, or for a pattern that climbs after a wildcard), and it is judged by
// that folder, and then by every file it matches now, through links, with
// the bundler's own matcher and options (no dot files nor packages' files
// unless it is exhaustive, and none that a "!" pattern leaves out); the
// bundler imports each by its path from the file, which the tools may take
// elsewhere as well. A pattern without a wildcard names one module.
async function globLeads(file: string, reference: Reference, pattern: string, tree: Tree, views: View[]): Promise<Lead[]> {
  const { ignore = [], exhaustive = false } = reference;
  const bundlers = views.filter((view) => "bundler" in view);
  if (!/[*?[\]{}()!]/.test(pattern)) return leadsTo(file, { how: "module", text: pattern }, pattern, tree, views);
  if (pattern.startsWith("src/") || pattern.startsWith("**")) return globLeads(file, { ...reference, text: pattern }, `/${pattern}`, tree, views);
  if (!/^(\/|\.\.?\/)/.test(pattern)) {
    const starts = (await Promise.all(bundlers.map((view) => answers(file, "module", pattern, tree, view).catch(() => [])))).flat();
    const absolute = starts.filter(({ id }) => id.startsWith("/"));
    if (!absolute.length)
      return [{ cannot: `the glob ${quoted(pattern)} starts neither from the file nor from the project, so where it leads cannot be checked` }];
    const found = await Promise.all(
      absolute.map(async ({ id, by }) =>
        (await globLeads(file, reference, id, tree, views)).map((lead) => ("cannot" in lead ? lead : { ...lead, by: joined(by, lead.by) })),
      ),
    );
    return found.flat();
  }
  const parts = pattern.split("/");
  const wild = parts.findIndex((part) => /[*?[\]{}()!]/.test(part));
  // The folder a pattern starts from, and the pattern from there on, with
  // the folder's own name kept from reading as a pattern.
  const from = (name: string) => (name.startsWith(".") ? dirname(file) : inside(tree.project, name) ? "" : tree.project);
  const absolute = (name: string) => (from(name) ? `${escapePath(from(name))}/${name.replace(/^\//, "")}` : name);
  const staticPart = parts.slice(0, wild).join("/");
  const base = from(pattern) ? resolve(from(pattern), staticPart.replace(/^\//, "")) : staticPart;
  const folder = parts.slice(wild).includes("..") || inside(base, tree.root) ? tree.root : base;
  const files = globSync([absolute(pattern), ...ignore.map((ignored) => `!${absolute(ignored)}`)], {
    absolute: true,
    cwd: base,
    dot: exhaustive,
    expandDirectories: false,
    ignore: exhaustive ? [] : ["**/node_modules/**"],
  }).filter((match) => match !== file);
  const matched = await Promise.all(
    files.map(async (match): Promise<Lead[]> => {
      const fromFile = relative(dirname(file), match).split("\\").join("/");
      const name = fromFile.startsWith("../") ? fromFile : `./${fromFile}`;
      const leads = await leadsTo(file, { how: "module", text: name }, name, tree, bundlers);
      return leads.map((lead) => ("cannot" in lead ? lead : { ...lead, matched: true }));
    }),
  );
  return [{ named: folder, path: folder, real: realPath(tree, folder), folder: true, outsideAllowed: false }, ...matched.flat()];
}
