import { Route, Routes } from "react-router";
import { NewSite, SiteOverview } from "../content";
import { LoginScreen } from "../pod";
import { Home } from "./Home";
import { NotFound } from "./NotFound";
import { Notifications } from "./Notifications";
import { TitleStrip } from "./TitleStrip";
import "./shell.css";

export function App() {
  return (
    <div className="window">
      <TitleStrip />
      <main className="window-body">
        <Routes>
          <Route index element={<Home />} />
          <Route path="/login" element={<LoginScreen />} />
          <Route path="/new" element={<NewSite />} />
          <Route path="/sites/:siteId/*" element={<SiteOverview />} />
          <Route path="*" element={<NotFound />} />
        </Routes>
      </main>
      <Notifications />
    </div>
  );
}
