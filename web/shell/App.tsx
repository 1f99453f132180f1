import * as Dialog from "@radix-ui/react-dialog";
import { Menu, PanelLeft } from "lucide-react";
import { Fragment, useEffect, useState } from "react";
import { Group, Panel, Separator, usePanelRef } from "react-resizable-panels";
import { matchPath, Navigate, Route, Routes, useLocation, useNavigate, useParams } from "react-router";
import { BuilderNotice, BuildScreen, ItemPreview, PublishScreen, SiteOverview } from "../build";
import { ContentOverview, ItemPage, MediaScreen, NewSite, ResponsesScreen, SiteSettings, TypeList } from "../content";
import { LoginScreen } from "../pod";
import { setActiveSite } from "../storage";
import { setLinkNavigator } from "./deepLinks";
import { DevCheck } from "./DevCheck";
import { DockPanelView } from "./Dock";
import { Home } from "./Home";
import { Install } from "./Install";
import { setPanelCollapsed, toggleSidebar, useCompact, useLayoutState, type DockPanel } from "./layout";
import { NotFound } from "./NotFound";
import { Notifications } from "./Notifications";
import { Sidebar } from "./Sidebar";
import { SettingsScreen } from "./settings/SettingsScreen";
import { SiteLayout } from "./SiteLayout";
import { TitleStrip } from "./TitleStrip";
import "./shell.css";

function ConfigRedirect() {
  const { siteId = "" } = useParams();
  return <Navigate replace to={`/sites/${encodeURIComponent(siteId)}/settings`} />;
}

function Screens() {
  return (
    <Routes>
      <Route index element={<Home />} />
      <Route path="/login" element={<LoginScreen />} />
      <Route path="/new" element={<NewSite />} />
      <Route path="/settings" element={<SettingsScreen />} />
      <Route path="/install" element={<Install />} />
      <Route path="/dev/projection" element={<DevCheck title="Cross-version projection check" />} />
      <Route path="/dev/sandbox" element={<DevCheck title="Builder sandbox check" />} />
      <Route path="/sites/:siteId" element={<SiteLayout />}>
        <Route index element={<SiteOverview />} />
        {/* Fixed segments outrank a model type of the same name. */}
        <Route path="content" element={<ContentOverview />} />
        <Route path="media" element={<MediaScreen />} />
        <Route path="config" element={<ConfigRedirect />} />
        <Route path="settings" element={<SiteSettings />} />
        <Route path="build" element={<BuildScreen />} />
        <Route path="publish" element={<PublishScreen />} />
        <Route path="responses" element={<ResponsesScreen />} />
        <Route path=":type" element={<TypeList Notice={BuilderNotice} />} />
        <Route path=":type/:item" element={<ItemPage Preview={ItemPreview} />} />
      </Route>
      <Route path="*" element={<NotFound />} />
    </Routes>
  );
}

// The active site follows the address: into a site's pages and out of them.
function useActiveSiteFromRoute(): void {
  const { pathname } = useLocation();
  const siteId = matchPath("/sites/:siteId/*", pathname)?.params.siteId ?? null;
  useEffect(() => {
    void setActiveSite(siteId);
  }, [siteId]);
}

function useLinkNavigator(): void {
  const navigate = useNavigate();
  useEffect(() => {
    setLinkNavigator(navigate);
    return () => setLinkNavigator(undefined);
  }, [navigate]);
}

// Ctrl+, opens Settings from anywhere.
function useSettingsShortcut(): void {
  const navigate = useNavigate();
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if ((e.ctrlKey || e.metaKey) && !e.altKey && !e.shiftKey && e.key === ",") {
        e.preventDefault();
        navigate("/settings");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [navigate]);
}

function SidebarToggle() {
  const { sidebarActive } = useLayoutState();
  return (
    <button
      type="button"
      className="icon-button strip-button"
      aria-label="Toggle sidebar"
      aria-expanded={sidebarActive}
      title="Toggle sidebar"
      onClick={toggleSidebar}
    >
      <PanelLeft size={20} aria-hidden="true" />
    </button>
  );
}

function CompactMenu() {
  const [open, setOpen] = useState(false);
  const { pathname } = useLocation();
  useEffect(() => setOpen(false), [pathname]);
  return (
    <Dialog.Root open={open} onOpenChange={setOpen}>
      <Dialog.Trigger className="icon-button strip-button" aria-label="Menu" title="Menu">
        <Menu size={20} aria-hidden="true" />
      </Dialog.Trigger>
      <Dialog.Portal>
        <Dialog.Overlay className="dialog-overlay" />
        <Dialog.Content className="sheet sheet-start" aria-describedby={undefined}>
          <Dialog.Title className="visually-hidden">Menu</Dialog.Title>
          <Sidebar />
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}

function DockPane({ panel }: { panel: DockPanel }) {
  const ref = usePanelRef();
  return (
    <Panel
      id={`dock-${panel.id}`}
      panelRef={ref}
      collapsible
      collapsedSize="4%"
      minSize="8%"
      defaultSize={panel.collapsed ? "4%" : "24%"}
      onResize={() => {
        const folded = ref.current?.isCollapsed();
        if (folded !== undefined) setPanelCollapsed(panel.id, folded);
      }}
    >
      <DockPanelView panel={panel} onFold={(fold) => (fold ? ref.current?.collapse() : ref.current?.expand())} />
    </Panel>
  );
}

export function App() {
  const compact = useCompact();
  const { sidebarActive, panels } = useLayoutState();
  useActiveSiteFromRoute();
  useLinkNavigator();
  useSettingsShortcut();

  if (compact) {
    return (
      <div className="window compact">
        <TitleStrip>
          <CompactMenu />
        </TitleStrip>
        <main className="window-body">
          <Screens />
        </main>
        <Notifications />
      </div>
    );
  }
  return (
    <div className="window">
      <Group className="panes" orientation="horizontal">
        {sidebarActive && (
          <>
            <Panel id="sidebar" className="sidebar-pane" defaultSize="22%" minSize="14%" maxSize="40%">
              <TitleStrip>
                <SidebarToggle />
              </TitleStrip>
              <Sidebar />
            </Panel>
            <Separator className="pane-separator" />
          </>
        )}
        <Panel id="main" className="main-pane" minSize="15%">
          {!sidebarActive && (
            <TitleStrip>
              <SidebarToggle />
            </TitleStrip>
          )}
          <main className="window-body">
            <Screens />
          </main>
        </Panel>
        {panels.map((panel) => (
          <Fragment key={panel.id}>
            <Separator className="pane-separator" />
            <DockPane panel={panel} />
          </Fragment>
        ))}
      </Group>
      <Notifications />
    </div>
  );
}
