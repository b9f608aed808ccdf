import { useEffect, useState } from "react";
import { invoke, errorText } from "../../shared/bridge";

export type StartPhase = "loading" | "legal" | "setup" | "login";

// Which phase the program opens in: the legal terms until they are accepted,
// then first-run setup until the church is configured, then sign-in.
export async function decideStartPhase(): Promise<StartPhase> {
  const accepted = await invoke<boolean>("has_accepted_legal_terms");
  if (accepted === false) return "legal";
  const configured = await invoke<boolean>("is_configured");
  return configured ? "login" : "setup";
}

const phaseText: Record<StartPhase, string> = {
  loading: "Opening the books…",
  legal: "Please review and accept the terms of use.",
  setup: "Let's set up your church.",
  login: "Sign in to continue.",
};

export function StartPage() {
  const [phase, setPhase] = useState<StartPhase>("loading");
  const [error, setError] = useState("");

  useEffect(() => {
    let live = true;
    decideStartPhase().then(
      (next) => live && setPhase(next),
      (reason) => live && setError(errorText(reason)),
    );
    return () => {
      live = false;
    };
  }, []);

  return (
    <div className="auth-page">
      <section className="auth-card login-card" data-phase={phase}>
        <div className="auth-intro centered">
          <div className="brand-mark">✝</div>
          <p className="eyebrow">Vestrel</p>
          <h1>Vestrel</h1>
          <p>{phaseText[phase]}</p>
        </div>
        {error && <p className="error-message">{error}</p>}
      </section>
    </div>
  );
}
