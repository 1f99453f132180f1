// The sidebar: the site switcher, the active site's navigation and the footer.
import * as Menu from "@radix-ui/react-dropdown-menu";
import { ChevronsUpDown, Plus } from "lucide-react";
import { Link, useLocation, useNavigate } from "react-router";
import { entryTitle, useSite } from "../content";
import { modelTypeIds } from "../registry";
import { useStorageState } from "../storage";
import type { Doc } from "../store";
import { currentEntry, type NavEntry } from "./navigation";

function sitesOf(config: Doc | null): Doc[] {
  return Array.isArray(config?.sites) ? (config.sites as Doc[]) : [];
}

function SiteSwitcher({ activeId }: { activeId: string | undefined }) {
  const { config, settingsReady } = useStorageState();
  const navigate = useNavigate();
  if (!settingsReady && !config) return <p className="sidebar-loading">Loading…</p>;
  const sites = sitesOf(config);
  if (sites.length === 0) {
    return (
      <Link className="button secondary sidebar-new" to="/new">
        <Plus size={16} aria-hidden="true" />
        New Site
      </Link>
    );
  }
  const active = sites.find((s) => s["@id"] === activeId);
  return (
    <Menu.Root modal={false}>
      <Menu.Trigger className="choice-trigger site-switcher">
        <span className="site-switcher-label">{active ? entryTitle(active) : "Select Site"}</span>
        <ChevronsUpDown size={16} aria-hidden="true" />
      </Menu.Trigger>
      <Menu.Portal>
        <Menu.Content className="choice-menu" align="start" sideOffset={4}>
          <Menu.Item className="choice-item" onSelect={() => navigate("/")}>
            All Projects
          </Menu.Item>
          <Menu.Separator className="menu-separator" />
          {sites.map((s) => (
            <Menu.Item
              key={String(s["@id"])}
              className="choice-item"
              onSelect={() => navigate(`/sites/${encodeURIComponent(String(s["@id"]))}`)}
            >
              {entryTitle(s)}
            </Menu.Item>
          ))}
          <Menu.Separator className="menu-separator" />
          <Menu.Item className="choice-item" onSelect={() => navigate("/new")}>
            New Site
          </Menu.Item>
        </Menu.Content>
      </Menu.Portal>
    </Menu.Root>
  );
}

function NavLink({ to, entry, current, title, children }: { to: string; entry: NavEntry; current?: NavEntry; title?: string; children: string }) {
  return (
    <Link className="nav-entry" to={to} title={title} aria-current={entry === current ? "page" : undefined}>
      {children}
    </Link>
  );
}

export function Sidebar() {
  const { pathname } = useLocation();
  const siteId = useStorageState().activeSite?.id;
  const { site, model } = useSite(siteId ?? "");
  const typeIds = model && typeof site?.ontology === "string" ? modelTypeIds(site.ontology) : [];
  const current = currentEntry(pathname, siteId, typeIds);
  const sitePath = siteId ? `/sites/${encodeURIComponent(siteId)}` : "";
  const showNav = !!siteId && typeof site?.["@id"] === "string";
  return (
    <nav className="sidebar" aria-label="Sidebar">
      <SiteSwitcher activeId={siteId} />
      {showNav && (
        <div className="nav-list">
          <NavLink to={sitePath} entry="overview" current={current}>Overview</NavLink>
          <NavLink to={`${sitePath}/content`} entry="content" current={current}>Content</NavLink>
          {typeIds.includes("Image") && (
            <NavLink to={`${sitePath}/media`} entry="media" current={current}>Media</NavLink>
          )}
          <NavLink to={`${sitePath}/settings`} entry="config" current={current}>Config</NavLink>
          <NavLink to={`${sitePath}/build`} entry="build" current={current}>Build</NavLink>
          <NavLink to={`${sitePath}/publish`} entry="publish" current={current}>Publish</NavLink>
        </div>
      )}
      <div className="sidebar-footer">
        <NavLink to="/settings" entry="settings" current={current} title="Settings (Ctrl+,)">Settings</NavLink>
      </div>
    </nav>
  );
}
