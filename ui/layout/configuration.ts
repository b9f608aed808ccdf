import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import ts from "typescript";
import { isImportMeta, literalText } from "./scripts";

// A name the configuration sends elsewhere: where it is set, how it is
// written there, and the names it turns a module name into (undefined for a
// name it does not take). `ifFound` says that the tool tries each name in
// turn and passes over one that leads to nothing.
export type Alias = { setBy: string; pattern: string; names: (name: string) => string[] | undefined; ifFound?: boolean };

// The part of a name that the one "*" of a pattern stands for ("" for a
// pattern without one, which takes only itself), as tsconfig.json's paths
// and package.json's imports write them; undefined for a name it does not
// take.
export function wildcardPart(pattern: string, name: string): string | undefined {
  const star = pattern.indexOf("*");
  if (star === -1) return name === pattern ? "" : undefined;
  const [before, after] = [pattern.slice(0, star), pattern.slice(star + 1)];
  if (name.length < before.length + after.length || !name.startsWith(before) || !name.endsWith(after)) return undefined;
  return name.slice(before.length, name.length - after.length);
}

export const isRelativeOrRooted = (name: string) => /^(\.\.?(\/|$)|\/)/.test(name);
// Whether a path, as a module names it (its extension left out, or a
// folder), leads to something.
export const leadsToSomething = (path: string) =>
  ["", ".ts", ".tsx", ".d.ts", ".mts", ".cts", ".js", ".jsx", ".mjs", ".cjs", ".json"].some((extension) => existsSync(path + extension));

// tsconfig.json's `paths` (from its `baseUrl`, or else from the file that
// sets them, `extends` followed) and its `baseUrl`, from which TypeScript
// reads a bare name too. TypeScript takes such a path only where it finds
// something and otherwise goes on to the next one, at last to the packages,
// so only a path that leads to something is judged.
export function typeScriptAliases(project: string, unreadable: string[]): Alias[] {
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
export function viteAliases(project: string, unreadable: string[]): Alias[] {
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

export const cannotFollow = (setBy: string, code: string) =>
  `${setBy}: \`${code}\` sets an alias the layout test cannot follow, so where it leads cannot be checked; write it as text or path.resolve(__dirname, "…")`;

// package.json's `imports`: "#name" (or "#pattern*") for each path its
// conditions give, whichever of them a tool takes ("./…" from the project,
// anything else a package).
export function packageImports(project: string, unreadable: string[]): Alias[] {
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
