// The page modules read their settings from `window`; Node has none.
(globalThis as { window?: unknown }).window ??= { __KELVANE_SETTINGS__: {} };
