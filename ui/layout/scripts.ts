import { extname } from "node:path";
import ts from "typescript";
import { type Kind, type ReadContext, type Reference, workerQuery } from "./common";

// Scripts, whatever their extension: .ts .tsx .mts .cts .js .jsx .mjs .cjs,
// declarations too.
export const scripts = /\.[cm]?[jt]sx?$/;
export const isTest = (file: string) => /\.test\.[cm]?[jt]sx?$/.test(file);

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

// The walk below visits every node of every script, so what it asks of the
// compiler for each node is taken from it once.
const Kind = ts.SyntaxKind;
const forEachChild = ts.forEachChild;

// JSDoc is left unparsed, since its types load nothing.
const parse = (fileName: string, text: string): ts.SourceFile =>
  ts.createSourceFile(fileName, text, { languageVersion: ts.ScriptTarget.Latest, jsDocParsingMode: ts.JSDocParsingMode.ParseNone });

// The glob that the bundler makes of a template with substitutions: each
// substitution a "*" (one for several in a row).
const templateGlob = (template: ts.TemplateExpression) =>
  [template.head.text, ...template.templateSpans.map((span) => `*${span.literal.text}`)].join("").replace(/\*+/g, "*");

// A template in `import(…)` is such a glob, within one folder, when it
// starts from the file or goes through an alias and gives an extension, and
// is not all of the file's own folder (`./*.ts`); the bundler refuses any
// other.
function importGlob(template: ts.TemplateExpression): string | undefined {
  const pattern = templateGlob(template);
  if (/^[/*]/.test(pattern) || /^\.\/\*\.\w+$/.test(pattern) || extname(pattern) === "") return undefined;
  return pattern;
}

// A template in `new URL(…, import.meta.url)` is such a glob unless it
// starts with a substitution, which the bundler leaves to the browser.
function addressGlob(template: ts.TemplateExpression): string | undefined {
  const pattern = templateGlob(template);
  return pattern.startsWith("*") ? undefined : pattern;
}

// The value of an option of `import.meta.glob(…)`, given as an object.
const globOption = (options: ts.Node | undefined, name: string) =>
  options && ts.isObjectLiteralExpression(options)
    ? options.properties.find(
        (property): property is ts.PropertyAssignment =>
          ts.isPropertyAssignment(property) && !ts.isComputedPropertyName(property.name) && property.name.text === name,
      )?.initializer
    : undefined;

// Whether `import.meta.glob(…)`'s options take dot files and packages' files
// too (`exhaustive: true`).
const isExhaustive = (options: ts.Node | undefined) => globOption(options, "exhaustive")?.kind === ts.SyntaxKind.TrueKeyword;

// Whether they import each file as a worker (`query: "?worker"`, the "?"
// being optional).
const globsWorkers = (options: ts.Node | undefined) => {
  const query = globOption(options, "query");
  const text = query && literalText(query);
  return text !== undefined && workerQuery.test(`?${text.replace(/^\?/, "")}`);
};

const unparenthesized = (node: ts.Expression): ts.Expression => (ts.isParenthesizedExpression(node) ? unparenthesized(node.expression) : node);

const isWorker = (node: ts.Expression) => ts.isIdentifier(node) && (node.text === "Worker" || node.text === "SharedWorker");

// Every file a script names, in whatever form: a declaration (named, default,
// namespace, type-only, side-effect), `export … from`, `import x =
// require(…)`, `require(…)`, a dynamic `import(…)`, a type's `import(…)`,
// `declare module "…"` (but for a pattern such as "*.svg", which names no
// file), a triple-slash reference, `import.meta.glob(…)`, `new URL(…,
// import.meta.url)`, a template in either of the two, which the bundler
// reads as a glob, and a `@jsxImportSource` comment, or else for a script
// with JSX, the runtime the configuration gives; and what the configuration
// puts before or after every script. A worker's entry is marked (see
// Reference). One parse and one walk: the
// text is parsed rather than searched, so a comment or a string that reads
// like an import is not one.
export function scriptReferences(fileName: string, text: string, { jsxReferences, scriptReferences: everyScript }: ReadContext): Reference[] {
  const source = parse(fileName, text);
  const found: Reference[] = [
    ...source.referencedFiles.map(({ fileName }): Reference => ({ how: "path", text: fileName })),
    ...source.typeReferenceDirectives.map(({ fileName }): Reference => ({ how: "types", text: fileName })),
  ];
  const unknown = (node: ts.Node): Reference => ({ how: "unknown", text: text.slice(node.getStart(source), node.end) });
  // `node` names a file in its part `name`; its code is what a failure
  // shows when the text does not give the name.
  const take = (how: Reference["how"], node: ts.Node, name: ts.Node | undefined) => {
    if (!name) return;
    const known = literalText(name);
    if (known === undefined) found.push(unknown(node));
    else found.push({ how, text: known, ...((how === "module" && workerQuery.test(known)) || starts.has(node) ? { worker: true } : {}) });
  };
  // The addresses that `new Worker(…)` and `new SharedWorker(…)` start,
  // found before the walk reaches them.
  const starts = new Set<ts.Node>();
  // A glob's patterns, those that start with "!" leaving files out of the
  // others.
  const takeGlobs = (node: ts.CallExpression) => {
    const [first, options] = node.arguments;
    const patterns = first && ts.isArrayLiteralExpression(first) ? [...first.elements] : [first];
    const texts = patterns.map((pattern) => pattern && literalText(pattern));
    if (texts.some((pattern) => pattern === undefined)) return found.push(unknown(node));
    const ignore = (texts as string[]).filter((pattern) => pattern.startsWith("!")).map((pattern) => pattern.slice(1));
    const exhaustive = isExhaustive(options);
    const worker = globsWorkers(options) ? { worker: true } : {};
    for (const pattern of texts as string[]) if (!pattern.startsWith("!")) found.push({ how: "glob", text: pattern, ignore, exhaustive, ...worker });
  };
  // A template with substitutions, read as the bundler reads it.
  const takeTemplate = (name: ts.Node | undefined, glob: (template: ts.TemplateExpression) => string | undefined, node?: ts.Node) => {
    const pattern = name && ts.isTemplateExpression(name) ? glob(name) : undefined;
    if (pattern === undefined) return false;
    found.push({ how: "glob", text: pattern, ...(node && starts.has(node) ? { worker: true } : {}) });
    return true;
  };
  let jsx = false;
  const visit = (node: ts.Node): void => {
    switch (node.kind) {
      case Kind.ImportDeclaration:
      case Kind.ExportDeclaration:
        take("module", node, (node as ts.ImportDeclaration | ts.ExportDeclaration).moduleSpecifier);
        break;
      case Kind.ImportEqualsDeclaration: {
        const { moduleReference } = node as ts.ImportEqualsDeclaration;
        if (ts.isExternalModuleReference(moduleReference)) take("module", node, moduleReference.expression);
        break;
      }
      case Kind.ImportType: {
        const { argument } = node as ts.ImportTypeNode;
        take("module", node, ts.isLiteralTypeNode(argument) ? argument.literal : argument);
        break;
      }
      case Kind.ModuleDeclaration: {
        const { name } = node as ts.ModuleDeclaration;
        if (ts.isStringLiteral(name) && !name.text.includes("*")) take("module", node, name);
        break;
      }
      case Kind.CallExpression: {
        const { expression: callee, arguments: [first] } = node as ts.CallExpression;
        if (callee.kind === Kind.ImportKeyword) takeTemplate(first, importGlob) || take("module", node, first);
        else if (ts.isIdentifier(callee) && callee.text === "require") take("module", node, first);
        else if (isImportMeta(callee, "glob")) takeGlobs(node as ts.CallExpression);
        break;
      }
      case Kind.NewExpression: {
        const { expression, arguments: [address, base] = [] } = node as ts.NewExpression;
        if (ts.isIdentifier(expression) && expression.text === "URL" && base && isImportMeta(base, "url"))
          takeTemplate(address, addressGlob, node) || take("address", node, address);
        else if (isWorker(expression) && address) starts.add(unparenthesized(address));
        break;
      }
      case Kind.JsxElement:
      case Kind.JsxSelfClosingElement:
      case Kind.JsxFragment:
        jsx = true;
    }
    forEachChild(node, visit);
  };
  visit(source);
  // A `@jsxImportSource` comment makes the file's JSX load its runtime from
  // the module it names (`<module>/jsx-runtime`, which lies in the module's
  // area). The compilers take it from any comment, so wherever the word
  // stands, the token it stands in or before is found, and the word counts
  // if it lies in a comment among the blanks before that token: never in a
  // string or in JSX text.
  let ownRuntime = false;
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
    if (module) {
      found.push({ how: "module", text: module });
      ownRuntime = true;
    }
  }
  if (jsx && !ownRuntime) found.push(...jsxReferences);
  found.push(...everyScript);
  return found;
}

// Whether a script's code (not its comments, nor the text of its JSX)
// names the window's message handlers or the test host's invoke function,
// as a name or in a string.
const windowNames = /messageHandlers|__vestrelInvoke/;
export function reachesWindow(fileName: string, text: string): boolean {
  if (!windowNames.test(text)) return false;
  const named = (node: ts.Node): boolean =>
    ((ts.isIdentifier(node) || ts.isPrivateIdentifier(node) || ts.isStringLiteralLike(node) || ts.isTemplateLiteralToken(node)) &&
      windowNames.test(node.text)) ||
    (ts.forEachChild(node, named) ?? false);
  return named(parse(fileName, text));
}

export const scriptKinds: Kind[] = [[scripts, scriptReferences]];
