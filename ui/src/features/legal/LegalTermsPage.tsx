// The legal-terms page as the shell draws it before anything else: the
// chosen language, the tick and the message live in a page memory for as long
// as the window, and accepting records the acceptance before the shell moves
// on.
import { errorText, invoke } from "../../shared/bridge";
import { fillTemplate, type Language } from "../../shared/i18n/language";
import { pageMemory } from "../../shared/pageMemory";
import { useSingleFlight } from "../../shared/singleFlight";
import { CURRENT_TERMS_VERSION, LegalTermsScreen, legalTexts } from "./LegalTermsScreen";

export const legalMemory = pageMemory(() => ({ language: "Spanish" as Language, accepted: false, error: "" }));

// `onAccepted` decides the next phase once the acceptance is recorded; its
// failure shows as the page's message.
export function LegalTermsPage({ onAccepted }: { onAccepted: () => Promise<void> }) {
  const { language, accepted, error } = legalMemory.use("");
  const acceptFlight = useSingleFlight();
  const declineFlight = useSingleFlight();
  const t = legalTexts(language);
  const setError = (text: string) => legalMemory.set({ error: text });

  const onAccept = () =>
    acceptFlight(async () => {
      setError("");
      if (!accepted) {
        setError(t.mustAccept);
        return;
      }
      try {
        const recorded = await invoke("accept_legal_terms", {
          input: { termsVersion: CURRENT_TERMS_VERSION, language, accepted: true },
        });
        if (recorded !== true) {
          setError(t.notRecorded);
          return;
        }
        await onAccepted();
      } catch (reason) {
        setError(errorText(reason));
      }
    });

  const onDecline = () =>
    declineFlight(async () => {
      setError("");
      try {
        await invoke("quit_app");
      } catch (reason) {
        setError(fillTemplate(t.cannotContinue, { detail: errorText(reason) }));
      }
    });

  return (
    <LegalTermsScreen
      language={language}
      accepted={accepted}
      error={error}
      termsVersion={CURRENT_TERMS_VERSION}
      onLanguageChange={(chosen) => legalMemory.set({ language: chosen })}
      onAcceptedChange={(ticked) => legalMemory.set({ accepted: ticked })}
      onAccept={onAccept}
      onDecline={onDecline}
    />
  );
}
