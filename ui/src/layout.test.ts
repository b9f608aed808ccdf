import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, realpathSync, rmSync, statSync, symlinkSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, isAbsolute, join, relative, resolve, sep } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import ts from "typescript";
import { describe, expect, it } from "vitest";

// The front-end keeps one folder per screen or feature under features/, the
// frame and page switching under shell/, and what several of them use under
// shared/. Dependencies point one way: a feature imports shared and its own
// folder only, the shell imports the features it draws and shared, and
// shared imports neither. Only the bridge talks to the window.

const root = dirname(fileURLToPath(import.meta.url));
// Vite's root, from which it takes a path starting with "/". A name starting
// with "src/" is read as a path from here too, whatever an alias may also
// make of it (the aliases are followed as well, below).
const project = dirname(root);

// A project checked for its layout: its folder, its src/ both as named and
// as the disk has it with every link followed (where a link leads is judged
// against that), the aliases its configuration sets, and what in that
// configuration could not be read. The real one is this project; the tests
// of the checker build small ones in folders of their own.
type Tree = { project: string; root: string; realRoot: string; aliases: Alias[]; unreadable: string[] };
const treeAt = (project: string): Tree => {
  const root = join(project, "src");
  const unreadable: string[] = [];
  const aliases = [typeScriptAliases, viteAliases, packageImports].flatMap((read) => read(project, unreadable));
  return { project, root, realRoot: realpathSync(root), aliases, unreadable };
};

// Every file and every link under `dir`, whatever its kind, tests included.
// The walk does not go through a link: a link is judged by where it leads,
// and what it leads to inside src/ is read in its own place.
const sourceEntries = (dir: string): { path: string; link: boolean }[] =>
  readdirSync(dir, { recursive: true, withFileTypes: true })
    .filter((entry) => entry.isFile() || entry.isSymbolicLink())
    .map((entry) => ({ path: join(entry.parentPath, entry.name), link: entry.isSymbolicLink() }));

const scripts = /\.[cm]?[jt]sx?$/; // .ts .tsx .mts .cts .js .jsx .mjs .cjs, declarations too
const isTest = (file: string) => /\.test\.[cm]?[jt]sx?$/.test(file);

// A file named in a source text, and how its name is read: as a module name
// ("./" and "../" from the file, "/" and "src/" from the project, anything
// else a package, unless an alias takes it), as a path from the file (a triple-slash reference), as an
// address relative to the file ("/" from the project), or as a glob of module
// names. `unknown` holds the code of a reference whose target the text does
// not give (a variable, a template with a substitution, any other
// expression).
type Reference = { how: "module" | "path" | "address" | "glob" | "unknown"; text: string };

// The text of a name written as a string, in parentheses, or as a sum of
// such; undefined for anything else.
function literalText(node: ts.Node): string | undefined {
  if (ts.isStringLiteralLike(node)) return node.text;
  if (ts.isParenthesizedExpression(node)) return literalText(node.expression);
  if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.PlusToken) {
    const [left, right] = [literalText(node.left), literalText(node.right)];
    return left === undefined || right === undefined ? undefined : left + right;
  }
  return undefined;
}

const isImportMeta = (node: ts.Node, property: string) =>
  ts.isPropertyAccessExpression(node) &&
  ts.isMetaProperty(node.expression) &&
  node.expression.keywordToken === ts.SyntaxKind.ImportKeyword &&
  node.name.text === property;

// Every file a script names, in whatever form: a declaration (named, default,
// namespace, type-only, side-effect), `export … from`, `import x =
// require(…)`, `require(…)`, a dynamic `import(…)`, a type's `import(…)`,
// `declare module "…"`, a triple-slash reference, `import.meta.glob(…)`,
// `new URL(…, import.meta.url)` and a `@jsxImportSource` comment. One parse
// and one walk: the text is parsed rather than searched, so a comment or a
// string that reads like an import is not one (JSDoc is left unparsed: its
// types load nothing).
function scriptReferences(fileName: string, text: string): Reference[] {
  const source = ts.createSourceFile(fileName, text, {
    languageVersion: ts.ScriptTarget.Latest,
    jsDocParsingMode: ts.JSDocParsingMode.ParseNone,
  });
  const found: Reference[] = [
    ...source.referencedFiles.map(({ fileName }): Reference => ({ how: "path", text: fileName })),
    ...source.typeReferenceDirectives.map(({ fileName }): Reference => ({ how: "module", text: fileName })),
  ];
  // `node` names a file in its part `name`; its code is what a failure
  // shows when the text does not give the name.
  const take = (how: Reference["how"], node: ts.Node, name: ts.Node | undefined) => {
    if (!name) return;
    const known = literalText(name);
    if (known === undefined) found.push({ how: "unknown", text: text.slice(node.getStart(source), node.end) });
    else if (how !== "glob" || !known.startsWith("!")) found.push({ how, text: known }); // "!…" only leaves files out
  };
  const visit = (node: ts.Node): void => {
    if (ts.isImportDeclaration(node) || ts.isExportDeclaration(node)) take("module", node, node.moduleSpecifier);
    else if (ts.isImportEqualsDeclaration(node) && ts.isExternalModuleReference(node.moduleReference)) take("module", node, node.moduleReference.expression);
    else if (ts.isImportTypeNode(node)) take("module", node, ts.isLiteralTypeNode(node.argument) ? node.argument.literal : node.argument);
    else if (ts.isModuleDeclaration(node) && ts.isStringLiteral(node.name)) take("module", node, node.name);
    else if (ts.isCallExpression(node)) {
      const callee = node.expression;
      const [first] = node.arguments;
      if (callee.kind === ts.SyntaxKind.ImportKeyword || (ts.isIdentifier(callee) && callee.text === "require")) take("module", node, first);
      else if (isImportMeta(callee, "glob")) {
        if (first && ts.isArrayLiteralExpression(first)) first.elements.forEach((pattern) => take("glob", node, pattern));
        else take("glob", node, first);
      }
    } else if (ts.isNewExpression(node) && ts.isIdentifier(node.expression) && node.expression.text === "URL") {
      const [address, base] = node.arguments ?? [];
      if (base && isImportMeta(base, "url")) take("address", node, address);
    }
    ts.forEachChild(node, visit);
  };
  visit(source);
  // A `@jsxImportSource` comment makes the file's JSX load its runtime from
  // the module it names (`<module>/jsx-runtime`, which lies in the module's
  // area). The compilers take it from any comment, so wherever the word
  // stands, the token it stands in or before is found, and the word counts
  // if it lies in a comment among the blanks before that token: never in a
  // string or in JSX text.
  for (const { index } of text.matchAll(/@jsxImportSource/gi)) {
    let token: ts.Node = source;
    while (!ts.isToken(token)) {
      const child = token.getChildren(source).find(({ pos, end }) => pos <= index && index < end);
      if (!child) break;
      token = child;
    }
    if (token.kind === ts.SyntaxKind.JsxText) continue;
    const comments = [...(ts.getTrailingCommentRanges(text, token.pos) ?? []), ...(ts.getLeadingCommentRanges(text, token.pos) ?? [])];
    const comment = comments.find(({ pos, end }) => pos <= index && index < end);
    if (!comment) continue;
    const [, module] = /^@jsxImportSource\s+(\S+)/i.exec(text.slice(index, comment.kind === ts.SyntaxKind.MultiLineCommentTrivia ? comment.end - 2 : comment.end)) ?? [];
    if (module) found.push({ how: "module", text: module });
  }
  return found;
}

// A stylesheet's text as CSS reads it, cut into what names files: names
// (an at-rule's without its "@", a function's with "(" after it), strings
// and unquoted `url(…)`, with their escapes undone; any other character is
// itself and blanks are left out. A comment runs to the first "*/" and a
// string to its closing quote or the line's end, so neither takes the other
// in, and nothing inside either counts.
type CssToken = { kind: "name" | "at" | "function" | "string" | "url" | "other"; text: string };
function cssTokens(text: string): CssToken[] {
  // An escape stands for the character of up to six hex digits (a blank
  // after them is part of it) or for the next character as it is; in a
  // string, a backslash at a line's end continues the string on the next.
  const unescape = (raw: string) =>
    raw.replace(/\\(?:([\da-f]{1,6})(?:\r\n|[ \t\n\r\f])?|\r\n|([\s\S]))/gi, (_, hex?: string, other?: string) => {
      if (hex === undefined) return other === undefined || /[\n\r\f]/.test(other) ? "" : other;
      const code = parseInt(hex, 16);
      return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
    });
  const name = /(?:[\w\-\u0080-\uffff]|\\(?:[\da-f]{1,6}(?:\r\n|[ \t\n\r\f])?|[^\n\r\f]))+/iy;
  const strings: Record<string, RegExp> = { '"': /"((?:[^"\\\n\r\f]|\\[\s\S])*)"?/y, "'": /'((?:[^'\\\n\r\f]|\\[\s\S])*)'?/y };
  const address = /((?:[^)\\]|\\[\s\S])*)\)?/y; // an unquoted url(…) runs to ")", comments and all
  const quoteAhead = /\s*["']/y;
  const blanks = /\s+/y;
  let i = 0;
  // What a pattern matches at i, which it then moves past.
  const take = (pattern: RegExp): RegExpExecArray | null => {
    pattern.lastIndex = i;
    const found = pattern.exec(text);
    if (found) i = pattern.lastIndex;
    return found;
  };
  const tokens: CssToken[] = [];
  while (i < text.length) {
    const c = text[i];
    let found: RegExpExecArray | null;
    if (text.startsWith("/*", i)) {
      const end = text.indexOf("*/", i + 2);
      i = end === -1 ? text.length : end + 2;
    } else if (c === '"' || c === "'") tokens.push({ kind: "string", text: unescape(take(strings[c])![1]) });
    else if (take(blanks)) continue;
    else if (c === "@") {
      i++;
      tokens.push({ kind: "at", text: unescape(take(name)?.[0] ?? "").toLowerCase() });
    } else if ((found = take(name))) {
      const word = unescape(found[0]).toLowerCase();
      quoteAhead.lastIndex = i + 1;
      if (text[i] !== "(") tokens.push({ kind: "name", text: word });
      else if (word === "url" && !quoteAhead.test(text)) {
        i++;
        tokens.push({ kind: "url", text: unescape(take(address)![1]).trim() });
      } else {
        i++;
        tokens.push({ kind: "function", text: word });
      }
    } else {
      i++;
      tokens.push({ kind: "other", text: c });
    }
  }
  return tokens;
}

// A stylesheet names files, each an address relative to the sheet, in
// `@import`, `url(…)` and `src(…)`, the strings of `image-set(…)` (and
// `-webkit-image-set(…)`), and CSS Modules' `composes: … from "…"` and
// `@value` (whose strings may name a file that a later `from` takes up by the
// value's name). A string anywhere else is text, whatever it holds.
function stylesheetReferences(_fileName: string, text: string): Reference[] {
  const tokens = cssTokens(text);
  const found: Reference[] = [];
  const take = (token: CssToken | undefined) => {
    if (token?.kind === "string") found.push({ how: "address", text: token.text });
  };
  // The tokens up to the end of a declaration or a rule's prelude.
  const untilEnd = (from: number) => {
    const end = tokens.findIndex((token, at) => at >= from && token.kind === "other" && ";{}".includes(token.text));
    return tokens.slice(from, end === -1 ? undefined : end);
  };
  tokens.forEach((token, at) => {
    const next = tokens[at + 1];
    if (token.kind === "url") found.push({ how: "address", text: token.text });
    else if (token.kind === "function" && (token.text === "url" || token.text === "src")) take(next);
    else if (token.kind === "at" && token.text === "import") take(next);
    else if (token.kind === "function" && /^(-webkit-)?image-set$/.test(token.text)) {
      // Its own strings, not those of a function inside it such as type("…").
      let depth = 1;
      for (const inner of tokens.slice(at + 1)) {
        if (inner.kind === "function" || (inner.kind === "other" && inner.text === "(")) depth++;
        else if (inner.kind === "other" && inner.text === ")" && --depth === 0) break;
        else if (depth === 1) take(inner);
      }
    } else if (token.kind === "name" && token.text === "composes" && next?.kind === "other" && next.text === ":") {
      const declaration = untilEnd(at + 2);
      declaration.forEach((part, k) => part.kind === "name" && part.text === "from" && take(declaration[k + 1]));
    } else if (token.kind === "at" && token.text === "value") untilEnd(at + 1).forEach(take);
  });
  return found;
}

// An SVG picture names files, each an address relative to it, in its links
// (`href`, `xlink:href`, `src`, and `<?xml-stylesheet href="…"?>`) and in its
// styles (`style` attributes and `<style>` elements, read as stylesheets);
// its comments name none. Character references are undone first.
function pictureReferences(fileName: string, text: string): Reference[] {
  const markup = text.replace(/<!--[\s\S]*?-->/g, "");
  const named: Record<string, string> = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
  const decoded = (value: string) =>
    value.replace(/&(?:#x([\da-f]+)|#(\d+)|(amp|lt|gt|quot|apos));/gi, (_, hex?: string, decimal?: string, name?: string) => {
      if (name) return named[name.toLowerCase()];
      const code = parseInt(hex ?? decimal ?? "", hex ? 16 : 10);
      return code <= 0x10ffff ? String.fromCodePoint(code) : "\ufffd";
    });
  const found: Reference[] = [];
  for (const [, attribute, , double, single] of markup.matchAll(/\s([\w.:-]+)\s*=\s*("([^"]*)"|'([^']*)')/g)) {
    const value = decoded(double ?? single);
    if (/(^|:)(href|src)$/i.test(attribute)) found.push({ how: "address", text: value });
    else if (attribute.toLowerCase() === "style") found.push(...stylesheetReferences(fileName, value));
  }
  for (const [, style] of markup.matchAll(/<style\b[^>]*>([\s\S]*?)<\/style\s*>/gi))
    found.push(...stylesheetReferences(fileName, decoded(style.replace(/<!\[CDATA\[|\]\]>/g, ""))));
  return found;
}

// An editor's files beside a source file: Vim's swap files (".name.swp",
// ".swo", …), backups ("name~"), Emacs's autosaves ("#name#") and locks
// (".#name", a link that leads nowhere). No tool loads them unless a file
// names one, which no area may do, so what they hold is not read.
const editorFile = /(^|[\\/])(\.[^\\/]*\.sw[a-p]|[^\\/]*~|#[^\\/]*#|\.#[^\\/]*)$/;

// How each kind of file under src/ is read for the files it names. A file of
// any other kind fails the layout test until it is added here.
const readers: [RegExp, (fileName: string, text: string) => Reference[]][] = [
  [editorFile, () => []],
  [scripts, scriptReferences],
  [/\.css$/, stylesheetReferences],
  [/\.svg$/, pictureReferences],
  [/\.json$/, () => []], // data, which names no file
  [/\.md$/, () => []], // notes for developers, which nothing loads
];

const references = (fileName: string, text: string): Reference[] | undefined =>
  readers.find(([kind]) => kind.test(fileName))?.[1](fileName, text);

const inside = (folder: string, path: string) => {
  const way = relative(folder, path);
  return way !== ".." && !way.startsWith(`..${sep}`) && !isAbsolute(way);
};

// The folder whose files a glob may match: the folders before its first
// wildcard, or all of src/ for a pattern that climbs after one. Undefined
// for a pattern without a wildcard, which names one file.
function globFolder(pattern: string, tree: Tree): string | undefined {
  const parts = pattern.split("/");
  const wild = parts.findIndex((part) => /[*?[\]{}()!]/.test(part));
  if (wild === -1) return undefined;
  return parts.slice(wild).includes("..") ? tree.root : parts.slice(0, wild).join("/") || ".";
}

// Where a reference from `file` leads: a file, or the folder a glob may
// match files in (all of src/ for a folder holding it). Undefined for what is
// no file (a package, a web address).
function target(file: string, { how, text }: Reference, tree: Tree): { path: string; folder: boolean } | undefined {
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

// A name the configuration sends elsewhere: where it is set, how it is
// written there, and the names it turns a module name into (undefined for a
// name it does not take). `ifFound` says that the tool tries each name in
// turn and passes over one that leads to nothing.
type Alias = { setBy: string; pattern: string; names: (name: string) => string[] | undefined; ifFound?: boolean };

// The part of a name that the one "*" of a pattern stands for ("" for a
// pattern without one, which takes only itself), as tsconfig.json's paths
// and package.json's imports write them; undefined for a name it does not
// take.
function wildcardPart(pattern: string, name: string): string | undefined {
  const star = pattern.indexOf("*");
  if (star === -1) return name === pattern ? "" : undefined;
  const [before, after] = [pattern.slice(0, star), pattern.slice(star + 1)];
  if (name.length < before.length + after.length || !name.startsWith(before) || !name.endsWith(after)) return undefined;
  return name.slice(before.length, name.length - after.length);
}

const isRelativeOrRooted = (name: string) => /^(\.\.?(\/|$)|\/)/.test(name);
// Whether a path, as a module names it (its extension left out, or a
// folder), leads to something.
const leadsToSomething = (path: string) =>
  ["", ".ts", ".tsx", ".d.ts", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs", ".json"].some((extension) => existsSync(path + extension));

// tsconfig.json's `paths` (from its `baseUrl`, or else from the file that
// sets them, `extends` followed) and its `baseUrl`, from which TypeScript
// reads a bare name too. TypeScript takes such a path only where it finds
// something and otherwise goes on to the next one, at last to the packages,
// so only a path that leads to something is judged.
function typeScriptAliases(project: string, unreadable: string[]): Alias[] {
  const file = join(project, "tsconfig.json");
  if (!existsSync(file)) return [];
  const { config, error } = ts.readConfigFile(file, ts.sys.readFile);
  // Which files it includes is no matter here, so none are looked for, and
  // TypeScript's complaint that none were found is none either.
  const parsed = error ? undefined : ts.parseJsonConfigFileContent(config, { ...ts.sys, readDirectory: () => [] }, project, undefined, file);
  const errors = error ? [error] : (parsed?.errors ?? []).filter(({ code }) => code !== 18003);
  if (!parsed || errors.length) {
    const why = errors.map(({ messageText }) => ts.flattenDiagnosticMessageText(messageText, " ")).join(" ");
    unreadable.push(`tsconfig.json: ${why}; so its aliases, if any, cannot be followed`);
    return [];
  }
  const { paths = {}, baseUrl } = parsed.options;
  const pathsFrom = baseUrl ?? (parsed.options as { pathsBasePath?: string }).pathsBasePath ?? project;
  const aliases = Object.entries(paths).map(
    ([pattern, substitutes]): Alias => ({
      setBy: "tsconfig.json",
      pattern: `"${pattern}"`,
      ifFound: true,
      names: (name) => {
        const part = isRelativeOrRooted(name) ? undefined : wildcardPart(pattern, name);
        return part === undefined ? undefined : substitutes.map((substitute) => resolve(pathsFrom, substitute.replace("*", part)));
      },
    }),
  );
  if (baseUrl !== undefined)
    aliases.push({
      setBy: "tsconfig.json",
      pattern: "baseUrl",
      ifFound: true,
      names: (name) => (isRelativeOrRooted(name) ? undefined : [resolve(baseUrl, name)]),
    });
  return aliases;
}

// The aliases of Vite and Vitest (`resolve.alias`, `test.alias`) in
// vite.config.* and vitest.config.*: each property named `alias`, an object
// of names and replacements or a list of `{ find, replacement }`. It takes
// the name it finds and any name starting with that and "/" (or any name its
// regular expression matches) and puts the replacement in place of what it
// found. The config is read, not run, so a replacement must be written as
// text, `path.resolve(__dirname, …)` (`join`, `import.meta.dirname`) or
// `fileURLToPath(new URL(…, import.meta.url))`; anything else there, and the
// word "alias" anywhere else, leaves an alias unknown, which the layout
// cannot be checked against.
function viteAliases(project: string, unreadable: string[]): Alias[] {
  const aliases: Alias[] = [];
  for (const setBy of readdirSync(project).filter((name) => /^vite(st)?\.config\.[cm]?[jt]s$/.test(name))) {
    const file = join(project, setBy);
    const text = readFileSync(file, "utf8");
    const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true);
    const refuse = (node: ts.Node) => unreadable.push(cannotFollow(setBy, text.slice(node.getStart(source), node.end)));
    const url = (node: ts.Node): URL | undefined => {
      if (!ts.isNewExpression(node) || !ts.isIdentifier(node.expression) || node.expression.text !== "URL") return undefined;
      const [address, base] = node.arguments ?? [];
      const known = address && literalText(address);
      return known !== undefined && base && isImportMeta(base, "url") ? new URL(known, pathToFileURL(file)) : undefined;
    };
    const path = (node: ts.Expression): string | undefined => {
      const known = literalText(node);
      if (known !== undefined) return known;
      if ((ts.isIdentifier(node) && node.text === "__dirname") || isImportMeta(node, "dirname")) return dirname(file);
      if (ts.isPropertyAccessExpression(node) && node.name.text === "pathname") return url(node.expression)?.pathname;
      if (!ts.isCallExpression(node)) return undefined;
      // A function of node:path or node:url, called by its name or as path.… or url.….
      const callee = node.expression;
      const called = ts.isIdentifier(callee)
        ? callee.text
        : ts.isPropertyAccessExpression(callee) && ts.isIdentifier(callee.expression) && ["path", "url"].includes(callee.expression.text)
          ? callee.name.text
          : undefined;
      if (called === "fileURLToPath") {
        const address = node.arguments[0] && url(node.arguments[0]);
        return address && fileURLToPath(address);
      }
      const parts = node.arguments.map(path);
      if (parts.some((part) => part === undefined)) return undefined;
      if (called === "resolve") return resolve(project, ...(parts as string[]));
      if (called === "join") return join(...(parts as string[]));
      return undefined;
    };
    const find = (node: ts.Expression): string | RegExp | undefined => {
      if (!ts.isRegularExpressionLiteral(node)) return literalText(node);
      const [, body, flags] = /^\/(.*)\/([a-z]*)$/s.exec(node.text) ?? [];
      return new RegExp(body, flags.replace(/[gy]/g, ""));
    };
    const add = (found: string | RegExp, replacement: string) =>
      aliases.push({
        setBy,
        pattern: typeof found === "string" ? `"${found}"` : String(found),
        names: (name) =>
          (typeof found === "string" ? name === found || name.startsWith(`${found}/`) : found.test(name)) ? [name.replace(found, replacement)] : undefined,
      });
    const read = (value: ts.Expression) => {
      if (ts.isObjectLiteralExpression(value))
        for (const property of value.properties) {
          const name = ts.isPropertyAssignment(property) && !ts.isComputedPropertyName(property.name) ? property.name.text : undefined;
          const replacement = ts.isPropertyAssignment(property) ? path(property.initializer) : undefined;
          if (name === undefined || replacement === undefined) refuse(property);
          else add(name, replacement);
        }
      else if (ts.isArrayLiteralExpression(value))
        for (const entry of value.elements) {
          const fields = new Map(
            (ts.isObjectLiteralExpression(entry) ? entry.properties : []).map((property) => [
              property.name && !ts.isComputedPropertyName(property.name) ? property.name.text : "",
              ts.isPropertyAssignment(property) ? property.initializer : undefined,
            ]),
          );
          const [found, replacement] = [fields.get("find"), fields.get("replacement")];
          const known = found && replacement && { found: find(found), replacement: path(replacement) };
          // A custom resolver, or anything else beside the two, may lead anywhere.
          if (fields.size !== 2 || !known || known.found === undefined || known.replacement === undefined) refuse(entry);
          else add(known.found, known.replacement);
        }
      else refuse(value);
    };
    const visit = (node: ts.Node): void => {
      if ((ts.isIdentifier(node) || ts.isStringLiteral(node)) && node.text === "alias") {
        if (ts.isPropertyAssignment(node.parent) && node.parent.name === node) return read(node.parent.initializer);
        refuse(node.parent);
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
  return aliases;
}

const cannotFollow = (setBy: string, code: string) =>
  `${setBy}: \`${code}\` sets an alias the layout test cannot follow, so where it leads cannot be checked; write it as text or path.resolve(__dirname, "…")`;

// package.json's `imports`: "#name" (or "#pattern*") for each path its
// conditions give, whichever of them a tool takes ("./…" from the project,
// anything else a package).
function packageImports(project: string, unreadable: string[]): Alias[] {
  const file = join(project, "package.json");
  if (!existsSync(file)) return [];
  let imports: unknown;
  try {
    imports = JSON.parse(readFileSync(file, "utf8")).imports;
  } catch (error) {
    unreadable.push(`package.json: ${(error as Error).message}; so its imports, if any, cannot be followed`);
    return [];
  }
  const targets = (value: unknown): string[] =>
    typeof value === "string" ? [value] : value && typeof value === "object" ? Object.values(value).flatMap(targets) : [];
  return Object.entries(imports && typeof imports === "object" ? imports : {}).map(
    ([pattern, value]): Alias => ({
      setBy: "package.json",
      pattern: `"${pattern}"`,
      names: (name) => {
        const part = wildcardPart(pattern, name);
        if (part === undefined) return undefined;
        return targets(value).map((to) => (to.startsWith("./") ? resolve(project, to.replaceAll("*", part)) : to.replaceAll("*", part)));
      },
    }),
  );
}

// The other names a reference goes by: what each alias that takes it turns
// it into. A triple-slash path is read by TypeScript as a path only.
const aliased = ({ how, text }: Reference, tree: Tree): { text: string; by: Alias }[] =>
  how === "path" || how === "unknown"
    ? []
    : tree.aliases.flatMap((by) => (by.names(text) ?? []).filter((name) => !by.ifFound || leadsToSomething(name)).map((name) => ({ text: name, by })));

const area = ({ root }: Tree, path: string): string[] => relative(root, path).split(sep);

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

// What in `file` (a path under src/) breaks its area's rule: "file -> target"
// for each reference pointing the wrong way ("folder/**" for a glob's
// folder), by its own name or by an alias (which is then named), or leading
// to an editor's file; "file: …" for a reference the layout cannot be
// checked against and for a file this test cannot read. Outside src/ lie
// packages and the page's public files: a script or a sheet may name a
// public file by its address, but no file of any area loads a module from
// outside src/ by its path.
function wrongWayImports(file: string, text: string, tree: Tree = real): string[] {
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
function wrongWayLink(link: string, tree: Tree): string[] {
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
const wrongWayTree = (tree: Tree): string[] => [
  ...tree.unreadable,
  ...sourceEntries(tree.root).flatMap(({ path, link }) => (link ? wrongWayLink(path, tree) : wrongWayImports(path, readFileSync(path, "utf8"), tree))),
];

// The scripts under src/ that reach the window, apart from tests and the
// bridge: src/shared/bridge.ts, and no other file of that name. A link is
// read where it leads.
const reachingWindow = (tree: Tree): string[] =>
  sourceEntries(tree.root)
    .filter(({ path, link }) => !link && scripts.test(path) && !isTest(path) && path !== join(tree.root, "shared", "bridge.ts"))
    .filter(({ path }) => /messageHandlers|__vestrelInvoke/.test(readFileSync(path, "utf8")))
    .map(({ path }) => relative(tree.root, path));

const real = treeAt(project);

describe("front-end layout", () => {
  // Parsing every file takes about half a second on a quiet machine and
  // several on a busy one; how long it takes is no part of what this checks,
  // so it has ample time rather than the default five seconds.
  it("points dependencies one way", { timeout: 60_000 }, () => {
    expect(wrongWayTree(real)).toEqual([]);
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

  const check = ([, form, kind = "tsx"]: [string, string, string?], [file, specifier, wrongWay]: Placement) => {
    const text = form.replace("MODULE", specifier);
    const path = join(root, `${file}.${kind}`);
    expect(references(path, text)?.map((reference) => reference.text), text).toEqual([specifier]);
    expect(wrongWayImports(path, text), `${file}: ${text}`).toEqual(wrongWay ? [`${file}.${kind} -> ${wrongWay}`] : []);
  };
  const isAddress = ([, form]: [string, string, string?]) => !form.startsWith("///");
  it.each(moduleForms)("%s", (...form) =>
    [...placements, ...fromProject, ...outsideSrc].forEach((placement) => check(form, placement)),
  );
  it.each(pathForms)("%s", (...form) =>
    [...placements, ...(isAddress(form) ? [] : outsideSrc)].forEach((placement) => check(form, placement)),
  );
  // The page's public files are reached by address, from any area.
  it.each(pathForms.filter(isAddress))("%s of a public file", (...form) =>
    ["shared/books", "features/donors/donorDirectory", "shell/pages"].forEach((file) =>
      check(form, [file, `${"../".repeat(file.split("/").length)}../public/start-question.js`, null]),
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
    ["address from the module, a template", "const u = new URL(`../../shell/${n}.ts`, import.meta.url);"],
  ];
  it.each(unknownForms)("%s", (_, text) => {
    for (const file of ["features/donors/donorDirectory.ts", "shared/books.ts"])
      expect(wrongWayImports(join(root, file), text), `${file}: ${text}`).toEqual([expect.stringMatching(`^${file}: .* the layout cannot be checked there$`)]);
    expect(wrongWayImports(join(root, "shell/pages.ts"), text), text).toEqual([]);
  });

  it("reads every kind of file, or says it cannot", () => {
    expect(wrongWayImports(join(root, "features/donors/notes.md"), "import '../../shell/pages';")).toEqual([]);
    expect(wrongWayImports(join(root, "shell/pages.html"), "")).toEqual(["shell/pages.html: the layout test does not know how to read this kind of file"]);
  });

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
// The project is checked through a link to its folder, as a checkout may be
// reached, so that where a link under src/ leads is told apart from the name
// the tree goes by. It is removed again once checked.
type Fixture = Record<string, string | { link: string }>;
function checkFixture<T>(fixture: Fixture, check: (tree: Tree) => T): T {
  const folder = mkdtempSync(join(tmpdir(), "vestrel-layout-"));
  try {
    for (const [path, content] of Object.entries(fixture)) {
      const file = join(folder, "project", path);
      mkdirSync(dirname(file), { recursive: true });
      if (typeof content === "string") writeFileSync(file, content);
      else symlinkSync(content.link, file);
    }
    symlinkSync("project", join(folder, "checkout"));
    return check(treeAt(join(folder, "checkout")));
  } finally {
    rmSync(folder, { recursive: true, force: true });
  }
}

// A small project that keeps the rule; each case adds to it.
const fixtureBase: Fixture = {
  "package.json": "{}\n",
  "src/shell/pages.ts": 'import { directory } from "../features/donors/donorDirectory";\nexport const pages = [directory];\n',
  "src/shared/books.ts": "export const books = 1;\n",
  "src/features/donors/donorDirectory.ts": 'import { books } from "../../shared/books";\nexport const directory = books;\n',
  "src/features/funds/fundList.ts": "export const fundList = [];\n",
};
const wrongWayFixture = (fixture: Fixture) => checkFixture({ ...fixtureBase, ...fixture }, wrongWayTree).sort();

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
  ])("%s", (_, links, wrongWay) => expect(wrongWayFixture(links)).toEqual(wrongWay));
});

describe("front-end layout follows aliases", () => {
  const importing = (file: string, ...names: string[]): Fixture => ({ [`src/${file}`]: names.map((name) => `import "${name}";\n`).join("") });
  const viteConfig = (alias: string, file = "vite.config.ts"): Fixture => ({
    [file]: [
      'import path from "node:path";',
      'import { fileURLToPath } from "node:url";',
      'import { defineConfig } from "vite";',
      "",
      `export default defineConfig({ resolve: { alias: ${alias} } });`,
      "",
    ].join("\n"),
  });
  const paths = (paths: string, more = "") => ({ "tsconfig.json": `{ "compilerOptions": { "paths": ${paths}${more} } }` });

  it.each<[string, Fixture, unknown[]]>([
    [
      "tsconfig.json's paths, in a feature",
      {
        "tsconfig.json": '{\n  // where the screens find their frame\n  "compilerOptions": { "paths": { "@shell/*": ["src/shell/*"], }, },\n}\n',
        ...importing("features/donors/menu.ts", "@shell/pages"),
      },
      ['features/donors/menu.ts -> shell/pages (by the alias "@shell/*" of tsconfig.json)'],
    ],
    [
      "tsconfig.json's paths, in shared",
      { ...paths('{ "@screens/*": ["src/features/*"] }'), ...importing("shared/menu.ts", "@screens/donors/donorDirectory") },
      ['shared/menu.ts -> features/donors/donorDirectory (by the alias "@screens/*" of tsconfig.json)'],
    ],
    [
      "tsconfig.json's paths for every bare name, which lead to a package where no file is",
      { ...paths('{ "*": ["src/*"] }'), ...importing("features/donors/menu.ts", "shell/pages", "react", "./shell/pages") },
      ['features/donors/menu.ts -> shell/pages (by the alias "*" of tsconfig.json)'],
    ],
    [
      "tsconfig.json's baseUrl",
      { "tsconfig.json": '{ "compilerOptions": { "baseUrl": "src" } }', ...importing("features/donors/menu.ts", "shell/pages", "react") },
      ["features/donors/menu.ts -> shell/pages (by the alias baseUrl of tsconfig.json)"],
    ],
    [
      "paths of a tsconfig.json it extends, from that file's folder",
      {
        "tsconfig.json": '{ "extends": "./config/base.json" }',
        "config/base.json": '{ "compilerOptions": { "paths": { "@shell/*": ["../src/shell/*"] } } }',
        ...importing("features/donors/menu.ts", "@shell/pages"),
      },
      ['features/donors/menu.ts -> shell/pages (by the alias "@shell/*" of tsconfig.json)'],
    ],
    [
      "a tsconfig.json that cannot be read",
      { "tsconfig.json": '{ "extends": "./config/missing.json" }' },
      [expect.stringMatching(/^tsconfig\.json: Cannot read file '.*missing\.json'.*; so its aliases, if any, cannot be followed$/)],
    ],
    [
      "Vite's alias to a path from the project, in a feature",
      { ...viteConfig('{ "@shell": "/src/shell" }'), ...importing("features/donors/menu.ts", "@shell/pages") },
      ['features/donors/menu.ts -> shell/pages (by the alias "@shell" of vite.config.ts)'],
    ],
    [
      "Vite's alias by path.resolve, in shared",
      { ...viteConfig('{ screens: path.resolve(__dirname, "src/features") }'), ...importing("shared/menu.ts", "screens/donors/donorDirectory") },
      ['shared/menu.ts -> features/donors/donorDirectory (by the alias "screens" of vite.config.ts)'],
    ],
    [
      "Vite's alias in a list, by fileURLToPath",
      {
        ...viteConfig('[{ find: "@shell", replacement: fileURLToPath(new URL("./src/shell", import.meta.url)) }]'),
        ...importing("features/donors/menu.ts", "@shell/pages"),
      },
      ['features/donors/menu.ts -> shell/pages (by the alias "@shell" of vite.config.ts)'],
    ],
    [
      "Vite's alias by a regular expression",
      { ...viteConfig('[{ find: /^~(.*)$/, replacement: "/src/$1" }]'), ...importing("features/donors/menu.ts", "~shell/pages") },
      ["features/donors/menu.ts -> shell/pages (by the alias /^~(.*)$/ of vite.config.ts)"],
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
      ['features/donors/menu.test.ts -> shell/pages (by the alias "@shell" of vitest.config.ts)'],
    ],
    [
      "Vite's alias whose replacement is code",
      { ...viteConfig('{ "@shell": shellFolder }') },
      [cannotFollow("vite.config.ts", '"@shell": shellFolder')],
    ],
    [
      "Vite's aliases kept elsewhere",
      { "vite.config.ts": "const alias = {};\nexport default { resolve: { alias } };\n" },
      [cannotFollow("vite.config.ts", "alias = {}"), cannotFollow("vite.config.ts", "alias")],
    ],
    [
      "Vite's alias with a resolver of its own",
      { ...viteConfig('[{ find: "@shell", replacement: "/src/shared", customResolver: () => "/src/shell/pages.ts" }]') },
      [cannotFollow("vite.config.ts", '{ find: "@shell", replacement: "/src/shared", customResolver: () => "/src/shell/pages.ts" }')],
    ],
    [
      "package.json's imports",
      { "package.json": '{ "imports": { "#shell/*": "./src/shell/*.ts" } }', ...importing("features/donors/menu.ts", "#shell/pages") },
      ['features/donors/menu.ts -> shell/pages.ts (by the alias "#shell/*" of package.json)'],
    ],
    [
      "package.json's imports, under each condition",
      {
        "package.json": '{ "imports": { "#pages": { "types": "./src/shared/books.ts", "default": "./src/shell/pages.ts" } } }',
        ...importing("shared/menu.ts", "#pages"),
      },
      ['shared/menu.ts -> shell/pages.ts (by the alias "#pages" of package.json)'],
    ],
    [
      "aliases to shared, from a feature",
      {
        ...paths('{ "@shared/*": ["src/shared/*"] }'),
        ...viteConfig('{ "@common": "/src/shared" }'),
        "package.json": '{ "imports": { "#books": "./src/shared/books.ts" } }',
        ...importing("features/donors/menu.ts", "@shared/books", "@common/books", "#books"),
      },
      [],
    ],
  ])("%s", (_, fixture, wrongWay) => expect(wrongWayFixture(fixture)).toEqual(wrongWay));
});

describe("front-end layout keeps the window to the one bridge", () => {
  const reachesWindow = 'export const send = (text: string) => window.webkit.messageHandlers.vestrel.postMessage(text);\n';
  it.each<[string, Fixture, string[]]>([
    ["the bridge", { "src/shared/bridge.ts": reachesWindow }, []],
    ["a test of the bridge", { "src/shared/bridge.test.ts": reachesWindow }, []],
    ["a feature's link to the bridge", { "src/shared/bridge.ts": reachesWindow, "src/features/donors/bridge.ts": { link: "../../shared/bridge.ts" } }, []],
    ["a shared/bridge.ts below a feature", { "src/features/donors/shared/bridge.ts": reachesWindow }, ["features/donors/shared/bridge.ts"]],
    ["a shared/bridge.ts below the shell", { "src/shell/shared/bridge.ts": reachesWindow }, ["shell/shared/bridge.ts"]],
  ])("%s", (_, fixture, reaching) => expect(checkFixture({ ...fixtureBase, ...fixture }, reachingWindow)).toEqual(reaching));
});

describe("front-end layout passes what a feature keeps beside its scripts", () => {
  it.each<[string, Fixture, string[]]>([
    ["a Vim swap file, in a feature", { "src/features/donors/.donorDirectory.ts.swp": "b0VIM 9.0\0\0\0import '../../shell/pages';\0" }, []],
    ["a Vim swap file, in shared", { "src/shared/.books.ts.swo": "b0VIM 9.0\0\0\0import '../features/donors/donorDirectory';\0" }, []],
    ["a backup", { "src/features/donors/donorDirectory.ts~": 'import "../../shell/pages";\n' }, []],
    ["an Emacs autosave", { "src/shared/#books.ts#": 'import "../shell/pages";\n' }, []],
    ["an Emacs lock", { "src/features/donors/.#donorDirectory.ts": { link: "someone@books.4242:1700000000" } }, []],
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
  ])("%s", (_, fixture, wrongWay) => expect(wrongWayFixture(fixture)).toEqual(wrongWay));
});
