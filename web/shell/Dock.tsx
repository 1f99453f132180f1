// Panels docked beside the main pane. Screens open them by id; what a panel
// shows is registered by whoever owns it.
import { ChevronLeft, ChevronRight, X } from "lucide-react";
import type { ReactNode } from "react";
import { closePanel, setPanelCollapsed, type DockPanel } from "./layout";

export interface DockPanelKind {
  title: string;
  render: () => ReactNode;
}

const kinds = new Map<string, DockPanelKind>();

export function registerDockPanel(id: string, kind: DockPanelKind): void {
  kinds.set(id, kind);
}

export function DockPanelView({ panel, onFold }: { panel: DockPanel; onFold: (collapsed: boolean) => void }) {
  const kind = kinds.get(panel.id);
  const title = kind?.title ?? panel.id;
  const fold = () => {
    setPanelCollapsed(panel.id, !panel.collapsed);
    onFold(!panel.collapsed);
  };
  return (
    <section className={`dock-panel${panel.collapsed ? " collapsed" : ""}`} aria-label={title}>
      <header className="dock-header">
        <button type="button" className="icon-button" aria-label={panel.collapsed ? `Unfold ${title}` : `Fold ${title}`} title={panel.collapsed ? "Unfold" : "Fold"} onClick={fold}>
          {panel.collapsed ? <ChevronLeft size={16} aria-hidden="true" /> : <ChevronRight size={16} aria-hidden="true" />}
        </button>
        {!panel.collapsed && <h2 className="dock-title">{title}</h2>}
        {!panel.collapsed && (
          <button type="button" className="icon-button" aria-label={`Close ${title}`} title="Close" onClick={() => closePanel(panel.id)}>
            <X size={16} aria-hidden="true" />
          </button>
        )}
      </header>
      {!panel.collapsed && <div className="dock-body">{kind?.render()}</div>}
    </section>
  );
}
