import { Navigate, Route, Routes, useParams } from "react-router";
import { ContentOverview, ItemPage, NewSite, SiteOverview, TypeList } from "../content";
import { LoginScreen } from "../pod";
import { Home } from "./Home";
import { NotFound } from "./NotFound";
import { Notifications } from "./Notifications";
import { Placeholder } from "./Placeholder";
import { SiteLayout } from "./SiteLayout";
import { TitleStrip } from "./TitleStrip";
import "./shell.css";

function ConfigRedirect() {
  const { siteId = "" } = useParams();
  return <Navigate replace to={`/sites/${encodeURIComponent(siteId)}/settings`} />;
}

function SiteScreen({ title }: { title: string }) {
  const { siteId = "" } = useParams();
  return <Placeholder title={title} back="Overview" backTo={`/sites/${encodeURIComponent(siteId)}`} />;
}

export function App() {
  return (
    <div className="window">
      <TitleStrip />
      <main className="window-body">
        <Routes>
          <Route index element={<Home />} />
          <Route path="/login" element={<LoginScreen />} />
          <Route path="/new" element={<NewSite />} />
          <Route path="/settings" element={<Placeholder title="Settings" back="Sites" backTo="/" />} />
          <Route path="/sites/:siteId" element={<SiteLayout />}>
            <Route index element={<SiteOverview />} />
            {/* Fixed segments outrank a model type of the same name. */}
            <Route path="content" element={<ContentOverview />} />
            <Route path="media" element={<SiteScreen title="Media" />} />
            <Route path="config" element={<ConfigRedirect />} />
            <Route path="settings" element={<SiteScreen title="Config" />} />
            <Route path="build" element={<SiteScreen title="Build" />} />
            <Route path="publish" element={<SiteScreen title="Publish" />} />
            <Route path="responses" element={<SiteScreen title="Responses" />} />
            <Route path=":type" element={<TypeList />} />
            <Route path=":type/:item" element={<ItemPage />} />
          </Route>
          <Route path="*" element={<NotFound />} />
        </Routes>
      </main>
      <Notifications />
    </div>
  );
}
