// The layout every screen shares: compact below 700 px, the sidebar's toggle,
// and the dock panels beside the main pane.
import { useSyncExternalStore } from "react";

export const COMPACT_QUERY = "(max-width: 699px)";

function subscribeCompact(listener: () => void): () => void {
  const query = window.matchMedia(COMPACT_QUERY);
  query.addEventListener("change", listener);
  return () => query.removeEventListener("change", listener);
}

export function useCompact(): boolean {
  return useSyncExternalStore(subscribeCompact, () => window.matchMedia(COMPACT_QUERY).matches);
}

export interface DockPanel {
  id: string;
  order: number;
  collapsed: boolean;
}

export interface LayoutState {
  sidebarActive: boolean;
  panels: readonly DockPanel[];
  /** The order number the next opened panel gets; numbers are never reused. */
  nextOrder: number;
}

export const INITIAL_LAYOUT: LayoutState = { sidebarActive: true, panels: [], nextOrder: 2 };

export function withPanel(state: LayoutState, id: string): LayoutState {
  if (state.panels.some((p) => p.id === id)) return state;
  return { ...state, panels: [...state.panels, { id, order: state.nextOrder, collapsed: false }], nextOrder: state.nextOrder + 1 };
}

export function withoutPanel(state: LayoutState, id: string): LayoutState {
  return state.panels.some((p) => p.id === id) ? { ...state, panels: state.panels.filter((p) => p.id !== id) } : state;
}

export function withCollapsed(state: LayoutState, id: string, collapsed: boolean): LayoutState {
  if (!state.panels.some((p) => p.id === id && p.collapsed !== collapsed)) return state;
  return { ...state, panels: state.panels.map((p) => (p.id === id ? { ...p, collapsed } : p)) };
}

let state = INITIAL_LAYOUT;
const listeners = new Set<() => void>();

function set(next: LayoutState): void {
  if (next === state) return;
  state = next;
  for (const listener of [...listeners]) listener();
}

export const openPanel = (id: string) => set(withPanel(state, id));
export const closePanel = (id: string) => set(withoutPanel(state, id));
export const setPanelCollapsed = (id: string, collapsed: boolean) => set(withCollapsed(state, id, collapsed));
export const toggleSidebar = () => set({ ...state, sidebarActive: !state.sidebarActive });

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

export function useLayoutState(): LayoutState {
  return useSyncExternalStore(subscribe, () => state);
}
