import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router";
import { exposeAutomation } from "./host";
import { initAuth } from "./pod";
import { App } from "./shell";
import "./ui";

exposeAutomation();
void initAuth();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter>
      <App />
    </BrowserRouter>
  </StrictMode>,
);
