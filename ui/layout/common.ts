import { isAbsolute, relative, sep } from "node:path";

// A file named in a source text, and how its name is read: as a module name
// ("./" and "../" from the file, "/" and "src/" from the project, anything
// else a package, unless an alias takes it), as a path from the file (a
// triple-slash reference), as the types of a package (a triple-slash
// reference to types), as an address relative to the file ("/" from the
// project or its public folder), or as a glob of module names (with the
// patterns that leave files out, and whether it takes dot files and
// packages' files too, as Vite's `exhaustive` does). `unknown` holds the
// code of a reference whose target the text does not give (a variable, a
// template that the bundler cannot read as a glob, any other expression).
// `by` says where a name comes from that the file's text does not give: the
// JSX runtime that the configuration sets for every file with JSX. `worker`
// marks a name that the bundler takes as a worker's entry, to bundle on its
// own: a module named with the query `?worker` or `?sharedworker` (or a
// glob with that query), or the address that `new Worker(…)` or `new
// SharedWorker(…)` starts.
export type Reference = {
  how: "module" | "path" | "types" | "address" | "glob" | "unknown";
  text: string;
  by?: string;
  ignore?: string[];
  exhaustive?: boolean;
  worker?: boolean;
};

// The query by which a module is a worker's entry, as the bundler reads it.
export const workerQuery = /[?&](worker|sharedworker)(&|$)/;

// What the configuration gives every file of a kind: a name that each
// script with JSX loads (its JSX runtime, or what the configuration puts in
// front of it), and one that every script loads (what the configuration
// puts before or after it), with the file that sets it.
export type ReadContext = { jsxReferences: Reference[]; scriptReferences: Reference[] };

// How a kind of file is read for the files it names. A reader throws when
// it cannot read the text (a stylesheet that does not parse), with what is
// wrong.
export type Reader = (fileName: string, text: string, context: ReadContext) => Reference[];
export type Kind = [RegExp, Reader];

// A kind of file that names nothing.
export const namesNothing: Reader = () => [];

// An editor's files beside a source file: Vim's swap files (".name.swp",
// ".swo", …), backups ("name~"), Emacs's autosaves ("#name#") and locks
// (".#name", a link that leads nowhere). No tool loads them unless a file
// names one, which no area may do, so what they hold is not read.
export const editorFile = /(^|[\\/])(\.[^\\/]*\.sw[a-p]|[^\\/]*~|#[^\\/]*#|\.#[^\\/]*)$/;

export const inside = (folder: string, path: string) => {
  const way = relative(folder, path);
  return way !== ".." && !way.startsWith(`..${sep}`) && !isAbsolute(way);
};

// A module name from the file ("./", "../") or from the project ("/").
export const isRelativeOrRooted = (name: string) => /^(\.\.?(\/|$)|\/)/.test(name);

// The first line of what a tool threw, which names the fault.
export const firstLine = (error: unknown) => String((error as Error)?.message ?? error).split("\n")[0].trim();

// Ways of getting somewhere, said one after another; those not given are
// left out.
export const joined = (...parts: (string | undefined)[]) => parts.filter(Boolean).join(", ");
