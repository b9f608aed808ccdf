import ts from "typescript";
import type { Reference } from "./common";

export const scripts = /\.[cm]?[jt]sx?$/; // .ts .tsx .mts .cts .js .jsx .mjs .cjs, declarations too
export const isTest = (file: string) => /\.test\.[cm]?[jt]sx?$/.test(file);

// The text of a name written as a string, in parentheses, or as a sum of
// such; undefined for anything else.
export function literalText(node: ts.Node): string | undefined {
  if (ts.isStringLiteralLike(node)) return node.text;
  if (ts.isParenthesizedExpression(node)) return literalText(node.expression);
  if (ts.isBinaryExpression(node) && node.operatorToken.kind === ts.SyntaxKind.PlusToken) {
    const [left, right] = [literalText(node.left), literalText(node.right)];
    return left === undefined || right === undefined ? undefined : left + right;
  }
  return undefined;
}

export const isImportMeta = (node: ts.Node, property: string) =>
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
export function scriptReferences(fileName: string, text: string): Reference[] {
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
