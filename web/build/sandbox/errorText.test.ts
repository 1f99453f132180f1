// The page's reading of an error the builder frame posted. Structured clone
// only brings plain data, but the reading must hold for anything: it never
// throws and never calls the value's own methods.
import { describe, expect, it } from "vitest";
import { ERROR_TEXT_CHARS, errorText, NOT_TEXT } from "./errorText";

let called = 0;
const counting = () => {
  called++;
  return "called";
};

describe("errorText", () => {
  it.each<[string, unknown, string]>([
    ["text", "no posts to show", "no posts to show"],
    ["a number", 42, "42"],
    ["a big integer", 12n, "12"],
    ["a boolean", false, "false"],
    ["no value", undefined, NOT_TEXT],
    ["null", null, NOT_TEXT],
    ["a symbol", Symbol("s"), NOT_TEXT],
    ["a function", counting, NOT_TEXT],
    ["toString null", { toString: null }, NOT_TEXT],
    ["methods that would answer", { toString: counting, valueOf: counting, [Symbol.toPrimitive]: counting }, NOT_TEXT],
    ["an error-like record", { message: "plain", stack: "at build", toString: null }, "plain\nat build"],
    ["an empty stack", { message: "plain", stack: "" }, "plain"],
    ["a stack that is no text", { message: "plain", stack: { toString: null } }, "plain"],
    ["a message that is no text", { message: { toString: counting } }, NOT_TEXT],
    ["a message getter", Object.defineProperty({}, "message", { get: counting }), NOT_TEXT],
    ["a throwing message getter", Object.defineProperty({}, "message", { get: () => { throw new Error("getter ran"); } }), NOT_TEXT],
    ["an inherited message", Object.create({ message: "from the prototype" }), NOT_TEXT],
    ["a proxy whose traps throw", new Proxy({}, { getOwnPropertyDescriptor: () => { throw new Error("trap ran"); } }), NOT_TEXT],
    ["a revoked proxy", (() => { const p = Proxy.revocable({}, {}); p.revoke(); return p.proxy; })(), NOT_TEXT],
    ["a list", ["no", "text"], NOT_TEXT],
    ["an Error", Object.assign(new RangeError("out of range"), { stack: "RangeError: out of range\n    at build" }), "out of range\nRangeError: out of range\n    at build"],
  ])("reads %s", (_name, value, expected) => {
    called = 0;
    expect(errorText(value)).toBe(expected);
    expect(called).toBe(0);
  });

  it("cuts long text to a bounded length that a second reading keeps", () => {
    const long = "x".repeat(60_000_000);
    const once = errorText(long);
    expect(once.length).toBeLessThanOrEqual(ERROR_TEXT_CHARS);
    expect(once).toMatch(/^x+… \(\d+ more characters\)$/);
    expect(Number(/\((\d+) more/.exec(once)![1]) + once.indexOf("…")).toBe(long.length);
    expect(errorText(once)).toBe(once);
    expect(errorText({ message: "m", stack: "s".repeat(ERROR_TEXT_CHARS) }).length).toBeLessThanOrEqual(ERROR_TEXT_CHARS);
    const exact = "y".repeat(ERROR_TEXT_CHARS);
    expect(errorText(exact)).toBe(exact);
  });
});
