import type { InputHTMLAttributes } from "react";

/** A text field for what is typed literally (addresses, host names, language tags): nothing is capitalised, corrected or spell-checked. */
export function LiteralInput({ invalid, ...props }: InputHTMLAttributes<HTMLInputElement> & { invalid?: boolean }) {
  return (
    <input
      className="input"
      autoCapitalize="off"
      autoCorrect="off"
      spellCheck={false}
      aria-invalid={invalid ? true : undefined}
      {...props}
    />
  );
}
