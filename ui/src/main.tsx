import { createRoot } from "react-dom/client";
import { App } from "./App";
import { CrashScreen } from "./views/shell/CrashScreen";
import "./styles/theme.css";
import "./styles/shell.css";
import "./styles/home.css";
import "./styles/mixer.css";
import "./styles/settings.css";
import "./styles/overlay.css";

createRoot(document.getElementById("root")!).render(
  <CrashScreen>
    <App />
  </CrashScreen>,
);
