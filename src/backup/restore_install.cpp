// Installing a staged restore: the live database, logos and journal are
// renamed into a safety folder and the staged ones renamed into their places
// while the shared connection is parked on an in-memory database. Any failure
// puts the previous data back and reopens them; the live data are never
// removed, only moved. A note written durably before the first rename and
// removed durably after the last says what moves, so that a start after a
// program killed in between puts the previous books back whole.
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "backup/backup.h"
#include "backup/internal.h"

namespace vestrel::backup {

namespace {

// A rename whose failure the caller finds later by looking at both places.
void rename_quietly(const fs::path& from, const fs::path& to) {
  run_benign_step_quietly([&] { rename_path(from, to); });
}


// Moves the live item into its safety place; false when there was none.
bool move_aside(const fs::path& live, const fs::path& safety) {
  if (!something_at(live)) return false;
  create_private_folder(safety.parent_path());
  remove_path_if_exists(safety);
  rename_path(live, safety);
  return true;
}

// Moves the staged item into the live place; on failure the previous item is
// put back before the failure goes on.
void move_into_place(const fs::path& live, const fs::path& staged, const fs::path& safety, bool moved_aside) {
  try {
    rename_path(staged, live);
  } catch (const Failure&) {
    if (moved_aside && something_at(safety)) rename_quietly(safety, live);
    throw;
  }
}

// Removes the installed item and moves the previous one back; its own
// failures are left for the caller to find by looking at the safety place.
void restore_moved_path(const fs::path& live, const fs::path& safety, bool moved_aside) {
  try {
    remove_path_if_exists(live);
  } catch (const Failure&) {
  }
  if (moved_aside && something_at(safety)) rename_quietly(safety, live);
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
      write_note();
      swap_items();
      sync_moves();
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

    // The restored books are whole in their places: once the note is gone, a
    // start keeps them. Until then the restore has not happened, so a note
    // that cannot be removed for good takes it back.
    try {
      remove_note();
    } catch (const std::exception& error) {
      const std::string reason = error.what();
      Connection parked_again = Connection::stand_in();
      shared_ = std::move(parked_again);  // closes the restored database before it moves
      roll_back();
      reopen_previous_or_throw("Restore failed before the new data was installed. The previous database was kept: " +
                               reason);
    }

    try {
      remove_path_if_exists(paths_.staging_root);
      sync_folder(data_dir());
    } catch (const Failure& failure) {
      // The new data are installed and open; a leftover empty folder is no
      // reason to report the restore as failed (a start removes it).
      log_warning(kLogTarget, "Could not remove the restore staging folder: " + failure.text());
    }
  }

 private:
  Item& database() { return items_.back(); }

  fs::path data_dir() const { return live_database_.parent_path(); }

  // Says, durably and before anything moves, where the staged and the
  // previous items go and which previous items there are, so that a start
  // after a kill can put the previous books back (undo_unfinished_restore).
  void write_note() {
    nlohmann::json note = nlohmann::json::object();
    note["staging"] = paths_.staging_root.filename().native();
    note["safety"] = paths_.safety_root.filename().native();
    nlohmann::json previous = nlohmann::json::object();
    for (const Item& item : items_) previous[item.live.filename().native()] = something_at(item.live);
    note["previous"] = std::move(previous);
    File::create_beside(data_dir() / kInstallNoteName).write_and_publish(note.dump(), data_dir() / kInstallNoteName);
    note_written_ = true;
  }

  // Makes every rename so far durable: out of and into the data folder, the
  // staging folder and the safety folder.
  void sync_moves() {
    if (something_at(paths_.safety_root)) sync_folder(paths_.safety_root);
    sync_folder(paths_.staging_root);
    sync_folder(data_dir());
  }

  // Removes the note once the books in place are whole, durably; a failure
  // leaves it for the next start, which finds the previous books in place
  // after a rollback and so changes nothing then.
  void remove_note() {
    if (!note_written_) return;
    remove_path_if_exists(data_dir() / kInstallNoteName);
    sync_folder(data_dir());
    note_written_ = false;
  }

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
      if (sidecar->moved_aside && something_at(sidecar->safety)) rename_quietly(sidecar->safety, sidecar->live);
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
      rename_quietly(live, paths_.staging_root / ("discarded" + live.filename().native()));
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
    // The previous books are back in their places: the note has done its
    // work, unless some of them still lie in the safety folder, where the
    // next start looks for them again.
    if (!left_in_safety) {
      try {
        sync_moves_back();
        remove_note();
      } catch (const Failure& failure) {
        log_warning(kLogTarget, "Could not finish putting back the previous books: " + failure.text());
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

  void sync_moves_back() {
    if (something_at(paths_.safety_root)) sync_folder(paths_.safety_root);
    sync_folder(data_dir());
  }

  Connection& shared_;
  bool note_written_ = false;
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

namespace {

// One of the note's folder names, refused unless it is a plain name of the
// kind the install makes.
fs::path note_folder(const nlohmann::json& note, const char* key, std::string_view prefix, const fs::path& data_dir) {
  const auto found = note.find(key);
  if (found == note.end() || !found->is_string()) throw Failure("The note of an unfinished restore is damaged.");
  const std::string name = found->get<std::string>();
  if (name.size() <= prefix.size() || name.rfind(prefix, 0) != 0 || name.find('/') != std::string::npos) {
    throw Failure("The note of an unfinished restore is damaged.");
  }
  return data_dir / name;
}

void remove_database_side_files(const fs::path& database) {
  for (const char* suffix : kSidecarSuffixes) remove_path_if_exists(database.native() + suffix);
}

}  // namespace

void undo_unfinished_restore(const fs::path& data_dir) {
  const fs::path note_path = data_dir / kInstallNoteName;
  if (!something_at(note_path)) return;

  nlohmann::json note;
  try {
    const std::vector<unsigned char> bytes = read_whole_file(note_path);
    note = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception&) {
    throw Failure("The note of an unfinished restore is damaged.");
  }
  if (!note.is_object()) throw Failure("The note of an unfinished restore is damaged.");
  const fs::path staging = note_folder(note, "staging", ".restore-staging-", data_dir);
  const fs::path safety = note_folder(note, "safety", "restore-safety-", data_dir);
  const auto previous = note.find("previous");
  if (previous == note.end() || !previous->is_object()) throw Failure("The note of an unfinished restore is damaged.");

  // The database last, as the install moves it first: the journal and the
  // logos go back to their places before the books that name them.
  const std::string database_name(kDatabaseFileName);
  const std::string items[] = {std::string(kJournalFolderName), std::string(kLogoFolderName), database_name};
  for (const std::string& name : items) {
    const fs::path live = data_dir / name;
    const fs::path set_aside = safety / name;
    const fs::path staged = staging / name;
    const auto had = previous->find(name);
    const bool had_previous = had != previous->end() && had->is_boolean() && had->get<bool>();
    const bool is_database = name == database_name;
    if (something_at(set_aside)) {
      // The previous item was moved aside; what stands in its place is the
      // restored one, with the side files written for it.
      remove_path_if_exists(live);
      if (is_database) remove_database_side_files(live);
      rename_path(set_aside, live);
    } else if (!had_previous && !something_at(staged) && something_at(live)) {
      // Installed where there was no previous item.
      remove_path_if_exists(live);
      if (is_database) remove_database_side_files(live);
    }
    if (is_database) {
      for (const char* suffix : kSidecarSuffixes) {
        const fs::path aside = safety / (database_name + suffix);
        const fs::path back = live.native() + suffix;
        if (something_at(aside) && !something_at(back)) rename_path(aside, back);
      }
    }
  }
  if (something_at(safety)) sync_folder(safety);
  sync_folder(data_dir);
  // Everything of the previous books is back; what is left is the restored
  // data that never answered.
  remove_path_if_exists(staging);
  bool emptied = true;
  for (const std::string& name : items) {
    emptied = emptied && !something_at(safety / name);
  }
  for (const char* suffix : kSidecarSuffixes) emptied = emptied && !something_at(safety / (database_name + suffix));
  if (emptied) remove_path_if_exists(safety);
  remove_path_if_exists(note_path);
  sync_folder(data_dir);
  log_warning(kLogTarget,
              "A restore that was stopped part-way was undone at start-up: the previous database, logos and audit "
              "journal are back in place.");
}

void install_restored_data(Connection& shared, const fs::path& live_database, const fs::path& live_logos,
                           const fs::path& live_journal, const RestorePaths& paths) {
  Install(shared, live_database, live_logos, live_journal, paths).run();
}

}  // namespace vestrel::backup
