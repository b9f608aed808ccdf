// The small file and database operations every backup and restore stands on.
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <system_error>
#include <utility>

#include "audit/audit.h"
#include "backup/backup.h"
#include "backup/internal.h"

namespace vestrel::backup {

std::string path_text(const fs::path& path) { return well_formed_utf8(path.native()); }

// ---------------------------------------------------------------------------
// Files

bool found_following_links(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::exists(status);
}

bool is_journal_temp_file(const fs::path& path) {
  const std::string name = path.filename().native();
  constexpr std::string_view prefix = ".journal-state-";
  constexpr std::string_view suffix = ".tmp";
  return name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

void remove_stale_journal_temp_files(const fs::path& journal_dir) {
  std::error_code error;
  for (fs::directory_iterator listing(journal_dir, error), end; !error && listing != end; listing.increment(error)) {
    std::error_code ignored;
    if (is_journal_temp_file(listing->path()) && listing->is_regular_file(ignored)) {
      run_benign_step_quietly([&] { remove_path_if_exists(listing->path()); });
    }
  }
}

void remove_stale_restore_staging(const fs::path& data_dir) {
  constexpr std::string_view prefix = ".restore-staging-";
  // A restore's note that never took its name, written before anything moved.
  const std::string note_prefix = "." + std::string(kInstallNoteName) + "-";
  constexpr std::string_view note_suffix = ".partial";
  std::error_code error;
  for (fs::directory_iterator listing(data_dir, error), end; !error && listing != end; listing.increment(error)) {
    const std::string name = listing->path().filename().native();
    std::error_code ignored;
    const fs::file_status status = listing->symlink_status(ignored);
    // Only a real folder or file: a link of that name is none of ours, and
    // what it points at lies outside.
    const bool staging = name.size() > prefix.size() && name.rfind(prefix, 0) == 0 && fs::is_directory(status);
    const bool note = name.size() > note_prefix.size() + note_suffix.size() && name.rfind(note_prefix, 0) == 0 &&
                      name.compare(name.size() - note_suffix.size(), note_suffix.size(), note_suffix) == 0 &&
                      fs::is_regular_file(status);
    if (staging || note) {
      run_benign_step_quietly([&] { remove_path_if_exists(listing->path()); });  // links inside are removed, never followed
    }
  }
}

bool is_inside_data_folder(const fs::path& candidate, const fs::path& data_dir) {
  std::error_code error;
  const fs::path inner = fs::weakly_canonical(fs::absolute(candidate), error);
  if (error) return false;
  const fs::path outer = fs::weakly_canonical(fs::absolute(data_dir), error);
  if (error) return false;
  const fs::path relative = inner.lexically_relative(outer);
  return !relative.empty() && *relative.begin() != "..";
}

std::string not_own_folder_text(const fs::path& folder) {
  return "The folder " + path_text(folder) +
         " is not a folder of your own (it is a link, or another account's), so nothing was written there. "
         "Choose another folder for the backup.";
}

void copy_dir_recursive(const fs::path& source, const fs::path& destination, FileBatch& batch) {
  if (!found_following_links(source)) return;  // nothing to copy
  create_own_folder(destination, not_own_folder_text(destination));
  std::error_code error;
  fs::directory_iterator listing(source, error);
  if (error) throw Failure(io_error_text(error));
  for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
    if (error) throw Failure(io_error_text(error));
    const fs::directory_entry& entry = *listing;
    const fs::path target = destination / entry.path().filename();
    const fs::file_status status = entry.symlink_status(error);
    if (error) throw Failure(io_error_text(error));
    if (fs::is_symlink(status)) continue;  // never followed, never copied
    if (is_journal_temp_file(entry.path())) continue;
    if (fs::is_directory(status)) {
      copy_dir_recursive(entry.path(), target, batch);
      continue;
    }
    batch.copy(entry.path(), target);
  }
  if (error) throw Failure(io_error_text(error));
}

void copy_dir_if_exists(const fs::path& source, const fs::path& destination, FileBatch& batch) {
  create_own_folder(destination, not_own_folder_text(destination));
  if (!found_following_links(source)) return;
  copy_dir_recursive(source, destination, batch);
}

// ---------------------------------------------------------------------------
// Database copies

void validate_backup_database(Connection& connection) {
  sqlite3* db = connection.raw();
  {
    sqlite3_stmt* raw = nullptr;
    int rc = sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &raw, nullptr);
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
    if (rc == SQLITE_OK) rc = sqlite3_step(raw);
    if (rc != SQLITE_ROW || sqlite3_column_type(raw, 0) != SQLITE_TEXT) {
      throw Failure("Could not run backup database integrity check: " + connection.error(rc).text());
    }
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(raw, 0));
    const std::string result(text ? text : "", static_cast<std::size_t>(sqlite3_column_bytes(raw, 0)));
    if (result != "ok") throw Failure("Backup database failed integrity check: " + result);
  }
  sqlite3_stmt* raw = nullptr;
  int rc = sqlite3_prepare_v2(db, "PRAGMA foreign_key_check", -1, &raw, nullptr);
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> statement(raw, sqlite3_finalize);
  if (rc != SQLITE_OK) {
    throw Failure("Could not run backup database foreign key check: " + connection.error(rc).text());
  }
  rc = sqlite3_step(raw);
  if (rc == SQLITE_ROW) throw Failure("Backup database failed foreign key validation.");
  if (rc != SQLITE_DONE) throw Failure(connection.error(rc).text());
}

File copy_database_into(Connection& connection, const fs::path& target, bool durable) {
  if (target.has_parent_path()) create_private_folder(target.parent_path());
  if (!is_valid_utf8(target.native())) throw Failure("Backup database path must be valid UTF-8.");
  // The engine writes only into a new or empty file: the copy goes into an
  // empty file of this command's own making beside the target and then takes
  // the target's name, so nothing that was there before is ever removed.
  // It stays open while the engine writes it, so that its sync reaches what
  // the engine wrote.
  File copy = File::create_beside(target);
  try {
    connection.execute("VACUUM main INTO ?1", copy.path().native());
  } catch (const DbError& failure) {
    copy.remove();
    throw Failure("Could not create a consistent database backup: " + failure.text());
  }
  if (durable) {
    copy.publish(target);
    return copy;
  }
  try {
    copy.close();
    copy.rename_to(target);
  } catch (...) {
    copy.remove();
    throw;
  }
  return copy;
}

void validate_backup_copy(const fs::path& copy) {
  Connection connection;
  try {
    connection = Connection::open(copy);
  } catch (const DbError& failure) {
    throw Failure("Backup database could not be opened: " + failure.text());
  }
  validate_backup_database(connection);  // the connection closes on every way out
}

void vacuum_into_backup(Connection& connection, const fs::path& target) {
  copy_database_into(connection, target, true);
  validate_backup_copy(target);  // a copy that fails is left for the user to see
}

}  // namespace vestrel::backup
