import { useEffect, useSyncExternalStore } from "react";
import { sharedText } from "../i18n/dictionary";
import { downloadFailedText, downloadNotices } from "./downloadNotices";

// One line per failed download, in the language in force, until dismissed.
// The notice lives in the signed-in frame; leaving it (signing out) dismisses
// what it showed, so the next user does not see another's downloads.
export function DownloadFailureNotice({ language }: { language: string }) {
  const failures = useSyncExternalStore(downloadNotices.subscribe, downloadNotices.held);
  useEffect(() => downloadNotices.dismissAll, []);
  if (failures.length === 0) return null;
  return (
    <div className="error-message download-notice no-print" role="alert">
      <div>
        {failures.map((failure, index) => (
          <p key={index}>{downloadFailedText(failure, language)}</p>
        ))}
      </div>
      <button type="button" className="ghost" onClick={downloadNotices.dismissAll}>
        {sharedText(language, "dismiss")}
      </button>
    </div>
  );
}
