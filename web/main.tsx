import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { exposeAutomation } from "./host/automation";
import { initAuth } from "./pod/auth";
import { App } from "./shell/App";
import "./ui/theme.css";

exposeAutomation();
void initAuth();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <App />
    </BrowserRouter>
  </StrictMode>,
);
