import type { Reference } from "./common";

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
export function stylesheetReferences(_fileName: string, text: string): Reference[] {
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
