import { Shell } from "./shell/Shell";

// The root of the front-end: the shell decides the phase and holds all state.
export function App() {
  return <Shell />;
}
