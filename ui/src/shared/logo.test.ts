import { describe, expect, it } from "vitest";
import { logoImageSource } from "./logo";

describe("logoImageSource", () => {
  it.each([
    ["", ""],
    ["  ", ""],
    ["/home/ana/.local/share/org.vestrel.desktop/logos/church-logo-1.png",
      "asset://localhost/%2Fhome%2Fana%2F.local%2Fshare%2Forg.vestrel.desktop%2Flogos%2Fchurch-logo-1.png"],
    ["file:///srv/logos/a%20b.png", "asset://localhost/%2Fsrv%2Flogos%2Fa%20b.png"],
    ["data:image/png;base64,AAAA", "data:image/png;base64,AAAA"],
    [" /srv/x y.png ", "asset://localhost/%2Fsrv%2Fx%20y.png"],
  ])("%j -> %j", (path, source) => {
    expect(logoImageSource(path)).toBe(source);
  });
});
