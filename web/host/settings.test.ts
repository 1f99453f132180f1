// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from "vitest";
import { DEFAULT_SETTINGS, isHosted, settings } from "./settings";

afterEach(() => {
  delete window.__KELVANE_SETTINGS__;
});

describe("settings", () => {
  it("gives the shipped addresses when no host injected any", () => {
    expect(isHosted()).toBe(false);
    expect(settings()).toEqual(DEFAULT_SETTINGS);
  });

  it("takes each injected text value and keeps the default for missing or unusable ones", () => {
    window.__KELVANE_SETTINGS__ = {
      modelHost: "http://127.0.0.1:43001",
      syncServer: "http://localhost:5984/",
      orlavanIdIssuer: "",
      updateEndpoint: 42,
    };
    expect(isHosted()).toBe(true);
    expect(settings()).toEqual({
      ...DEFAULT_SETTINGS,
      modelHost: "http://127.0.0.1:43001",
      syncServer: "http://localhost:5984/",
    });
  });
});
