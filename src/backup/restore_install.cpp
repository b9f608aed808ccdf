// Installing a staged restore: the live database, logos and journal are
// renamed into a safety folder and the staged ones renamed into their places
// while the shared connection is parked on a stand-in. A note written durably
// before the first rename and removed durably after the last says what
// moves and how to know each item again (device and inode, and for what the
// restore installed, a mark that any later write changes). There is one way
// back: the note-driven undo, which a failed install runs in process and a
// start runs after a program killed in between. It removes only what the
// restore installed and nothing has changed since, puts back only what the
// restore moved aside, and refuses, moving nothing, whatever else it finds.
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <string>

#include "backup/backup.h"
#include "backup/internal.h"

namespace vestrel::backup {

namespace {

// The side files SQLite keeps beside a database. Each belongs to the database
// it was written for: a rollback journal put back beside another database is
// replayed into it and corrupts it.
constexpr std::array<const char*, 3> kSidecarSuffixes = {"-wal", "-shm", "-journal"};

constexpr std::string_view kDamagedNoteText = "The note of an unfinished restore is damaged.";

// One line of a mark: a file's or folder's kind, inode, size and time of its
// last change of contents.
std::string stamp_of(const struct stat& info) {
  const char kind = S_ISREG(info.st_mode) ? 'f' : S_ISDIR(info.st_mode) ? 'd' : S_ISLNK(info.st_mode) ? 'l' : 'o';
  return std::string(1, kind) + ":" + std::to_string(info.st_ino) + ":" + std::to_string(info.st_size) + ":" +
         std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
}

// SQLite's file change counter (the header's four bytes at offset 24), which
// every committed write in rollback-journal mode moves on. A file too short
// for a header has none; a failing read is the failure.
std::string change_counter(const fs::path& database) {
  const Descriptor file = open_for_reading(database);
  std::array<unsigned char, 28> header{};
  if (read_up_to(file.get(), header, 0) < header.size()) return "none";
  return std::to_string((std::uint32_t{header[24]} << 24) | (std::uint32_t{header[25]} << 16) |
                        (std::uint32_t{header[26]} << 8) | std::uint32_t{header[27]});
}

void lstat_or_fail(const fs::path& path, struct stat& info) {
  if (::lstat(path.c_str(), &info) != 0) throw Failure(io_error_text(errno));
}

// What any later change of an installed item changes: for a file its size,
// time and change counter; for a folder every entry below it, by name, inode,
// size and time (a renamed folder keeps these, and a logo saved or a line
// appended changes them). FNV-1a keeps the note short for a folder of many
// logos; it guards against mistakes, not against the books' own owner. What
// cannot be read is the failure, never taken for a change.
std::string mark_of(const fs::path& path) {
  struct stat info {};
  lstat_or_fail(path, info);
  if (S_ISREG(info.st_mode)) return stamp_of(info) + ":" + change_counter(path);
  if (!S_ISDIR(info.st_mode)) return stamp_of(info);
  std::vector<std::string> lines;
  std::error_code error;
  for (fs::recursive_directory_iterator walk(path, error), end; !error && walk != end; walk.increment(error)) {
    struct stat entry {};
    lstat_or_fail(walk->path(), entry);
    lines.push_back(walk->path().lexically_relative(path).native() + "\n" + stamp_of(entry));
  }
  if (error) throw Failure(io_error_text(error));
  std::sort(lines.begin(), lines.end());
  std::uint64_t hash = 1469598103934665603ULL;
  for (const std::string& line : lines) {
    for (const char byte : line) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
    hash = (hash ^ 0xffU) * 1099511628211ULL;
  }
  return "tree:" + std::to_string(lines.size()) + ":" + std::to_string(hash);
}

// One item of the note: what was at its live place before the restore, and
// what the restore installed there.
struct NoteItem {
  std::string name;
  std::optional<Identity> previous;
  std::optional<Identity> installed;
  std::string installed_mark;
};

// The whole note: the restore's two folders and its items in the order the
// undo handles them (journal, logos, database, the database's side files).
struct InstallNote {
  fs::path staging;
  fs::path safety;
  std::vector<NoteItem> items;
};

bool is_side_file(const std::string& name) {
  return name != kDatabaseFileName && name.starts_with(kDatabaseFileName);
}

// The names of the items, in the note's order.
std::vector<std::string> item_names(const std::string& database_name) {
  std::vector<std::string> names = {std::string(kJournalFolderName), std::string(kLogoFolderName), database_name};
  for (const char* suffix : kSidecarSuffixes) names.push_back(database_name + suffix);
  return names;
}

nlohmann::json identity_json(const std::optional<Identity>& identity) {
  if (!identity) return nullptr;
  return {{"device", identity->device}, {"inode", identity->inode}};
}

std::string note_text(const InstallNote& note) {
  nlohmann::json items = nlohmann::json::array();
  for (const NoteItem& item : note.items) {
    nlohmann::json entry = {{"name", item.name}, {"previous", identity_json(item.previous)}};
    entry["installed"] = identity_json(item.installed);
    if (item.installed) entry["installed"]["mark"] = item.installed_mark;
    items.push_back(std::move(entry));
  }
  return nlohmann::json{{"staging", note.staging.filename().native()},
                        {"safety", note.safety.filename().native()},
                        {"items", std::move(items)}}
      .dump();
}

[[noreturn]] void damaged() { throw Failure(std::string(kDamagedNoteText)); }

// One of the note's folder names, refused unless it is a plain name of the
// kind the install makes.
fs::path note_folder(const nlohmann::json& note, const char* key, std::string_view prefix, const fs::path& data_dir) {
  const auto found = note.find(key);
  if (found == note.end() || !found->is_string()) damaged();
  const std::string name = found->get<std::string>();
  if (name.size() <= prefix.size() || name.rfind(prefix, 0) != 0 || name.find('/') != std::string::npos) damaged();
  if (prefix == kStagingPrefix && !is_staging_folder_name(name)) damaged();
  return data_dir / name;
}

std::optional<Identity> read_identity(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end()) damaged();
  if (found->is_null()) return std::nullopt;
  if (!found->is_object()) damaged();
  const auto device = found->find("device");
  const auto inode = found->find("inode");
  if (device == found->end() || inode == found->end() || !device->is_number_unsigned() || !inode->is_number_unsigned()) {
    damaged();
  }
  return Identity{device->get<std::uint64_t>(), inode->get<std::uint64_t>()};
}

// The note at the path, read strictly: anything but what the install writes
// is damaged, and stops the start with everything left as it is.
InstallNote read_note(const fs::path& note_path, const fs::path& data_dir) {
  nlohmann::json note;
  try {
    const std::vector<unsigned char> bytes = read_whole_file(note_path);
    note = nlohmann::json::parse(bytes.begin(), bytes.end());
  } catch (const nlohmann::json::exception&) {
    damaged();
  }
  if (!note.is_object()) damaged();
  InstallNote read;
  read.staging = note_folder(note, "staging", kStagingPrefix, data_dir);
  read.safety = note_folder(note, "safety", "restore-safety-", data_dir);
  const auto items = note.find("items");
  const std::vector<std::string> names = item_names(std::string(kDatabaseFileName));
  if (items == note.end() || !items->is_array() || items->size() != names.size()) damaged();
  for (std::size_t i = 0; i < names.size(); ++i) {
    const nlohmann::json& entry = (*items)[i];
    if (!entry.is_object() || entry.value("name", std::string()) != names[i]) damaged();
    NoteItem item{names[i], read_identity(entry, "previous"), read_identity(entry, "installed"), ""};
    if (item.installed) {
      const auto mark = entry["installed"].find("mark");
      if (mark == entry["installed"].end() || !mark->is_string()) damaged();
      item.installed_mark = mark->get<std::string>();
    }
    read.items.push_back(std::move(item));
  }
  return read;
}

// What stands at one place, as the note tells it.
enum class Found { nothing, previous, installed, changed, other };

Found found_at(const fs::path& path, const NoteItem& item) {
  const std::optional<Identity> identity = identity_of(path);
  if (!identity) return Found::nothing;
  if (item.previous && *identity == *item.previous) return Found::previous;
  if (item.installed && *identity == *item.installed) {
    return mark_of(path) == item.installed_mark ? Found::installed : Found::changed;
  }
  return Found::other;
}

// One item's way back: whether the installed item is taken away (into the
// staging folder, in one rename, so that a kill never leaves half of it),
// whether the side files at the live place go with it, and whether the
// previous item comes back from the safety folder.
struct Step {
  const NoteItem* item = nullptr;
  fs::path live, safety;
  bool take_installed = false;
  bool clear_live = false;  // a side file of the installed database
  bool put_back = false;
};

// The plan of the whole undo, or the reasons it cannot be made without
// losing something. Nothing is changed while it is made.
struct Plan {
  std::vector<Step> steps;
  std::vector<std::string> refusals;
  bool moves_something() const {
    return std::any_of(steps.begin(), steps.end(),
                       [](const Step& step) { return step.take_installed || step.clear_live || step.put_back; });
  }
};

Plan plan_undo(const InstallNote& note, const fs::path& data_dir) {
  Plan plan;
  const auto refuse = [&](const std::string& reason) { plan.refusals.push_back(reason); };
  bool database_comes_back = false;
  for (const NoteItem& item : note.items) {
    Step step{&item, data_dir / item.name, note.safety / item.name};
    const bool sidecar = is_side_file(item.name);
    const Found live = found_at(step.live, item);
    const Found aside = found_at(step.safety, item);
    if (sidecar && live == Found::other) {
      // A side file that neither the restore installed nor set aside belongs
      // to the database in place: when that is the installed one, it goes
      // with it, unless it is a write-ahead log that may hold changes made
      // since; beside the previous one it stays.
      struct stat info {};
      if (database_comes_back && item.name.ends_with("-wal") && ::lstat(step.live.c_str(), &info) == 0 &&
          info.st_size > 0) {
        refuse(path_text(step.live) + " holds changes made since the restore");
      }
      step.clear_live = database_comes_back;
    } else if (live == Found::changed) {
      refuse(path_text(step.live) + " has changed since the restore installed it");
    } else if (live == Found::other) {
      refuse(path_text(step.live) + " is not what the restore installed");
    }
    step.take_installed = live == Found::installed;
    const bool live_gone = live == Found::nothing || step.take_installed || step.clear_live;
    if (item.previous && live != Found::previous) {
      if (aside != Found::previous) {
        refuse(aside == Found::nothing ? "the previous " + item.name + " is missing from " + path_text(note.safety)
                                       : path_text(step.safety) + " is not what the restore set aside");
      } else if (!live_gone) {
        refuse(path_text(step.live) + " stands where the previous one goes back");
      } else {
        step.put_back = true;
      }
    }
    if (item.name == kDatabaseFileName) database_comes_back = step.take_installed || live == Found::nothing;
    plan.steps.push_back(std::move(step));
  }
  return plan;
}

std::string refusal_text(const Plan& plan, const InstallNote& note, const fs::path& data_dir) {
  std::string reasons;
  for (const std::string& reason : plan.refusals) reasons += (reasons.empty() ? "" : "; ") + reason;
  return std::string(kUnfinishedRestoreRefusalText) + " (" + reasons + "). The books in " + path_text(data_dir) +
         " and the previous books in " + path_text(note.safety) +
         " stay as they are: keep what you need of both, then remove " + path_text(data_dir / kInstallNoteName) +
         " before starting Vestrel again.";
}

// The undo itself, up to the previous books back in place and durable. The
// note must be on disk before anything moves: when it is not (its removal
// was what failed), it is written again first. Everything installed goes
// before anything comes back, so that no previous item ever stands beside an
// installed one's side files.
void undo(const InstallNote& note, const fs::path& data_dir) {
  const Plan plan = plan_undo(note, data_dir);
  if (!plan.refusals.empty()) throw Failure(refusal_text(plan, note, data_dir));
  if (!plan.moves_something()) return;
  const fs::path note_path = data_dir / kInstallNoteName;
  if (!something_at(note_path)) File::create_beside(note_path).write_and_publish(note_text(note), note_path);
  for (const Step& step : plan.steps) {
    if (step.take_installed) {
      create_private_folder(note.staging);
      const fs::path away = note.staging / ("undone-" + step.item->name);
      remove_path_if_exists(away);
      rename_path(step.live, away);
    }
    if (step.clear_live) remove_path_if_exists(step.live);
  }
  for (const Step& step : plan.steps) {
    if (step.put_back) rename_path(step.safety, step.live);
  }
  if (something_at(note.safety)) sync_folder(note.safety);
  sync_folder(data_dir);
}

// What is left once the previous books are back: the restored data that
// never answered, the safety folder when it holds nothing, and the note.
void finish_undo(const InstallNote& note, const fs::path& data_dir) {
  remove_path_if_exists(note.staging);
  std::error_code error;
  if (something_at(note.safety) && fs::is_empty(note.safety, error) && !error) remove_path_if_exists(note.safety);
  const fs::path note_path = data_dir / kInstallNoteName;
  if (something_at(note_path)) {
    remove_path_if_exists(note_path);
    sync_folder(data_dir);
  }
}

class Install {
 public:
  Install(Connection& shared, const fs::path& live_database, const RestorePaths& paths)
      : shared_(shared), live_database_(live_database), paths_(paths) {}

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

    // The restored books are whole in their places once the renames are
    // durable: from the note's removal on, a start keeps them. Until then the
    // restore has not happened, so a note that cannot be removed for good
    // takes it back.
    try {
      write_note();
      swap_items();
      sync_moves();
      remove_path_if_exists(data_dir() / kInstallNoteName);
      sync_folder(data_dir());
    } catch (const std::exception& error) {
      undo_and_reopen(kNotInstalledText, error.what());
    }

    // Opening runs the schema's steps, which write to the file; so the
    // installed database is opened only once no note judges it by its mark.
    try {
      shared_ = open_existing_database(live_database_);
    } catch (const std::exception& error) {
      const std::string reason = error.what();
      // Since the note went, only this open has touched the installed
      // database (the process holds the data folder and the handle's lock):
      // what it is now is what the restore installed.
      try {
        note_.items[kDatabaseItem].installed_mark = mark_of(live_database_);
      } catch (const Failure& failure) {
        stay_installed(reason, failure.text());
      }
      undo_and_reopen("Restore failed validation after install and was rolled back: ", reason);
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
  static constexpr std::string_view kNotInstalledText =
      "Restore failed before the new data was installed. The previous database was kept: ";
  // The database's place in the note's items.
  static constexpr std::size_t kDatabaseItem = 2;

  fs::path data_dir() const { return live_database_.parent_path(); }

  // Says, durably and before anything moves, what each item was before and
  // what the restore installs in its place, so that the undo can tell both.
  void write_note() {
    const std::string name = live_database_.filename().native();
    if (name.empty() || !is_valid_utf8(name)) throw Failure("Database path is missing a UTF-8 file name.");
    if (!live_database_.has_parent_path()) throw Failure("Database path is missing a parent folder.");
    note_.staging = paths_.staging_root;
    note_.safety = paths_.safety_root;
    for (const std::string& item : item_names(name)) {
      const fs::path staged = this->staged(item);
      NoteItem entry{item, identity_of(data_dir() / item), identity_of(staged), ""};
      if (entry.installed) entry.installed_mark = mark_of(staged);
      note_.items.push_back(std::move(entry));
    }
    const fs::path note_path = data_dir() / kInstallNoteName;
    File::create_beside(note_path).write_and_publish(note_text(note_), note_path);
  }

  // Where staging holds an item: the database under a short name of its own.
  fs::path staged(const std::string& item) const {
    return item == live_database_.filename().native() ? paths_.staging_database : paths_.staging_root / item;
  }

  // The side files and the database go first, so that the database is the
  // first item to come back; then the logos and the journal. Staging makes
  // all three items (a missing one fails its rename); it makes no side files.
  void swap_items() {
    for (auto item = note_.items.rbegin(); item != note_.items.rend(); ++item) {
      const fs::path live = data_dir() / item->name;
      if (item->previous) {
        create_private_folder(paths_.safety_root);
        rename_path(live, paths_.safety_root / item->name);
      }
      if (item->installed || !is_side_file(item->name)) rename_path(staged(item->name), live);
    }
  }

  // Makes every rename so far durable: out of and into the data folder, the
  // staging folder and the safety folder.
  void sync_moves() {
    if (something_at(paths_.safety_root)) sync_folder(paths_.safety_root);
    sync_folder(paths_.staging_root);
    sync_folder(data_dir());
  }

  // The one way back, as a start takes it; then the previous books open
  // again. While they cannot be put back, the handle keeps its stand-in and
  // the note stays, so that no command changes the books before a start has
  // finished the undo.
  [[noreturn]] void undo_and_reopen(std::string_view prefix, const std::string& reason) {
    if (!note_.items.empty()) {
      try {
        undo(note_, data_dir());
      } catch (const std::exception& error) {
        // Nothing moves before the note is on disk: without it, the restored
        // books are still in place, and a start keeps them.
        if (!something_at(data_dir() / kInstallNoteName)) stay_installed(reason, error.what());
        throw Failure(std::string(kBooksUnavailableText) + " The restore failed (" + reason +
                      ") and the previous books could not all be put back yet (" + error.what() +
                      "); what was set aside stays in " + path_text(paths_.safety_root) +
                      " until the next start puts it back.");
      }
      // The previous books are back: a note left behind finds them in place
      // at the next start and changes nothing.
      run_benign_step("Could not clear away the restore that was taken back: ",
                      [&] { finish_undo(note_, data_dir()); });
    } else {
      try {
        remove_path_if_exists(paths_.staging_root);
      } catch (const Failure&) {
      }
    }
    std::optional<Connection> previous;
    std::string reopen_failure;
    try {
      previous = open_existing_database(live_database_);
    } catch (const std::exception& error) {
      reopen_failure = error.what();
    }
    if (!previous) throw Failure(stranded_text(reopen_failure));
    shared_ = std::move(*previous);
    throw Failure(std::string(prefix) + reason);
  }

  // The installed database failed to open and the undo could not begin: the
  // restored books stay where they are, for the next start, and the handle
  // keeps its stand-in.
  [[noreturn]] void stay_installed(const std::string& reason, const std::string& undo_failure) {
    throw Failure(std::string(kBooksUnavailableText) + " The restore failed (" + reason +
                  ") and could not be taken back (" + undo_failure + "): " + std::string(kRestoredBooksStayText) +
                  " the previous ones are in " + path_text(paths_.safety_root) + ".");
  }

  // Neither database opens: the handle keeps its stand-in.
  std::string stranded_text(const std::string& reopen_failure) const {
    if (!something_at(live_database_)) {
      const std::optional<fs::path> set_aside = find_set_aside_books(data_dir());
      if (set_aside) return books_set_aside_text(*set_aside, data_dir());
    }
    return std::string(kBooksUnavailableText) + " Reopening the previous database failed: " + reopen_failure;
  }

  Connection& shared_;
  fs::path live_database_;
  const RestorePaths& paths_;
  InstallNote note_;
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

void undo_unfinished_restore(const fs::path& data_dir) {
  const fs::path note_path = data_dir / kInstallNoteName;
  if (!something_at(note_path)) return;
  const InstallNote note = read_note(note_path, data_dir);
  undo(note, data_dir);
  finish_undo(note, data_dir);
  log_warning(kLogTarget,
              "A restore that was stopped part-way was undone at start-up: the previous database, logos and audit "
              "journal are back in place.");
}

void install_restored_data(Connection& shared, const fs::path& live_database, const RestorePaths& paths) {
  Install(shared, live_database, paths).run();
}

}  // namespace vestrel::backup
