import { readdirSync, readFileSync, realpathSync, statSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { editorFile, inside, type Kind, namesNothing, type Reference } from "./common";
import { readConfiguration } from "./configuration";
import { type Lead, leadsTo, namesOf, type Place, type Step, type Tree } from "./follow";
import { pictureKinds } from "./pictures";
import { isTest, reachesWindow, scriptKinds, scripts } from "./scripts";
import { stylesheetKinds } from "./stylesheets";

// The front-end keeps one folder per screen or feature under features/, the
// frame and page switching under shell/, and what several of them use under
// shared/. Dependencies point one way: a feature imports shared and its own
// folder only, the shell imports the features it draws and shared, and
// shared imports neither. Only the bridge talks to the window.

export type { Tree } from "./follow";

// The project in `project`, checked for its layout: the real one, or a
// small one that a test of the checker builds in a folder of its own.
export const treeAt = (project: string): Tree => {
  const root = join(project, "src");
  return {
    project,
    root,
    realRoot: realpathSync(root),
    configuration: readConfiguration(project),
    found: { real: new Map(), module: new Map(), packages: new Map(), manifests: new Map(), nearest: new Map(), imports: new Map(), outside: new Map() },
  };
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
const kinds: Kind[] = [
  [editorFile, namesNothing],
  ...scriptKinds,
  ...stylesheetKinds,
  ...pictureKinds,
  [/\.json$/, namesNothing], // data
  [/\.md$/, namesNothing], // notes for developers, which nothing loads
  [/(^|[\\/])__snapshots__[\\/][^\\/]+\.snap$/, namesNothing], // what Vitest writes and reads back itself
  [/(^|[\\/])\.git(keep|ignore)$/, namesNothing], // keeps a folder in Git, or leaves files out of it
];

// What a file of the tree names; undefined for a kind of file the layout
// test does not know how to read.
export const references = (file: string, text: string, tree: Tree): Reference[] | undefined =>
  kinds.find(([kind]) => kind.test(file))?.[1](file, text, tree.configuration);

const area = (root: string, path: string): string[] => relative(root, path).split(sep);

// Whether a file of an area may reach a target, both given as their path
// parts under src/ (the area, then the feature's folder). The target is
// undefined when the text does not give it: then the layout cannot be
// checked, which a feature or shared may not leave open; the shell draws the
// features and may choose one by name.
const allowed: Record<string, (target: string[] | undefined, source: string[]) => boolean> = {
  features: (target, [, ownFeature]) => target?.[0] === "shared" || (target?.[0] === "features" && target[1] === ownFeature),
  shell: (target) => target === undefined || ["shell", "features", "shared"].includes(target[0]),
  shared: (target) => target?.[0] === "shared",
};

// What in `file` (a path under src/) breaks its area's rule: "file ->
// target" for each name that leads the wrong way ("folder/**" for a folder,
// with where a link on the way leads, if elsewhere, and the alias, package
// or configuration that it came by), or to an editor's file; "file: …" for
// a name the layout cannot be checked against, and for a file this test
// cannot read. Every name is followed to the real path it leads to, through
// links wherever they live, and judged by the area that path lies in; a
// glob by the folder it may match in and then by every file it matches.
// Outside src/ lie packages and the page's public files: a script or a
// sheet may name a public file by its address, and any file may load a
// package, but no file of any area loads a module from outside src/ by its
// path. What a package's files lead into in src/ (see packageReach) is
// judged as the file's own name.
export function wrongWayImports(file: string, text: string, tree: Tree): string[] {
  const name = relative(tree.root, file);
  let found: Reference[] | undefined;
  try {
    found = references(file, text, tree);
  } catch (error) {
    return [`${name}: ${(error as Error).message}, so the layout test cannot read it`];
  }
  if (!found) return [`${name}: the layout test does not know how to read this kind of file`];
  const source = area(tree.root, file);
  const rule = allowed[source[0]];
  if (!rule) return [];
  const shown = (path: string, from: string, folder: boolean) => (folder ? join(relative(from, path), "**") : relative(from, path));
  const judge = (lead: Lead, by: string | undefined): string[] => {
    if ("cannot" in lead) return [`${name}: ${lead.cannot}`];
    const leadsElsewhere = relative(tree.realRoot, lead.real) !== relative(tree.root, lead.path);
    const what =
      shown(lead.named, tree.root, lead.folder) +
      (leadsElsewhere ? `, which leads to ${shown(lead.real, tree.realRoot, lead.folder)}` : "") +
      [by, lead.by].filter(Boolean).map((how) => ` (${how})`).join("");
    if (!lead.folder && (editorFile.test(lead.path) || editorFile.test(lead.real))) return [`${name} -> ${what}: an editor's file, which the layout test does not read`];
    if (inside(tree.realRoot, lead.real) ? rule(area(tree.realRoot, lead.real), source) : lead.outsideAllowed) return [];
    return [`${name} -> ${what}`];
  };
  return found.flatMap((reference) => {
    if (reference.how === "unknown")
      return rule(undefined, source) ? [] : [`${name}: ${reference.text} does not say what it loads, so the layout cannot be checked there`];
    return namesOf(reference, tree, file).flatMap(({ text, alias }) => {
      const by = reference.by ?? (alias && `by the alias ${alias.pattern} of ${alias.setBy}`);
      const leads = leadsTo(file, reference, text, tree).flatMap((lead) =>
        "inPackage" in lead && lead.inPackage && !inside(tree.realRoot, lead.real) ? [lead, ...packageReach(lead, tree)] : [lead],
      );
      const wrong = leads.filter((lead) => !("matched" in lead && lead.matched)).flatMap((lead) => judge(lead, by));
      return wrong.length ? wrong : leads.filter((lead): lead is Place => "matched" in lead && !!lead.matched).flatMap((lead) => judge(lead, by));
    });
  });
}

// Where a file of a package leads in src/, as the bundler follows it: what
// it names, and in turn what each file outside src/ that leads to names, in
// that package or in another one it names (at any depth), each place in
// src/ with the file that names it and the packages and aliases on the way
// there. The importer's rule judges these as its own names.
function packageReach(start: Place, tree: Tree): Place[] {
  const reach: Place[] = [];
  const joined = (...parts: (string | undefined)[]) => parts.filter(Boolean).join(", ");
  // How each file was reached from the start.
  const via = new Map([[start.real, start.by ?? ""]]);
  for (const [file, way] of via) {
    const { places, next } = outsideNames(file, tree);
    reach.push(...places.map((lead) => ({ ...lead, by: joined(way, lead.by) })));
    for (const { path, by } of next) if (!via.has(path)) via.set(path, joined(way, by));
  }
  return reach;
}

// What one file outside src/ names: its places in src/ (shown by the name
// src/ goes by in the tree, with the file that names them), and the files
// outside src/ it leads to (with the package or alias that led there).
// Read once for each file. What cannot be read or followed there (a file
// that is not there, a name that is no installed package, code in place of
// a name) is passed over: no area owns it, and the bundler either fails on
// it or leaves it out.
function outsideNames(file: string, tree: Tree): { places: Place[]; next: Step[] } {
  const known = tree.found.outside.get(file);
  if (known) return known;
  const names = { places: [] as Place[], next: [] as Step[] };
  tree.found.outside.set(file, names);
  let found: Reference[] | undefined;
  try {
    found = statSync(file, { throwIfNoEntry: false })?.isFile() ? references(file, readFileSync(file, "utf8"), tree) : undefined;
  } catch {
    found = undefined;
  }
  const through = `through ${relative(tree.realRoot, file)}`;
  const named = (path: string) => (inside(tree.realRoot, path) ? join(tree.root, relative(tree.realRoot, path)) : path);
  for (const reference of (found ?? []).filter(({ how }) => how !== "unknown"))
    for (const { text, alias } of namesOf(reference, tree, file))
      for (const lead of leadsTo(file, reference, text, tree)) {
        if ("cannot" in lead) continue;
        const how = [alias && `by the alias ${alias.pattern} of ${alias.setBy}`, lead.by].filter(Boolean);
        if (!inside(tree.realRoot, lead.real)) {
          if (!lead.folder) names.next.push({ path: lead.real, by: how.length ? [through, ...how].join(", ") : undefined });
          continue;
        }
        names.places.push({ ...lead, named: named(lead.named), path: named(lead.path), matched: false, by: [through, ...how].join(", ") });
      }
  return names;
}

// What a link under src/ breaks: a link is judged by where it leads, all
// links on the way followed, as the bundler follows them (a folder it leads
// to is shown as "folder/**"). Like a module's path, it may not lead outside
// src/. A link that leads nowhere (or round in a loop) is refused in every
// place, since what it would load cannot be known, unless it is an editor's
// lock.
function wrongWayLink(link: string, tree: Tree): string[] {
  const name = relative(tree.root, link);
  let leadsTo: string;
  try {
    leadsTo = realpathSync(link);
  } catch (error) {
    if (editorFile.test(link)) return []; // an editor's lock
    return [`${name}: a link that leads nowhere (${(error as NodeJS.ErrnoException).code})`];
  }
  const source = area(tree.root, link);
  const rule = allowed[source[0]];
  if (!rule) return [];
  const shown = relative(tree.realRoot, leadsTo);
  if (inside(tree.realRoot, leadsTo) && rule(area(tree.realRoot, leadsTo), source)) return [];
  return [`${name} -> ${statSync(leadsTo).isDirectory() ? join(shown, "**") : shown}`];
}

// Whatever under the tree's src/ breaks its area's rule, and whatever in its
// configuration the layout cannot be checked against.
export const wrongWayTree = (tree: Tree): string[] => [
  ...tree.configuration.unreadable,
  ...sourceEntries(tree.root).flatMap(({ path, link }) => (link ? wrongWayLink(path, tree) : wrongWayImports(path, readFileSync(path, "utf8"), tree))),
];

// The scripts under src/ whose code reaches the window, apart from tests and
// the bridge: src/shared/bridge.ts, and no other file of that name. A link
// is read where it leads.
export const reachingWindow = (tree: Tree): string[] =>
  sourceEntries(tree.root)
    .filter(({ path, link }) => !link && scripts.test(path) && !isTest(path) && path !== join(tree.root, "shared", "bridge.ts"))
    .filter(({ path }) => reachesWindow(path, readFileSync(path, "utf8")))
    .map(({ path }) => relative(tree.root, path));
