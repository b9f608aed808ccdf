import { existsSync, readdirSync, readFileSync } from "node:fs";
import { dirname, join, relative, resolve } from "node:path";
import { fileURLToPath, pathToFileURL } from "node:url";
import ts from "typescript";
import { isRelativeOrRooted, type Reference, wildcardPart } from "./common";
import { isImportMeta, literalText, scriptReferences } from "./scripts";

// A name the configuration sends elsewhere: where it is set, how it is
// written there, and the names it turns a module name from a file in the
// folder `from` into (undefined for a name it does not take). `ifFound`
// says that the tool tries each name in turn and passes over one that leads
// to nothing.
export type Alias = { setBy: string; pattern: string; names: (name: string, from: string) => string[] | undefined; ifFound?: boolean };

// A tsconfig whose `rootDirs` let a name from the file find a file in
// another of those folders, which TypeScript's own resolution follows under
// its options.
export type RootDirs = { setBy: string; options: ts.CompilerOptions };

// What a project's configuration does to names: the aliases it sets, what
// every script with JSX loads besides what it names itself, what every
// script loads (code that the bundler puts before or after it), the fields
// of a package.json that the bundler reads for a package's entry besides
// those it reads by default, the tsconfigs with `rootDirs`, the public
// folder whose files the page reaches from "/", and what in the
// configuration the layout test cannot follow, each with why. (A name's
// package.json `imports` are those of the package.json nearest to the file
// that names it, as the bundler reads them: see follow.ts.)
export type Configuration = {
  aliases: Alias[];
  jsxReferences: Reference[];
  scriptReferences: Reference[];
  mainFields: string[];
  rootDirs: RootDirs[];
  publicDir: string | undefined;
  unreadable: string[];
};

export function readConfiguration(project: string): Configuration {
  const configuration: Configuration = {
    aliases: [],
    jsxReferences: [],
    scriptReferences: [],
    mainFields: [],
    rootDirs: [],
    publicDir: join(project, "public"),
    unreadable: [],
  };
  typeScriptConfiguration(project, configuration);
  viteConfiguration(project, configuration);
  for (const name of readdirSync(project).filter((name) => /^(postcss\.config\.[cm]?[jt]s|\.postcssrc(\.\w+)?)$/.test(name)))
    configuration.unreadable.push(
      `${name}: the layout test does not read PostCSS's configuration, whose plugins may lead a stylesheet's names anywhere, so where they lead cannot be checked`,
    );
  return configuration;
}

const jsxRuntime = (text: string, setBy: string): Reference => ({ how: "module", text, by: `by the JSX runtime of ${setBy}` });

// tsconfig.json and each configuration it names under `references`, at any
// depth, each with what it `extends`: their `paths` (from their `baseUrl`,
// or else from the file that sets them) and `baseUrl`, from which TypeScript
// reads a bare name too, `rootDirs`, and `jsxImportSource`, which the
// bundler takes from them as the runtime of every script with JSX.
// TypeScript takes such a path only where it finds something and otherwise
// goes on to the next one, at last to the packages, so only a path that
// leads to something is judged.
function typeScriptConfiguration(project: string, { aliases, jsxReferences, rootDirs, unreadable }: Configuration) {
  const seen = new Set<string>();
  const read = (file: string) => {
    if (seen.has(file)) return;
    seen.add(file);
    const setBy = relative(project, file);
    const { config, error } = ts.readConfigFile(file, ts.sys.readFile);
    // Which files it includes is no matter here, so none are looked for, and
    // TypeScript's complaint that none were found is none either.
    const parsed = error ? undefined : ts.parseJsonConfigFileContent(config, { ...ts.sys, readDirectory: () => [] }, dirname(file), undefined, file);
    const errors = error ? [error] : (parsed?.errors ?? []).filter(({ code }) => code !== 18003);
    if (!parsed || errors.length) {
      const why = errors.map(({ messageText }) => ts.flattenDiagnosticMessageText(messageText, " ")).join(" ");
      unreadable.push(`${setBy}: ${why}; so its aliases, if any, cannot be followed`);
      return;
    }
    const { paths = {}, baseUrl, jsxImportSource } = parsed.options;
    if (parsed.options.rootDirs?.length) rootDirs.push({ setBy, options: parsed.options });
    const pathsFrom = baseUrl ?? (parsed.options as { pathsBasePath?: string }).pathsBasePath ?? dirname(file);
    for (const [pattern, substitutes] of Object.entries(paths))
      aliases.push({
        setBy,
        pattern: `"${pattern}"`,
        ifFound: true,
        names: (name) => {
          const part = isRelativeOrRooted(name) ? undefined : wildcardPart(pattern, name);
          return part === undefined ? undefined : substitutes.map((substitute) => resolve(pathsFrom, substitute.replace("*", part)));
        },
      });
    if (baseUrl !== undefined)
      aliases.push({ setBy, pattern: "baseUrl", ifFound: true, names: (name) => (isRelativeOrRooted(name) ? undefined : [resolve(baseUrl, name)]) });
    if (jsxImportSource !== undefined) jsxReferences.push(jsxRuntime(jsxImportSource, setBy));
    for (const reference of parsed.projectReferences ?? []) read(ts.resolveProjectReferencePath(reference));
  };
  const file = join(project, "tsconfig.json");
  if (existsSync(file)) read(file);
}

// The plugins the layout test knows, by package, with the options of each
// that lead no name elsewhere (`jsxImportSource` is followed as the JSX
// runtime). Any other plugin, and any other option of these, may send a
// name anywhere.
const knownPlugins: Record<string, string[]> = {
  "@vitejs/plugin-react": ["jsxImportSource", "jsxRuntime", "include", "exclude", "reactRefreshHost"],
};

// The hooks by which a plugin written in the configuration resolves names,
// loads or changes modules, or sets the configuration (aliases among it).
const resolvingHooks = ["resolveId", "resolveDynamicImport", "load", "transform", "options", "config", "configResolved"];

// Code as a message shows it: on one line, and cut short when long.
const shown = (code: string) => {
  const line = code.replace(/\s+/g, " ");
  return line.length > 160 ? `${line.slice(0, 159)}…` : line;
};

const noContext = { jsxReferences: [], scriptReferences: [] };

export const cannotFollow = (setBy: string, code: string) =>
  `${setBy}: \`${shown(code)}\` sets an alias the layout test cannot follow, so where it leads cannot be checked; write it as text or path.resolve(__dirname, "…")`;

// What vite.config.* and vitest.config.* do to names, read rather than run:
// - every property named `alias` (`resolve.alias`, `test.alias`), an object
//   of names and replacements or a list of `{ find, replacement }`. It takes
//   the name it finds and any name starting with that and "/" (or any name
//   its regular expression matches) and puts the replacement in place of
//   what it found. A replacement must be written as text,
//   `path.resolve(__dirname, …)` (`join`, `import.meta.dirname`) or
//   `fileURLToPath(new URL(…, import.meta.url))`.
// - every list named `plugins`: a plugin of a package the test knows, with
//   options it knows, or a plugin written in place without a hook that
//   resolves, loads or configures; any other plugin may lead a name
//   anywhere.
// - `jsxImportSource` (esbuild's, or a plugin's option), the JSX runtime of
//   every script with JSX, and esbuild's `jsxInject`, code put in front of
//   every such script, read as a script; both as text.
// - esbuild's `banner` and `footer`, code put before and after every script
//   esbuild changes, read as a script, as text; judged in every script,
//   whatever esbuild's `include` takes. (Any other `banner` or `footer`,
//   such as Rollup's, is read the same way, and passes as a comment.)
// - `mainFields` (`resolve.mainFields`, and any other), a list of text: the
//   fields of a package.json that the bundler reads for a package's entry.
// - `publicDir`, written as a replacement is, or false.
// Any of these words anywhere else, or written otherwise, is something the
// layout cannot be checked against.
function viteConfiguration(project: string, configuration: Configuration) {
  const { aliases, jsxReferences, scriptReferences: everyScript, mainFields, unreadable } = configuration;
  for (const setBy of readdirSync(project).filter((name) => /^vite(st)?\.config\.[cm]?[jt]s$/.test(name))) {
    const file = join(project, setBy);
    const text = readFileSync(file, "utf8");
    const source = ts.createSourceFile(file, text, ts.ScriptTarget.Latest, true);
    const code = (node: ts.Node) => text.slice(node.getStart(source), node.end);
    // What is refused is not read further.
    const refused = new Set<ts.Node>();
    const refuse = (node: ts.Node, why?: string) => {
      refused.add(node);
      unreadable.push(why ? `${setBy}: \`${shown(code(node))}\` ${why}` : cannotFollow(setBy, code(node)));
    };
    // The packages that the configuration's default imports come from.
    const imported = new Map<string, string>();
    for (const statement of source.statements)
      if (ts.isImportDeclaration(statement) && statement.importClause?.name && ts.isStringLiteral(statement.moduleSpecifier))
        imported.set(statement.importClause.name.text, statement.moduleSpecifier.text);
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
    const readAliases = (value: ts.Expression) => {
      if (ts.isObjectLiteralExpression(value))
        for (const property of value.properties) {
          const name = ts.isPropertyAssignment(property) && !ts.isComputedPropertyName(property.name) ? property.name.text : undefined;
          const replacement = ts.isPropertyAssignment(property) ? path(property.initializer) : undefined;
          if (name === undefined || replacement === undefined) refuse(property);
          else add(name, replacement);
        }
      else if (ts.isArrayLiteralExpression(value))
        for (const entry of value.elements) {
          const fields = properties(entry);
          const [found, replacement] = [fields.get("find"), fields.get("replacement")];
          const known = found && replacement && { found: find(found), replacement: path(replacement) };
          // A custom resolver, or anything else beside the two, may lead anywhere.
          if (fields.size !== 2 || !known || known.found === undefined || known.replacement === undefined) refuse(entry);
          else add(known.found, known.replacement);
        }
      else refuse(value);
    };
    const readPlugins = (value: ts.Expression): void => {
      if (!ts.isArrayLiteralExpression(value)) return void refuse(value, "is a list of plugins the layout test cannot read, so what they do to names cannot be followed");
      for (const plugin of value.elements) {
        if (ts.isArrayLiteralExpression(plugin)) readPlugins(plugin);
        else if ([ts.SyntaxKind.FalseKeyword, ts.SyntaxKind.NullKeyword].includes(plugin.kind) || (ts.isIdentifier(plugin) && plugin.text === "undefined"))
          continue; // no plugin
        else if (ts.isObjectLiteralExpression(plugin)) {
          const hooks = [...properties(plugin).keys()].filter((name) => resolvingHooks.includes(name));
          if (hooks.length) refuse(plugin, `is a plugin that resolves names or loads modules itself (${hooks.join(", ")}), which the layout test cannot follow`);
        } else {
          const from = ts.isCallExpression(plugin) && ts.isIdentifier(plugin.expression) ? imported.get(plugin.expression.text) : undefined;
          const known = from === undefined ? undefined : knownPlugins[from];
          if (!known || !ts.isCallExpression(plugin))
            refuse(plugin, "is a plugin the layout test does not know, so what it does to names cannot be followed");
          else
            for (const options of plugin.arguments) {
              if (!ts.isObjectLiteralExpression(options)) refuse(options, `are options of ${from} that the layout test cannot read`);
              else
                for (const option of options.properties)
                  if (!option.name || ts.isComputedPropertyName(option.name) || !known.includes(option.name.text))
                    refuse(option, `is an option of ${from} that the layout test cannot follow`);
            }
        }
      }
    };
    const readScriptOption = (value: ts.Expression, read: (text: string) => void) => {
      const known = literalText(value);
      if (known === undefined) refuse(value, "is code where the layout test reads only text, so what it names cannot be followed");
      else read(known);
    };
    const readCode = (value: ts.Expression, to: Reference[], where: string) =>
      readScriptOption(value, (known) =>
        to.push(...scriptReferences(file, known, noContext).map((reference) => ({ ...reference, by: `by the code that ${setBy} puts ${where}` }))),
      );
    const readers: Record<string, (value: ts.Expression) => void> = {
      alias: readAliases,
      plugins: readPlugins,
      jsxImportSource: (value) => readScriptOption(value, (known) => jsxReferences.push(jsxRuntime(known, setBy))),
      jsxInject: (value) => readCode(value, jsxReferences, "before JSX"),
      banner: (value) => readCode(value, everyScript, "before every script"),
      footer: (value) => readCode(value, everyScript, "after every script"),
      mainFields: (value) => {
        const fields = ts.isArrayLiteralExpression(value) ? value.elements.map(literalText) : [undefined];
        if (fields.some((field) => field === undefined))
          refuse(value, "is code where the layout test reads only a list of text, so which entries the bundler takes cannot be followed");
        else mainFields.push(...(fields as string[]));
      },
      publicDir: (value) => {
        const known = value.kind === ts.SyntaxKind.FalseKeyword ? false : path(value);
        if (known === undefined) refuse(value, "is a public folder the layout test cannot follow; write it as text or path.resolve(__dirname, \"…\")");
        else configuration.publicDir = known === false ? undefined : resolve(project, known);
      },
    };
    const visit = (node: ts.Node): void => {
      if (refused.has(node)) return;
      if ((ts.isIdentifier(node) || ts.isStringLiteral(node)) && Object.hasOwn(readers, node.text)) {
        if (ts.isPropertyAssignment(node.parent) && node.parent.name === node) readers[node.text](node.parent.initializer);
        else refuse(node.parent, node.text === "alias" ? undefined : `sets ${node.text} in a way the layout test cannot read, so what it does to names cannot be followed`);
        return;
      }
      ts.forEachChild(node, visit);
    };
    visit(source);
  }
}

// An object literal's properties by name, each with its value (undefined
// for a method, an accessor or a shorthand).
function properties(node: ts.Node): Map<string, ts.Expression | undefined> {
  return new Map(
    (ts.isObjectLiteralExpression(node) ? node.properties : []).map((property) => [
      property.name && !ts.isComputedPropertyName(property.name) ? property.name.text : "",
      ts.isPropertyAssignment(property) ? property.initializer : undefined,
    ]),
  );
}
