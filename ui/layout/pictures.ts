import { type Kind, namesNothing, type Reference } from "./common";
import { stylesheetReferences } from "./stylesheets";

// An SVG picture names files, each an address relative to it, in its links
// (`href`, `xlink:href`, `src`, and `<?xml-stylesheet href="…"?>`) and in its
// styles (`style` attributes and `<style>` elements, read as stylesheets);
// its comments name none. Character references are undone first.
export function pictureReferences(fileName: string, text: string): Reference[] {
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

// Pictures: an SVG picture is read for its links and styles; a raster
// picture is only pixels, which name nothing.
export const pictureKinds: Kind[] = [
  [/\.svg$/, pictureReferences],
  [/\.(png|jpe?g|gif|webp|avif|bmp|ico)$/i, namesNothing],
];
