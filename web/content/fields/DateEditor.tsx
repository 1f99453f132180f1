// A date picked from a calendar in a popover; the form gets YYYY-MM-DD, or "" for none.
import * as Popover from "@radix-ui/react-popover";
import { CalendarDays } from "lucide-react";
import { useState } from "react";
import { DayPicker } from "react-day-picker";
import "react-day-picker/style.css";
import type { EditorProps } from "./types";

/** The first ten characters of a value read as a calendar day, or none. */
export function calendarDay(value: unknown): Date | undefined {
  const m = typeof value === "string" ? /^(\d{4})-(\d{2})-(\d{2})/.exec(value) : null;
  if (!m) return undefined;
  const date = new Date(Number(m[1]), Number(m[2]) - 1, Number(m[3]));
  return date.getMonth() === Number(m[2]) - 1 ? date : undefined;
}

const pad = (n: number) => String(n).padStart(2, "0");
export const isoDay = (d: Date) => `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())}`;

export function DateEditor({ id, field, value, touched }: EditorProps) {
  const [day, setDay] = useState(() => calendarDay(value));
  const [open, setOpen] = useState(false);
  const choose = (next: Date | undefined) => {
    setDay(next);
    setOpen(false);
    touched();
  };
  return (
    <>
      <Popover.Root open={open} onOpenChange={setOpen}>
        <Popover.Trigger asChild>
          <button type="button" id={id} className="choice-trigger date-trigger" data-empty={!day}>
            <span>{day ? day.toLocaleDateString() : "Pick a date"}</span>
            <CalendarDays size={16} aria-hidden="true" />
          </button>
        </Popover.Trigger>
        <Popover.Portal>
          <Popover.Content className="popover" align="start" sideOffset={4}>
            <DayPicker mode="single" selected={day} defaultMonth={day} onSelect={choose} />
            {day && (
              <button type="button" className="button" onClick={() => choose(undefined)}>
                Clear date
              </button>
            )}
          </Popover.Content>
        </Popover.Portal>
      </Popover.Root>
      <input type="hidden" name={field["@id"]} value={day ? isoDay(day) : ""} />
    </>
  );
}
