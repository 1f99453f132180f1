import { describe, expect, it } from "vitest";
import { compareVersions, major, parseRange, parseVersion, satisfies } from "./version";

describe("parseVersion", () => {
  it.each([
    ["1.2.3", [1, 2, 3]],
    ["0.0.0", [0, 0, 0]],
    ["10.20.30", [10, 20, 30]],
    ["3.1.0", [3, 1, 0]],
  ])("reads %s", (text, numbers) => {
    expect(parseVersion(text)).toEqual(numbers);
  });

  it.each(["1.02.3", "1.2.3-rc1", "1.2", "01.2.3", "1.2.3.4", "v1.2.3", " 1.2.3", "1.2.3 ", "", "1..3", "a.b.c", "1.2.-3"])(
    "refuses %j",
    (text) => {
      expect(() => parseVersion(text)).toThrow(`"${text}" isn't a version like 1.2.3`);
    },
  );
});

describe("compareVersions and major", () => {
  it.each([
    ["1.2.3", "1.2.3", 0],
    ["1.2.3", "1.2.4", -1],
    ["1.10.0", "1.9.9", 1],
    ["2.0.0", "1.99.99", 1],
    ["0.0.9", "0.1.0", -1],
    ["3.0.10", "3.0.9", 1],
  ])("%s against %s", (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign);
    expect(Math.sign(compareVersions(b, a))).toBe(-sign || 0);
  });

  it("fails on a text that is not a version", () => {
    expect(() => compareVersions("1.0.0", "1.0")).toThrow(`"1.0" isn't a version like 1.2.3`);
  });

  it.each([
    ["3.1.0", 3],
    ["0.5.0", 0],
    ["12.0.1", 12],
  ])("major of %s is %i", (v, m) => {
    expect(major(v)).toBe(m);
  });
});

describe("parseRange", () => {
  it.each([
    ["^1.2", [1, 2, 0]],
    ["^1.2.3", [1, 2, 3]],
    ["^0.2", [0, 2, 0]],
    ["^10.0.7", [10, 0, 7]],
  ])("reads %s", (text, numbers) => {
    expect(parseRange(text)).toEqual(numbers);
  });

  it.each(["^1", "1.2", "^01.2", "^1.02", "~1.2", "^1.2.3.4", "^", "", ">=1.2.0", "^1.2.x"])("refuses %j", (text) => {
    expect(() => parseRange(text)).toThrow(`"${text}" isn't a range like ^1.2`);
  });
});

describe("satisfies", () => {
  it.each([
    ["1.4.0", "^1.2", true],
    ["1.2.0", "^1.2", true],
    ["1.2.0", "^1.2.0", true],
    ["1.2.5", "^1.2.3", true],
    ["1.3.0", "^1.2.9", true],
    ["1.1.9", "^1.2", false],
    ["1.2.2", "^1.2.3", false],
    ["2.0.0", "^1.2", false],
    ["0.9.0", "^0.2", true],
    ["0.5.0", "^0.2", true],
    ["0.1.9", "^0.2", false],
    ["1.0.0", "^0.2", false],
  ])("%s against %s is %s", (version, range, expected) => {
    expect(satisfies(version, range)).toBe(expected);
  });

  it("fails on a bad version or range", () => {
    expect(() => satisfies("1.2", "^1.0")).toThrow(`"1.2" isn't a version like 1.2.3`);
    expect(() => satisfies("1.2.0", "^1")).toThrow(`"^1" isn't a range like ^1.2`);
  });
});
