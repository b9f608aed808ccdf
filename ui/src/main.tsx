import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import "./styles/app.css";
import { App } from "./App";
import { askStartQuestionsEarly } from "./shared/bridge";

// On their way while the first render runs; the start screen takes them up.
askStartQuestionsEarly();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
