import { readFileSync, realpathSync, statSync } from "node:fs";
import { isBuiltin } from "node:module";
import { basename, dirname, join, posix, relative, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { escapePath, globSync } from "tinyglobby";
import ts from "typescript";
import { conditionTargets, inside, isRelativeOrRooted, type Reference, wildcardPart } from "./common";
import type { Alias, Configuration } from "./configuration";

// A project checked for its layout: its folder, its src/ both as named and
// as the disk has it with every link followed (where a name leads is judged
// against that), what its configuration does to names, and what has been
// found on the disk already while following them.
export type Tree = {
  project: string;
  root: string;
  realRoot: string;
  configuration: Configuration;
  found: {
    real: Map<string, string>;
    module: Map<string, string | undefined>;
    packages: Map<string, string | undefined>;
    manifests: Map<string, Manifest>;
    nearest: Map<string, string | undefined>;
    imports: Map<string, Alias[]>;
    outside: Map<string, { places: Place[]; next: Step[] }>;
  };
};
type Manifest = Record<string, unknown> | undefined;

// Where a name leads: the path as the name gives it, the file that the
// bundler takes for it (a module's extension or index tried), and where
// that leads with every link on the way followed, wherever the link lives.
// A folder stands for every file in it. Outside src/, a name may lead to a
// page's public file by its address, or into a package; nothing else there
// may be loaded. A glob's files are judged only when the folder it may match
// in passes (`matched`). `by` says how the name got there, if not by itself.
// A file of an installed package names files in turn, which the bundler
// follows too: `inPackage` is the folder the package's files lie in.
export type Place = {
  named: string;
  path: string;
  real: string;
  folder: boolean;
  outsideAllowed: boolean;
  matched?: boolean;
  inPackage?: string;
  by?: string;
};
// …or why the layout test cannot follow it.
export type Lead = Place | { cannot: string };
// A file outside src/ that another one there leads to, with how it got
// there when that was by more than a path (another package, an alias).
export type Step = { path: string; by?: string };

const fileKind = (path: string) => statSync(path, { throwIfNoEntry: false });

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

// The file the bundler and TypeScript take for a module's path: the path
// itself, with an extension, a TypeScript file named as its JavaScript
// output, or a folder's index (or the folder); undefined for nothing.
const extensions = [".ts", ".tsx", ".d.ts", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs", ".json"];
export function moduleFile(tree: Tree, path: string): string | undefined {
  if (tree.found.module.has(path)) return tree.found.module.get(path);
  const isFile = (file: string) => !!fileKind(file)?.isFile();
  const asTypeScript = path.replace(/\.([cm]?)js(x?)$/, ".$1ts$2");
  let found = [path, ...extensions.map((extension) => path + extension), ...(asTypeScript === path ? [] : [asTypeScript])].find(isFile);
  if (found === undefined && fileKind(path)?.isDirectory()) found = extensions.map((extension) => join(path, `index${extension}`)).find(isFile) ?? path;
  tree.found.module.set(path, found);
  return found;
}

// A path a name gives, read as a module's (`module`) or as a file's.
function place(tree: Tree, named: string, how: Reference["how"]): Place {
  const path = (how === "module" ? moduleFile(tree, named) : undefined) ?? named;
  return { named, path, real: realPath(tree, path), folder: false, outsideAllowed: how === "address" };
}

// A path as the messages show it: from the project, or for a file outside
// it (a package's, reached through a link), from where the project lies.
const shownPath = (tree: Tree, path: string) =>
  relative(inside(tree.project, path) ? tree.project : realPath(tree, tree.project), path);

// The names a reference from `file` goes by: what each alias that takes it
// turns it into (the configuration's, and the `imports` of the package.json
// nearest to the file), and its own unless it is a bare name that an alias
// takes. (A triple-slash path is read by TypeScript as a path only; a
// stylesheet's or a picture's address is a path from the file, which an
// alias may take as well.)
export function namesOf({ how, text }: Reference, tree: Tree, file: string): { text: string; alias?: Alias }[] {
  if (how === "path" || how === "unknown") return [{ text }];
  const aliased = [...tree.configuration.aliases, ...ownImports(tree, file)].flatMap((alias) =>
    (alias.names(text, dirname(file)) ?? [])
      .filter((name) => !alias.ifFound || moduleFile(tree, name) !== undefined)
      .map((name) => ({ text: name, alias })),
  );
  const bare = how !== "address" && !isRelativeOrRooted(text) && !text.startsWith("src/") && !/^[a-z][a-z\d+.-]*:/i.test(text);
  return bare && aliased.length ? aliased : [{ text }, ...aliased];
}

// package.json's `imports`, as the bundler and TypeScript read them for a
// file: those of the package.json nearest to it (a feature's own, a
// package's own, or the project's; see nearestManifest), whatever another
// one above says. "#name" (or "#pattern*") stands for each path its
// conditions give, whichever of them a tool takes: one starting with "."
// from that package.json's folder (the bundler takes "../" too), given as a
// path from the file, as the bundler gives it; anything else a package.
function ownImports(tree: Tree, file: string): Alias[] {
  const folder = nearestManifest(tree, dirname(file));
  if (folder === undefined) return [];
  const known = tree.found.imports.get(folder);
  if (known) return known;
  const { imports } = manifest(tree, folder) ?? {};
  const setBy = shownPath(tree, join(folder, "package.json"));
  const aliases = Object.entries(imports && typeof imports === "object" ? imports : {}).map(
    ([pattern, value]): Alias => ({
      setBy,
      pattern: `"${pattern}"`,
      names: (name, from) => {
        const part = wildcardPart(pattern, name);
        if (part === undefined) return undefined;
        return conditionTargets(value).map((to) => {
          const target = to.replaceAll("*", part);
          if (!target.startsWith(".")) return target;
          const path = relative(from, resolve(folder, target));
          return path.startsWith(".") ? path : `./${path}`;
        });
      },
    }),
  );
  tree.found.imports.set(folder, aliases);
  return aliases;
}

// Why a name of a package's own imports that none takes cannot be followed:
// the bundler reads only the nearest package.json's.
function notImported(tree: Tree, file: string, name: string): string {
  const folder = nearestManifest(tree, dirname(file));
  const why =
    folder === undefined
      ? "names a package's own import, but no package.json lies above the file"
      : `is not among the imports of ${shownPath(tree, join(folder, "package.json"))}, the package.json nearest to the file`;
  return `${quoted(name)} ${why}, so where it leads cannot be checked`;
}

const cleanName = (how: Reference["how"], name: string) => (how === "module" && name.startsWith("#") ? name : name.replace(/[?#][\s\S]*$/, ""));
const scheme = (name: string) => /^([a-z][a-z\d+.-]*):/i.exec(name)?.[1].toLowerCase();
const quoted = (name: string) => JSON.stringify(name.length > 80 ? `${name.slice(0, 79)}…` : name);

// Where one name of a reference from `file` leads, as written, as the
// bundler's `browser` map gives it (see browserLeads) and as TypeScript's
// `rootDirs` give it (see rootDirsLeads); a folder named as a module leads
// to the entry its own package.json names as well.
export function leadsTo(file: string, reference: Reference, name: string, tree: Tree): Lead[] {
  const leads = namedLeads(file, reference, name, tree).flatMap((lead) => (reference.how === "module" ? folderEntries(tree, lead) : [lead]));
  return [...browserLeads(file, reference, name, leads, tree), ...rootDirsLeads(file, reference, name, leads, tree)];
}

// A module's name from the file ("./", "../"), which a tsconfig's
// `rootDirs` lets TypeScript find in another of those folders (for types:
// the bundler does not read them). TypeScript's own resolution is asked,
// under that tsconfig's options, and what it finds elsewhere than the name
// as written leads is judged besides.
function rootDirsLeads(file: string, { how }: Reference, name: string, leads: Lead[], tree: Tree): Lead[] {
  if (how !== "module" || !/^\.\.?(\/|$)/.test(name)) return [];
  const written = new Set(leads.map((lead) => ("cannot" in lead ? "" : lead.real)));
  return tree.configuration.rootDirs.flatMap(({ setBy, options }) => {
    const found = ts.resolveModuleName(name, file, options, ts.sys).resolvedModule?.resolvedFileName;
    const lead = found === undefined ? undefined : place(tree, found, "module");
    return lead && !written.has(lead.real) ? [{ ...lead, by: `by the rootDirs of ${setBy}` }] : [];
  });
}

// Where one name of a reference from `file` leads: "./" and "../" from the
// file (an address from the file whatever it starts with), "/" from the
// project or its public folder, "src/" from the project, `file:` where it
// says; anything else is a package. A module name's query and an address's
// query and fragment do not name the file.
function namedLeads(file: string, reference: Reference, name: string, tree: Tree): Lead[] {
  const { how } = reference;
  if (how === "glob") return globLeads(file, reference, name, tree);
  const named = scheme(name);
  if (named === "file") return [place(tree, fileURLToPath(new URL(name, pathToFileURL(file))), how)];
  if (named !== undefined) {
    if (how === "module" && named === "node" && isBuiltin(name)) return []; // Node's own module
    if (how === "address" && ["data", "http", "https"].includes(named)) return []; // inline data, or the web: nothing the bundler takes in
    return [{ cannot: `${quoted(name)} names what it loads by the scheme ${named}:, which the layout test cannot follow, so where it leads cannot be checked` }];
  }
  if (how === "path") return [place(tree, resolve(dirname(file), name), how)];
  const clean = cleanName(how, name);
  if (how === "module" && clean.startsWith("#")) return [{ cannot: notImported(tree, file, clean) }];
  if (how === "address" && clean.startsWith("//")) return []; // the web, on the page's own scheme
  if (clean.startsWith("/")) return rootedLeads(clean, how, tree);
  if (/^\.\.?(\/|$)/.test(clean)) return [place(tree, resolve(dirname(file), clean), how)];
  if (clean.startsWith("src/")) return [place(tree, join(tree.project, clean), how)];
  if (how === "address") {
    // The bundler reads a stylesheet's bare name from the sheet, and only
    // when nothing is there, as a package.
    const path = resolve(dirname(file), clean);
    if (fileKind(path) || !packageFolder(tree, dirname(file), clean)) return [place(tree, path, how)];
  }
  return packageLeads(file, clean, how, tree);
}

// A name from the project: a path in the project or, where that is not,
// a file of the page's public folder (every one that is there).
function rootedLeads(name: string, how: Reference["how"], tree: Tree): Lead[] {
  if (inside(tree.project, name)) return [place(tree, name, how)];
  const { publicDir } = tree.configuration;
  const candidates = [join(tree.project, name), ...(publicDir ? [join(publicDir, name)] : [])];
  const there = candidates.filter((path) => (how === "module" ? moduleFile(tree, path) : fileKind(path)));
  return (there.length ? there : candidates.slice(0, 1)).map((path) => place(tree, path, how));
}

// The folder of an installed package, looked for in node_modules beside the
// file and in every folder above it, as Node and the bundler look, and then
// as TypeScript looks among the types (@types/<name>).
function packageFolder(tree: Tree, from: string, name: string): string | undefined {
  const [, pkg] = /^((?:@[^/]+\/)?[^/]+)/.exec(name) ?? [];
  const key = `${from}\0${pkg}`;
  if (tree.found.packages.has(key)) return tree.found.packages.get(key);
  const types = join("@types", pkg.replace(/^@([^/]+)\//, "$1__"));
  let found: string | undefined;
  for (let folder = from; ; folder = dirname(folder)) {
    found = [join(folder, "node_modules", pkg), join(folder, "node_modules", types)].find((path) => fileKind(path)?.isDirectory());
    if (found || dirname(folder) === folder) break;
  }
  tree.found.packages.set(key, found);
  return found;
}

function manifest(tree: Tree, folder: string): Manifest {
  if (tree.found.manifests.has(folder)) return tree.found.manifests.get(folder);
  let read: Manifest;
  try {
    read = JSON.parse(readFileSync(join(folder, "package.json"), "utf8"));
  } catch {
    read = undefined;
  }
  tree.found.manifests.set(folder, read);
  return read;
}

// The package.json that the bundler reads for the names of a file in
// `folder`: the nearest one there or above (one that does not parse is
// passed over, as the bundler passes it over), by its folder.
function nearestManifest(tree: Tree, folder: string): string | undefined {
  if (tree.found.nearest.has(folder)) return tree.found.nearest.get(folder);
  const found = manifest(tree, folder) ? folder : dirname(folder) === folder ? undefined : nearestManifest(tree, dirname(folder));
  tree.found.nearest.set(folder, found);
  return found;
}

// What package.json's `browser` map gives for a path from the package's
// folder ("./…") or for a bare name, as the bundler reads it: the value of
// the first key that is the name, or the name with ".js" or "/index.js"
// after it, each read as a path ("./a" and "a" alike); false for a name it
// leaves out of the bundle; undefined for one it does not take (and for a
// `browser` that is no map).
function browserMapped(map: unknown, name: string): string | false | undefined {
  if (!map || typeof map !== "object" || Array.isArray(map)) return undefined;
  const wanted = posix.normalize(name);
  const key = Object.keys(map).find((key) => [wanted, `${wanted}.js`, `${wanted}/index.js`].includes(posix.normalize(key)));
  const value = key === undefined ? undefined : (map as Record<string, unknown>)[key];
  return typeof value === "string" || value === false ? value : undefined;
}

// The files of a package that a name into it may load: what its `exports`
// give for the name under every condition, or else the path under the
// package, or for the package itself every entry its manifest names (its
// `browser` entry too, as text or as the map's "."; `jsnext:main` and
// `jsnext`, which the bundler reads before `main`; and every field the
// configuration's `mainFields` name). The bundler's `browser`
// map may take the package's entry, and a path into a package without
// `exports`, to another file, which it may load as well. Each entry says
// whether `browser` gave it.
type Entry = { entry: string; browser?: true };
function packageEntries(tree: Tree, folder: string, subpath: string | undefined): Entry[] {
  const { exports, browser, ...fields } = manifest(tree, folder) ?? {};
  const mapped = (entries: unknown[], browserEntry?: unknown): Entry[] =>
    entries.flatMap((entry) => {
      if (typeof entry !== "string") return [];
      const to = browserMapped(browser, entry);
      const own: Entry = entry === browserEntry ? { entry, browser: true } : { entry };
      return typeof to === "string" ? [own, { entry: to, browser: true }] : [own];
    });
  if (exports !== undefined && exports !== null) {
    const bySubpath = typeof exports === "object" && !Array.isArray(exports) && Object.keys(exports).some((key) => key.startsWith("."));
    const key = subpath === undefined ? "." : `./${subpath}`;
    const targets = Object.entries(bySubpath ? (exports as object) : { ".": exports }).flatMap(([pattern, value]) => {
      const part = wildcardPart(pattern, key);
      return part === undefined ? [] : conditionTargets(value).map((target) => target.replaceAll("*", part));
    });
    if (targets.length) return subpath === undefined ? mapped(targets) : targets.map((entry) => ({ entry }));
  }
  if (subpath !== undefined) return mapped([subpath]);
  const browserEntry = typeof browser === "string" ? browser : browserMapped(browser, ".");
  const entryFields = ["module", "jsnext:main", "jsnext", ...tree.configuration.mainFields, "main", "types", "typings"];
  const entries = mapped([...entryFields.map((field) => fields[field]), browserEntry], browserEntry);
  return entries.length ? entries : mapped(["index"]);
}

const byBrowser = ({ browser }: Entry, manifest: string) => (browser ? `the browser field of ${manifest}` : manifest);

// A folder named as a module, where no file of its name is, and which holds
// a package.json: the bundler loads the entry that names, as an installed
// package's, and its index only where that leads nowhere; both are judged.
function folderEntries(tree: Tree, lead: Lead): Lead[] {
  if ("cannot" in lead || lead.folder || !fileKind(lead.named)?.isDirectory() || !inside(lead.named, lead.path) || !manifest(tree, lead.named)) return [lead];
  const setBy = relative(tree.project, join(lead.named, "package.json"));
  return [
    lead,
    ...packageEntries(tree, lead.named, undefined).map((entry) => ({
      ...lead,
      ...place(tree, resolve(lead.named, entry.entry), "module"),
      outsideAllowed: lead.outsideAllowed,
      by: [lead.by, `by ${byBrowser(entry, setBy)}`].filter(Boolean).join(", "),
    })),
  ];
}

// The `browser` map of the package.json nearest to a file (see
// nearestManifest) sends the bundler elsewhere for a module's bare name, a
// module's or an address's path from the file ("./…" from the map's
// folder), and each file a glob matches (the bundler imports each by its
// path); a bare name it maps to is a package's, from the file. What the
// map gives is judged besides the name as written (which Vitest and
// TypeScript load), but for a bare name that is no installed package, which
// the bundler never looks for; where the map gives nothing that can be
// followed, the bundler takes the name as written.
function browserLeads(file: string, { how }: Reference, name: string, leads: Lead[], tree: Tree): Lead[] {
  const folder = nearestManifest(tree, dirname(file));
  const map = folder === undefined ? undefined : manifest(tree, folder)?.browser;
  if (folder === undefined || !map || typeof map !== "object") return leads;
  const by = `by the browser field of ${relative(tree.project, join(folder, "package.json"))}`;
  const fromFolder = (path: string) => `./${relative(folder, path)}`;
  const mapped = (key: string, matched?: true): Place[] => {
    const to = browserMapped(map, key);
    if (typeof to !== "string") return [];
    const found = /^[\w@]/.test(to) && !to.includes("://") ? packageLeads(file, to, "module", tree) : [place(tree, join(folder, to), "module")];
    return found.filter((lead): lead is Place => !("cannot" in lead)).map((lead) => ({ ...lead, by: [by, lead.by].filter(Boolean).join(", "), matched }));
  };
  if (how === "glob") return [...leads, ...leads.flatMap((lead) => ("matched" in lead && lead.matched ? mapped(fromFolder(lead.path), true) : []))];
  const clean = cleanName(how, name);
  if (how === "path" || how === "unknown" || scheme(clean) !== undefined || /^[/#]/.test(clean)) return leads;
  const taken = mapped(how === "module" && !clean.startsWith(".") ? clean : fromFolder(resolve(dirname(file), clean)));
  return taken.length ? [...leads.filter((lead) => !("cannot" in lead)), ...taken] : leads;
}

// An installed package, judged by every file that a name into it may load,
// through whatever links lead there; a package whose folder leads into src/
// is judged as that folder. A bare name that is no installed package cannot
// be followed, unless it is one of Node's own modules.
function packageLeads(file: string, name: string, how: Reference["how"], tree: Tree): Lead[] {
  const folder = packageFolder(tree, dirname(file), name);
  if (!folder) {
    if (isBuiltin(name)) return [];
    return [{ cannot: `${quoted(name)} is no installed package, so where it leads cannot be checked` }];
  }
  const [, pkg, subpath] = /^((?:@[^/]+\/)?[^/]+)(?:\/([\s\S]*))?$/.exec(name) ?? [];
  const by = `the package "${pkg}"`;
  const real = realPath(tree, folder);
  if (inside(tree.realRoot, real)) return [{ named: folder, path: folder, real, folder: true, outsideAllowed: true, by: `by ${by}` }];
  return packageEntries(tree, folder, subpath).map((entry) => ({
    ...place(tree, resolve(folder, entry.entry), how),
    outsideAllowed: true,
    inPackage: real,
    by: `by ${byBrowser(entry, by)}`,
  }));
}

// A glob, read as the bundler reads it: from the file ("./", "../") or from
// the project ("/", "src/" as module names are, and "**" for any folder);
// an alias has made its name a path already. It may match files in the
// folder before its first wildcard (all of src/ for one that holds src/, or
// for a pattern that climbs after a wildcard), and it is judged by that
// folder, and then by every file it matches now, through links, with the
// bundler's own matcher and options (no dot files nor packages' files
// unless it is exhaustive, and none that a "!" pattern leaves out). A
// pattern without a wildcard names one module.
function globLeads(file: string, { ignore = [], exhaustive = false }: Reference, pattern: string, tree: Tree): Lead[] {
  const parts = pattern.split("/");
  const wild = parts.findIndex((part) => /[*?[\]{}()!]/.test(part));
  if (wild === -1) return leadsTo(file, { how: "module", text: pattern }, pattern, tree);
  if (pattern.startsWith("src/") || pattern.startsWith("**")) return globLeads(file, { how: "glob", text: pattern, ignore, exhaustive }, `/${pattern}`, tree);
  if (!/^(\/|\.\.?\/)/.test(pattern))
    return [{ cannot: `the glob ${quoted(pattern)} starts neither from the file nor from the project, so where it leads cannot be checked` }];
  // The folder a pattern starts from, and the pattern from there on, with
  // the folder's own name kept from reading as a pattern.
  const start = (name: string) => (name.startsWith(".") ? dirname(file) : inside(tree.project, name) ? "" : tree.project);
  const absolute = (name: string) => (start(name) ? `${escapePath(start(name))}/${name.replace(/^\//, "")}` : name);
  const staticPart = parts.slice(0, wild).join("/");
  const base = start(pattern) ? resolve(start(pattern), staticPart.replace(/^\//, "")) : staticPart;
  const folder = parts.slice(wild).includes("..") || inside(base, tree.root) ? tree.root : base;
  const files = globSync([absolute(pattern), ...ignore.map((ignored) => `!${absolute(ignored)}`)], {
    absolute: true,
    cwd: base,
    dot: exhaustive,
    expandDirectories: false,
    ignore: exhaustive ? [] : ["**/node_modules/**"],
  });
  return [
    { named: folder, path: folder, real: realPath(tree, folder), folder: true, outsideAllowed: false },
    ...files
      .filter((match) => match !== file)
      .map((match): Place => ({ named: match, path: match, real: realPath(tree, match), folder: false, outsideAllowed: false, matched: true })),
  ];
}
