// Installing a staged restore: the live database, logos and journal are
// renamed into a safety folder and the staged ones renamed into their places
// while the shared connection is parked on an in-memory database. Any failure
// puts the previous data back and reopens them; the live data are never
// removed, only moved.
#include <cstdlib>
#include <string>

#include "backup/backup.h"
#include "backup/internal.h"

namespace vestrel::backup {

namespace {

bool something_at(const fs::path& path) {
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  return !error && fs::exists(status);
}

void rename_or_throw(const fs::path& from, const fs::path& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) throw Failure(io_error_text(error));
}

// Moves the live item into its safety place; false when there was none.
bool move_aside(const fs::path& live, const fs::path& safety) {
  if (!something_at(live)) return false;
  create_private_folder(safety.parent_path());
  remove_path_if_exists(safety);
  rename_or_throw(live, safety);
  return true;
}

// Moves the staged item into the live place; on failure the previous item is
// put back before the failure goes on.
void move_into_place(const fs::path& live, const fs::path& staged, const fs::path& safety, bool moved_aside) {
  std::error_code error;
  fs::rename(staged, live, error);
  if (!error) return;
  if (moved_aside && something_at(safety)) {
    std::error_code ignored;
    fs::rename(safety, live, ignored);
  }
  throw Failure(io_error_text(error));
}

// Removes the installed item and moves the previous one back; its own
// failures are left for the caller to find by looking at the safety place.
void restore_moved_path(const fs::path& live, const fs::path& safety, bool moved_aside) {
  try {
    remove_path_if_exists(live);
  } catch (const Failure&) {
  }
  if (moved_aside && something_at(safety)) {
    std::error_code ignored;
    fs::rename(safety, live, ignored);
  }
}

struct Item {
  fs::path live;
  fs::path staged;
  fs::path safety;
  bool moved_aside = false;
  bool installed = false;
};

struct Sidecar {
  fs::path live;
  fs::path safety;
  bool moved_aside = false;
};

// The side files SQLite keeps beside a database. Each belongs to the database
// it was written for: a rollback journal put back beside another database is
// replayed into it and corrupts it.
constexpr const char* kSidecarSuffixes[] = {"-wal", "-shm", "-journal"};

// Whether the first row of the integrity check is "ok".
bool passes_integrity_check(Connection& connection) {
  try {
    return connection.query_one("PRAGMA integrity_check", [](const Statement& row) { return row.text(0); }) == "ok";
  } catch (const Failure&) {
    return false;
  }
}

class Install {
 public:
  Install(Connection& shared, const fs::path& live_database, const fs::path& live_logos, const fs::path& live_journal,
          const RestorePaths& paths)
      : shared_(shared),
        live_database_(live_database),
        paths_(paths),
        items_{Item{live_journal, paths.staging_journal, paths.safety_journal},
               Item{live_logos, paths.staging_logos, paths.safety_logos},
               Item{live_database, paths.staging_database, paths.safety_database}} {}

  void run() {
    try {
      shared_.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (const Failure&) {
      // Only makes the live file complete on its own; the sidecars travel with it anyway.
    }
    // While the files move, the handle holds a stand-in: should neither
    // database open again, every command refuses instead of answering from an
    // empty book.
    Connection parked = Connection::stand_in();  // its failure changes nothing
    shared_ = std::move(parked);                 // closes the live database

    try {
      swap_items();
    } catch (const std::exception& error) {
      const std::string reason = error.what();
      roll_back();
      reopen_previous_or_throw("Restore failed before the new data was installed. The previous database was kept: " +
                               reason);
    }

    try {
      shared_ = open_existing_database(live_database_);
    } catch (const std::exception& error) {
      const std::string reason = error.what();
      roll_back();
      reopen_previous_or_throw("Restore failed validation after install and was rolled back: " + reason);
    }

    try {
      remove_path_if_exists(paths_.staging_root);
    } catch (const Failure& failure) {
      // The new data are installed and open; a leftover empty folder is no
      // reason to report the restore as failed.
      log_warning(kLogTarget, "Could not remove the restore staging folder: " + failure.text());
    }
  }

 private:
  Item& database() { return items_.back(); }

  // The database goes last, so that it is the first to come back.
  void swap_items() {
    const std::string name = live_database_.filename().native();
    if (name.empty() || !is_valid_utf8(name)) throw Failure("Database path is missing a UTF-8 file name.");
    if (!live_database_.has_parent_path()) throw Failure("Database path is missing a parent folder.");
    if (!paths_.safety_database.has_parent_path()) throw Failure("Safety database path is missing a parent folder.");
    for (const char* suffix : kSidecarSuffixes) {
      Sidecar sidecar;
      sidecar.live = live_database_.parent_path() / (name + suffix);
      sidecar.safety = paths_.safety_database.parent_path() / sidecar.live.filename();
      sidecar.moved_aside = move_aside(sidecar.live, sidecar.safety);
      sidecars_.push_back(sidecar);
    }
    for (auto item = items_.rbegin(); item != items_.rend(); ++item) {
      item->moved_aside = move_aside(item->live, item->safety);
      move_into_place(item->live, item->staged, item->safety, item->moved_aside);
      item->installed = true;
    }
  }

  // Puts every previous item back: journal and logos, then the database with
  // its own side files.
  void roll_back() {
    for (Item& item : items_) {
      if (&item != &database() && item.installed) restore_moved_path(item.live, item.safety, item.moved_aside);
    }
    if (database().installed && !clear_installed_database()) return;  // the previous one stays in the safety folder
    if (database().installed) restore_moved_path(database().live, database().safety, database().moved_aside);
    for (auto sidecar = sidecars_.rbegin(); sidecar != sidecars_.rend(); ++sidecar) {
      if (sidecar->moved_aside && something_at(sidecar->safety)) {
        std::error_code ignored;
        fs::rename(sidecar->safety, sidecar->live, ignored);
      }
    }
  }

  // Removes the installed database and every side file beside it (all of them
  // written for the installed one); false when one of them stays.
  bool clear_installed_database() {
    bool cleared = discard(database().live);
    const std::string name = live_database_.filename().native();
    for (const char* suffix : kSidecarSuffixes) cleared = discard(live_database_.parent_path() / (name + suffix)) && cleared;
    return cleared;
  }

  // Removes the file; when that fails, renames it into the staging folder,
  // which is removed later. True when nothing is left at `live`.
  bool discard(const fs::path& live) {
    try {
      remove_path_if_exists(live);
    } catch (const Failure&) {
      std::error_code ignored;
      fs::rename(live, paths_.staging_root / ("discarded" + live.filename().native()), ignored);
    }
    return !something_at(live);
  }

  // Whether a previous item could not be moved back and lies only in the
  // safety folder.
  bool previous_data_left_in_safety() const {
    for (const Item& item : items_) {
      if (item.moved_aside && something_at(item.safety)) return true;
    }
    for (const Sidecar& sidecar : sidecars_) {
      if (sidecar.moved_aside && something_at(sidecar.safety)) return true;
    }
    return false;
  }

  [[noreturn]] void reopen_previous_or_throw(std::string message) {
    std::optional<Connection> previous;
    std::string reopen_failure;
    try {
      previous = open_existing_database(live_database_);
    } catch (const std::exception& error) {
      reopen_failure = error.what();
    }
    const bool damaged = previous && !passes_integrity_check(*previous);
    try {
      remove_path_if_exists(paths_.staging_root);
    } catch (const Failure&) {
    }
    // The safety folder goes only when it holds nothing of the previous data
    // and the previous database is whole again.
    const bool left_in_safety = previous_data_left_in_safety();
    if (!left_in_safety && !damaged) {
      try {
        remove_path_if_exists(paths_.safety_root);
      } catch (const Failure&) {
      }
    }
    if (!previous) throw Failure(stranded_text(reopen_failure, left_in_safety));
    shared_ = std::move(*previous);
    if (left_in_safety) {
      message += " Some of the previous data could not be moved back and remain in " + path_text(paths_.safety_root) + ".";
    } else if (damaged) {
      message += " The previous database failed its integrity check after the rollback; the safety folder " +
                 path_text(paths_.safety_root) + " is kept.";
    }
    throw Failure(message);
  }

  // Neither database opens: the handle keeps its stand-in.
  std::string stranded_text(const std::string& reopen_failure, bool left_in_safety) const {
    const fs::path data_dir = live_database_.parent_path();
    if (!something_at(live_database_)) {
      const std::optional<fs::path> set_aside = something_at(paths_.safety_database)
                                                    ? std::optional<fs::path>(paths_.safety_root)
                                                    : find_set_aside_books(data_dir);
      if (set_aside) return books_set_aside_text(*set_aside, data_dir);
    }
    std::string text = std::string(kBooksUnavailableText) + " Reopening the previous database failed: " + reopen_failure;
    if (left_in_safety) text += ". Some of the previous data remain in " + path_text(paths_.safety_root) + ".";
    return text;
  }

  Connection& shared_;
  fs::path live_database_;
  const RestorePaths& paths_;
  std::vector<Item> items_;
  std::vector<Sidecar> sidecars_;
};

}  // namespace

std::optional<fs::path> find_set_aside_books(const fs::path& data_dir) {
  constexpr std::string_view prefix = "restore-safety-";
  std::optional<fs::path> newest;
  long long newest_seconds = -1;
  std::error_code error;
  for (fs::directory_iterator listing(data_dir, error), end; !error && listing != end; listing.increment(error)) {
    const std::string name = listing->path().filename().native();
    if (name.rfind(prefix, 0) != 0 || !fs::is_regular_file(listing->path() / kDatabaseFileName, error)) continue;
    // "restore-safety-" kind "-" seconds "-" uuid
    const std::size_t kind_end = name.find('-', prefix.size());
    long long seconds = 0;
    if (kind_end != std::string::npos) seconds = std::atoll(name.c_str() + kind_end + 1);
    if (seconds >= newest_seconds) {
      newest_seconds = seconds;
      newest = listing->path();
    }
  }
  return newest;
}

std::string books_set_aside_text(const fs::path& safety_folder, const fs::path& data_dir) {
  return std::string(kBooksUnavailableText) + " Before restarting, move the files in " + path_text(safety_folder) +
         " back into " + path_text(data_dir) + ".";
}

std::optional<std::string> set_aside_books_refusal(const fs::path& data_dir) {
  if (something_at(data_dir / kDatabaseFileName)) return std::nullopt;
  const std::optional<fs::path> set_aside = find_set_aside_books(data_dir);
  if (!set_aside) return std::nullopt;
  return books_set_aside_text(*set_aside, data_dir);
}

void install_restored_data(Connection& shared, const fs::path& live_database, const fs::path& live_logos,
                           const fs::path& live_journal, const RestorePaths& paths) {
  Install(shared, live_database, live_logos, live_journal, paths).run();
}

}  // namespace vestrel::backup
