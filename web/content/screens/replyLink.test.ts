import { describe, expect, it } from "vitest";
import { replyLink } from "./ResponsesScreen";

describe("a reply link", () => {
  it.each([
    ["ada@example.org", "Hello", "mailto:ada%40example.org?subject=Your%20enquiry&body=Hello"],
    ["ada@example.org", undefined, "mailto:ada%40example.org?subject=Your%20enquiry"],
    ["ada@example.org", "", "mailto:ada%40example.org?subject=Your%20enquiry"],
    // A visitor's address cannot add headers or recipients of its own.
    ["x@y.z?cc=all@corp.example&bcc=b@c", "a&b\nc", "mailto:x%40y.z%3Fcc%3Dall%40corp.example%26bcc%3Db%40c?subject=Your%20enquiry&body=a%26b%0Ac"],
  ])("to %s with %j is %s", (email, message, link) => {
    expect(replyLink(email, message)).toBe(link);
  });
});
