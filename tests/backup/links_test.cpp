// Links and other accounts' folders planted at the names that the backups, a
// logo and a restore's install write: nothing is written through a link,
// into another account's folder or into the books, and no existing file
// changes its mode.
#include <sys/stat.h>
#include <unistd.h>

#include "backup_fixture.h"

namespace vestrel::testing {
namespace {

constexpr std::int64_t kSecond = 1767225600;
const std::string kFolderName = "vestrel-backup-" + std::to_string(kSecond);
constexpr const char* kVictimText = "VICTIM";

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// Another account: the nobody user, which only root can hand a folder to.
bool give_to_another_account(const fs::path& path) { return ::geteuid() == 0 && ::chown(path.c_str(), 65534, 65534) == 0; }

class FixedClock {
 public:
  FixedClock() {
    set_clock_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(kSecond)); });
  }
  ~FixedClock() { set_clock_source(nullptr); }
};

// A file and a folder outside the books that a link may lead to; each must
// come through every case as it was.
struct Victims {
  explicit Victims(const fs::path& root) : file(root / "victim.txt"), folder(root / "victim-folder") {
    write_text(file, kVictimText);
    ::chmod(file.c_str(), 0644);
    fs::create_directories(folder);
  }
  std::string changed() const {
    std::string problems;
    if (read_text(file) != kVictimText) problems += "the file a link led to was written; ";
    if (mode_of(file) != 0644) problems += "the file a link led to changed its mode; ";
    if (!fs::is_empty(folder)) problems += "something was written into the folder a link led to; ";
    return problems;
  }
  fs::path file;
  fs::path folder;
};

TEST(Links, ALocalBackupWritesOnlyIntoAFolderOfTheUsersOwnAndNeverThroughALink) {
  const std::string refusal_of_folder = "The folder %s is not a folder of your own (it is a link, or another "
                                        "account's), so nothing was written there. Choose another folder for the backup.";
  struct Case {
    std::string what;
    // Plants into the backup folder's place `folder`, given the data folder
    // and the victims; false when the case cannot be set up here.
    std::function<bool(const fs::path& folder, const fs::path& data_dir, const Victims& victims)> plant;
    std::string refused_at;  // the path named by the refusal, relative to the destination; "" for success
    std::string refusal;     // a fixed refusal instead
  };
  const auto link_inside = [](const std::string& relative, bool to_folder) {
    return [relative, to_folder](const fs::path& folder, const fs::path&, const Victims& victims) {
      fs::create_directories((folder / relative).parent_path());
      fs::create_symlink(to_folder ? victims.folder : victims.file, folder / relative);
      return true;
    };
  };
  const std::vector<Case> cases = {
      {"a link at the folder's name into the books' journal",
       [](const fs::path& folder, const fs::path& data_dir, const Victims&) {
         fs::create_directory_symlink(data_dir / ".audit-journal", folder);
         return true;
       },
       "", "Choose a backup folder outside the application data folder."},
      {"a link at the folder's name to a folder outside",
       [](const fs::path& folder, const fs::path&, const Victims& victims) {
         fs::create_directory_symlink(victims.folder, folder);
         return true;
       },
       kFolderName, ""},
      {"another account's folder at its name",
       [](const fs::path& folder, const fs::path&, const Victims&) {
         fs::create_directory(folder);
         return give_to_another_account(folder);
       },
       kFolderName, ""},
      {"a link where README.txt goes", link_inside("README.txt", false), "", ""},
      {"a link where the database copy goes", link_inside("vestrel.sqlite3", false), "", ""},
      {"a link where a logo copy goes", link_inside("logos/church-logo-1.png", false), "", ""},
      {"a link where the journal goes", link_inside(".audit-journal/audit-journal.jsonl", false), "", ""},
      {"a link where the journal state goes", link_inside(".audit-journal/journal-state.json", false), "", ""},
      {"a link where the logos folder goes", link_inside("logos", true), kFolderName + "/logos", ""},
      {"a link where the journal folder goes", link_inside(".audit-journal", true), kFolderName + "/.audit-journal", ""},
      {"another account's logos folder",
       [](const fs::path& folder, const fs::path&, const Victims&) {
         fs::create_directories(folder / "logos");
         return give_to_another_account(folder / "logos");
       },
       kFolderName + "/logos", ""},
  };
  for (const Case& c : cases) {
    BackupBook book;
    const Victims victims(book.outside.path());
    const fs::path folder = book.outside / kFolderName;
    std::map<std::string, std::string> books_before = folder_state(book.dir.path());
    if (!c.plant(folder, book.dir.path(), victims)) {
      std::cout << "skipped (needs root): " << c.what << std::endl;
      continue;
    }
    FixedClock clock;
    std::string answer;
    const std::string failure = failure_of([&] {
      answer = create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions,
                                   book.journal);
    });
    EXPECT_EQ(victims.changed(), "") << c.what;
    if (!c.refusal.empty()) {
      EXPECT_EQ(failure, c.refusal) << c.what;
    } else if (!c.refused_at.empty()) {
      std::string expected = refusal_of_folder;
      expected.replace(expected.find("%s"), 2, (book.outside / c.refused_at).string());
      EXPECT_EQ(failure, expected) << c.what;
    } else {
      ASSERT_EQ(failure, "") << c.what;
      EXPECT_EQ(answer, folder.string());
      for (const char* name : {"README.txt", "vestrel.sqlite3", "logos/church-logo-1.png",
                               ".audit-journal/audit-journal.jsonl", ".audit-journal/journal-state.json"}) {
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(folder / name))) << c.what << ": " << name;
        EXPECT_EQ(mode_of(folder / name), 0600) << c.what << ": " << name;
      }
      EXPECT_EQ(read_text(folder / "logos" / "church-logo-1.png"), "PNGDATA") << c.what;
      Connection copy = Connection::open(folder / "vestrel.sqlite3");
      EXPECT_EQ(copy.query_one(std::string(kVisibleBooksQuery), [](const Statement& row) { return row.text(0); }),
                book.books())
          << c.what;
    }
    // The journal export before the copy may add to the journal; nothing
    // else of the books changes.
    std::map<std::string, std::string> books_after = folder_state(book.dir.path());
    for (std::map<std::string, std::string>* state : {&books_before, &books_after}) {
      for (auto entry = state->begin(); entry != state->end();) {
        entry = entry->first.rfind(".audit-journal", 0) == 0 || entry->first == "." ? state->erase(entry) : ++entry;
      }
    }
    EXPECT_EQ(books_after, books_before) << c.what;
    EXPECT_FALSE(fs::exists(book.dir.path() / ".audit-journal" / kFolderName)) << c.what;
  }
}

// The encrypted backup, the logo and a restore's note each take their name by
// a rename, which replaces a link standing there instead of writing through it.
TEST(Links, AFileTakesItsNameInPlaceOfALink) {
  struct Case {
    std::string what;
    std::function<fs::path(BackupBook&)> planted;  // where the link goes
    std::function<void(BackupBook&)> command;
    std::string after;  // what stands at the link's name after: "file", "link" or "nothing"
  };
  const auto save_logo = [](BackupBook& book) {
    write_text(book.outside / "crest.png", "CREST");
    save_church_logo((book.outside / "crest.png").string(), book.admin, [&] { return book.dir.path(); }, book.db,
                     book.sessions);
  };
  const std::vector<Case> cases = {
      {"the encrypted backup file",
       [](BackupBook& book) {
         return book.outside / ("vestrel-encrypted-backup-" + std::to_string(kSecond) + ".qwbackup");
       },
       [](BackupBook& book) {
         create_encrypted_backup(book.outside.path().string(), BackupPasswordInput{kBackupPassword}, book.admin,
                                 book.host, book.db, book.sessions, book.journal);
       },
       "file"},
      {"the church logo",
       [](BackupBook& book) { return book.dir.path() / "logos" / ("church-logo-" + std::to_string(kSecond) + ".png"); },
       save_logo, "file"},
      // The name the logo's partial copy once had: a name of its own now,
      // made exclusively, so a link there is left alone.
      {"the logo's partial copy",
       [](BackupBook& book) {
         return book.dir.path() / "logos" / ("church-logo-" + std::to_string(kSecond) + ".png.partial");
       },
       save_logo, "link"},
      {"the note of a restore's install",
       [](BackupBook& book) { return book.dir.path() / ".restore-in-progress.json"; },
       [](BackupBook& book) {
         const std::string folder = create_local_backup(book.outside.path().string(), book.admin, book.host, book.db,
                                                        book.sessions, book.journal);
         restore_local_backup(folder, book.admin, book.host, book.db, book.sessions, book.journal);
       },
       "nothing"},
  };
  for (const Case& c : cases) {
    BackupBook book;
    const Victims victims(book.outside.path());
    const fs::path planted = c.planted(book);
    fs::create_directories(planted.parent_path());
    fs::create_symlink(victims.file, planted);
    FixedClock clock;
    EXPECT_EQ(failure_of([&] { c.command(book); }), "") << c.what;
    EXPECT_EQ(victims.changed(), "") << c.what;
    const fs::file_status status = fs::symlink_status(planted);
    const std::string after = fs::is_regular_file(status) ? "file"
                              : fs::is_symlink(status)    ? "link"
                              : fs::exists(status)        ? "something else"
                                                          : "nothing";
    EXPECT_EQ(after, c.after) << c.what;
  }
}

}  // namespace
}  // namespace vestrel::testing
