import { describe, expect, it } from "vitest";
import { decodeBase64, encodeBase64 } from "./base64";

describe("base64", () => {
  it.each([
    ["nothing", [], ""],
    ["one byte, two pads", [0xff], "/w=="],
    ["two bytes, one pad", [0xfb, 0xff], "+/8="],
    ["three bytes, no pad", [0, 1, 2], "AAEC"],
  ])("encodes %s", (_, bytes, text) => {
    expect(encodeBase64(new Uint8Array(bytes))).toBe(text);
    expect([...decodeBase64(text)]).toEqual(bytes);
  });

  it("keeps every byte value across more than one slice", () => {
    const bytes = Uint8Array.from({ length: 0x8000 * 2 + 7 }, (_, i) => (i * 31) % 256);
    expect(decodeBase64(encodeBase64(bytes))).toEqual(bytes);
    expect(encodeBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
  });
});
