import * as Switch from "@radix-ui/react-switch";
import { useState } from "react";
import type { EditorProps } from "./types";

/** A switch; the form gets "true" or "false", so an untouched switch still saves. */
export function BooleanEditor({ id, field, value, touched }: EditorProps) {
  const [on, setOn] = useState(value === true || value === "true");
  return (
    <>
      <Switch.Root
        id={id}
        className="switch"
        checked={on}
        onCheckedChange={(next) => {
          setOn(next);
          touched();
        }}
      >
        <Switch.Thumb className="switch-thumb" />
      </Switch.Root>
      <input type="hidden" name={field["@id"]} value={String(on)} />
    </>
  );
}
