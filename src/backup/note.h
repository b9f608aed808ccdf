// The note of a restore's install under way (kInstallNoteName in the data
// folder): its records, its version, its writing and reading, and the marks
// by which it knows each item again. Only backup's own files include it.
//
// A mark is made of bytes only: a file's size and a 64-bit XXH3 of its
// content (storage's ContentDigest), a link's target, a folder's entries
// (each one's relative name, kind, link target or file mark) in one XXH3.
// No times, devices or inodes: any copy that keeps names and bytes keeps
// every mark, and any change of bytes moves one. The digests guard against
// accidents, not against a forger with write access to the user's own
// folder.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <sys/stat.h>

#include "storage/storage.h"

namespace vestrel::backup {

namespace fs = std::filesystem;

// The side files SQLite keeps beside a database. Each belongs to the database
// it was written for: a rollback journal put back beside another database is
// replayed into it and corrupts it.
inline constexpr std::array<const char*, 3> kSidecarSuffixes = {"-wal", "-shm", "-journal"};

// The version of the note this program writes. Version 2 marked the same
// bytes by zlib's CRC-32 (32 bits) and its folders by FNV-1a: its marks are
// still taken as it took them (`mark_at` of that version), so that a restore
// stopped under the version before is undone as it would have been. Version
// 1 marked files by their times as well, and a note without one was written
// by a version that knew the items by device and inode or by their names
// alone: a note of any other version cannot be checked, and its undo is left
// to the user, with the moves spelled out.
inline constexpr int kNoteVersion = 3;
inline constexpr int kCrcNoteVersion = 2;
// Whether this program takes marks as a note of `version` holds them.
inline bool marks_of_version_known(std::int64_t version) {
  return version == kNoteVersion || version == kCrcNoteVersion;
}

// ---------------------------------------------------------------------------
// Marks

// The digests (storage's ContentDigest) of the files a restore has written,
// by path, as it wrote them.
// A mark taken in the same process uses a file's digest while the file is
// still the one written, as its device, inode, size and time of last write
// tell (only as a shortcut: the mark itself holds none of them); a file
// written to or replaced since is read again.
//
// A file whose bytes pass no other way can be digested on a thread of its
// own while the restore does other work (`digest_aside`): the restore's own
// file once written, or the live database while the restore holds the
// books. Such a digest is used only when the file looked the same before and
// after its reading and still does; one not of the restore's making must
// besides have been last written (and its status changed) well before the
// reading began, so that a write in the same tick of a coarse clock cannot
// leave its times as they were.
class WrittenFiles {
 public:
  WrittenFiles() = default;
  WrittenFiles(const WrittenFiles&) = delete;
  WrittenFiles& operator=(const WrittenFiles&) = delete;
  // Waits for the readings aside, told to stop.
  ~WrittenFiles();

  // The file at `path`, just written and still open as `fd`.
  void add(const fs::path& path, int fd, const ContentDigest& digest);
  // A file a FileBatch copied, digested as the bytes passed.
  void add(const CopiedFile& copied);
  // Reads the file at `path` on a thread of its own for its digest;
  // `ours`: the restore made it and nothing else writes it.
  void digest_aside(const fs::path& path, bool ours);
  // May be asked from several threads at once (a folder's mark shares out
  // its entries); the digest found stays while the files do.
  const ContentDigest* find(const fs::path& path, const struct stat& info) const;
  // Whether the file at `path` still stands as its digest knows it, about to
  // have bytes appended; if not, its digest is forgotten.
  bool about_to_grow(const fs::path& path);
  // Bytes were appended to the file at `path`: after a true about_to_grow,
  // its digest goes on over the appended bytes alone, read once; otherwise
  // the file is read whole for its mark.
  void appended(const fs::path& path);

  // How many seconds before a reading aside a file not of the restore's
  // making must have been last written (a file system that keeps times to
  // two seconds included).
  static constexpr int kQuietSeconds = 3;

 private:
  struct Written {
    ContentDigest digest;
    std::uint64_t device, inode;
    std::int64_t seconds, nanoseconds;
    // For a file read aside, the time of its last change of status too.
    std::optional<timespec> changed;
  };
  // Waits for a reading aside of `path`, and keeps its digest if it holds.
  void settle(const std::string& path) const;
  mutable std::shared_mutex lock_;  // for find
  mutable std::unordered_map<std::string, Written> files_;
  mutable std::map<std::string, std::future<std::optional<Written>>> aside_;
  // The file about_to_grow found as written, until `appended`.
  std::string growing_;
  std::shared_ptr<std::atomic<bool>> stop_ = std::make_shared<std::atomic<bool>>(false);
};

// What stands at `path`, by its bytes, or nothing when nothing stands there,
// as a note of `version` marks it (marks_of_version_known). What cannot be
// read is the failure (Failure with the call's text), never taken for a
// change. `written` spares the reading of files it knows; its digests are
// this version's, so it serves only this version's marks.
std::optional<std::string> mark_at(const fs::path& path, const WrittenFiles* written = nullptr,
                                   int version = kNoteVersion);

// ---------------------------------------------------------------------------
// The note

// One item of the note: what stood at its live place before the restore,
// and what the restore installs there, each by its mark; nothing where there
// was none. A note this version cannot check knows at most whether there
// was a previous item.
struct NoteItem {
  std::string name;
  std::optional<std::string> previous;
  std::optional<std::string> installed;
  std::optional<bool> had_previous;
};

// The whole note: the restore's two folders and its items in the order the
// undo handles them (journal, logos, database, the database's side files).
// `checked`: of a version whose marks this one takes, so that each item is
// known by its mark (taken as `version` takes them); otherwise only by where
// it stands.
struct InstallNote {
  fs::path staging;
  fs::path safety;
  std::vector<NoteItem> items;
  bool checked = true;
  int version = kNoteVersion;
};

// The names of the items, in the note's order; the database's is third.
std::vector<std::string> item_names(const std::string& database_name);
inline constexpr std::size_t kDatabaseItem = 2;
// Whether the item is a side file of the books' database.
bool is_side_file(const std::string& name);
// Where the staging folder holds an item: an earlier version's staged the
// database under its live name.
fs::path staged_place(const fs::path& staging, const std::string& name, bool database);

// The note's text as this version writes it, under the note's own version
// (a note of the version before, written again, keeps its marks' meaning).
std::string note_text(const InstallNote& note);

// What a note's bytes say, and, for a note this version cannot check, the
// headline of its refusal. A note that is no JSON, or not as any version
// writes it, is damaged: its folders are looked for by their names in the
// data folder (none: no folder of that restore is left). Any bytes end in
// one of these; nothing is thrown but a failure to list the data folder.
struct NoteReading {
  std::optional<InstallNote> note;
  std::string_view unchecked_because;
};
inline constexpr std::string_view kDamagedNoteText = "The note of an unfinished restore is damaged";
inline constexpr std::string_view kEarlierNoteText =
    "The note of an unfinished restore was written by another version of Vestrel and cannot be checked";
NoteReading read_note_text(std::span<const unsigned char> bytes, const fs::path& data_dir);
// The same for the note at the path; a failing read is its own failure.
NoteReading read_note(const fs::path& note_path, const fs::path& data_dir);

// Whether what stands at `path` holds the note's own restore: the database
// (`database`) its audit row, the journal folder its entry. Both keep the
// restore's details, whose safety copy names the restore's own safety folder,
// which no books before the restore could name; so they tell the restored
// books from the previous ones wherever either stands, for a note that
// cannot be checked. Only a regular file is read (no pipe or device at the
// books' names can hold the start up), the database as it lies, without
// locks, journals or a write-ahead log (nothing beside it is made, replayed
// or removed); what cannot be read does not hold it.
bool holds_the_restore(const InstallNote& note, const fs::path& path, bool database);

// Whether `name` is that of a restore's safety folder.
bool is_safety_folder_name(std::string_view name);
// Of safety folder names, the newest: the most seconds in its name, and of
// those the last by name. Nothing for none. The one rule for which set-aside
// books a start names.
std::optional<std::string> newest_safety_folder(const std::vector<std::string>& names);

}  // namespace vestrel::backup
