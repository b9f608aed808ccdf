// The two restore commands: check the source, stage the replacement, install
// it under the database lock, bring the restored journal up to date and end
// every session.
#include <nlohmann/json.hpp>
#include <string>

#include "app/app.h"
#include "audit/audit.h"
#include "backup/backup.h"
#include "backup/internal.h"

namespace vestrel {

using backup::fs::path;

namespace {

// The final component of a chosen path as strict text; trailing separators
// and "." components do not count, ".." and a bare root have none.
std::optional<std::string> final_name(const std::string& chosen) {
  std::string text = chosen;
  for (;;) {
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    if (text.size() >= 2 && text.compare(text.size() - 2, 2, "/.") == 0) {
      text.erase(text.size() - 2);
      continue;
    }
    break;
  }
  const path name = path(text).filename();
  const std::string& raw = name.native();
  if (raw.empty() || raw == "." || raw == ".." || !is_valid_utf8(raw)) return std::nullopt;
  return raw;
}

bool is_kind(const path& candidate, bool folder) {
  std::error_code error;
  const auto status = backup::fs::status(candidate, error);
  if (error) return false;
  return folder ? backup::fs::is_directory(status) : backup::fs::is_regular_file(status);
}

// Steps shared by both restores once the source has been read: paths,
// staging, install, journal, sessions.
template <class Stage>
void restore_from(std::string_view kind, nlohmann::json after, const Stage& stage, app::Host& app, DatabaseHandle& db,
                  SessionStore& sessions, AuditJournalLock& journal) {
  const path data_dir = app.app_data_dir();
  create_private_folder(data_dir);
  const path live_database = data_dir / kDatabaseFileName;
  const path live_journal = data_dir / kJournalFolderName;
  // A restore taken back part-way that could not put the previous books back
  // yet left its note, and the handle on a stand-in: a start must finish that
  // undo before anything, another restore included, changes the books.
  if (!db.lock()->holds_books() && something_at(data_dir / backup::kInstallNoteName)) {
    throw Failure(std::string(kBooksUnavailableText));
  }
  const backup::RestorePaths paths = backup::restore_paths(data_dir, live_database, kind);

  after["safetyCopy"] = backup::path_text(paths.safety_root);

  try {
    stage(paths, after);
  } catch (const Failure&) {
    try {
      remove_path_if_exists(paths.staging_root);
    } catch (const Failure&) {
    }
    throw;
  }

  {
    auto connection = db.lock();
    backup::install_restored_data(*connection, live_database, paths);
  }
  {
    auto folder = journal.lock();
    *folder = live_journal;
  }
  {
    auto connection = db.lock();
    sync_audit_journal_or_warn(*connection, journal, kRestoredJournalWarning);
  }
  clear_all_sessions(sessions);
}

}  // namespace

std::string restore_local_backup(const std::string& backup_dir, const std::string& session_token, app::Host& app,
                                 DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin(session_token, sessions);
  const std::string trimmed = trim_text(backup_dir);
  const path folder = path_argument(trimmed);
  if (trimmed.empty() || !is_kind(folder, true)) throw Failure("Please choose a valid backup folder.");
  path database;
  for (const std::string_view name : {backup::kLocalBackupDatabaseName, kDatabaseFileName}) {
    if (is_kind(folder / name, false)) {
      database = folder / name;
      break;
    }
  }
  if (database.empty()) throw Failure("This folder does not contain a Vestrel backup database.");

  nlohmann::json after = nlohmann::json::object();
  after["backupDatabaseFile"] = final_name(database.native()).value_or("selected-database");
  after["backupFolder"] = final_name(trimmed).value_or("selected-folder");
  after["restoreType"] = "local_folder";
  restore_from(
      "local", std::move(after),
      [&](const backup::RestorePaths& paths, const nlohmann::json& after_json) {
        backup::stage_local_restore(database, folder, paths, audit_snapshot(after_json));
      },
      app, db, sessions, journal);
  return std::string(kLocalBackupRestoredText);
}

std::string restore_encrypted_backup(const std::string& backup_file, const BackupPasswordInput& input,
                                     const std::string& session_token, app::Host& app, DatabaseHandle& db,
                                     SessionStore& sessions, AuditJournalLock& journal) {
  require_admin(session_token, sessions);
  if (input.password.size() < backup::kMinBackupPasswordBytes) {
    throw Failure(std::string(backup::kPasswordTooShortText));
  }
  const std::string trimmed = trim_text(backup_file);
  const path file = path_argument(trimmed);
  if (trimmed.empty() || !is_kind(file, false)) throw Failure("Please choose a valid encrypted backup file.");
  std::error_code size_error;
  const std::uintmax_t size = backup::fs::file_size(file, size_error);
  if (!size_error && size > backup::kMaxBackupFileBytes) throw Failure(std::string(backup::kBackupTooLargeText));
  // The file is held once, decrypted in place; its payload is unpacked and
  // read piece by piece straight into the staging folder, so what a restore
  // holds in memory never grows with what the backup unpacks to.
  backup::Bytes image = backup::refusing_what_memory_cannot_hold([&] { return read_whole_file(file); });
  const std::span<const unsigned char> packed = backup::open_encrypted_backup(image, input.password);
  backup::refusing_what_memory_cannot_hold([&] { return backup::unpacked_size(packed); });

  nlohmann::json after = nlohmann::json::object();
  after["backupFile"] = final_name(trimmed).value_or("selected-file");
  after["restoreType"] = "encrypted_backup";
  restore_from(
      "encrypted", std::move(after),
      [&](const backup::RestorePaths& paths, nlohmann::json& after_json) {
        backup::stage_encrypted_restore(packed, paths, [&](std::uint32_t version) {
          after_json["backupVersion"] = version;
          return audit_snapshot(after_json);
        });
        image = backup::Bytes();
      },
      app, db, sessions, journal);
  return std::string(kEncryptedBackupRestoredText);
}

}  // namespace vestrel
