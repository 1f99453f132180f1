import type { MouseEvent, ReactNode } from "react";
import { Minus, Square, X } from "lucide-react";
import { windowClose, windowMinimize, windowStartDrag, windowToggleMaximize } from "../host";
import { usePlatformKind } from "../ui";

const report = (what: string) => (err: unknown) => console.error(`${what} failed`, err);

const controls = [
  { label: "Close", Icon: X, run: windowClose, className: "close" },
  { label: "Minimize", Icon: Minus, run: windowMinimize, className: "" },
  { label: "Maximize", Icon: Square, run: windowToggleMaximize, className: "" },
] as const;

// The main window is frameless: this strip is how the user moves it.
export function TitleStrip({ children }: { children?: ReactNode }) {
  const desktop = usePlatformKind() === "desktop";

  const onMouseDown = (e: MouseEvent<HTMLElement>) => {
    if (e.button !== 0) return;
    if ((e.target as Element).closest("button, a, input, select, textarea, [data-no-drag]")) return;
    e.preventDefault();
    windowStartDrag().catch(report("window_start_drag"));
  };

  return (
    <header className="title-strip" onMouseDown={onMouseDown}>
      {desktop && (
        <div className="window-controls" role="group" aria-label="Window">
          {controls.map(({ label, Icon, run, className }) => (
            <button
              key={label}
              type="button"
              className={`window-control ${className}`}
              aria-label={label}
              title={label}
              onClick={() => run().catch(report(label))}
            >
              <Icon aria-hidden="true" size={label === "Maximize" ? 10 : 13} strokeWidth={2.25} />
            </button>
          ))}
        </div>
      )}
      {children}
    </header>
  );
}
