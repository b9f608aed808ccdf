import { describe, expect, it } from "vitest";
import { amountText, csvField, csvText } from "./csv";

describe("csvField", () => {
  it.each([
    ["plain", "plain"],
    ["a,b", '"a,b"'],
    ['a"b', '"a""b"'],
    ["line\nbreak", '"line\nbreak"'],
    ["carriage\rreturn", "carriage\rreturn"],
    ["", ""],
    [42, "42"],
    [-7, "-7"],
    [null, ""],
    [undefined, ""],
    ["—", "—"],
  ])("%j is written as %j", (value, expected) => {
    expect(csvField(value)).toBe(expected);
  });

  it("writes a\"b as six characters", () => {
    expect(csvField('a"b')).toHaveLength(6);
  });
});

describe("csvText", () => {
  it.each([
    [true, "a,b\n1,\"x,y\"\n"],
    [false, "a,b\n1,\"x,y\""],
  ])("final line feed %s", (finalLineFeed, expected) => {
    expect(csvText([["a", "b"], [1, "x,y"]], finalLineFeed)).toBe(expected);
  });
});

describe("amountText", () => {
  it.each([
    [123456, "1234.56"],
    [-50, "-0.50"],
    [0, "0.00"],
    [100000000, "1000000.00"],
    [5, "0.05"],
  ])("%i cents is %s", (cents, expected) => {
    expect(amountText(cents)).toBe(expected);
  });
});
