import { readdirSync, readFileSync, realpathSync, statSync } from "node:fs";
import { join, relative, sep } from "node:path";
import { editorFile, firstLine, inside, joined, type Kind, namesNothing, type Reference } from "./common";
import { readConfiguration } from "./configuration";
import { type Lead, leadsTo, type OutsideText, type Place, type Step, type Tree, type View, viewsOf, workerViewsOf } from "./follow";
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
// small one that a test of the checker builds in a folder of its own. The
// tools it asks stay open until the tree is closed.
export const openTree = async (project: string): Promise<Tree> => {
  const root = join(project, "src");
  const configuration = await readConfiguration(project);
  const views = viewsOf(configuration);
  const workerViews = workerViewsOf(configuration);
  return {
    project,
    root,
    realRoot: realpathSync(root),
    configuration,
    views,
    workerViews,
    withWorkers: [...views, ...workerViews],
    found: {
      real: new Map(),
      leads: new Map(),
      manifests: new Map(),
      outside: new Map(),
      reach: new Map(),
      installed: new Map(),
      texts: new Map(),
      made: new Map(),
    },
  };
};

export const closeTree = (tree: Tree) => tree.configuration.close();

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
// judged as the file's own name. A file that a worker's bundle takes in (see
// workerFiles) is followed by the workers' ways as well.
export async function wrongWayImports(file: string, text: string, tree: Tree): Promise<string[]> {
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
  // What a lead of a name breaks; each wrong place the name leads to is said
  // once, with the first way that took it there.
  const judge = (lead: Lead, by: string | undefined, said: Set<string>): string[] => {
    if ("cannot" in lead) return [`${name}: ${lead.cannot}`];
    const leadsElsewhere = relative(tree.realRoot, lead.real) !== relative(tree.root, lead.path);
    const where = shown(lead.named, tree.root, lead.folder) + (leadsElsewhere ? `, which leads to ${shown(lead.real, tree.realRoot, lead.folder)}` : "");
    const editors = !lead.folder && (editorFile.test(lead.path) || editorFile.test(lead.real));
    if (!editors && (inside(tree.realRoot, lead.real) ? rule(area(tree.realRoot, lead.real), source) : lead.outsideAllowed)) return [];
    if (said.has(where)) return [];
    said.add(where);
    const what = where + [by, lead.by].filter(Boolean).map((how) => ` (${how})`).join("");
    return [editors ? `${name} -> ${what}: an editor's file, which the layout test does not read` : `${name} -> ${what}`];
  };
  const views = (await workerFiles(tree)).has(file) ? tree.withWorkers : tree.views;
  const changed = await changedReferences(file, text, tree, views);
  const wrong = changed.cannot.map((why) => `${name}: ${why}`);
  for (const reference of [...found, ...changed.references]) {
    if (reference.how === "unknown") {
      if (!rule(undefined, source)) wrong.push(`${name}: ${reference.text} does not say what it loads, so the layout cannot be checked there`);
      continue;
    }
    const named = await leadsTo(file, reference, reference.text, tree, views);
    const reached = await Promise.all(named.map((lead) => (isPackageFile(lead, tree) ? packageReach(lead, tree) : [])));
    const leads = [...named, ...reached.flat()];
    const said = new Set<string>();
    const judged = (matched: boolean) =>
      leads.filter((lead) => ("matched" in lead && !!lead.matched) === matched).flatMap((lead) => judge(lead, reference.by, said));
    const unmatched = judged(false);
    wrong.push(...(unmatched.length ? unmatched : judged(true)));
  }
  return [...new Set(wrong)];
}

// A file outside src/ that a tool may load, which it then follows on.
const isPackageFile = (lead: Lead, tree: Tree): lead is Place & { view: View } =>
  !("cannot" in lead) && !!lead.view && lead.outsideAllowed && !inside(tree.realRoot, lead.real);

// What a file names besides what its text says, as each bundler loads it:
// the configuration's own plugins may load it as other code or change it
// (Vite's and Vitest's own plugins change only forms the layout test reads
// in the text itself). Where they fail on it, what it loads cannot be
// checked. Each bundler's plugins make a file's text once.
async function changedReferences(file: string, text: string, tree: Tree, views: View[]): Promise<{ references: Reference[]; cannot: string[] }> {
  const changed = { references: [] as Reference[], cannot: [] as string[] };
  const bundlers = views.flatMap((view) => ("bundler" in view ? [view.bundler] : []));
  for (const { id, plugins, tool, setBy } of bundlers) {
    const key = `${id}\0${file}`;
    let known = tree.found.made.get(key);
    if (known?.text !== text) {
      known = {
        text,
        made: (async () => {
          const loaded = await plugins.load(file);
          const code = loaded == null ? text : typeof loaded === "string" ? loaded : loaded.code;
          return (await plugins.transform(code, file)).code;
        })(),
      };
      tree.found.made.set(key, known);
    }
    try {
      const made = await known.made;
      if (made !== text) changed.references.push(...(references(file, made, tree) ?? []));
    } catch (error) {
      changed.cannot.push(`the plugins of ${setBy ?? tool} fail on it (${firstLine(error)}), so what it loads cannot be checked`);
    }
  }
  return changed;
}

// The files under src/ that a worker's bundle takes in, by the names they go
// by in the tree. Vite bundles each worker apart from the page, from its
// entry, with the plugins of `worker.plugins` and none of the page's: an
// entry is a module named with the query `?worker` or `?sharedworker` (by
// itself or by a glob's query), or a script started by `new Worker(new
// URL(…, import.meta.url))` or `new SharedWorker(…)` (found as a module and
// as an address, as Vite looks for it), named by any file under src/ (or by
// what the configuration's plugins make of it); the bundle then takes in
// whatever the workers' ways lead to from there, in src/ and through the
// packages. Found once for the tree.
function workerFiles(tree: Tree): Promise<Set<string>> {
  tree.found.workers ??= (async () => {
    const workers = new Set<string>();
    if (!tree.workerViews.length) return workers;
    const named = (path: string) => join(tree.root, relative(tree.realRoot, path));
    // What a file under src/ names, as its text and the plugins of `views`
    // have it; nothing for a file that cannot be read.
    const namesOf = async (file: string, views: View[]): Promise<Reference[]> => {
      try {
        const text = readFileSync(file, "utf8");
        const made = await changedReferences(file, text, tree, views);
        return [...(references(file, text, tree) ?? []), ...made.references].filter(({ how }) => how !== "unknown");
      } catch {
        return [];
      }
    };
    // The files in src/ that a name leads the ways to, through packages too.
    const take = async (file: string, reference: Reference, views: View[]) => {
      const leads = await leadsTo(file, reference, reference.text, tree, views);
      const reached = await Promise.all(leads.map((lead) => (isPackageFile(lead, tree) ? packageReach(lead, tree) : [])));
      for (const lead of [...leads, ...reached.flat()])
        if (!("cannot" in lead) && !lead.folder && inside(tree.realRoot, lead.real) && statSync(lead.real, { throwIfNoEntry: false })?.isFile())
          workers.add(named(lead.real));
    };
    for (const { path, link } of sourceEntries(tree.root))
      if (!link)
        for (const reference of await namesOf(path, tree.views))
          if (reference.worker) {
            await take(path, reference, tree.views);
            if (reference.how === "address") await take(path, { ...reference, how: "module" }, tree.views);
          }
    for (const file of workers) for (const reference of await namesOf(file, tree.workerViews)) await take(file, reference, tree.workerViews);
    return workers;
  })();
  return tree.found.workers;
}

// Where a file of a package leads in src/, as the tool that loads it
// follows it: what it names, and in turn what each file outside src/ that
// leads to names, in that package or in another one it names (at any
// depth), each place in src/ with the file that names it and the packages
// and aliases on the way there. The importer's rule judges these as its own
// names. What a file reaches is found once for each way of following it.
async function packageReach(start: Place & { view: View }, tree: Tree): Promise<Place[]> {
  const reach = await reachFrom(start.real, start.view, tree);
  return reach.map((lead) => ({ ...lead, by: joined(start.by, lead.by) }));
}

function reachFrom(file: string, view: View, tree: Tree): Promise<Place[]> {
  const key = `${view.id}\0${file}`;
  let known = tree.found.reach.get(key);
  if (!known) {
    known = (async () => {
      const reach: Place[] = [];
      // How each file was reached from the start.
      const via = new Map([[file, ""]]);
      for (const [path, way] of via) {
        const { places, next } = await outsideNames(path, view, tree);
        reach.push(...places.map((lead) => ({ ...lead, by: joined(way, lead.by) })));
        for (const step of next) if (!via.has(step.path)) via.set(step.path, joined(way, step.by));
      }
      return reach;
    })();
    tree.found.reach.set(key, known);
  }
  return known;
}

// A file outside src/ as its text has it, with what that text names, read
// once whichever tools follow it: undefined for a file that is not there or
// cannot be read, no names for one the layout test cannot read.
function outsideText(file: string, tree: Tree): OutsideText {
  if (tree.found.texts.has(file)) return tree.found.texts.get(file);
  let known: OutsideText;
  try {
    const text = statSync(file, { throwIfNoEntry: false })?.isFile() ? readFileSync(file, "utf8") : undefined;
    if (text !== undefined) {
      let found: Reference[];
      try {
        found = references(file, text, tree) ?? [];
      } catch {
        found = [];
      }
      known = { text, references: found };
    }
  } catch {
    known = undefined;
  }
  tree.found.texts.set(file, known);
  return known;
}

// What one file outside src/ names, as one tool follows it: its places in
// src/ (shown by the name src/ goes by in the tree, with the file that names
// them), and the files outside src/ it leads to (with the package or alias
// that led there). TypeScript reads a script of JavaScript only if its
// options allow it. Read once for each file and way. What cannot be read or
// followed there (a file that is not there, a name that no tool takes, code
// in place of a name) is passed over: no area owns it, and the tool either
// fails on it or leaves it out.
function outsideNames(file: string, view: View, tree: Tree): Promise<{ places: Place[]; next: Step[] }> {
  const key = `${view.id}\0${file}`;
  let known = tree.found.outside.get(key);
  if (!known) {
    known = (async () => {
      const names = { places: [] as Place[], next: [] as Step[] };
      const read = !("typescript" in view) || view.typescript.options.allowJs || /\.[cm]?tsx?$/.test(file);
      let found: Reference[] = [];
      try {
        const kept = read ? outsideText(file, tree) : undefined;
        if (kept) found = [...kept.references, ...(await changedReferences(file, kept.text, tree, [view])).references];
      } catch {
        found = [];
      }
      const through = `through ${relative(tree.realRoot, file)}`;
      const named = (path: string) => (inside(tree.realRoot, path) ? join(tree.root, relative(tree.realRoot, path)) : path);
      for (const reference of found.filter(({ how }) => how !== "unknown"))
        for (const lead of await leadsTo(file, reference, reference.text, tree, [view])) {
          if ("cannot" in lead) continue;
          if (!inside(tree.realRoot, lead.real)) {
            if (!lead.folder) names.next.push({ path: lead.real, by: lead.by ? joined(through, lead.by) : undefined });
            continue;
          }
          names.places.push({ ...lead, named: named(lead.named), path: named(lead.path), matched: false, by: joined(through, lead.by) });
        }
      return names;
    })();
    tree.found.outside.set(key, known);
  }
  return known;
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
export const wrongWayTree = async (tree: Tree): Promise<string[]> => [
  ...tree.configuration.unreadable,
  ...(
    await Promise.all(
      sourceEntries(tree.root).map(({ path, link }) => (link ? wrongWayLink(path, tree) : wrongWayImports(path, readFileSync(path, "utf8"), tree))),
    )
  ).flat(),
];

// The scripts under src/ whose code reaches the window, apart from tests and
// the bridge: src/shared/bridge.ts, and no other file of that name. A link
// is read where it leads.
export const reachingWindow = (tree: Pick<Tree, "root">): string[] =>
  sourceEntries(tree.root)
    .filter(({ path, link }) => !link && scripts.test(path) && !isTest(path) && path !== join(tree.root, "shared", "bridge.ts"))
    .filter(({ path }) => reachesWindow(path, readFileSync(path, "utf8")))
    .map(({ path }) => relative(tree.root, path));
