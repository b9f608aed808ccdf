// Installing a staged restore: the live database, logos and journal are
// renamed into a safety folder and the staged ones renamed into their places
// while the shared connection is parked on an in-memory database. Any failure
// puts the previous data back and reopens them; the live data are never
// removed, only moved.
#include <string>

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
  std::error_code error;
  fs::create_directories(safety.parent_path(), error);
  if (error) throw Failure(io_error_text(error));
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

class Install {
 public:
  Install(Connection& shared, const fs::path& live_database, const fs::path& live_logos, const fs::path& live_journal,
          const RestorePaths& paths)
      : shared_(shared),
        live_database_(live_database),
        paths_(paths),
        items_{Item{live_database, paths.staging_database, paths.safety_database},
               Item{live_logos, paths.staging_logos, paths.safety_logos},
               Item{live_journal, paths.staging_journal, paths.safety_journal}} {}

  void run() {
    try {
      shared_.exec("PRAGMA wal_checkpoint(TRUNCATE);");
    } catch (const Failure&) {
      // Only makes the live file complete on its own; the sidecars travel with it anyway.
    }
    Connection parked = Connection::open_in_memory();  // its failure changes nothing
    shared_ = std::move(parked);                        // closes the live database

    try {
      swap_items();
    } catch (const std::exception& error) {
      const std::string reason = error.what();
      roll_back(false);
      reopen_previous_or_throw("Restore failed before the new data was installed. The previous database was kept: " +
                               reason);
    }

    try {
      shared_ = open_database(live_database_);
    } catch (const std::exception& error) {
      const std::string reason = error.what();
      roll_back(true);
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
  void swap_items() {
    const std::string name = live_database_.filename().native();
    if (name.empty() || !is_valid_utf8(name)) throw Failure("Database path is missing a UTF-8 file name.");
    if (!live_database_.has_parent_path()) throw Failure("Database path is missing a parent folder.");
    if (!paths_.safety_database.has_parent_path()) throw Failure("Safety database path is missing a parent folder.");
    for (const char* suffix : {"-wal", "-shm"}) {
      Sidecar sidecar;
      sidecar.live = live_database_.parent_path() / (name + suffix);
      sidecar.safety = paths_.safety_database.parent_path() / sidecar.live.filename();
      sidecar.moved_aside = move_aside(sidecar.live, sidecar.safety);
      sidecars_.push_back(sidecar);
    }
    for (Item& item : items_) {
      item.moved_aside = move_aside(item.live, item.safety);
      move_into_place(item.live, item.staged, item.safety, item.moved_aside);
      item.installed = true;
    }
  }

  // Puts every previous item back: the installed ones first (journal, logos,
  // database), then the sidecars, newest first.
  void roll_back(bool all_installed) {
    for (auto item = items_.rbegin(); item != items_.rend(); ++item) {
      if (all_installed || item->installed) restore_moved_path(item->live, item->safety, item->moved_aside);
    }
    for (auto sidecar = sidecars_.rbegin(); sidecar != sidecars_.rend(); ++sidecar) {
      restore_moved_path(sidecar->live, sidecar->safety, sidecar->moved_aside);
    }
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
      previous = open_database(live_database_);
    } catch (const std::exception& error) {
      reopen_failure = error.what();
    }
    try {
      remove_path_if_exists(paths_.staging_root);
    } catch (const Failure&) {
    }
    // The safety folder goes only when it holds nothing of the previous data.
    const bool keep_safety = previous_data_left_in_safety();
    if (!keep_safety) {
      try {
        remove_path_if_exists(paths_.safety_root);
      } catch (const Failure&) {
      }
    }
    if (previous) shared_ = std::move(*previous);
    std::string text = previous ? std::move(message) : std::move(reopen_failure);
    if (keep_safety) {
      text += " Some of the previous data could not be moved back and remain in " + path_text(paths_.safety_root) + ".";
    }
    throw Failure(text);
  }

  Connection& shared_;
  fs::path live_database_;
  const RestorePaths& paths_;
  std::vector<Item> items_;
  std::vector<Sidecar> sidecars_;
};

}  // namespace

void install_restored_data(Connection& shared, const fs::path& live_database, const fs::path& live_logos,
                           const fs::path& live_journal, const RestorePaths& paths) {
  Install(shared, live_database, live_logos, live_journal, paths).run();
}

}  // namespace vestrel::backup
