import { downloadDir, invoke, joinPath, saveDialog } from "../bridge";

// The two ways a text file leaves the program: a download by the web view
// (no audit trail), or the save dialog followed by `save_text_file`, which
// writes the file and records the export in the audit log.

export const CSV_CONTENT_TYPE = "text/csv;charset=utf-8";

export function downloadTextFile(fileName: string, text: string, contentType: string = CSV_CONTENT_TYPE): void {
  const url = URL.createObjectURL(new Blob([text], { type: contentType }));
  const link = document.createElement("a");
  link.href = url;
  link.download = fileName;
  link.style.display = "none";
  document.body.appendChild(link);
  try {
    link.click();
  } finally {
    link.remove();
    // Revoked on the next turn so the download has taken the blob first.
    setTimeout(() => URL.revokeObjectURL(url), 0);
  }
}

export type ExportAudit = { entityType: string; entityId: number; summary: string };

// Answers true when the file was written, false when the user cancelled the
// dialog (then nothing is written and nothing recorded). Any failure (the
// path lookup, the dialog, the command) rejects with its text so the screen
// can show it.
export async function saveCsvWithDialog(
  fileName: string,
  text: string,
  sessionToken: string,
  audit: ExportAudit,
): Promise<boolean> {
  const defaultPath = await joinPath(await downloadDir(), fileName);
  const path = await saveDialog({ defaultPath, filters: [{ name: "CSV", extensions: ["csv"] }] });
  if (path === null) return false;
  await invoke("save_text_file", {
    path,
    contents: text,
    sessionToken,
    auditAction: "export",
    auditEntityType: audit.entityType,
    auditEntityId: audit.entityId,
    auditSummary: audit.summary,
  });
  return true;
}
