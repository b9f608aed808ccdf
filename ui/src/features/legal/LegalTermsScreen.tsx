import { scrollRegion } from "../../shared/a11y/scrollRegion";
import type { Language } from "../../shared/i18n/language";
import { LegalTermsText } from "./LegalTermsText";

// The version of the terms this front-end shows; the backend accepts the same.
export const CURRENT_TERMS_VERSION = "2026-05-22.1";

const TEXTS = {
  English: {
    eyebrow: "Legal terms",
    title: "Before using Vestrel",
    intro:
      "To continue, you must read and accept that use of the application is the full responsibility of the church and the person using it.",
    language: "Language",
    version: "Terms version",
    checkbox:
      "I have read, understand, and accept these legal terms. I agree that I use the application at my own responsibility.",
    accept: "Accept and continue",
    decline: "Decline and close",
    mustAccept: "You must check that you read and accept the terms before using the application.",
    notRecorded: "Could not record legal terms acceptance.",
    cannotContinue:
      "You cannot continue without accepting the terms. Close the application to exit. Detail: {{detail}}",
  },
  Spanish: {
    eyebrow: "Condiciones legales",
    title: "Antes de usar Vestrel",
    intro:
      "Para continuar, debes leer y aceptar que el uso de la aplicación ocurre bajo responsabilidad completa de la iglesia y de la persona que la usa.",
    language: "Idioma",
    version: "Versión de condiciones",
    checkbox:
      "He leído, entiendo y acepto estas condiciones legales. Acepto que uso la aplicación bajo mi propia responsabilidad.",
    accept: "Aceptar y continuar",
    decline: "No aceptar y cerrar",
    mustAccept: "Debes marcar que leíste y aceptas las condiciones para usar la aplicación.",
    notRecorded: "No se pudo registrar la aceptación de condiciones.",
    cannotContinue:
      "No se puede continuar sin aceptar las condiciones. Cierra la aplicación para salir. Detalle: {{detail}}",
  },
};

export type LegalTermsScreenProps = {
  language: Language;
  accepted: boolean;
  error: string;
  termsVersion: string;
  onLanguageChange: (language: Language) => void;
  onAcceptedChange: (accepted: boolean) => void;
  onAccept: () => void;
  onDecline: () => void;
};

export const legalTexts = (language: Language) => (language === "Spanish" ? TEXTS.Spanish : TEXTS.English);

export function LegalTermsScreen(props: LegalTermsScreenProps) {
  const t = legalTexts(props.language);
  return (
    <main className="auth-page legal-acceptance-page">
      <section className="auth-card legal-acceptance-card">
        <div className="auth-intro">
          <div className="brand-mark">✦</div>
          <p className="eyebrow">{t.eyebrow}</p>
          <h1>{t.title}</h1>
          <p>{t.intro}</p>
        </div>
        <label className="compact-label legal-language-picker">
          {t.language}
          <select
            value={props.language}
            onChange={(event) => props.onLanguageChange(event.target.value === "English" ? "English" : "Spanish")}
          >
            <option value="Spanish">Español</option>
            <option value="English">English</option>
          </select>
        </label>
        <div className="legal-scroll" {...scrollRegion(t.eyebrow)}>
          <LegalTermsText language={props.language} />
        </div>
        <p className="muted-note">
          {t.version}: {props.termsVersion}
        </p>
        <label className="legal-checkbox">
          <input
            type="checkbox"
            checked={props.accepted}
            onChange={(event) => props.onAcceptedChange(event.target.checked)}
          />
          <span>{t.checkbox}</span>
        </label>
        {props.error && <p className="error-message" role="alert">{props.error}</p>}
        <div className="row-actions">
          <button type="button" className="danger full-width" onClick={props.onDecline}>
            {t.decline}
          </button>
          <button type="button" className="primary full-width" disabled={!props.accepted} onClick={props.onAccept}>
            {t.accept}
          </button>
        </div>
      </section>
    </main>
  );
}
