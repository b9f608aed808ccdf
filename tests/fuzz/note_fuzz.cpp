// Fuzzes the start-up's undo of an unfinished restore, given the note: the
// input is the note's text, beside books left part-way through a restore (a
// staging folder and a safety folder of that restore, the live items), laid
// out alike each run. In the text, @previous:NAME@ and @installed:NAME@ stand
// for the true marks of the item NAME where it was set aside and where it
// was installed (@none@ for null), and @previous2:NAME@ and @installed2:NAME@
// for those marks as version 2 took them, so that a seed of this version's
// note, or of the version before, reaches the undo's moves. Whatever the note says, the start either undoes
// or refuses with its sentence (a Failure), never crashes, and never touches
// anything outside the data folder; a refusal moves nothing inside it
// either, and an undo leaves every item the note names (the database, its
// three side files, the journal and logos folders) as the note says it
// stood before the restore. A broken property aborts. The reader alone is
// fuzz_note_reader's.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include "backup/backup.h"
#include "backup/note.h"
#include "fuzz_support.h"
#include "storage/storage.h"

namespace {

namespace fs = std::filesystem;

const char* const kStaging = ".rs-0123abcd";
const char* const kSafety = "restore-safety-local-1797600000-0123abcd-1111-4222-8333-444455556666";

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// Every entry below `root` by its relative path: a file's bytes, or a mark
// for a folder or a link.
std::map<std::string, std::string> entries_below(const fs::path& root) {
  std::map<std::string, std::string> entries;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error)) {
    const std::string relative = fs::relative(it->path(), root).native();
    if (it->is_symlink()) {
      entries[relative] = "link " + fs::read_symlink(it->path()).native();
    } else if (it->is_directory()) {
      entries[relative] = "folder";
    } else {
      std::ifstream in(it->path(), std::ios::binary);
      entries[relative] = std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
  }
  if (error) vestrel::fuzzing::finding("cannot list " + root.native() + ": " + error.message());
  return entries;
}

// The books as a restore killed after its renames leaves them: the restored
// items live (the database with the rollback journal of a first write
// beside it), the previous ones in the safety folder (the database with its
// write-ahead log), the staging folder with what was not moved.
void lay_out_books(const fs::path& data) {
  std::error_code ignored;
  fs::remove_all(data, ignored);
  write_file(data / "quenlow.sqlite3", "the restored books");
  write_file(data / "quenlow.sqlite3-journal", "the restored books' rollback journal");
  write_file(data / kSafety / "quenlow.sqlite3-wal", "frames of the previous books");
  write_file(data / "logos" / "church-logo-1.png", "restored logo");
  write_file(data / ".audit-journal" / "audit-journal.jsonl", "restored journal\n");
  write_file(data / kStaging / "db", "staged books");
  fs::create_directories(data / kStaging / "logos");
  write_file(data / kSafety / "quenlow.sqlite3", "the previous books");
  write_file(data / kSafety / "logos" / "church-logo-2.png", "previous logo");
  write_file(data / kSafety / ".audit-journal" / "audit-journal.jsonl", "previous journal\n");
}

// The note's text with each placeholder replaced by its true mark.
std::string with_marks(std::string text, const fs::path& data) {
  static const std::map<std::string, std::string> marks = [&] {
    std::map<std::string, std::string> found;
    const auto quoted = [](const std::optional<std::string>& mark) {
      return mark ? "\"" + *mark + "\"" : std::string("null");
    };
    for (const std::string& name : vestrel::backup::item_names("quenlow.sqlite3")) {
      found["@previous:" + name + "@"] = quoted(vestrel::backup::mark_at(data / kSafety / name));
      found["@installed:" + name + "@"] = quoted(vestrel::backup::mark_at(data / name));
      constexpr int kBefore = vestrel::backup::kCrcNoteVersion;
      found["@previous2:" + name + "@"] = quoted(vestrel::backup::mark_at(data / kSafety / name, nullptr, kBefore));
      found["@installed2:" + name + "@"] = quoted(vestrel::backup::mark_at(data / name, nullptr, kBefore));
    }
    found["@none@"] = "null";
    return found;
  }();
  for (const auto& [placeholder, mark] : marks) {
    for (std::size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, at)) {
      text.replace(at, placeholder.size(), mark);
      at += mark.size();
    }
  }
  return text;
}

// The database's marks before the undo, at its live place and where it was
// set aside, as a note of one version takes them.
struct DatabaseMarks {
  std::optional<std::string> live;
  std::optional<std::string> set_aside;
};

// By the version of the note whose marks they are.
std::map<int, DatabaseMarks> database_marks(const fs::path& data) {
  std::map<int, DatabaseMarks> marks;
  for (const int version : {vestrel::backup::kNoteVersion, vestrel::backup::kCrcNoteVersion}) {
    marks[version] = {vestrel::backup::mark_at(data / "quenlow.sqlite3", nullptr, version),
                      vestrel::backup::mark_at(data / kSafety / "quenlow.sqlite3", nullptr, version)};
  }
  return marks;
}

// After an undo of the books `data`, which stood as `before`: each item the
// note names stands at its live place as its previous mark says (nothing
// where it says none), each mark taken as the note's version takes it. Side
// files that stood beside a previous database that never moved (the note's
// previous mark is what stood at its live place, and not what was set
// aside) are that database's and stay as they were.
void expect_previous_books(const std::string& note, const fs::path& data,
                           const std::map<std::string, std::string>& before,
                           const std::map<int, DatabaseMarks>& database_before) {
  using namespace vestrel::backup;
  const auto bytes = std::span(reinterpret_cast<const unsigned char*>(note.data()), note.size());
  const NoteReading reading = read_note_text(bytes, data);
  if (!reading.note || !reading.note->checked) vestrel::fuzzing::finding("a note that cannot be checked was undone");
  const int version = reading.note->version;
  const auto marks = database_before.find(version);
  if (marks == database_before.end()) vestrel::fuzzing::finding("a note of an unknown version was undone");
  const std::optional<std::string>& database = reading.note->items[kDatabaseItem].previous;
  const bool database_stayed =
      database && database == marks->second.live && database != marks->second.set_aside;
  const std::map<std::string, std::string> now = entries_below(data);
  for (const NoteItem& item : reading.note->items) {
    if (database_stayed && is_side_file(item.name) && before.count(item.name) > 0) {
      if (now.count(item.name) == 0 || now.at(item.name) != before.at(item.name)) {
        vestrel::fuzzing::finding("an undo changed " + item.name + " beside the previous database");
      }
    } else if (mark_at(data / item.name, nullptr, version) != item.previous) {
      vestrel::fuzzing::finding("an undo left " + item.name + " otherwise than the note says it stood before");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fs::path& root = vestrel::fuzzing::scratch_folder();
  const fs::path books = root / "org.vestrel.desktop";
  const fs::path outside = root / "outside";
  static const std::map<std::string, std::string> outside_before = [&] {
    write_file(outside / "keep.txt", "not the books'");
    write_file(outside / "quenlow.sqlite3", "another program's file");
    fs::create_directories(outside / "logos");
    return entries_below(outside);
  }();

  lay_out_books(books);
  const std::string note = with_marks(std::string(reinterpret_cast<const char*>(data), size), books);
  write_file(books / ".restore-in-progress.json", note);
  const std::map<std::string, std::string> before = entries_below(books);
  const std::map<int, DatabaseMarks> database_before = database_marks(books);
  try {
    vestrel::backup::undo_unfinished_restore(books);
    if (fs::exists(books / ".restore-in-progress.json")) vestrel::fuzzing::finding("an undo left its note");
    expect_previous_books(note, books, before, database_before);
  } catch (const vestrel::Failure& refusal) {
    if (refusal.text().empty()) vestrel::fuzzing::finding("a refusal without a sentence");
    if (entries_below(books) != before) {
      vestrel::fuzzing::finding("a refusal moved something in the data folder: " + refusal.text());
    }
  }
  if (entries_below(outside) != outside_before) vestrel::fuzzing::finding("the undo reached outside the data folder");
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(root, error)) {
    const std::string name = entry.path().filename().native();
    if (name != "org.vestrel.desktop" && name != "outside") {
      vestrel::fuzzing::finding("the undo made " + name + " beside the data folder");
    }
  }
  return 0;
}
