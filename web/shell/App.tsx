import { Route, Routes } from "react-router";
import { LoginScreen } from "../pod";
import { Home } from "./Home";
import { NotFound } from "./NotFound";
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
          <Route path="*" element={<NotFound />} />
        </Routes>
      </main>
    </div>
  );
}
