// Model versions are exactly MAJOR.MINOR.PATCH; builders name the versions they
// render with a caret range (^MAJOR.MINOR[.PATCH]).

export type Version = [major: number, minor: number, patch: number];

// Decimal numbers without leading zeros: "0" and "10" are numbers, "01" is not.
const NUMBER = "(0|[1-9][0-9]*)";
const VERSION = new RegExp(`^${NUMBER}\\.${NUMBER}\\.${NUMBER}$`);
const RANGE = new RegExp(`^\\^${NUMBER}\\.${NUMBER}(?:\\.${NUMBER})?$`);

function numbers(m: RegExpExecArray): Version {
  return [Number(m[1]), Number(m[2]), m[3] === undefined ? 0 : Number(m[3])];
}

export function parseVersion(text: string): Version {
  const m = typeof text === "string" ? VERSION.exec(text) : null;
  if (!m) throw new Error(`"${text}" isn't a version like 1.2.3`);
  return numbers(m);
}

/** Negative, zero or positive as `a` is lower than, equal to or higher than `b`. */
export function compareVersions(a: string, b: string): number {
  return compareNumbers(parseVersion(a), parseVersion(b));
}

function compareNumbers(x: Version, y: Version): number {
  return x[0] - y[0] || x[1] - y[1] || x[2] - y[2];
}

export function major(version: string): number {
  return parseVersion(version)[0];
}

/** The range's three numbers; a missing patch is 0. */
export function parseRange(text: string): Version {
  const m = typeof text === "string" ? RANGE.exec(text) : null;
  if (!m) throw new Error(`"${text}" isn't a range like ^1.2`);
  return numbers(m);
}

/** Same major and not below the range's numbers; major 0 has no special rule. */
export function satisfies(version: string, range: string): boolean {
  const v = parseVersion(version);
  const floor = parseRange(range);
  return v[0] === floor[0] && compareNumbers(v, floor) >= 0;
}
