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
  // A folder of the books out of reach (a drive not plugged in, a loop) is
  // the link's sentence, never a folder left out as if it held nothing.
  if (const auto link = unreachable_link(path)) throw Failure(unreachable_link_text(*link));
  std::error_code error;
  const fs::file_status status = fs::status(path, error);
  return !error && fs::exists(status);
}

namespace {

bool named_like(const std::string& name, std::string_view prefix, std::string_view suffix) {
  return name.size() > prefix.size() + suffix.size() && name.rfind(prefix, 0) == 0 &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The encrypted backup's snapshot of the database: a short name.
constexpr std::string_view kSnapshotPrefix = ".snap-";
// A local backup's database while the engine writes it, beside its final
// name (kLocalBackupDatabaseName, which is longer).
constexpr std::string_view kDatabaseCopyPrefix = ".part-";
static_assert(kDatabaseCopyPrefix.size() + kShortNameDigits <= kLocalBackupDatabaseName.size());
// An earlier version's snapshot: this prefix and a uuid.
constexpr std::string_view kEarlierSnapshotPrefix = ".snapshot-";

// The side files the engine makes beside a database it writes: a kill while
// VACUUM INTO writes the snapshot leaves its rollback journal (or, had the
// file been opened in WAL mode, its log and index) beside it.
constexpr std::string_view kDatabaseSideSuffixes[] = {"-journal", "-wal", "-shm"};

// Whether `name` is a snapshot's, or one of its side files.
bool is_snapshot_name(std::string_view name) {
  if (name.starts_with(kEarlierSnapshotPrefix) && name.size() > kEarlierSnapshotPrefix.size()) return true;
  if (is_short_name(name, kSnapshotPrefix)) return true;
  for (const std::string_view suffix : kDatabaseSideSuffixes) {
    if (name.ends_with(suffix) && is_short_name(name.substr(0, name.size() - suffix.size()), kSnapshotPrefix)) {
      return true;
    }
  }
  return false;
}

}  // namespace

bool is_leftover_temp_file(const fs::path& path) {
  const std::string name = path.filename().native();
  // The journal's state is written beside it and renamed over it; a logo is
  // copied beside its name (File::create_beside) and renamed into it. Older
  // versions named a logo's partial copy without the leading dot.
  return named_like(name, ".journal-state-", ".tmp") || named_like(name, ".church-logo-", ".partial") ||
         named_like(name, "church-logo-", ".partial");
}

fs::path books_journal_file(const fs::path& data_dir) { return data_dir / kJournalFolderName / kJournalFileName; }

fs::file_type carried_type(const fs::directory_entry& entry, const fs::path& followed) {
  std::error_code error;
  const fs::file_status status = entry.symlink_status(error);
  if (error) throw Failure(io_error_text(error));
  if (is_leftover_temp_file(entry.path())) return fs::file_type::none;
  if (!fs::is_symlink(status)) return status.type();
  if (entry.path() != followed) return fs::file_type::none;  // never followed, never copied
  const fs::file_status target = entry.status(error);
  if (fs::is_regular_file(target)) return fs::file_type::regular;
  // A journal out of reach (a drive not plugged in, a loop) is the link's
  // sentence: a backup without it would not hold the books.
  if (const auto link = unreachable_link(entry.path())) throw Failure(unreachable_link_text(*link));
  if (error && target.type() != fs::file_type::not_found) throw Failure(io_error_text(error));
  return fs::file_type::none;  // it leads to no file
}

void remove_stale_temp_files(const fs::path& folder) {
  std::error_code error;
  for (fs::directory_iterator listing(folder, error), end; !error && listing != end; listing.increment(error)) {
    std::error_code ignored;
    if (is_leftover_temp_file(listing->path()) && listing->is_regular_file(ignored)) {
      run_benign_step_quietly([&] { remove_path_if_exists(listing->path()); });
    }
  }
}

void remove_stale_restore_staging(const fs::path& data_dir) {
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
    const bool staging = is_restore_staging_name(name) && fs::is_directory(status);
    const bool note = named_like(name, note_prefix, note_suffix) && fs::is_regular_file(status);
    // An encrypted backup's copy of the database, left by a program stopped
    // while it was written or read, and the engine's journal of that
    // writing: the whole books, which nothing else would remove.
    const bool snapshot = is_snapshot_name(name) && fs::is_regular_file(status);
    if (staging || note || snapshot) {
      run_benign_step_quietly([&] { remove_path_if_exists(listing->path()); });  // links inside are removed, never followed
    }
  }
}

std::optional<Identity> identity_of(const fs::path& path, bool follow_links) {
  struct stat info{};
  if ((follow_links ? ::stat(path.c_str(), &info) : ::lstat(path.c_str(), &info)) != 0) return std::nullopt;
  return Identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

namespace {

// The identity of each entry of `folder`, taken as itself: a link there is
// none of the books' files.
void add_entries(const fs::path& folder, std::vector<Identity>& found) {
  std::error_code error;
  for (fs::directory_iterator listing(folder, error), end; !error && listing != end; listing.increment(error)) {
    if (const auto entry = identity_of(listing->path(), false)) found.push_back(*entry);
  }
}

// The data folder, what stands directly in it (the database and its side
// files, the journal and logos folders), the journal folder's files and, with
// `logos`, the logos. At the books' own names (the data folder, the database,
// the journal and logos folders, the journal file) what stands there is taken
// as what it leads to: the program reaches its files through a link there, as
// the data folder is the user's own. Any other link is taken as itself: it
// leads out of the books.
std::vector<Identity> books_identities(const fs::path& data_dir, bool logos) {
  std::vector<Identity> found;
  const fs::path journal_folder = data_dir / kJournalFolderName;
  const fs::path logos_folder = data_dir / kLogoFolderName;
  for (const fs::path& own :
       {data_dir, data_dir / kDatabaseFileName, journal_folder, logos_folder, books_journal_file(data_dir)}) {
    if (const auto identity = identity_of(own, true)) found.push_back(*identity);
  }
  for (const fs::path& folder : {data_dir, journal_folder}) add_entries(folder, found);
  if (logos) add_entries(logos_folder, found);
  return found;
}

// Whether what `path` leads to is a file with more than one name: only such a
// file can be a hard link to one of the books' files.
bool has_other_names(const fs::path& path) {
  struct stat info{};
  return ::stat(path.c_str(), &info) == 0 && !S_ISDIR(info.st_mode) && info.st_nlink > 1;
}

}  // namespace

bool is_inside_data_folder(const fs::path& candidate, const fs::path& data_dir) {
  std::error_code error;
  const fs::path inner = fs::weakly_canonical(fs::absolute(candidate), error);
  if (error) return false;
  const fs::path outer = fs::weakly_canonical(fs::absolute(data_dir), error);
  if (error) return false;
  const fs::path relative = inner.lexically_relative(outer);
  if (!relative.empty() && *relative.begin() != "..") return true;
  // A second mount of the books (a bind mount, a view of the same disk) has
  // a path of its own: what the candidate and each folder above it are
  // decides. A hard link to one of the books' files is that file too; the
  // logos, which may be many, are looked at only for a file that can be one.
  const std::vector<Identity> books = books_identities(outer, has_other_names(inner));
  for (fs::path step = inner;; step = step.parent_path()) {
    const auto identity = identity_of(step, true);
    if (identity && std::find(books.begin(), books.end(), *identity) != books.end()) return true;
    if (!step.has_relative_path()) return false;
  }
}

std::string not_own_folder_text(const fs::path& folder) {
  return "The folder " + path_text(folder) +
         " is not a folder of your own (it is a link, or another account's), so nothing was written there. "
         "Choose another folder for the backup.";
}

namespace {

// Makes a folder of a copy. In a tree the command has just made (`fresh`:
// a new backup or staging folder), a folder made is its own and is never
// judged again, and nothing else can stand at a name in it: anything there
// is "File exists". In a reused backup folder, what stands there is taken
// only when create_own_folder trusts it.
void make_copy_folder(const fs::path& folder, bool fresh) {
  if (!fresh) {
    create_own_folder(folder, not_own_folder_text(folder));
    return;
  }
  if (something_at(folder)) throw Failure(io_error_text(EEXIST));
  create_private_folder(folder);
}

// Copies what `source` holds into the folder `destination`, already made.
void copy_entries(const fs::path& source, const fs::path& destination, FileBatch& batch, bool fresh,
                  const fs::path& followed) {
  std::error_code error;
  fs::directory_iterator listing(source, error);
  if (error) throw Failure(io_error_text(error));
  for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
    if (error) throw Failure(io_error_text(error));
    const fs::directory_entry& entry = *listing;
    const fs::path target = destination / entry.path().filename();
    const fs::file_type type = carried_type(entry, followed);
    if (type == fs::file_type::none) continue;
    if (type == fs::file_type::directory) {
      copy_dir_recursive(entry.path(), target, batch, fresh, followed);
      continue;
    }
    batch.copy(entry.path(), target);
  }
  if (error) throw Failure(io_error_text(error));
}

}  // namespace

void copy_dir_recursive(const fs::path& source, const fs::path& destination, FileBatch& batch, bool fresh,
                        const fs::path& followed) {
  if (!found_following_links(source)) return;  // nothing to copy
  make_copy_folder(destination, fresh);
  copy_entries(source, destination, batch, fresh, followed);
}

void copy_dir_if_exists(const fs::path& source, const fs::path& destination, FileBatch& batch) {
  make_copy_folder(destination, true);
  if (!found_following_links(source)) return;
  copy_entries(source, destination, batch, true, {});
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

namespace {

// The engine writes only into a new or empty file: `copy` is one of this
// command's own making, removed when the engine fails. It stays open while
// the engine writes it, so that its sync reaches what the engine wrote.
void vacuum_into(Connection& connection, File& copy) {
  try {
    // The live books' connection runs the copy, but a failed sync of the
    // copy's folder kept nothing the user asked for: the engine's own text
    // says what failed.
    connection.outside_live_books([&] { connection.execute("VACUUM main INTO ?1", copy.path().native()); });
  } catch (const DbError& failure) {
    copy.remove();
    throw Failure("Could not create a consistent database backup: " + failure.text());
  }
}

}  // namespace

File copy_database_into(Connection& connection, const fs::path& target) {
  if (target.has_parent_path()) create_private_folder(target.parent_path());
  if (!is_valid_utf8(target.native())) throw Failure("Backup database path must be valid UTF-8.");
  // Made beside the target and then given its name, so nothing that was
  // there before is ever removed. Its name is short and hidden, no longer
  // than the target's, so that the engine, which keeps room for `-journal`
  // after a path, writes it wherever it can open the target.
  File copy = File::create(target.parent_path() /
                           (std::string(kDatabaseCopyPrefix) + new_uuid_v4().substr(0, kShortNameDigits)));
  vacuum_into(connection, copy);
  copy.publish(target);
  return copy;
}

Bytes snapshot_database_bytes(Connection& connection, const fs::path& app_data_dir) {
  create_private_folder(app_data_dir);
  // Read back at once and removed: it needs no sync of its own, and no final
  // name to be made beside.
  File copy = File::create(app_data_dir / (std::string(kSnapshotPrefix) + new_uuid_v4().substr(0, kShortNameDigits)));
  vacuum_into(connection, copy);
  Bytes bytes;
  try {
    copy.close();
    validate_backup_copy(copy.path());
    bytes = read_whole_file(copy.path());
  } catch (...) {
    copy.remove();
    throw;
  }
  copy.remove();  // one that stays costs only disk space
  // Its name came and went in the data folder; a sync keeps a power cut from
  // bringing back a part of it.
  sync_folder(app_data_dir);
  return bytes;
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

void refuse_database_path_too_long(const fs::path& destination, const fs::path& copy) {
  const DatabasePathLength path = database_path_length(copy);
  if (path.length <= path.longest) return;
  // The destination is all the user chooses: what the path must lose comes
  // off its length.
  const std::size_t over = path.length - path.longest;
  const std::size_t chosen = destination.native().size();
  throw Failure("Could not create a consistent database backup: its path, " + path_text(copy) + ", would be " +
                std::to_string(path.length) + " bytes long, and the database engine opens no path longer than " +
                std::to_string(path.longest) + " bytes. Choose a folder for the backup whose path is at most " +
                std::to_string(chosen > over ? chosen - over : 0) + " bytes long.");
}

void vacuum_into_backup(Connection& connection, const fs::path& target) {
  copy_database_into(connection, target);
  validate_backup_copy(target);  // a copy that fails is left for the user to see
}

}  // namespace vestrel::backup
