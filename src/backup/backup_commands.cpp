// The storage-locations query and the two commands that write backups.
#include <string>

#include "app/app.h"
#include "audit/audit.h"
#include "backup/backup.h"
#include "backup/internal.h"
#include "masterdata/masterdata.h"

namespace vestrel {

using backup::fs::path;

namespace {

constexpr std::string_view kLocalBackupReadme =
    "Vestrel backup. Keep this folder private. It contains local church financial data, logos, and the hidden audit "
    "journal. It should be restored only from inside the Vestrel app.\n";

bool is_folder(const path& candidate) {
  std::error_code error;
  return backup::fs::is_directory(candidate, error) && !error;
}

void refuse_inside_data_folder(const path& destination, const path& data_dir) {
  if (backup::is_inside_data_folder(destination, data_dir)) throw Failure(std::string(backup::kInsideDataFolderText));
}

}  // namespace

StorageLocations get_storage_locations(const std::string& session_token, app::Host& app, SessionStore& sessions) {
  validate_session(session_token, sessions);
  const path data_dir = app.app_data_dir();
  StorageLocations locations;
  locations.app_data_dir = backup::path_text(data_dir);
  locations.database_path = backup::path_text(data_dir / kDatabaseFileName);
  locations.logos_dir = backup::path_text(data_dir / kLogoFolderName);
  locations.audit_journal_dir = backup::path_text(data_dir / kJournalFolderName);
  return locations;
}

std::string create_local_backup(const std::string& destination_dir, const std::string& session_token, app::Host& app,
                                DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin(session_token, sessions);
  const path destination = path_argument(trim_text(destination_dir));
  if (destination.empty() || !is_folder(destination)) throw Failure("Please choose a valid folder for the backup.");
  const path data_dir = app.app_data_dir();
  refuse_inside_data_folder(destination, data_dir);
  db.lock()->require_books();  // before the backup folder is made
  const std::int64_t seconds = now_unix();
  const path folder = destination / ("vestrel-backup-" + std::to_string(seconds));
  // Two backups in one second share the folder; anything else standing at
  // its name (a link, another account's folder in a shared destination) is
  // refused before a byte is written.
  refuse_inside_data_folder(folder, data_dir);  // a link at its name is judged by where it leads
  const bool fresh = create_own_folder(folder, backup::not_own_folder_text(folder));
  try {
    const path copy = folder / backup::kLocalBackupDatabaseName;
    {
      auto connection = db.lock();
      sync_audit_journal_or_warn(*connection, journal, kBackupPendingJournalWarning);
      // A journal or logos folder out of reach would be carried as if it
      // were the books'.
      require_books_journal(*connection, journal);
      require_logos_in_reach(*connection, data_dir);
      backup::vacuum_into_backup(*connection, copy);
    }
    FileBatch batch(folder, fresh);
    backup::copy_dir_recursive(data_dir / kLogoFolderName, folder / kLogoFolderName, batch, fresh);
    backup::copy_dir_recursive(data_dir / kJournalFolderName, folder / kJournalFolderName, batch, fresh,
                               backup::books_journal_file(data_dir));
    batch.write(folder / "README.txt", kLocalBackupReadme);
    batch.publish();
  } catch (...) {
    // A failed backup leaves nothing under a backup's name that could pass
    // for one: a folder it made goes whole. A reused one holds the earlier
    // backup of that second, and keeps what took its name.
    if (fresh) run_benign_step_quietly([&] { remove_path_if_exists(folder); });
    throw;
  }
  return backup::path_text(folder);
}

std::string create_encrypted_backup(const std::string& destination_dir, const BackupPasswordInput& input,
                                    const std::string& session_token, app::Host& app, DatabaseHandle& db,
                                    SessionStore& sessions, AuditJournalLock& journal) {
  require_admin(session_token, sessions);
  if (input.password.size() < backup::kMinBackupPasswordBytes) throw Failure(std::string(backup::kPasswordTooShortText));
  const path destination = path_argument(trim_text(destination_dir));
  if (destination.empty() || !is_folder(destination)) {
    throw Failure("Please choose a valid folder for the encrypted backup.");
  }
  const path data_dir = app.app_data_dir();
  refuse_inside_data_folder(destination, data_dir);
  const std::int64_t seconds = now_unix();
  const path file = destination / ("vestrel-encrypted-backup-" + std::to_string(seconds) + ".qwbackup");
  {
    auto connection = db.lock();
    sync_audit_journal_or_warn(*connection, journal, kEncryptedBackupPendingJournalWarning);
    require_books_journal(*connection, journal);
    require_logos_in_reach(*connection, data_dir);
    connection->exec("PRAGMA wal_checkpoint(FULL);");
  }
  backup::EncryptedBackupPayload payload;
  payload.version = 2;
  payload.created_at_unix = static_cast<std::uint64_t>(seconds);
  {
    auto connection = db.lock();
    payload.database = backup::snapshot_database_bytes(*connection, data_dir);
  }
  backup::gather_backup_files(data_dir / kLogoFolderName, data_dir / kLogoFolderName, payload.logos);
  backup::gather_backup_files(data_dir / kJournalFolderName, data_dir / kJournalFolderName, payload.audit_journal,
                              backup::books_journal_file(data_dir));
  const backup::Bytes image = backup::write_encrypted_backup(payload, input.password);
  payload = backup::EncryptedBackupPayload();
  // Written beside the final name and renamed into it, so that a failed write
  // never leaves a truncated file under a backup's name.
  File partial = File::create(destination / (".vestrel-encrypted-backup-" + new_uuid_v4() + ".partial"));
  try {
    partial.write_and_publish(std::string_view(reinterpret_cast<const char*>(image.data()), image.size()), file);
  } catch (...) {
    // Failed after it took its name (its folder's sync): a complete file
    // there would pass for a backup the answer says was not made.
    partial.remove();
    throw;
  }
  return backup::path_text(file);
}

}  // namespace vestrel
