import postcss, { CssSyntaxError, type Root } from "postcss";
import { type Kind, namesNothing, type Reference } from "./common";

// An escape stands for the character of up to six hex digits (a blank after
// them is part of it) or for the next character as it is; in a string, a
// backslash at a line's end continues the string on the next.
const unescape = (raw: string) =>
  raw.replace(/\\(?:([\da-f]{1,6})(?:\r\n|[ \t\n\r\f])?|\r\n|([\s\S]))/gi, (_, hex?: string, other?: string) => {
    if (hex === undefined) return other === undefined || /[\n\r\f]/.test(other) ? "" : other;
    const code = parseInt(hex, 16);
    return code === 0 || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff) ? "\ufffd" : String.fromCodePoint(code);
  });

// A value (a declaration's, an at-rule's) as CSS reads it, cut into what
// names files: names (a function's with "(" after it), strings and unquoted
// `url(…)`, with their escapes undone; any other character is itself and
// blanks are left out. A comment runs to the first "*/" and a string to its
// closing quote or the line's end, so neither takes the other in, and
// nothing inside either counts. (The parser has taken comments out of
// values already, but for a custom property's, which it keeps as written.)
type CssToken = { kind: "name" | "function" | "string" | "url" | "other"; text: string };
function cssTokens(text: string): CssToken[] {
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
    else if ((found = take(name))) {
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


// The addresses in a value: `url(…)` and `src(…)`, and the strings of
// `image-set(…)` (and `-webkit-image-set(…)`), but not those of a function
// inside it such as type("…"). A string anywhere else is text, whatever it
// holds.
function valueAddresses(tokens: CssToken[]): string[] {
  const found: string[] = [];
  tokens.forEach((token, at) => {
    const next = tokens[at + 1];
    if (token.kind === "url") found.push(token.text);
    else if (token.kind === "function" && (token.text === "url" || token.text === "src") && next?.kind === "string") found.push(next.text);
    else if (token.kind === "function" && /^(-webkit-)?image-set$/.test(token.text)) {
      let depth = 1;
      for (const inner of tokens.slice(at + 1)) {
        if (inner.kind === "function" || (inner.kind === "other" && inner.text === "(")) depth++;
        else if (inner.kind === "other" && inner.text === ")" && --depth === 0) break;
        else if (depth === 1 && inner.kind === "string") found.push(inner.text);
      }
    }
  });
  return found;
}

const strings = (tokens: CssToken[]) => tokens.filter(({ kind }) => kind === "string").map(({ text }) => text);

// A stylesheet as the bundler's CSS parser reads it, into rules, at-rules
// and declarations; what it cannot parse, the bundler cannot build either.
function parseSheet(fileName: string, text: string): Root {
  try {
    return postcss.parse(text, { from: fileName });
  } catch (error) {
    if (!(error instanceof CssSyntaxError)) throw error;
    throw new Error(`the stylesheet does not parse: ${error.reason} at line ${error.line} column ${error.column}`);
  }
}

// A stylesheet names files, each an address relative to the sheet, in the
// values of its declarations and at-rules, in `@import`, and in CSS Modules'
// `composes: … from "…"` (or `compose-with`), `@value` (whose strings may
// name a file that a later `from` takes up by the value's name) and
// `:import("…")`.
export function stylesheetReferences(fileName: string, text: string): Reference[] {
  const found: string[] = [];
  parseSheet(fileName, text).walk((node) => {
    if (node.type === "decl") {
      const tokens = cssTokens(node.value);
      found.push(...valueAddresses(tokens));
      if (/^compose(s|-with)$/.test(unescape(node.prop).toLowerCase()))
        tokens.forEach((token, at) => token.kind === "name" && token.text === "from" && tokens[at + 1]?.kind === "string" && found.push(tokens[at + 1].text));
    } else if (node.type === "atrule") {
      const tokens = cssTokens(node.params);
      const name = unescape(node.name).toLowerCase();
      found.push(...valueAddresses(tokens));
      if (name === "import" && tokens[0]?.kind === "string") found.push(tokens[0].text);
      else if (name === "value") found.push(...strings(tokens));
    } else if (node.type === "rule") {
      const [, imported] = /^:import\((.+)\)$/s.exec(node.selector.trim()) ?? [];
      if (imported) found.push(unescape(imported.trim().replace(/^(["'])(.*)\1$/s, "$2")));
    }
  });
  return found.map((address): Reference => ({ how: "address", text: address }));
}

// What a stylesheet loads besides other sheets and pictures: fonts, which
// name nothing.
export const stylesheetKinds: Kind[] = [
  [/\.css$/, stylesheetReferences],
  [/\.(woff2?|ttf|otf|eot)$/, namesNothing],
];
