// The note of a restore's install on its own: its marks are made of bytes
// only, its reader takes any text to a refusal that moves nothing, and its
// undo, failing part-way where every mark matches, is finished by the next
// start.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>

#include "audit/audit.h"
#include "backup/backup.h"
#include "backup/internal.h"
#include "backup/note.h"
#include "support/second_mount.h"
#include "support/test_support.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// A folder as a restore finds the logos: two files, a link, a folder.
void lay_out_folder(const fs::path& folder) {
  write_file(folder / "church-logo-1.png", "a logo");
  write_file(folder / "inner" / "church-logo-2.png", "another logo");
  fs::create_directory_symlink("inner", folder / "link");
}

void set_times(const fs::path& path, std::int64_t seconds) {
  const struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Notes `text`'s digest as that of the file at `path`, as it stands.
void note_digest(backup::WrittenFiles& written, const fs::path& path, const std::string& text) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ContentDigest digest;
  digest.add(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
  written.add(path, fd, digest);
  ::close(fd);
}

// Each change either keeps the folder's mark (names and bytes kept) or moves
// it (a byte, a name, a kind or a link's target changed).
TEST(NoteMarks, AFolderIsKnownByItsNamesAndBytesAlone) {
  const struct Case {
    const char* name;
    std::function<void(const fs::path&)> change;
    bool same;
  } cases[] = {
      {"nothing", [](const fs::path&) {}, true},
      {"every time set to a whole second",
       [](const fs::path& folder) {
         for (const auto& entry : fs::recursive_directory_iterator(folder)) set_times(entry.path(), 1000000000);
       },
       true},
      {"a file written again with the same bytes", [](const fs::path& f) { write_file(f / "church-logo-1.png", "a logo"); },
       true},
      {"a byte changed, the size and time kept",
       [](const fs::path& f) {
         struct stat info {};
         ::stat((f / "church-logo-1.png").c_str(), &info);
         write_file(f / "church-logo-1.png", "a logp");
         const struct timespec times[2] = {info.st_atim, info.st_mtim};
         ::utimensat(AT_FDCWD, (f / "church-logo-1.png").c_str(), times, 0);
       },
       false},
      {"a file renamed", [](const fs::path& f) { fs::rename(f / "church-logo-1.png", f / "church-logo-3.png"); }, false},
      {"the link leading elsewhere under the same name",
       [](const fs::path& f) {
         fs::remove(f / "link");
         fs::create_directory_symlink("church-logo-1.png", f / "link");
       },
       false},
      {"an empty folder added", [](const fs::path& f) { fs::create_directory(f / "empty"); }, false},
  };
  for (const Case& c : cases) {
    TempDir scratch;
    lay_out_folder(scratch / "logos");
    const std::optional<std::string> before = backup::mark_at(scratch / "logos");
    c.change(scratch / "logos");
    // A copy elsewhere: other inodes, other times.
    fs::copy(scratch / "logos", scratch / "copy", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(backup::mark_at(scratch / "logos") == before, c.same) << c.name;
    EXPECT_EQ(backup::mark_at(scratch / "copy") == before, c.same) << c.name << ", in a copy";
  }
  TempDir empty;
  EXPECT_EQ(backup::mark_at(empty / "nothing"), std::nullopt);
}

// An entry's kind is part of its folder's mark: one name as an empty
// folder, a pipe, an empty file or a link gives four marks.
TEST(NoteMarks, AnEntrysKindIsPartOfItsFoldersMark) {
  const struct Kind {
    const char* name;
    std::function<void(const fs::path&)> make;
  } kinds[] = {
      {"an empty folder", [](const fs::path& at) { fs::create_directory(at); }},
      {"a pipe", [](const fs::path& at) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); }},
      {"an empty file", [](const fs::path& at) { write_file(at, ""); }},
      {"a link", [](const fs::path& at) { fs::create_symlink("inner", at); }},
  };
  std::vector<std::optional<std::string>> marks;
  for (const Kind& kind : kinds) {
    TempDir scratch;
    lay_out_folder(scratch / "logos");
    kind.make(scratch / "logos" / "entry");
    marks.push_back(backup::mark_at(scratch / "logos"));
    ASSERT_TRUE(marks.back().has_value()) << kind.name;
  }
  for (std::size_t i = 0; i < marks.size(); ++i) {
    for (std::size_t j = i + 1; j < marks.size(); ++j) {
      EXPECT_NE(marks[i], marks[j]) << kinds[i].name << " and " << kinds[j].name;
    }
  }
}

// The version before (a note of version 2) marked the same names and bytes
// by CRC-32 and FNV-1a; a start takes such a note's marks as it took them.
// The expected marks are those that version made of this very tree; this
// version's own differ.
TEST(NoteMarks, TheVersionBeforesMarksAreTakenAsItTookThem) {
  TempDir scratch;
  const fs::path root = scratch.path();
  write_file(root / "logos" / "church-logo-1.png", "a logo");
  write_file(root / "logos" / "inner" / "church-logo-2.png", "another logo");
  fs::create_directory_symlink("inner", root / "logos" / "link");
  fs::create_directories(root / "logos" / "empty");
  ASSERT_EQ(::mkfifo((root / "logos" / "pipe").c_str(), 0600), 0);
  write_file(root / "logos" / "nothing.png", "");
  write_file(root / "quenlow.sqlite3", "the previous books");
  write_file(root / "empty-file", "");
  fs::create_symlink("quenlow.sqlite3", root / "a-link");
  const struct {
    const char* name;
    const char* mark;
  } cases[] = {{"logos", "folder:7:6c10bbeabdd15b92"},
               {"quenlow.sqlite3", "file:18:71dfef8a"},
               {"empty-file", "file:0:00000000"},
               {"a-link", "l:quenlow.sqlite3"}};
  for (const auto& c : cases) {
    EXPECT_EQ(backup::mark_at(root / c.name, nullptr, backup::kCrcNoteVersion), c.mark) << c.name;
    if (c.name != std::string("a-link")) {
      EXPECT_NE(backup::mark_at(root / c.name), c.mark) << c.name;
    }
  }
}

// A folder of many logos is read on several threads: its mark is still
// that of its names and bytes, whichever thread read which file.
TEST(NoteMarks, AFolderOfManyFilesIsKnownByItsBytesAlone) {
  const auto logo = [](const fs::path& folder, int i) {
    return folder / (i % 2 ? "inner" : "") / ("church-logo-" + std::to_string(i) + ".png");
  };
  TempDir scratch;
  for (int i = 0; i < 3000; ++i) write_file(logo(scratch / "logos", i), "logo " + std::to_string(i));
  fs::copy(scratch / "logos", scratch / "copy", fs::copy_options::recursive);
  const std::optional<std::string> mark = backup::mark_at(scratch / "logos");
  ASSERT_TRUE(mark.has_value());
  EXPECT_EQ(backup::mark_at(scratch / "copy"), mark);
  // Digests noted for every other file, looked up by the helpers at once, and
  // one of them no longer that file's: the mark is still the bytes'.
  backup::WrittenFiles written;
  for (int i = 0; i < 3000; i += 2) {
    const fs::path file = logo(scratch / "copy", i);
    note_digest(written, file, i == 1000 ? "a digest of other bytes" : "logo " + std::to_string(i));
  }
  EXPECT_EQ(backup::mark_at(scratch / "copy", &written), mark);
  write_file(logo(scratch / "copy", 1000), "logo 1000, changed since");
  EXPECT_NE(backup::mark_at(scratch / "copy", &written), mark);
  for (const int changed : {0, 1999, 2998}) {
    TempDir again;
    fs::copy(scratch / "logos", again / "logos", fs::copy_options::recursive);
    const fs::path file = logo(again / "logos", changed);
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    std::string text = "logo " + std::to_string(changed);
    text.back() = 'x';  // one byte, the size kept
    write_file(file, text);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
    EXPECT_NE(backup::mark_at(again / "logos"), mark) << changed;
  }
}

// A digest noted as a file's bytes passed (written, appended to, read on a
// thread aside) stands for the file only while it is that file: each mark
// equals a fresh reading of the bytes. A file of another's that was written
// just now is read again however its times look, since a write in the same
// tick of the clock leaves them as they were.
TEST(NoteMarks, DigestsNotedAsBytesPassAreThoseOfTheFile) {
  const auto keep_times_and_write = [](const fs::path& path, const std::string& text) {
    struct stat info {};
    ASSERT_EQ(::stat(path.c_str(), &info), 0);
    write_file(path, text);
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  };
  const auto note_written = [](backup::WrittenFiles& written, const fs::path& path, const std::string& text) {
    write_file(path, text);
    note_digest(written, path, text);
  };
  const struct Case {
    const char* name;
    std::function<void(backup::WrittenFiles&, const fs::path&)> live;
  } cases[] = {
      {"written", [&](backup::WrittenFiles& w, const fs::path& f) { note_written(w, f, "line 1\n"); }},
      {"written, then appended to",
       [&](backup::WrittenFiles& w, const fs::path& f) {
         note_written(w, f, "line 1\n");
         ASSERT_TRUE(w.about_to_grow(f));
         std::ofstream(f, std::ios::binary | std::ios::app) << "line 2\n";
         w.appended(f);
       }},
      {"changed before it grew",
       [&](backup::WrittenFiles& w, const fs::path& f) {
         note_written(w, f, "line 1\n");
         write_file(f, "line 1, changed\n");
         EXPECT_FALSE(w.about_to_grow(f));
         std::ofstream(f, std::ios::binary | std::ios::app) << "line 2\n";
         w.appended(f);
       }},
      {"read aside while recently written by another", [&](backup::WrittenFiles& w, const fs::path& f) {
         write_file(f, "line 1\n");
         w.digest_aside(f, false);
         (void)backup::mark_at(f, &w);
         keep_times_and_write(f, "line X\n");
       }},
  };
  for (const Case& c : cases) {
    TempDir scratch;
    const fs::path file = scratch / "audit-journal.jsonl";
    backup::WrittenFiles written;
    c.live(written, file);
    EXPECT_EQ(backup::mark_at(file, &written), backup::mark_at(file)) << c.name;
  }
}

// A digest read aside is used only when no write can have come while the
// file was read: the restore's own file written to during its reading (its
// times move) is read again, and so is another's written just before (a
// write through a mapping of it, as one in the same tick of a coarse clock,
// keeps the times as they were).
TEST(NoteMarks, AReadingAsideIsUsedOnlyWhenNoWriteCanHaveComeDuringIt) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < (std::size_t{300} << 10); ++i) bytes += std::to_string(i) + "\n";
  const struct Case {
    const char* name;
    bool ours;
    bool through_mapping;
  } cases[] = {{"the restore's own file, written to while read", true, false},
               {"another's file, written just before and while read, its times kept", false, true}};
  for (const Case& c : cases) {
    TempDir scratch;
    const fs::path file = scratch / "quenlow.sqlite3";
    write_file(file, bytes);
    if (c.ours) set_times(file, 1000000000);  // so that the write moves the time of last write
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    void* mapped = ::mmap(nullptr, bytes.size(), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    ASSERT_NE(mapped, MAP_FAILED);
    char* first = static_cast<char*>(mapped);
    if (c.through_mapping) first[0] = 'x';  // the page written now, so that a later write keeps the times
    bool written = false;
    {
      const ScopedHook<backup::set_aside_reading_hook> write_while_read([&] {
        if (std::exchange(written, true)) return;
        if (c.through_mapping) {
          first[1] = 'y';
        } else {
          ASSERT_EQ(::pwrite(fd, "y", 1, 1), 1);
        }
      });
      backup::WrittenFiles aside;
      aside.digest_aside(file, c.ours);
      struct stat any {};
      (void)aside.find(file, any);  // waits for the reading, and keeps its digest if it holds
      const std::optional<std::string> mark = backup::mark_at(file, &aside);
      EXPECT_EQ(mark, backup::mark_at(file)) << c.name;
    }
    if (c.ours) {
      EXPECT_TRUE(written) << c.name << ": the hook never ran";
    }
    ::munmap(mapped, bytes.size());
    ::close(fd);
  }
}

// The books as a restore killed past its three renames leaves them.
const char* const kStaging = ".rs-0123abcd";
const char* const kSafety = "restore-safety-local-1797600000-0123abcd-1111-4222-8333-444455556666";

void lay_out_books(const fs::path& data) {
  write_file(data / "quenlow.sqlite3", "the restored books");
  write_file(data / "logos" / "church-logo-1.png", "restored logo");
  write_file(data / ".audit-journal" / "audit-journal.jsonl", "restored journal\n");
  fs::create_directories(data / kStaging);
  write_file(data / kSafety / "quenlow.sqlite3", "the previous books");
  write_file(data / kSafety / "logos" / "church-logo-2.png", "previous logo");
  write_file(data / kSafety / ".audit-journal" / "audit-journal.jsonl", "previous journal\n");
}

// The note the install would have written for those books: every mark
// matches.
backup::InstallNote true_note(const fs::path& data) {
  backup::InstallNote note{data / kStaging, data / kSafety, {}, true};
  for (const std::string& name : backup::item_names("quenlow.sqlite3")) {
    note.items.push_back({name, backup::mark_at(data / kSafety / name), backup::mark_at(data / name), std::nullopt});
  }
  return note;
}

// Whatever JSON stands as the note, the start refuses with the sentence of
// a note that cannot be checked, and moves nothing.
TEST(NoteReader, AnyTextIsRefusedAsDamagedOrEarlierAndMovesNothing) {
  const std::string folders = std::string(R"("staging":")") + kStaging + R"(","safety":")" + kSafety + "\"";
  const std::string damaged(backup::kDamagedNoteText);
  const std::string earlier(backup::kEarlierNoteText);
  const struct Case {
    std::string text, headline;
  } cases[] = {
      {R"({"version":2,)" + folders + R"(,"items":[{"name":5,"previous":null,"installed":null}]})", damaged},
      {R"({"version":2,)" + folders + R"(,"items":[{"name":null}]})", damaged},
      {R"({"version":2,)" + folders + R"(,"items":[[],1,"x",null,{},{"name":{}}]})", damaged},
      {R"({"version":1,)" + folders + R"(,"items":[{"name":5}]})", earlier},
      {"{" + folders + R"(,"items":[{"name":[],"previous":null},{"name":".audit-journal"}]})", earlier},
      {"{" + folders + R"(,"previous":{"logos":3,"quenlow.sqlite3":"yes"}})", earlier},
      {R"({"version":"2",)" + folders + "}", damaged},
      {R"({"version":2.5,)" + folders + "}", damaged},
      {"[1,2,3]", damaged},
      {"\"a note\"", damaged},
      {"", damaged},
  };
  for (const Case& c : cases) {
    TempDir scratch;
    const fs::path data = scratch / "data";
    lay_out_books(data);
    write_file(data / ".restore-in-progress.json", c.text);
    const auto before = folder_state(data);
    try {
      backup::undo_unfinished_restore(data);
      ADD_FAILURE() << "undone: " << c.text;
    } catch (const Failure& refusal) {
      EXPECT_EQ(refusal.text().rfind(c.headline + ", so nothing was moved.", 0), 0u) << c.text << "\n" << refusal.text();
    }
    EXPECT_EQ(folder_state(data), before) << c.text;
  }
}

// For a note that cannot be checked, the restored database and journal are
// told by the restore's own row and entry, whose details name its safety
// folder (by that folder's own name, wherever the data folder has moved
// since, or by the staging folder's digits when the note names none): not
// by an earlier restore's row or entry, which the previous books hold when
// they were themselves restored. A pipe at either name is not opened, a
// file that is no database holds nothing, and reading moves nothing: a
// rollback journal beside the database is not replayed.
TEST(NoteReader, TheRestoredBooksAreToldByTheirOwnRestoreAlone) {
  const std::string ours = "/moved/away/" + std::string(kSafety);
  const std::string earlier = "/moved/away/restore-safety-local-1700000000-99999999-1111-4222-8333-444455556666";
  const auto details = [](const std::string& safety) {
    return nlohmann::json{{"restoreType", "local_folder"}, {"safetyCopy", safety}}.dump();
  };
  const auto books = [&](const fs::path& folder, const std::vector<std::string>& restores) {
    fs::create_directories(folder);
    {
      Connection database = open_database(folder / "quenlow.sqlite3");
      for (const std::string& safety : restores) {
        database.execute(
            "INSERT INTO audit_logs (action, entity_type, entity_id, summary, after_json) "
            "VALUES ('restore', 'backup', 0, 'Local backup restored', ?1)",
            details(safety));
      }
    }
    const fs::path journal = folder / ".audit-journal";
    append_journal_entry(journal, "create", "fund", 1, "Fund created", "", "{}", std::nullopt);
    for (const std::string& safety : restores) {
      std::ofstream(journal / "audit-journal.jsonl", std::ios::app) << "{\"torn\": \"safetyCopy\n";
      append_journal_entry(journal, "restore", "backup", 0, "Local backup restored", "", details(safety), std::nullopt);
    }
  };
  TempDir scratch;
  const fs::path data = scratch / "data";
  books(data / "restored", {earlier, ours});
  books(data / "previous", {earlier});
  books(data / "never", {});
  write_file(data / "restored" / "quenlow.sqlite3-journal", "not a rollback journal of these books");
  write_file(data / "text" / "quenlow.sqlite3", "not a database");
  // Beside the others, so that reading the folder's state does not wait on them.
  fs::create_directories(scratch / "pipes" / ".audit-journal");
  ASSERT_EQ(::mkfifo((scratch / "pipes" / "quenlow.sqlite3").c_str(), 0600), 0);
  ASSERT_EQ(::mkfifo((scratch / "pipes" / ".audit-journal" / "audit-journal.jsonl").c_str(), 0600), 0);
  const backup::InstallNote named{data / kStaging, data / kSafety, {}, false};
  // A note that cannot be read, before anything was set aside: a name of
  // the program's own for the safety folder.
  const backup::InstallNote unnamed{data / kStaging, data / "restore-safety-0123abcd", {}, false};
  const auto before = folder_state(data);
  for (const backup::InstallNote* note : {&named, &unnamed}) {
    for (const bool database : {true, false}) {
      const auto holds = [&](const char* folder) {
        const fs::path place = data / folder / (database ? "quenlow.sqlite3" : ".audit-journal");
        return backup::holds_the_restore(*note, place, database);
      };
      const std::string what = std::string(database ? "the database" : "the journal") +
                               (note == &named ? "" : ", the safety folder unnamed");
      EXPECT_TRUE(holds("restored")) << what;
      EXPECT_FALSE(holds("previous")) << what;
      EXPECT_FALSE(holds("never")) << what;
      EXPECT_FALSE(holds("text")) << what;
      EXPECT_FALSE(backup::holds_the_restore(
          *note, scratch / "pipes" / (database ? "quenlow.sqlite3" : ".audit-journal"), database))
          << what;
      EXPECT_FALSE(holds("nothing")) << what;
    }
  }
  EXPECT_EQ(folder_state(data), before);
}

// Every mark matches, and the undo fails part-way: each set-aside item in
// turn stands on a file system of its own (a tmpfs holding the same bytes,
// so its mark matches), which it cannot be renamed off. What went before it
// stays done, the note stays, and once the mount is gone the next start
// finishes the undo. Root only.
TEST(NoteUndo, AnUndoThatFailsPartWayIsFinishedByTheNextStart) {
  for (const std::string name : {".audit-journal", "logos"}) {
    TempDir scratch;
    const fs::path data = scratch / "data";
    lay_out_books(data);
    write_file(data / ".restore-in-progress.json", backup::note_text(true_note(data)));
    const fs::path aside = data / kSafety / name;
    const fs::path held = scratch / "held";
    fs::copy(aside, held, fs::copy_options::recursive);
    std::optional<OwnFileSystem> mount;
    mount.emplace(aside);
    if (!mount->mounted()) GTEST_SKIP() << "needs root and a mount namespace of its own";
    fs::copy(held, aside, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    try {
      backup::undo_unfinished_restore(data);
      ADD_FAILURE() << name << ": the undo did not fail";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.text().find("nothing was moved"), std::string::npos) << name << ": " << failure.text();
    }
    EXPECT_TRUE(fs::exists(data / ".restore-in-progress.json")) << name;
    // Everything installed went first; the previous database came back
    // first of the set-aside items.
    EXPECT_EQ(file_text(data / "quenlow.sqlite3"), "the previous books") << name;
    EXPECT_FALSE(fs::exists(data / "logos" / "church-logo-1.png")) << name << ": the installed logos did not go first";
    EXPECT_NE(file_text(data / ".audit-journal" / "audit-journal.jsonl"), "restored journal\n")
        << name << ": the installed journal did not go first";
    mount.reset();
    backup::undo_unfinished_restore(data);
    EXPECT_FALSE(fs::exists(data / ".restore-in-progress.json")) << name;
    std::ifstream database(data / "quenlow.sqlite3");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(database), {}), "the previous books") << name;
    EXPECT_TRUE(fs::exists(data / "logos" / "church-logo-2.png")) << name;
    EXPECT_FALSE(fs::exists(data / "logos" / "church-logo-1.png")) << name;
    std::ifstream journal(data / ".audit-journal" / "audit-journal.jsonl");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(journal), {}), "previous journal\n") << name;
  }
}

}  // namespace
}  // namespace vestrel::testing
