import { describe, expect, it } from "vitest";
import { slugOf } from "./slug";

describe("slugOf", () => {
  it.each<[string, string]>([
    ["Café Ünïcode!", "cafe-unicode"],
    ["--Hello  World--", "hello-world"],
    ["!!!", ""],
    ["My Site", "my-site"],
    ["", ""],
    ["   ", ""],
    ["東京の店", ""],
    ["Crème brûlée à la carte", "creme-brulee-a-la-carte"],
    ["Ångström Œuvre", "angstrom-uvre"],
    ["ﬁne ① ²", "fine-1-2"],
    ["Tabs\tand\nnew lines", "tabs-and-new-lines"],
    // Punctuation goes after the hyphens were collapsed, so it may leave two.
    ["Rock & Roll", "rock--roll"],
    ["Don´t stop", "dont-stop"],
    ["_private_", "private"],
    ["...2024 plans", "2024-plans"],
    ["Ends with dash -", "ends-with-dash"],
  ])("%j gives %j", (title, slug) => {
    expect(slugOf(title)).toBe(slug);
  });

  it("keeps the first 100 characters", () => {
    expect(slugOf("a".repeat(150))).toBe("a".repeat(100));
  });

  it("drops the hyphens the cut leaves at the end", () => {
    const title = `${"a".repeat(98)} b c`;
    expect(slugOf(title)).toBe(`${"a".repeat(98)}-b`);
    expect(slugOf(`${"a".repeat(99)} bcd`)).toBe("a".repeat(99));
  });

  it("measures the 100 characters after accents and punctuation went", () => {
    const title = `${"é".repeat(60)}!!!${"e".repeat(60)}`;
    expect(slugOf(title)).toBe("e".repeat(100));
  });

  it("never gives a slug outside lower-case letters, digits and hyphens, or one starting or ending with a hyphen", () => {
    const titles = ["¨", "a¨b´c", "-x-", "Ｆｕｌｌ ｗｉｄｔｈ", "İstanbul", "ß", "x\u00a0y", "—dash—", "a\u3000b"];
    for (const title of titles) {
      const slug = slugOf(title);
      expect(slug, title).toMatch(/^(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?)?$/);
    }
  });
});
