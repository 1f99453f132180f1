// The radio choices of one clashing field in the conflict review: mine,
// theirs, then the further versions, lettered from A in that order.
import type { Choice, Clash } from "../../storage";

export interface ReviewChoice {
  choice: Choice;
  label: string;
  /** The value as the dialog shows it. */
  text: string;
}

/** A text as it is, a missing value as "(removed)", anything else as indented JSON. */
export function shownValue(value: unknown): string {
  if (value === undefined) return "(removed)";
  if (typeof value === "string") return value;
  return JSON.stringify(value, null, 2);
}

export function reviewChoices(clash: Clash): ReviewChoice[] {
  const versions: [Choice, unknown][] = [
    ["mine", clash.mine],
    ["theirs", clash.theirs],
    ...clash.others.map((v, i): [Choice, unknown] => [i, v]),
  ];
  return versions.map(([choice, value], i) => ({
    choice,
    label: `Version ${String.fromCharCode(65 + i)}${clash.shown === choice ? " (shown now)" : ""}`,
    text: shownValue(value),
  }));
}

/** Radio values are text; a further version's is its index. */
export const choiceKey = (choice: Choice) => String(choice);
export const choiceOf = (key: string): Choice => (key === "mine" || key === "theirs" ? key : Number(key));
