import { StartPage } from "./features/start/StartPage";

// The root of the front-end. The signed-in shell and its screens mount here
// once they exist; until then the start page decides and shows the phase.
export function App() {
  return <StartPage />;
}
