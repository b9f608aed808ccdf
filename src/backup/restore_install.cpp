// Installing a staged restore: the live database, logos and journal are
// renamed into a safety folder and the staged ones renamed into their places
// while the shared connection is parked on a stand-in. A note (note.h)
// written durably before the first rename and removed durably after the last
// says what moves and how to know each item again by its bytes, wherever it
// stands and whatever its device, inode and times: a remount, a file system
// that makes inode numbers up and any copy of the data folder that keeps
// names and bytes keep an item's mark. There is one way back: the
// note-driven undo, which a failed install runs in process and a start runs
// after a program killed in between. It removes only what the restore
// installed and nothing has changed since, puts back only what the restore
// moved aside, and refuses, moving nothing, whatever else it finds; the
// refusal names the restore's folders and spells out, move by move, how to
// keep either whole book.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "backup/backup.h"
#include "backup/internal.h"
#include "backup/note.h"

namespace vestrel::backup {

namespace {

// ---------------------------------------------------------------------------
// What stands where, and the two ways to one whole book

// One item's three places and what stands at each, as far as the note can
// tell. A checked note tells the previous and the installed item by their
// marks. An unchecked one tells the database and the journal by what they
// hold (the restored ones hold the restore's own row and entry, the
// previous ones do not), and the rest by what is left (judge_unchecked).
struct Found {
  const NoteItem* item = nullptr;
  fs::path live, safety, staged;
  bool at_live = false, at_safety = false, at_staging = false;
  bool previous_at_live = false, previous_at_safety = false;
  bool installed_at_live = false, installed_at_staging = false;
  bool had_previous = false;
  bool side_file = false;
  bool holds_frames = false;  // a write-ahead log at the live place that is not empty
};

Found find_item(const InstallNote& note, const NoteItem& item, const fs::path& data_dir) {
  Found found{&item, data_dir / item.name, note.safety / item.name,
              staged_place(note.staging, item.name, item.name == kDatabaseFileName)};
  found.side_file = is_side_file(item.name);
  if (note.checked) {
    const std::optional<std::string> live = mark_at(found.live, nullptr, note.version);
    const std::optional<std::string> aside = mark_at(found.safety, nullptr, note.version);
    const std::optional<std::string> staged =
        found.side_file ? std::nullopt : mark_at(found.staged, nullptr, note.version);
    found.at_live = live.has_value();
    found.at_safety = aside.has_value();
    found.at_staging = staged.has_value();
    found.previous_at_live = item.previous && live == item.previous;
    found.previous_at_safety = item.previous && aside == item.previous;
    found.installed_at_live = item.installed && live == item.installed;
    found.installed_at_staging = item.installed && staged == item.installed;
    found.had_previous = item.previous.has_value();
  } else {
    found.at_staging = !found.side_file && something_at(found.staged);
    found.at_live = something_at(found.live);
    found.at_safety = something_at(found.safety);
    const bool database = item.name == kDatabaseFileName;
    if (database || item.name == kJournalFolderName) {
      const auto restored = [&](bool at, const fs::path& path) { return at && holds_the_restore(note, path, database); };
      const bool restored_live = restored(found.at_live, found.live);
      found.previous_at_live = found.at_live && !restored_live;
      found.installed_at_live = restored_live;
      found.previous_at_safety = found.at_safety && !restored(found.at_safety, found.safety);
      found.installed_at_staging = restored(found.at_staging, found.staged);
    }
    // Books always have a database and a journal.
    found.had_previous = item.had_previous.value_or(database || item.name == kJournalFolderName);
  }
  struct stat info {};
  found.holds_frames =
      item.name.ends_with("-wal") && found.at_live && ::lstat(found.live.c_str(), &info) == 0 && info.st_size > 0;
  return found;
}

// One step of a way to a whole book, as the refusal spells it out.
struct Step {
  enum Kind { make_folder, remove, move } kind = remove;
  fs::path path, to;
  const Found* item = nullptr;  // whose place a removal clears
};

// One way to one whole book: its steps, or why it can no longer be taken.
// `changed` holds what a removal of it would take that the restore did not
// install (a later write): the undo takes it only on the user's word.
struct Way {
  std::vector<Step> away, back;  // out of the live places first, then into them
  std::vector<std::string> cannot;
  std::vector<std::string> changed;
  bool possible() const { return cannot.empty(); }
};

// Why a previous item cannot come back, as things stand: changed where it
// was set aside, changed where it stood (the staged item still waits, so it
// never moved), or gone.
std::string missing_or_replaced(const Found& found, const InstallNote& note) {
  if (found.at_safety) return path_text(found.safety) + " is not what the restore set aside";
  if (found.at_live && found.at_staging) {
    return path_text(found.live) + " is not what stood there when the restore began";
  }
  return "the previous " + found.item->name + " is missing from " + path_text(note.safety);
}

// A way's steps, gathered item by item and taken in this order: out of the
// live places the journal, the logos, the side files and the database last;
// into them the other way round, the database first (as the install moves it
// first). So a way followed in part never leaves the logos at a live place
// with neither book's database beside them, nor side files without the
// database they belong to, and a note that cannot be checked tells each item
// again after any part of a way.
class InOrder {
 public:
  explicit InOrder(const std::vector<Found>& items) : items_(items), away_(items.size()), back_(items.size()) {}
  void away(const Step& step) { away_[index(step)].push_back(step); }
  void back(const Step& step) { back_[index(step)].push_back(step); }

  void into(Way& way) const {
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!items_[i].side_file && i != kDatabaseItem) order.push_back(i);
    }
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].side_file) order.push_back(i);
    }
    order.push_back(kDatabaseItem);
    for (const std::size_t i : order) way.away.insert(way.away.end(), away_[i].begin(), away_[i].end());
    for (auto i = order.rbegin(); i != order.rend(); ++i) {
      way.back.insert(way.back.end(), back_[*i].begin(), back_[*i].end());
    }
  }

 private:
  std::size_t index(const Step& step) const { return static_cast<std::size_t>(step.item - items_.data()); }
  const std::vector<Found>& items_;
  std::vector<std::vector<Step>> away_, back_;
};

// Back to the previous books: what stands at a live place goes, unless it is
// the previous item itself, and what the restore set aside comes back. Side
// files at the live place go with an installed database and stay beside the
// previous one.
Way keep_previous(const std::vector<Found>& items, const InstallNote& note) {
  Way way;
  InOrder steps(items);
  bool database_stays = false;
  const auto clear = [&](const Found& found) {
    steps.away(Step{Step::remove, found.live, {}, &found});
    if (found.holds_frames) {
      way.changed.push_back(path_text(found.live) + " holds changes made since the restore");
    } else if (!found.side_file && !found.installed_at_live && !found.previous_at_live) {
      way.changed.push_back(path_text(found.live) + " is not what the restore installed");
    }
  };
  for (const Found& found : items) {
    const bool stays = found.previous_at_live && !found.previous_at_safety;
    if (found.previous_at_safety) {
      if (found.at_live) clear(found);
      steps.back(Step{Step::move, found.safety, found.live, &found});
    } else if (found.had_previous && !found.previous_at_live) {
      way.cannot.push_back(missing_or_replaced(found, note));
    } else if (found.at_live && !stays && !(found.side_file && database_stays)) {
      clear(found);
    }
    if (found.item->name == kDatabaseFileName) database_stays = stays;
  }
  steps.into(way);
  return way;
}

// On to the restored books: what is still staged comes in, what stands in its
// way (and the side files of a database that goes) is set aside beside the
// previous items; what the restore installed stays.
Way keep_restored(const std::vector<Found>& items, const InstallNote& note) {
  Way way;
  InOrder steps(items);
  bool database_comes_in = false;
  bool safety_made = something_at(note.safety);
  const auto set_aside = [&](const Found& found) {
    if (found.at_safety) {
      way.cannot.push_back(path_text(found.live) + " stands where the restored " + found.item->name + " goes, and " +
                           path_text(found.safety) + " is taken");
      return;
    }
    if (!safety_made) way.away.push_back(Step{Step::make_folder, note.safety, {}, nullptr});
    safety_made = true;
    steps.away(Step{Step::move, found.live, found.safety, &found});
  };
  for (const Found& found : items) {
    if (found.side_file) {
      if (database_comes_in && found.at_live) set_aside(found);
      if (!database_comes_in && found.holds_frames && note.checked) {
        way.cannot.push_back(path_text(found.live) + " holds changes made since the restore");
      }
      continue;
    }
    const bool comes_in = !found.installed_at_live && found.installed_at_staging;
    if (comes_in) {
      if (found.at_live) set_aside(found);
      steps.back(Step{Step::move, found.staged, found.live, &found});
    } else if (!found.installed_at_live) {
      way.cannot.push_back(found.at_staging ? path_text(found.staged) + " is not what the restore staged"
                           : found.at_live  ? path_text(found.live) + " is not what the restore installed"
                                            : "the restored " + found.item->name + " is missing from " +
                                                 path_text(note.staging));
    }
    if (found.item->name == kDatabaseFileName) database_comes_in = comes_in;
  }
  steps.into(way);
  return way;
}

// The parts, each once, in their order.
std::string joined(const std::vector<std::string>& parts) {
  std::string text;
  for (auto part = parts.begin(); part != parts.end(); ++part) {
    if (std::find(parts.begin(), part, *part) == part) text += (text.empty() ? "" : "; ") + *part;
  }
  return text;
}

// A way as the user takes it: each move and removal in turn, the note's
// removal last; or why it can no longer be taken.
std::string way_text(const Way& way, std::string_view keep, std::string_view cannot, const fs::path& note_path) {
  if (!way.possible()) return std::string(cannot) + " (" + joined(way.cannot) + ").";
  std::vector<std::string> steps;
  for (const std::vector<Step>* part : {&way.away, &way.back}) {
    for (const Step& step : *part) {
      switch (step.kind) {
        case Step::make_folder:
          steps.push_back("make the folder " + path_text(step.path));
          break;
        case Step::remove:
          steps.push_back("remove " + path_text(step.path));
          break;
        case Step::move:
          steps.push_back("move " + path_text(step.path) + " to " + path_text(step.to));
          break;
      }
    }
  }
  steps.push_back("remove " + path_text(note_path));
  std::string text = std::string(keep) + ": ";
  for (std::size_t i = 0; i < steps.size(); ++i) text += (i == 0 ? "" : "; ") + steps[i];
  return text + ".";
}

// What the safety folder holds of the previous books, as a sentence's part
// that names the folder: the whole books, some items, or nothing yet.
std::string set_aside_part(const std::vector<Found>& items, const InstallNote& note) {
  std::vector<std::string> aside;
  bool whole = true;
  for (const Found& found : items) {
    if (found.side_file) continue;
    // What a note that cannot be checked finds restored there is not said
    // to be the previous item.
    const bool set_aside = found.at_safety && (note.checked || found.previous_at_safety);
    if (set_aside) aside.push_back("the previous " + found.item->name);
    whole = whole && (set_aside || !found.had_previous);
  }
  if (aside.empty()) return "set nothing aside yet in " + path_text(note.safety);
  if (whole) return "set the previous books aside in " + path_text(note.safety);
  std::string names;
  for (std::size_t i = 0; i < aside.size(); ++i) names += (i == 0 ? "" : " and ") + aside[i];
  return "set " + names + " aside in " + path_text(note.safety);
}

// Where each book's database stands, for the user who sorts them by hand:
// the previous one holds every change made before the restore (a checked
// note also tells of the one it set aside, changed since), the restored one
// the backup's.
std::string databases_part(const Found& database, bool checked) {
  const std::string previous = database.previous_at_safety ? path_text(database.safety)
                               : database.previous_at_live ? path_text(database.live)
                                                           : std::string();
  const std::string restored = database.installed_at_live      ? path_text(database.live)
                               : database.installed_at_staging ? path_text(database.staged)
                                                               : std::string();
  const bool changed_aside = previous.empty() && checked && database.at_safety;
  return (changed_aside ? "what the restore set aside of the previous books' database, changed since, is " +
                              path_text(database.safety)
          : previous.empty()
              ? "the previous books' database is gone"
              : "every change made before the restore is in the previous books' database, " + previous) +
         (restored.empty() ? "; the restored books' database is gone"
                           : "; the restored books' database is " + restored) +
         "; keep each database with the logos and journal of its own book";
}

// The refusal's way out: the restore's folders, then one way to each whole
// book, or why it can no longer be had.
std::string ways_out(const InstallNote& note, const std::vector<Found>& items, const fs::path& data_dir) {
  const fs::path note_path = data_dir / kInstallNoteName;
  const Way previous = keep_previous(items, note);
  const Way restored = keep_restored(items, note);
  std::string text =
      (something_at(note.safety) ? " The restore " + set_aside_part(items, note) + " and staged the restored books in "
                                 : " The restore staged the restored books in ") +
      path_text(note.staging) + ". " +
      way_text(previous, "To keep the previous books", "The previous books can no longer be put back whole",
               note_path) +
      " " +
      way_text(restored, "To keep the restored books", "The restored books can no longer be kept whole", note_path);
  if (!previous.possible() && !restored.possible()) {
    return text + " Keep what you need of " + path_text(data_dir) + ", " + path_text(note.safety) + " and " +
           path_text(note.staging) + " by hand (" + databases_part(items[kDatabaseItem], note.checked) + "), then remove " +
           path_text(note_path) + " before starting Vestrel again.";
  }
  return text + " Then start Vestrel again.";
}

// For a note that cannot be checked, the logos and the side files by what
// is left, once the database and the journal are known by what they hold.
// The restore stages a logos folder (an empty one when the backup has
// none), so while one is staged the live one is the previous, and while the
// previous one is set aside the live one is the restored. With neither,
// the live logos belong to the book whose database stands at the live
// place: the install moves the database first and every way out brings it
// back first, so no other state comes of them. Side files belong to the
// database beside them.
void judge_unchecked(std::vector<Found>& items) {
  const Found& database = items[kDatabaseItem];
  for (Found& found : items) {
    if (found.side_file) {
      found.previous_at_safety = found.at_safety;
      found.previous_at_live = found.at_live && database.previous_at_live;
      found.installed_at_live = found.at_live && database.installed_at_live;
      found.had_previous = found.item->had_previous.value_or(found.at_safety);
    } else if (found.item->name == kLogoFolderName) {
      found.previous_at_safety = found.at_safety;
      found.installed_at_staging = found.at_staging;
      if (found.at_live && found.at_staging != found.at_safety) {
        found.previous_at_live = found.at_staging;
        found.installed_at_live = found.at_safety;
      } else if (found.at_live && !found.at_staging) {
        const std::optional<bool> had = found.item->had_previous;
        found.previous_at_live = database.previous_at_live || (!database.installed_at_live && had.value_or(false));
        found.installed_at_live = database.installed_at_live || (!database.previous_at_live && had == false);
      }
      // The logos folder comes with the first logo.
      found.had_previous = found.item->had_previous.value_or(found.at_safety || found.previous_at_live);
    }
  }
}

std::vector<Found> find_all(const InstallNote& note, const fs::path& data_dir) {
  std::vector<Found> items;
  for (const NoteItem& item : note.items) items.push_back(find_item(note, item, data_dir));
  if (!note.checked) judge_unchecked(items);
  return items;
}

// The refusal of a note this version cannot check: its headline, the
// restore's folders and both ways out, found by where things stand.
std::string unchecked_refusal(const NoteReading& reading, const fs::path& data_dir) {
  const std::string headline = std::string(reading.unchecked_because) + ", so nothing was moved.";
  if (!reading.note) {
    return headline + " No folder of that restore is left in " + path_text(data_dir) +
           ". To keep the books in place: remove " + path_text(data_dir / kInstallNoteName) +
           ". Then start Vestrel again.";
  }
  return headline + ways_out(*reading.note, find_all(*reading.note, data_dir), data_dir);
}

// The undo itself, up to the previous books back in place and durable: the
// way back to them, taken only when everything it removes is what the
// restore installed (or a side file of its database) and everything it
// puts back is what the restore set aside; otherwise the refusal, moving
// nothing. The note must be on disk before anything moves: when it is not
// (its removal was what failed), it is written again first. Everything
// installed goes before anything comes back, so that no previous item ever
// stands beside an installed one's side files. An installed item goes by one
// rename into the staging folder, so that a kill never leaves half of it.
void undo(const InstallNote& note, const fs::path& data_dir) {
  const std::vector<Found> items = find_all(note, data_dir);
  const Way way = keep_previous(items, note);
  if (!way.possible() || !way.changed.empty()) {
    std::vector<std::string> reasons = way.changed;
    reasons.insert(reasons.end(), way.cannot.begin(), way.cannot.end());
    throw Failure(std::string(kUnfinishedRestoreRefusalText) + " (" + joined(reasons) + ")." +
                  ways_out(note, items, data_dir));
  }
  if (way.away.empty() && way.back.empty()) return;
  const fs::path note_path = data_dir / kInstallNoteName;
  if (!something_at(note_path)) File::create_beside(note_path).write_and_publish(note_text(note), note_path);
  for (const Step& step : way.away) {
    if (step.item->side_file) {
      remove_path_if_exists(step.path);
      continue;
    }
    create_private_folder(note.staging);
    const fs::path away = note.staging / ("undone-" + step.item->item->name);
    remove_path_if_exists(away);
    rename_path(step.path, away);
  }
  for (const Step& step : way.back) rename_path(step.path, step.to);
  if (something_at(note.safety)) sync_folder(note.safety);
  sync_folder(data_dir);
}

// What is left once the previous books are back: first the note, durably,
// since a note left behind would judge the books again by marks that their
// later use moves; then the restored data that never answered and the
// safety folder when it holds nothing, which only cost disk space where they
// stay (a start clears staging away).
void finish_undo(const InstallNote& note, const fs::path& data_dir) {
  const fs::path note_path = data_dir / kInstallNoteName;
  if (something_at(note_path)) {
    remove_path_if_exists(note_path);
    sync_folder(data_dir);
  }
  run_benign_step_quietly([&] {
    remove_path_if_exists(note.staging);
    std::error_code error;
    if (something_at(note.safety) && fs::is_empty(note.safety, error) && !error) remove_path_if_exists(note.safety);
  });
}

class Install {
 public:
  Install(Connection& shared, const fs::path& live_database, const RestorePaths& paths)
      : shared_(shared), live_database_(live_database), paths_(paths) {
    note_.staging = paths_.staging_root;
    note_.safety = paths_.safety_root;
  }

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
        note_.items[kDatabaseItem].installed = mark_at(live_database_);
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

  fs::path data_dir() const { return live_database_.parent_path(); }

  // Says, durably and before anything moves, what each item was before and
  // what the restore installs in its place, so that the undo can tell both.
  // The live database is closed, so its mark is what moves.
  void write_note() {
    const std::string name = live_database_.filename().native();
    if (name.empty() || !is_valid_utf8(name)) throw Failure("Database path is missing a UTF-8 file name.");
    if (!live_database_.has_parent_path()) throw Failure("Database path is missing a parent folder.");
    for (const std::string& item : item_names(name)) {
      NoteItem entry{item, mark_at(data_dir() / item, paths_.written.get()), std::nullopt, std::nullopt};
      if (!is_side_file(item)) entry.installed = mark_at(staged(item), paths_.written.get());
      note_.items.push_back(std::move(entry));
    }
    const fs::path note_path = data_dir() / kInstallNoteName;
    File::create_beside(note_path).write_and_publish(note_text(note_), note_path);
  }

  // Where staging holds an item: the database under a short name of its own.
  fs::path staged(const std::string& item) const {
    return staged_place(paths_.staging_root, item, item == live_database_.filename().native());
  }

  // The side files and the database go first, so that the database is the
  // first item to come back; then the logos and the journal. Staging makes
  // all three items (a missing one fails its rename); it makes no side files.
  void swap_items() {
    moved_ = true;
    for (auto item = note_.items.rbegin(); item != note_.items.rend(); ++item) {
      const fs::path live = data_dir() / item->name;
      if (item->previous) {
        create_private_folder(paths_.safety_root);
        rename_path(live, paths_.safety_root / item->name);
      }
      if (!is_side_file(item->name)) rename_path(staged(item->name), live);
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
    if (moved_) {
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
    }
    // The previous books are in place (back, or never moved). While the note
    // stays, they wait for a start, which finds them as it marked them.
    try {
      finish_undo(note_, data_dir());
    } catch (const std::exception& error) {
      throw Failure(std::string(kBooksUnavailableText) + " The restore failed (" + reason +
                    "); the previous books are in place, but the restore's note " +
                    path_text(data_dir() / kInstallNoteName) + " could not be removed (" + error.what() +
                    "), so they wait for the next start.");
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
  bool moved_ = false;  // from the first rename on, the undo has work to do
};

}  // namespace

std::optional<fs::path> find_set_aside_books(const fs::path& data_dir) {
  std::vector<std::string> holding;
  std::error_code error;
  for (fs::directory_iterator listing(data_dir, error), end; !error && listing != end; listing.increment(error)) {
    const std::string name = listing->path().filename().native();
    std::error_code ignored;
    if (is_safety_folder_name(name) && fs::is_regular_file(listing->path() / kDatabaseFileName, ignored)) {
      holding.push_back(name);
    }
  }
  const std::optional<std::string> newest = newest_safety_folder(holding);
  if (!newest) return std::nullopt;
  return data_dir / *newest;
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
  const NoteReading reading = read_note(note_path, data_dir);
  if (!reading.note || !reading.note->checked) throw Failure(unchecked_refusal(reading, data_dir));
  const InstallNote& note = *reading.note;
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
