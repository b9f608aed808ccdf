import { readFileSync, realpathSync, statSync } from "node:fs";
import { isBuiltin } from "node:module";
import { basename, dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import { escapePath, globSync } from "tinyglobby";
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
  found: { real: Map<string, string>; module: Map<string, string | undefined>; packages: Map<string, string | undefined>; manifests: Map<string, Manifest> };
};
type Manifest = Record<string, unknown> | undefined;

// Where a name leads: the path as the name gives it, the file that the
// bundler takes for it (a module's extension or index tried), and where
// that leads with every link on the way followed, wherever the link lives.
// A folder stands for every file in it. Outside src/, a name may lead to a
// page's public file by its address, or into a package; nothing else there
// may be loaded. A glob's files are judged only when the folder it may match
// in passes (`matched`). `by` says how the name got there, if not by itself.
export type Place = { named: string; path: string; real: string; folder: boolean; outsideAllowed: boolean; matched?: boolean; by?: string };
// …or why the layout test cannot follow it.
export type Lead = Place | { cannot: string };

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

// The names a reference goes by: what each alias that takes it turns it
// into, and its own unless it is a bare name that an alias takes. (A
// triple-slash path is read by TypeScript as a path only; a stylesheet's or
// a picture's address is a path from the file, which an alias may take as
// well.)
export function namesOf({ how, text }: Reference, tree: Tree): { text: string; alias?: Alias }[] {
  if (how === "path" || how === "unknown") return [{ text }];
  const aliased = tree.configuration.aliases.flatMap((alias) =>
    (alias.names(text) ?? []).filter((name) => !alias.ifFound || moduleFile(tree, name) !== undefined).map((name) => ({ text: name, alias })),
  );
  const bare = how !== "address" && !isRelativeOrRooted(text) && !text.startsWith("src/") && !/^[a-z][a-z\d+.-]*:/i.test(text);
  return bare && aliased.length ? aliased : [{ text }, ...aliased];
}

const scheme = (name: string) => /^([a-z][a-z\d+.-]*):/i.exec(name)?.[1].toLowerCase();
const quoted = (name: string) => JSON.stringify(name.length > 80 ? `${name.slice(0, 79)}…` : name);

// Where one name of a reference from `file` leads: "./" and "../" from the
// file (an address from the file whatever it starts with), "/" from the
// project or its public folder, "src/" from the project, `file:` where it
// says; anything else is a package. A module name's query and an address's
// query and fragment do not name the file.
export function leadsTo(file: string, reference: Reference, name: string, tree: Tree): Lead[] {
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
  const clean = how === "module" && name.startsWith("#") ? name : name.replace(/[?#][\s\S]*$/, "");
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

// The files of a package that a name into it may load: what its `exports`
// give for the name under every condition, or else the path under the
// package, or for the package itself every entry its manifest names.
function packageEntries(tree: Tree, folder: string, subpath: string | undefined): string[] {
  const { exports, ...fields } = manifest(tree, folder) ?? {};
  if (exports !== undefined && exports !== null) {
    const bySubpath = typeof exports === "object" && !Array.isArray(exports) && Object.keys(exports).some((key) => key.startsWith("."));
    const key = subpath === undefined ? "." : `./${subpath}`;
    const targets = Object.entries(bySubpath ? (exports as object) : { ".": exports }).flatMap(([pattern, value]) => {
      const part = wildcardPart(pattern, key);
      return part === undefined ? [] : conditionTargets(value).map((target) => target.replaceAll("*", part));
    });
    if (targets.length) return targets;
  }
  if (subpath !== undefined) return [subpath];
  const entries = ["module", "main", "browser", "types", "typings"].map((field) => fields[field]).filter((entry) => typeof entry === "string");
  return entries.length ? entries : ["index"];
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
  const by = `by the package "${pkg}"`;
  const real = realPath(tree, folder);
  if (inside(tree.realRoot, real)) return [{ named: folder, path: folder, real, folder: true, outsideAllowed: true, by }];
  return packageEntries(tree, folder, subpath).map((entry) => ({ ...place(tree, resolve(folder, entry), how), outsideAllowed: true, by }));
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
