import { isAbsolute, relative, sep } from "node:path";

// A file named in a source text, and how its name is read: as a module name
// ("./" and "../" from the file, "/" and "src/" from the project, anything
// else a package, unless an alias takes it), as a path from the file (a triple-slash reference), as an
// address relative to the file ("/" from the project), or as a glob of module
// names. `unknown` holds the code of a reference whose target the text does
// not give (a variable, a template with a substitution, any other
// expression).
export type Reference = { how: "module" | "path" | "address" | "glob" | "unknown"; text: string };

export type Reader = (fileName: string, text: string) => Reference[];

// An editor's files beside a source file: Vim's swap files (".name.swp",
// ".swo", …), backups ("name~"), Emacs's autosaves ("#name#") and locks
// (".#name", a link that leads nowhere). No tool loads them unless a file
// names one, which no area may do, so what they hold is not read.
export const editorFile = /(^|[\\/])(\.[^\\/]*\.sw[a-p]|[^\\/]*~|#[^\\/]*#|\.#[^\\/]*)$/;

export const inside = (folder: string, path: string) => {
  const way = relative(folder, path);
  return way !== ".." && !way.startsWith(`..${sep}`) && !isAbsolute(way);
};
