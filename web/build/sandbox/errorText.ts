// An error the sandbox reports, as text the page can show. What arrives is
// whatever the frame posted, so it is read without calling any of its methods.

/** What a build failure reads when the builder's error is no text. */
export const NOT_TEXT = "the builder reported an error that is not text";

/** The most characters of an error text kept; a stack trace fits many times over. */
export const ERROR_TEXT_CHARS = 16384;

/** Room for the note on what was cut, so that a cut text is never cut again. */
export const NOTE_CHARS = 40;

export function cappedText(text: string): string {
  if (text.length <= ERROR_TEXT_CHARS) return text;
  const kept = ERROR_TEXT_CHARS - NOTE_CHARS;
  return `${text.slice(0, kept)}\u2026 (${text.length - kept} more characters)`;
}

function ownValue(value: object, key: string): unknown {
  const found = Object.getOwnPropertyDescriptor(value, key);
  return found !== undefined && "value" in found ? found.value : undefined;
}

/**
 * Text, numbers and error-like records (an own `message` text, and an own
 * `stack` text appended after a line feed) become text; anything else, and
 * anything that throws while it is read, is `NOT_TEXT`. Never throws.
 */
export function errorText(value: unknown): string {
  try {
    if (typeof value === "string") return cappedText(value);
    if (typeof value === "number" || typeof value === "boolean" || typeof value === "bigint") return String(value);
    if (value !== null && typeof value === "object") {
      const message = ownValue(value, "message");
      const stack = ownValue(value, "stack");
      if (typeof message === "string") return cappedText(typeof stack === "string" && stack !== "" ? `${message}\n${stack}` : message);
    }
  } catch {
    // A proxy's trap, say; the fixed text below says as much as can be said.
  }
  return NOT_TEXT;
}
