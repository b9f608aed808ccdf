import { useEffect, useRef, useState } from "react";
import { errorText } from "../../shared/bridge";
import { ModalBackdrop, ModalHeader } from "../../shared/ModalFrame";
import type { Language } from "../../shared/i18n/language";

const TEXTS = {
  English: {
    warning: "We cannot show this key again. Store it somewhere safe outside this computer.",
    copy: "Copy key",
    copied: "Copied",
    saved: "I saved it",
    copyFailed: "Could not copy the key: ",
  },
  Spanish: {
    warning: "No podemos mostrar esta clave otra vez. Guárdala en un lugar seguro fuera de esta computadora.",
    copy: "Copiar clave",
    copied: "Copiada",
    saved: "Ya la guardé",
    copyFailed: "No se pudo copiar la clave: ",
  },
};

// Titles and messages of the dialog by where the key came from.
export const RECOVERY_KEY_TEXTS = {
  setup: {
    English: {
      title: "Recovery key",
      message: "Save this key now. It is shown once and can reset the password if it is forgotten.",
    },
    Spanish: {
      title: "Clave de recuperación",
      message: "Guarda esta clave ahora. Se muestra una sola vez y permite restablecer la contraseña si se olvida.",
    },
  },
  reset: {
    English: { title: "New recovery key", message: "The previous key no longer works. Save this new key now." },
    Spanish: {
      title: "Nueva clave de recuperación",
      message: "La clave anterior ya no sirve. Guarda esta nueva clave ahora.",
    },
  },
};

export type RecoveryKeyDialogProps = {
  language: Language;
  title: string;
  message: string;
  recoveryKey: string;
  onClose: () => void;
};

// Shows a newly issued recovery key once. Only "I saved it" closes it.
export function RecoveryKeyDialog({ language, title, message, recoveryKey, onClose }: RecoveryKeyDialogProps) {
  const t = language === "Spanish" ? TEXTS.Spanish : TEXTS.English;
  const [copied, setCopied] = useState(false);
  const [copyError, setCopyError] = useState("");
  const open = useRef(true);
  useEffect(
    () => () => {
      open.current = false;
    },
    [],
  );

  const copy = async () => {
    setCopyError("");
    try {
      if (!navigator.clipboard) throw new Error("The clipboard is not available.");
      await navigator.clipboard.writeText(recoveryKey);
      if (open.current) setCopied(true);
    } catch (reason) {
      // The button goes back to "Copy key"; the reason is shown rather than
      // swallowed, so the user knows the key is not on the clipboard.
      if (open.current) {
        setCopied(false);
        setCopyError(t.copyFailed + errorText(reason));
      }
    }
  };

  return (
    <ModalBackdrop label={title}>
      <section className="modal-card recovery-key-modal">
        <ModalHeader eyebrow="Vestrel" heading={title} note={message} />
        <div className="recovery-key-display">{recoveryKey}</div>
        <p className="error-message" role="alert">{t.warning}</p>
        {copyError && <p className="error-message" role="alert">{copyError}</p>}
        <div className="row-actions">
          <button type="button" onClick={copy}>
            {copied ? t.copied : t.copy}
          </button>
          <button type="button" className="primary" onClick={onClose}>
            {t.saved}
          </button>
        </div>
      </section>
    </ModalBackdrop>
  );
}
