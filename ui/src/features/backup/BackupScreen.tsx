import type { StorageLocations } from "../../shared/records";
import { backupTexts } from "./backupTexts";

export type BackupScreenProps = {
  language: string;
  message: string;
  error: string;
  backupPassword: string;
  storageLocations: StorageLocations | null;
  storageLocationsError: string;
  onBackupPasswordChange: (password: string) => void;
  onRefreshStorageLocations: () => void;
  onCreateBackup: () => void;
  onCreateEncryptedBackup: () => void;
  onRestoreBackup: () => void;
  onRestoreEncryptedBackup: () => void;
};

// Where the books live, and the four ways of protecting them: an encrypted
// backup file or a plain backup folder, and a restore from either.
export function BackupScreen({
  language,
  message,
  error,
  backupPassword,
  storageLocations,
  storageLocationsError,
  onBackupPasswordChange,
  onRefreshStorageLocations,
  onCreateBackup,
  onCreateEncryptedBackup,
  onRestoreBackup,
  onRestoreEncryptedBackup,
}: BackupScreenProps) {
  const t = backupTexts(language);
  const cards: [string, string, string][] = [
    [t.backupIncludes, t.database, t.databaseDetails],
    [t.backupIncludes, t.logos, t.logosDetails],
    [t.recommended, t.weekly, t.weeklyDetails],
  ];
  const paths: [string, string | undefined][] = storageLocations
    ? [
        [t.dataFolder, storageLocations.appDataDir],
        [t.databaseFile, storageLocations.databasePath],
        [t.logoFolder, storageLocations.logosDir],
        [t.auditJournal, storageLocations.auditJournalDir],
      ]
    : [];
  return (
    <div className="content-grid donations-layout">
      <section className="panel page-panel">
        <div className="panel-header">
          <div>
            <p className="eyebrow">{t.dataProtection}</p>
            <h2>{t.backupRestore}</h2>
          </div>
        </div>
        <p className="muted-note">{t.backupNote}</p>
        <div className="summary-grid">
          {cards.map(([caption, value, detail]) => (
            <article className="summary-card" key={value}>
              <p>{caption}</p>
              <strong>{value}</strong>
              <small>{detail}</small>
            </article>
          ))}
        </div>
        <div className="storage-location-panel">
          <div className="panel-header">
            <div>
              <p className="eyebrow">{t.database}</p>
              <h2>{t.storageLocation}</h2>
            </div>
            <button type="button" onClick={onRefreshStorageLocations}>
              {t.refreshLocation}
            </button>
          </div>
          <p className="muted-note">{t.storageNote}</p>
          {storageLocations ? (
            <dl className="path-list">
              {paths.map(([term, value]) => (
                <div key={term}>
                  <dt>{term}</dt>
                  <dd>{value ?? ""}</dd>
                </div>
              ))}
            </dl>
          ) : (
            <p className="muted-note">{t.locationAfterSignIn}</p>
          )}
          {storageLocationsError && <p className="error-message" role="alert">{storageLocationsError}</p>}
        </div>
      </section>
      <section className="panel form-panel">
        <div>
          <p className="eyebrow">{t.recommended}</p>
          <h2>{t.encryptedBackup}</h2>
        </div>
        <p className="muted-note">{t.encryptedNote}</p>
        <label>
          {`${t.backupPassword} *`}
          <input
            type="password"
            name="backupPassword"
            autoComplete="new-password"
            placeholder={t.minimumCharacters}
            value={backupPassword}
            onChange={(event) => onBackupPasswordChange(event.target.value)}
          />
        </label>
        <button type="button" className="primary full-width" onClick={onCreateEncryptedBackup}>
          {t.createEncryptedBackup}
        </button>
        <button type="button" className="danger full-width" onClick={onRestoreEncryptedBackup}>
          {t.restoreEncryptedBackup}
        </button>
        <hr />
        <div>
          <p className="eyebrow">{t.localSafetyCopy}</p>
          <h2>{t.unencryptedFolderBackup}</h2>
        </div>
        <p className="muted-note">{t.unencryptedNote}</p>
        <button type="button" className="primary full-width" onClick={onCreateBackup}>
          {t.createFolderBackup}
        </button>
        <hr />
        <div>
          <p className="eyebrow">{t.recovery}</p>
          <h2>{t.restoreFolderBackup}</h2>
        </div>
        <p className="muted-note">{t.restoreFolderNote}</p>
        <button type="button" className="danger full-width" onClick={onRestoreBackup}>
          {t.restoreFromBackup}
        </button>
        {message && <p className="success-message" role="status">{message}</p>}
        {error && <p className="error-message" role="alert">{error}</p>}
      </section>
    </div>
  );
}
