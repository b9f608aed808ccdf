// Links and other accounts' folders planted at the names that the backups, a
// logo and a restore's install write: nothing is written through a link,
// into another account's folder in a shared one or into the books, and no
// existing file changes its mode.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>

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
constexpr uid_t kAnotherAccount = 65534;
void give_to_another_account(const fs::path& path) {
  ASSERT_EQ(::chown(path.c_str(), kAnotherAccount, kAnotherAccount), 0) << path;
}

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

constexpr const char* kRefusalOfFolder =
    "The folder %s is not a folder of your own (it is a link, or another account's), so nothing was written there. "
    "Choose another folder for the backup.";

struct LocalBackupCase {
  std::string what;
  // Plants into the backup folder's place `folder`, given the data folder
  // and the victims.
  std::function<void(const fs::path& folder, const fs::path& data_dir, const Victims& victims)> plant;
  std::string refused_at;  // the path named by the refusal, relative to the destination; "" for success
  std::string refusal;     // a fixed refusal instead
  // The destination: the test's own folder, or (another account's, or
  // root's) a shared folder with the sticky bit, as /tmp is.
  std::optional<uid_t> shared_by;
};

void expect_local_backup(const LocalBackupCase& c) {
  BackupBook book;
  const Victims victims(book.outside.path());
  fs::path destination = book.outside.path();
  if (c.shared_by) {
    destination /= "shared";
    fs::create_directory(destination);
    ASSERT_EQ(::chmod(destination.c_str(), 01777), 0);
    ASSERT_EQ(::chown(destination.c_str(), *c.shared_by, *c.shared_by), 0);
  }
  const fs::path folder = destination / kFolderName;
  std::map<std::string, std::string> books_before = folder_state(book.dir.path());
  c.plant(folder, book.dir.path(), victims);
  FixedClock clock;
  std::string answer;
  const std::string failure = failure_of([&] {
    answer = create_local_backup(destination.string(), book.admin, book.host, book.db, book.sessions, book.journal);
  });
  EXPECT_EQ(victims.changed(), "") << c.what;
  if (!c.refusal.empty()) {
    EXPECT_EQ(failure, c.refusal) << c.what;
  } else if (!c.refused_at.empty()) {
    std::string expected = kRefusalOfFolder;
    expected.replace(expected.find("%s"), 2, (destination / c.refused_at).string());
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

TEST(Links, ALocalBackupWritesOnlyIntoAFolderOfTheUsersOwnAndNeverThroughALink) {
  const auto link_inside = [](const std::string& relative, bool to_folder) {
    return [relative, to_folder](const fs::path& folder, const fs::path&, const Victims& victims) {
      fs::create_directories((folder / relative).parent_path());
      fs::create_symlink(to_folder ? victims.folder : victims.file, folder / relative);
    };
  };
  const std::vector<LocalBackupCase> cases = {
      {"a link at the folder's name into the books' journal",
       [](const fs::path& folder, const fs::path& data_dir, const Victims&) {
         fs::create_directory_symlink(data_dir / ".audit-journal", folder);
       },
       "", "Choose a backup folder outside the application data folder.", std::nullopt},
      {"a link at the folder's name to a folder outside",
       [](const fs::path& folder, const fs::path&, const Victims& victims) {
         fs::create_directory_symlink(victims.folder, folder);
       },
       kFolderName, "", std::nullopt},
      {"a link where README.txt goes", link_inside("README.txt", false), "", "", std::nullopt},
      {"a link where the database copy goes", link_inside("vestrel.sqlite3", false), "", "", std::nullopt},
      {"a link where a logo copy goes", link_inside("logos/church-logo-1.png", false), "", "", std::nullopt},
      {"a link where the journal goes", link_inside(".audit-journal/audit-journal.jsonl", false), "", "",
       std::nullopt},
      {"a link where the journal state goes", link_inside(".audit-journal/journal-state.json", false), "", "",
       std::nullopt},
      {"a link where the logos folder goes", link_inside("logos", true), kFolderName + "/logos", "", std::nullopt},
      {"a link where the journal folder goes", link_inside(".audit-journal", true), kFolderName + "/.audit-journal",
       "", std::nullopt},
  };
  for (const LocalBackupCase& c : cases) expect_local_backup(c);
}

// Whose folder at the backup's name is taken: this account's, or that of the
// destination's owner, who could rename it anyway (a drive that shows one
// owner for every file shows both the same); another account's folder in a
// shared folder is refused. Handing a folder to another account takes root,
// as CI runs.
TEST(Links, AnotherAccountsFolderIsTakenOnlyWhereThatAccountOwnsTheDestination) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to hand folders to another account";
  const auto another_accounts = [](const std::string& relative) {
    return [relative](const fs::path& folder, const fs::path&, const Victims&) {
      fs::create_directories(folder / relative);
      give_to_another_account(folder / relative);
    };
  };
  const std::vector<LocalBackupCase> cases = {
      {"another account's folder at its name", another_accounts(""), kFolderName, "", std::nullopt},
      {"another account's folder at its name, in a shared folder of root's", another_accounts(""),
       kFolderName, "", 0},
      {"another account's logos folder", another_accounts("logos"), kFolderName + "/logos", "", std::nullopt},
      {"the account's folder at its name, in a shared folder of that account's", another_accounts(""), "", "",
       kAnotherAccount},
      {"the account's logos folder, in its folder in a shared folder of that account's",
       [](const fs::path& folder, const fs::path&, const Victims&) {
         fs::create_directories(folder / "logos");
         give_to_another_account(folder / "logos");
         give_to_another_account(folder);
       },
       "", "", kAnotherAccount},
  };
  for (const LocalBackupCase& c : cases) expect_local_backup(c);
}

// The journal and logos folders may be links the user put in the data folder,
// to folders elsewhere: the program keeps its files there, so a backup into
// either, by its name in the data folder or by where it leads, is a backup
// into the books, and both kinds refuse it before anything is written.
TEST(Links, ABackupIntoAFolderOfTheBooksThatALinkLeadsToIsRefused) {
  const struct {
    std::string linked;       // the folder of the books moved outside, a link left at its name
    bool by_its_name;         // the destination named through the link, or where it leads
  } cases[] = {{"logos", true}, {"logos", false}, {".audit-journal", true}, {".audit-journal", false}};
  for (const auto& c : cases) {
    const std::string what = c.linked + (c.by_its_name ? ", by its name" : ", by where it leads");
    BackupBook book;
    const fs::path far = book.outside / "far";
    fs::create_directories(far);
    fs::rename(book.dir / c.linked, far / c.linked);
    fs::create_directory_symlink(far / c.linked, book.dir / c.linked);
    const fs::path destination = c.by_its_name ? book.dir / c.linked : far / c.linked;
    const std::map<std::string, std::string> books_before = folder_state(book.dir.path());
    const std::map<std::string, std::string> far_before = folder_state(far);
    EXPECT_EQ(failure_of([&] {
                create_local_backup(destination.string(), book.admin, book.host, book.db, book.sessions,
                                    book.journal);
              }),
              "Choose a backup folder outside the application data folder.")
        << what;
    EXPECT_EQ(failure_of([&] {
                create_encrypted_backup(destination.string(), book.password(), book.admin, book.host, book.db,
                                        book.sessions, book.journal);
              }),
              "Choose a backup folder outside the application data folder.")
        << what;
    EXPECT_EQ(folder_state(book.dir.path()), books_before) << what;
    EXPECT_EQ(folder_state(far), far_before) << what;
  }
}

// The journal file may be a link the user put at its name, to a file
// elsewhere; the program appends to the file it leads to. It is the books'
// own file at its own name, so both backups carry what it holds, and the
// books they restore verify with every entry.
TEST(Links, ABackupCarriesTheJournalThatALinkAtItsNameLeadsTo) {
  const struct {
    std::string kind;
    std::function<void(BackupBook&)> back_up_and_restore;
  } cases[] = {
      {"local",
       [](BackupBook& book) {
         const std::string folder = create_local_backup(book.outside.path().string(), book.admin, book.host,
                                                        book.db, book.sessions, book.journal);
         restore_local_backup(folder, book.admin, book.host, book.db, book.sessions, book.journal);
       }},
      {"encrypted",
       [](BackupBook& book) {
         const std::string file = create_encrypted_backup(book.outside.path().string(), book.password(), book.admin,
                                                          book.host, book.db, book.sessions, book.journal);
         restore_encrypted_backup(file, book.password(), book.admin, book.host, book.db, book.sessions,
                                  book.journal);
       }},
  };
  for (const auto& c : cases) {
    BackupBook book;
    const fs::path linked = book.dir / ".audit-journal" / "audit-journal.jsonl";
    const fs::path far = book.outside / "far" / "journal.jsonl";
    fs::create_directories(far.parent_path());
    fs::rename(linked, far);
    fs::create_symlink(far, linked);
    book.add_fund("Added through the link");
    const std::string journal = read_text(far);
    ASSERT_NE(journal.find("Added through the link"), std::string::npos) << c.kind;
    EXPECT_EQ(failure_of([&] { c.back_up_and_restore(book); }), "") << c.kind;
    EXPECT_EQ(read_text(far), journal) << c.kind;
    book.sign_in_again();
    const JournalIntegrityReport report =
        verify_audit_journal_integrity(book.admin, book.db, book.sessions, book.journal);
    EXPECT_TRUE(report.is_valid) << c.kind << ": " << (report.problems.empty() ? "" : report.problems[0]);
    // Every entry of the journal backed up, then the restore's own.
    EXPECT_EQ(book.journal_text().substr(0, journal.size()), journal) << c.kind;
    EXPECT_EQ(report.total_entries, static_cast<std::uint64_t>(journal_lines(book.dir.path()))) << c.kind;
    EXPECT_GT(journal_lines(book.dir.path()), std::count(journal.begin(), journal.end(), '\n')) << c.kind;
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
