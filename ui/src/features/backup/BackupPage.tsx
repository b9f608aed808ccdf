import { errorText, invoke, openDialog } from "../../shared/bridge";
import { renderBackendMessage } from "../../shared/i18n/backendMessages";
import type { PageContext } from "../../shared/pageContext";
import { pageMemory } from "../../shared/pageMemory";
import { useSingleFlight } from "../../shared/singleFlight";
import { backupCreatedMessage, backupPasswordProblem, restoreQuestion } from "./backupTexts";
import { BackupScreen } from "./BackupScreen";

type BackupState = { backupPassword: string; message: string; error: string };

// A sign-out empties the typed password, so the next Admin never finds the
// previous one's in the masked field. The message stays: after a restore has
// signed everyone out, its text waits on this page for the next Admin too.
const memory = pageMemory<BackupState>(() => ({ backupPassword: "", message: "", error: "" }), ["backupPassword"]);

const FOLDER = { directory: true, multiple: false } as const;
const ENCRYPTED_FILE = {
  directory: false,
  multiple: false,
  filters: [{ name: "Vestrel encrypted backup", extensions: ["qwbackup"] }],
};

// The Backup page (Admin only): backups into a folder the user picks, and
// restores that end the signed-in session.
export function BackupPage({ context }: { context: PageContext }) {
  const state = memory.use(context.sessionToken);
  const flight = useSingleFlight();
  const { language, sessionToken } = context;

  const start = () => memory.set({ message: "", error: "" });
  // Every backup and restore reads or writes the books' folders, so any may
  // answer with the sentence of a link there that leads nowhere.
  const fail = (reason: unknown) =>
    memory.set({ error: renderBackendMessage(errorText(reason), "unreachableLink", language) });

  const onCreateBackup = () =>
    flight(async () => {
      start();
      try {
        const folder = await openDialog(FOLDER);
        if (folder === null) return;
        const path = await invoke("create_local_backup", { destinationDir: folder, sessionToken });
        memory.set({ message: backupCreatedMessage(String(path), false, language) });
      } catch (reason) {
        fail(reason);
      }
    });

  const onCreateEncryptedBackup = () =>
    flight(async () => {
      start();
      const password = memory.get().backupPassword;
      const problem = backupPasswordProblem(password, language);
      if (problem) {
        memory.set({ error: problem });
        return;
      }
      try {
        const folder = await openDialog(FOLDER);
        if (folder === null) return;
        const path = await invoke("create_encrypted_backup", {
          destinationDir: folder,
          input: { password },
          sessionToken,
        });
        memory.set({ backupPassword: "", message: backupCreatedMessage(String(path), true, language) });
      } catch (reason) {
        fail(reason);
      }
    });

  const onRestoreBackup = () =>
    flight(async () => {
      start();
      if (!window.confirm(restoreQuestion(false, language))) return;
      let answer: string;
      try {
        const folder = await openDialog(FOLDER);
        if (folder === null) return;
        answer = String(await invoke("restore_local_backup", { backupDir: folder, sessionToken }));
        memory.set({ message: answer });
      } catch (reason) {
        fail(reason);
        return;
      }
      // The backend has ended every session; the frame follows, and the
      // sign-in screen says what happened.
      await context.signOutAfterRestore(answer);
    });

  const onRestoreEncryptedBackup = () =>
    flight(async () => {
      start();
      const password = memory.get().backupPassword;
      const problem = backupPasswordProblem(password, language);
      if (problem) {
        memory.set({ error: problem });
        return;
      }
      if (!window.confirm(restoreQuestion(true, language))) return;
      let answer: string;
      try {
        const file = await openDialog(ENCRYPTED_FILE);
        if (file === null) return;
        answer = String(
          await invoke("restore_encrypted_backup", {
            backupFile: file,
            input: { password },
            sessionToken,
          }),
        );
        memory.set({ backupPassword: "", message: answer });
      } catch (reason) {
        fail(reason);
        return;
      }
      await context.signOutAfterRestore(answer);
    });

  return (
    <BackupScreen
      language={language}
      message={state.message}
      error={state.error}
      backupPassword={state.backupPassword}
      storageLocations={context.storageLocations}
      storageLocationsError={context.storageLocationsError}
      onBackupPasswordChange={(backupPassword) => memory.set({ backupPassword })}
      onRefreshStorageLocations={() => void context.reloadStorageLocations()}
      onCreateBackup={() => void onCreateBackup()}
      onCreateEncryptedBackup={() => void onCreateEncryptedBackup()}
      onRestoreBackup={() => void onRestoreBackup()}
      onRestoreEncryptedBackup={() => void onRestoreEncryptedBackup()}
    />
  );
}
