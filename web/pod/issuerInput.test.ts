import { describe, expect, it } from "vitest";
import { issuerFromInput } from "./LoginScreen";

describe("issuerFromInput", () => {
  it.each([
    ["solidcommunity.example", "https://solidcommunity.example"],
    ["https://id.example", "https://id.example"],
    ["http://localhost:3000/", "http://localhost:3000/"],
    ["HTTPS://ID.example", "HTTPS://ID.example"],
    ["  pod.example  ", "https://pod.example"],
    ["httpish.example", "https://httpish.example"],
  ])("%j signs in against %j", (typed, issuer) => {
    expect(issuerFromInput(typed)).toBe(issuer);
  });
});
