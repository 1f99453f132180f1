import { describe, expect, it } from "vitest";
import { typesAddedBetween } from "./compatibility";

const feed = [
  { version: "1.0.0", added: ["Post"] },
  { version: "1.1.0", added: ["Event"] },
  { version: "1.2.0", added: ["Recipe", "Ingredient"] },
  { version: "1.3.0", added: ["Poll"] },
  { version: "not a version", added: ["Broken"] },
  { version: "1.1.5" },
];

describe("typesAddedBetween", () => {
  it.each([
    ["versions above the floor up to the site's", "1.0.0", "1.2.0", ["Event", "Recipe", "Ingredient"]],
    ["nothing when the builder renders the site's version's types", "1.2.0", "1.2.0", []],
    ["the floor's own version is not above it", "1.1.0", "1.1.0", []],
    ["nothing past the site's version", "1.0.0", "1.0.0", []],
    ["the site's own version counts", "1.2.0", "1.3.0", ["Poll"]],
  ])("%s", (_, floor, current, expected) => {
    expect([...typesAddedBetween(feed, floor, current)]).toEqual(expected);
  });
});
