import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./theme/index.css";
import { loadBackend } from "./backend/load";
import { App } from "./shell/App";
import { LauncherProvider } from "./state/LauncherProvider";

const backend = await loadBackend();
document.documentElement.dataset.backend = backend.mode;
createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <LauncherProvider backend={backend}>
      <App />
    </LauncherProvider>
  </StrictMode>,
);
