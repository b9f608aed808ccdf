import { readdirSync, readFileSync, realpathSync, statSync } from "node:fs";
import { dirname, join, relative, resolve, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { editorFile, inside, type Reader, type Reference } from "./common";
import { type Alias, leadsToSomething, packageImports, typeScriptAliases, viteAliases } from "./configuration";
import { pictureReferences } from "./pictures";
import { isTest, scriptReferences, scripts } from "./scripts";
import { stylesheetReferences } from "./stylesheets";

// The front-end keeps one folder per screen or feature under features/, the
// frame and page switching under shell/, and what several of them use under
// shared/. Dependencies point one way: a feature imports shared and its own
// folder only, the shell imports the features it draws and shared, and
// shared imports neither. Only the bridge talks to the window.

// A project checked for its layout: its folder, its src/ both as named and
// as the disk has it with every link followed (where a link leads is judged
// against that), the aliases its configuration sets, and what in that
// configuration could not be read. The real one is this project; the tests
// of the checker build small ones in folders of their own.
export type Tree = { project: string; root: string; realRoot: string; aliases: Alias[]; unreadable: string[] };
export const treeAt = (project: string): Tree => {
  const root = join(project, "src");
  const unreadable: string[] = [];
  const aliases = [typeScriptAliases, viteAliases, packageImports].flatMap((read) => read(project, unreadable));
  return { project, root, realRoot: realpathSync(root), aliases, unreadable };
};

// Every file and every link under `dir`, whatever its kind, tests included.
// The walk does not go through a link: a link is judged by where it leads,
// and what it leads to inside src/ is read in its own place.
export const sourceEntries = (dir: string): { path: string; link: boolean }[] =>
  readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() || entry.isSymbolicLink())
    .map((entry) => ({ path: join(entry.parentPath, entry.name), link: entry.isSymbolicLink() }));

// How each kind of file under src/ is read for the files it names. A file of
// any other kind fails the layout test until it is added here.
export const readers: [RegExp, Reader][] = [
  [editorFile, () => []],
  [scripts, scriptReferences],
  [/\.css$/, stylesheetReferences],
  [/\.svg$/, pictureReferences],
  [/\.json$/, () => []], // data, which names no file
  [/\.md$/, () => []], // notes for developers, which nothing loads
];

export const references = (fileName: string, text: string): Reference[] | undefined =>
  readers.find(([kind]) => kind.test(fileName))?.[1](fileName, text);

// The folder whose files a glob may match: the folders before its first
// wildcard, or all of src/ for a pattern that climbs after one. Undefined
// for a pattern without a wildcard, which names one file.
export function globFolder(pattern: string, tree: Tree): string | undefined {
  const parts = pattern.split("/");
  const wild = parts.findIndex((part) => /[*?[\]{}()!]/.test(part));
  if (wild === -1) return undefined;
  return parts.slice(wild).includes("..") ? tree.root : parts.slice(0, wild).join("/") || ".";
}

// Where a reference from `file` leads: a file, or the folder a glob may
// match files in (all of src/ for a folder holding it). Undefined for what is
// no file (a package, a web address).
export function target(file: string, { how, text }: Reference, tree: Tree): { path: string; folder: boolean } | undefined {
  const { project, root } = tree;
  const globbed = how === "glob" ? globFolder(text, tree) : undefined;
  const folder = globbed !== undefined;
  const name = globbed ?? text;
  if (name.startsWith("file:")) return { path: fileURLToPath(new URL(name, pathToFileURL(file))), folder };
  if (/^[a-z][a-z\d+.-]*:/i.test(name)) return undefined;
  let path: string | undefined;
  if (how === "path") path = resolve(dirname(file), name);
  else if (name.startsWith("/")) path = inside(project, name) ? name : join(project, name);
  else if (how === "address" || /^\.\.?(\/|$)/.test(name)) path = resolve(dirname(file), name);
  else if (name.startsWith("src/")) path = join(project, name);
  if (path === undefined) return undefined;
  return { path: folder && inside(path, root) ? root : path, folder };
}

// The other names a reference goes by: what each alias that takes it turns
// it into. A triple-slash path is read by TypeScript as a path only.
export const aliased = ({ how, text }: Reference, tree: Tree): { text: string; by: Alias }[] =>
  how === "path" || how === "unknown"
    ? []
    : tree.aliases.flatMap((by) => (by.names(text) ?? []).filter((name) => !by.ifFound || leadsToSomething(name)).map((name) => ({ text: name, by })));

export const area = ({ root }: Tree, path: string): string[] => relative(root, path).split(sep);

// Whether a file of an area may reach a target, both given as their path
// parts under src/ (the area, then the feature's folder). The target is
// undefined when the text does not give it: then the layout cannot be
// checked, which a feature or shared may not leave open; the shell draws the
// features and may choose one by name.
export const allowed: Record<string, (target: string[] | undefined, source: string[]) => boolean> = {
  features: (target, [, ownFeature]) => target?.[0] === "shared" || (target?.[0] === "features" && target[1] === ownFeature),
  shell: (target) => target === undefined || ["shell", "features", "shared"].includes(target[0]),
  shared: (target) => target?.[0] === "shared",
};

// What in `file` (a path under src/) breaks its area's rule: "file -> target"
// for each reference pointing the wrong way ("folder/**" for a glob's
// folder), by its own name or by an alias (which is then named), or leading
// to an editor's file; "file: …" for a reference the layout cannot be
// checked against and for a file this test cannot read. Outside src/ lie
// packages and the page's public files: a script or a sheet may name a
// public file by its address, but no file of any area loads a module from
// outside src/ by its path.
export function wrongWayImports(file: string, text: string, tree: Tree): string[] {
  const name = relative(tree.root, file);
  const found = references(file, text);
  if (!found) return [`${name}: the layout test does not know how to read this kind of file`];
  const source = area(tree, file);
  const rule = allowed[source[0]];
  if (!rule) return [];
  return found.flatMap((reference) => {
    if (reference.how === "unknown")
      return rule(undefined, source) ? [] : [`${name}: ${reference.text} does not say what it loads, so the layout cannot be checked there`];
    return [{ text: reference.text, by: undefined }, ...aliased(reference, tree)].flatMap(({ text, by }) => {
      const reached = target(file, { how: reference.how, text }, tree);
      if (!reached) return [];
      const shown = reached.folder ? join(relative(tree.root, reached.path), "**") : relative(tree.root, reached.path);
      if (!reached.folder && editorFile.test(reached.path)) return [`${name} -> ${shown}: an editor's file, which the layout test does not read`];
      if (inside(tree.root, reached.path) ? rule(area(tree, reached.path), source) : reference.how === "address") return [];
      return [`${name} -> ${shown}${by ? ` (by the alias ${by.pattern} of ${by.setBy})` : ""}`];
    });
  });
}

// What a link under src/ breaks: a link is judged by where it leads, all
// links on the way followed, as the bundler follows them (a folder it leads
// to is shown as "folder/**"). Like a module's path, it may not lead outside
// src/. A link that leads nowhere (or round in a loop) is refused in every
// place, since what it would load cannot be known, unless it is an editor's
// lock.
export function wrongWayLink(link: string, tree: Tree): string[] {
  const name = relative(tree.root, link);
  let leadsTo: string;
  try {
    leadsTo = realpathSync(link);
  } catch (error) {
    if (editorFile.test(link)) return []; // an editor's lock
    return [`${name}: a link that leads nowhere (${(error as NodeJS.ErrnoException).code})`];
  }
  const source = area(tree, link);
  const rule = allowed[source[0]];
  if (!rule) return [];
  const shown = relative(tree.realRoot, leadsTo);
  if (inside(tree.realRoot, leadsTo) && rule(area(tree, join(tree.root, shown)), source)) return [];
  return [`${name} -> ${statSync(leadsTo).isDirectory() ? join(shown, "**") : shown}`];
}

// Whatever under the tree's src/ breaks its area's rule, and whatever in its
// configuration leaves an alias unknown.
export const wrongWayTree = (tree: Tree): string[] => [
  ...tree.unreadable,
  ...sourceEntries(tree.root).flatMap(({ path, link }) => (link ? wrongWayLink(path, tree) : wrongWayImports(path, readFileSync(path, "utf8"), tree))),
];

// The scripts under src/ that reach the window, apart from tests and the
// bridge: src/shared/bridge.ts, and no other file of that name. A link is
// read where it leads.
export const reachingWindow = (tree: Tree): string[] =>
  sourceEntries(tree.root)
    .filter(({ path, link }) => !link && scripts.test(path) && !isTest(path) && path !== join(tree.root, "shared", "bridge.ts"))
    .filter(({ path }) => /messageHandlers|__vestrelInvoke/.test(readFileSync(path, "utf8")))
    .map(({ path }) => relative(tree.root, path));
