import { useEffect } from "react";
import { isSpanish } from "../i18n/language";

// The language code of a text, for `lang` attributes: screen readers pick
// their voice and pronunciation from it.
export function languageCode(language: string | null | undefined): "es" | "en" {
  return isSpanish(language) ? "es" : "en";
}

// Makes the page's own language that of the screen shown.
export function useDocumentLanguage(language: string | null | undefined): void {
  const code = languageCode(language);
  useEffect(() => {
    document.documentElement.lang = code;
  }, [code]);
}
