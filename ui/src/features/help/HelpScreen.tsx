import { useState } from "react";
import { languageCode } from "../../shared/a11y/documentLanguage";
import { languageOf, type Language } from "../../shared/i18n/language";
import { LegalTermsText } from "../../shared/legal/LegalTermsText";
import { helpContent, helpRoleName, stepParts } from "./helpContent";

export type HelpScreenProps = { language: Language; userRole: string };

// The built-in guide, with its own language picker that affects this page
// only (its `lang` tells screen readers so); it starts in the language in
// force on every visit.
export function HelpScreen({ language, userRole }: HelpScreenProps) {
  const [helpLanguage, setHelpLanguage] = useState<Language>(language);
  const c = helpContent(helpLanguage);
  return (
    <section className="panel page-panel help-page" lang={languageCode(helpLanguage)}>
      <div className="panel-header">
        <div>
          <p className="eyebrow">{c.center}</p>
          <h2>{c.title}</h2>
        </div>
        <div className="row-actions">
          <label className="compact-label">
            {c.language}
            <select value={helpLanguage} onChange={(event) => setHelpLanguage(languageOf(event.target.value))}>
              <option value="English">English</option>
              <option value="Spanish">Español</option>
            </select>
          </label>
          <span className="user-pill">
            {c.role}: {helpRoleName(userRole, helpLanguage)}
          </span>
        </div>
      </div>
      <p className="muted-note">{c.intro}</p>
      <div className="help-grid">
        {c.cards.map((card) => (
          <article className="help-card" key={card.eyebrow}>
            <p className="eyebrow">{card.eyebrow}</p>
            <h3>{card.title}</h3>
            <ol>
              {card.steps.map((step, index) => (
                <li key={index}>
                  {stepParts(step).map((part, partIndex) =>
                    part.bold ? <strong key={partIndex}>{part.text}</strong> : <span key={partIndex}>{part.text}</span>,
                  )}
                </li>
              ))}
            </ol>
          </article>
        ))}
      </div>
      <section className="help-card calm-box">
        <p className="eyebrow">{c.doubt}</p>
        <h3>{c.doubtTitle}</h3>
        <p>{c.doubtText}</p>
      </section>
      <section className="help-card legal-box">
        <p className="eyebrow">{c.legal}</p>
        <h3>{c.legalTitle}</h3>
        <LegalTermsText language={helpLanguage} />
      </section>
    </section>
  );
}
