// Storage locations and the two commands that write backups.
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <iostream>

#include "backup_fixture.h"
#include "support/second_mount.h"

namespace vestrel::testing {
namespace {

TEST(StorageLocations, AnySignedInUserGetsTheFourPaths) {
  BackupBook book;
  const StorageLocations locations = get_storage_locations(book.viewer, book.host, book.sessions);
  const std::string root = book.dir.path().string();
  EXPECT_EQ(locations.app_data_dir, root);
  EXPECT_EQ(locations.database_path, root + "/quenlow.sqlite3");
  EXPECT_EQ(locations.logos_dir, root + "/logos");
  EXPECT_EQ(locations.audit_journal_dir, root + "/.audit-journal");
  for (const std::string token : {"", "  ", "no-such-token"}) {
    EXPECT_EQ(failure_of([&] { get_storage_locations(token, book.host, book.sessions); }),
              "Session expired. Please sign in again.");
  }
}

TEST(LocalBackup, WritesDatabaseLogosJournalAndReadme) {
  BackupBook book;
  const std::string answer =
      create_local_backup("  " + book.outside.path().string() + "  ", book.admin, book.host, book.db, book.sessions,
                          book.journal);
  const fs::path folder(answer);
  EXPECT_EQ(folder.parent_path(), book.outside.path());
  EXPECT_EQ(folder.filename().string().rfind("vestrel-backup-", 0), 0u);
  EXPECT_EQ(read_text(folder / "README.txt"),
            "Vestrel backup. Keep this folder private. It contains local church financial data, logos, and the hidden "
            "audit journal. It should be restored only from inside the Vestrel app.\n");
  EXPECT_EQ(read_text(folder / "logos" / "church-logo-1.png"), "PNGDATA");
  EXPECT_EQ(read_text(folder / ".audit-journal" / "audit-journal.jsonl"), journal_text_in(book.dir.path()));
  EXPECT_FALSE(fs::exists(folder / "quenlow.sqlite3"));
  DatabaseHandle copy(open_database(folder / "vestrel.sqlite3"));
  EXPECT_EQ(copy.lock()->query_one("SELECT COUNT(*) FROM funds WHERE name IN ('Building', 'Missions')",
                                   [](const Statement& row) { return row.integer(0); }),
            2);
}

TEST(LocalBackup, RefusalsComeInOrder) {
  BackupBook book;
  write_text(book.outside / "a-file", "x");
  const auto backup = [&](const std::string& destination, const std::string& token) {
    return failure_of(
        [&] { create_local_backup(destination, token, book.host, book.db, book.sessions, book.journal); });
  };
  EXPECT_EQ(backup("", book.treasurer), "Permission denied. This action requires Admin role.");
  EXPECT_EQ(backup(book.outside.path().string(), book.viewer), "Permission denied. This action requires Admin role.");
  for (const std::string& destination :
       {std::string("   "), (book.outside / "missing").string(), (book.outside / "a-file").string()}) {
    EXPECT_EQ(backup(destination, book.admin), "Please choose a valid folder for the backup.") << destination;
  }
  EXPECT_TRUE(entries_starting_with(book.outside.path(), "vestrel-backup-").empty());
}

// The folder cannot be made because a file holds its name: the system's code
// for making a folder there.
TEST(LocalBackup, AFileWhereTheBackupFolderGoesIsNamedByItsOwnCode) {
  BackupBook book;
  set_clock_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); });
  write_text(book.outside / "vestrel-backup-1767225600", "x");
  const std::string failure = failure_of([&] {
    create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions, book.journal);
  });
  set_clock_source(nullptr);
  EXPECT_EQ(failure, "File exists (os error 17)");
  EXPECT_EQ(read_text(book.outside / "vestrel-backup-1767225600"), "x");
}

TEST(LocalBackup, WithoutLogosFolderStillSucceeds) {
  BackupBook book;
  fs::remove_all(book.dir / "logos");
  const fs::path folder(
      create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions, book.journal));
  EXPECT_FALSE(fs::exists(folder / "logos"));
  EXPECT_TRUE(fs::is_regular_file(folder / "vestrel.sqlite3"));
}

// A folder a copy has just made is its own, whatever owner the drive shows
// for it (a drive mounted for everyone shows one owner for every file): it is
// never judged again. Here root makes it as another account (its
// file-system identity), in a folder of root's, so that neither this account
// nor the owner of the folder it stands in owns it.
TEST(Copies, AFolderTheCopyHasJustMadeIsNeverJudgedAgain) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to make folders as another account";
  TempDir scratch;
  const fs::path source = scratch / "source";
  const fs::path staging = scratch / "staging";
  write_text(source / "a.png", "A");
  fs::create_directory(staging);
  for (const auto& [path, mode] : {std::pair{scratch.path(), 0755}, {source, 0755}, {source / "a.png", 0644},
                                   {staging, 0777}}) {
    ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(mode)), 0) << path;
  }
  FileBatch batch(staging, true);
  ::setfsuid(65534);
  const std::string failure = failure_of([&] { backup::copy_dir_if_exists(source, staging / "logos", batch); });
  ::setfsuid(0);
  EXPECT_EQ(failure, "");
  batch.publish();
  EXPECT_EQ(read_text(staging / "logos" / "a.png"), "A");
}

// In a folder the command has just made nothing else can stand at a name:
// whatever does (here a link to a folder outside) is in the way, and nothing
// is written through it.
TEST(Copies, InAFolderJustMadeAnythingAtACopysNameIsInTheWay) {
  TempDir scratch;
  write_text(scratch / "source" / "a.png", "A");
  fs::create_directories(scratch / "elsewhere");
  fs::create_directories(scratch / "staging");
  fs::create_directory_symlink(scratch / "elsewhere", scratch / "staging" / "logos");
  FileBatch batch(scratch / "staging", true);
  EXPECT_EQ(failure_of([&] { backup::copy_dir_if_exists(scratch / "source", scratch / "staging" / "logos", batch); }),
            "File exists (os error 17)");
  EXPECT_TRUE(fs::is_empty(scratch / "elsewhere"));
}

// A second mount of the books has a path of its own; what it is, by device
// and inode, puts it inside the data folder, and both backups refuse it as
// they refuse the path named directly, before anything is written. A folder
// of the books may be a link in the data folder to a folder elsewhere, which
// is then the one mounted again.
TEST(Backups, ASecondMountOfTheBooksIsInsideTheDataFolder) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root, to mount a folder again";
  const struct {
    std::string what;
    std::string mounted;  // relative to the data folder
    std::string destination;  // relative to the second mount
    bool linked_out = false;  // `mounted` moved outside the books, a link left at its name
  } cases[] = {
      {"the journal folder", ".audit-journal", ""},
      {"the data folder", "", ""},
      {"the logos folder, through the data folder", "", "logos"},
      {"the journal folder, a link to a folder outside", ".audit-journal", "", true},
      {"the logos folder, a link to a folder outside", "logos", "", true},
  };
  for (const auto& c : cases) {
    BackupBook book;
    if (c.linked_out) {
      fs::rename(book.dir / c.mounted, book.outside / "far");
      fs::create_directory_symlink(book.outside / "far", book.dir / c.mounted);
    }
    const fs::path mount_point = book.outside / "second";
    const SecondMount second(book.dir / c.mounted, mount_point);
    ASSERT_TRUE(second.mounted()) << c.what;
    const std::map<std::string, std::string> books_before = folder_state(book.dir.path());
    const std::string destination = (mount_point / c.destination).string();
    EXPECT_EQ(failure_of([&] {
                create_local_backup(destination, book.admin, book.host, book.db, book.sessions, book.journal);
              }),
              "Choose a backup folder outside the application data folder.")
        << c.what;
    EXPECT_EQ(failure_of([&] {
                create_encrypted_backup(destination, BackupPasswordInput{kBackupPassword}, book.admin, book.host,
                                        book.db, book.sessions, book.journal);
              }),
              "Choose a backup folder outside the application data folder.")
        << c.what;
    EXPECT_EQ(folder_state(book.dir.path()), books_before) << c.what;
  }
}

// A path of exactly `length` bytes below `root`, in names of at most 200.
fs::path path_of_length(const fs::path& root, std::size_t length) {
  fs::path path = root;
  while (path.native().size() < length) {
    const std::size_t rest = length - path.native().size() - 1;
    path /= std::string(rest > 200 && rest < 202 ? 198 : std::min<std::size_t>(rest, 200), 'd');
  }
  return path;
}

bool books_open_at(std::size_t length) {
  TempDir scratch;
  try {
    InProcessApp program(path_of_length(scratch.path(), length));
    return true;
  } catch (const app::SetupError&) {
    return false;
  }
}

// The encrypted backup takes its snapshot in the data folder, and a restore
// stages the books there: their names, and the engine's side files beside
// them, fit wherever the books themselves do. At the longest data folder
// path at which the books open, both backups and both restores work.
TEST(LongPaths, BackupsAndRestoresWorkWhereverTheBooksOpen) {
  std::size_t opens = TempDir().path().native().size() + 2, fails = 1000;
  ASSERT_TRUE(books_open_at(opens));
  ASSERT_FALSE(books_open_at(fails));
  while (fails - opens > 1) {
    const std::size_t middle = (opens + fails) / 2;
    (books_open_at(middle) ? opens : fails) = middle;
  }
  std::cout << "The books open at data folder paths of up to " << opens << " bytes." << std::endl;

  TempDir scratch, outside;
  const fs::path data = path_of_length(scratch.path(), opens);
  InProcessApp program(data);
  std::string token = set_up_church(program);
  const auto call = [&](std::string_view name, nlohmann::json arguments) {
    arguments["sessionToken"] = token;
    const app::Answer answer = program.call(name, arguments);
    EXPECT_TRUE(answer.ok) << name << " at " << data.native().size() << " bytes: " << answer.json;
    return nlohmann::json::parse(answer.json);
  };
  const nlohmann::json password = {{"password", kBackupPassword}};
  const nlohmann::json folder = call("create_local_backup", {{"destinationDir", outside.path().string()}});
  const nlohmann::json file =
      call("create_encrypted_backup", {{"destinationDir", outside.path().string()}, {"input", password}});
  call("restore_local_backup", {{"backupDir", folder}});
  token = open_session(program.state->sessions, "ada", std::string(kRoleAdmin));
  call("restore_encrypted_backup", {{"backupFile", file}, {"input", password}});
}

// A database at `path`, made there and written, when the engine can open
// one there.
bool database_opens_at(const fs::path& path) {
  fs::create_directories(path.parent_path());
  try {
    Connection::open(path).execute("CREATE TABLE written (x INTEGER)");
    return true;
  } catch (const DbError&) {
    return false;
  }
}

// A local backup writes its database under a hidden name no longer than its
// final one: at the longest destination path at which a database opens under
// the final name, the backup works, and so does its restore.
TEST(LongPaths, ALocalBackupWorksWhereverItsDatabaseOpens) {
  struct StillClock {
    StillClock() {
      set_clock_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); });
    }
    ~StillClock() { set_clock_source(nullptr); }
  } still;
  const auto final_name_opens = [](std::size_t length) {
    TempDir scratch;
    return database_opens_at(path_of_length(scratch.path(), length) / "vestrel-backup-1767225600" / "vestrel.sqlite3");
  };
  std::size_t opens = TempDir().path().native().size() + 2, fails = 1000;
  ASSERT_TRUE(final_name_opens(opens));
  ASSERT_FALSE(final_name_opens(fails));
  while (fails - opens > 1) {
    const std::size_t middle = (opens + fails) / 2;
    (final_name_opens(middle) ? opens : fails) = middle;
  }
  std::cout << "A local backup's database opens at destination paths of up to " << opens << " bytes." << std::endl;

  BackupBook book;
  TempDir scratch;
  const fs::path destination = path_of_length(scratch.path(), opens);
  fs::create_directories(destination);
  std::string folder;
  EXPECT_EQ(failure_of([&] {
              folder = create_local_backup(destination.string(), book.admin, book.host, book.db, book.sessions,
                                           book.journal);
            }),
            "");
  EXPECT_EQ(folder, (destination / "vestrel-backup-1767225600").string());
  const std::string books = book.books();
  book.add_fund("Youth");
  EXPECT_EQ(failure_of([&] {
              restore_local_backup(folder, book.admin, book.host, book.db, book.sessions, book.journal);
            }),
            "");
  EXPECT_EQ(book.books(), books);

  // One byte longer, the local backup is refused before anything is made,
  // with the cause and the longest folder path that works; the encrypted
  // backup, written whole beside its name, still works there.
  book.sign_in_again();
  const fs::path longer = path_of_length(scratch.path(), opens + 1);
  fs::create_directories(longer);
  const fs::path copy = longer / "vestrel-backup-1767225600" / "vestrel.sqlite3";
  EXPECT_EQ(failure_of([&] {
              create_local_backup(longer.string(), book.admin, book.host, book.db, book.sessions, book.journal);
            }),
            "Could not create a consistent database backup: its path, " + copy.string() + ", would be " +
                std::to_string(copy.native().size()) + " bytes long, and the database engine opens no path longer than " +
                std::to_string(copy.native().size() - 1) + " bytes. Choose a folder for the backup whose path is at most " +
                std::to_string(opens) + " bytes long.");
  EXPECT_TRUE(fs::is_empty(longer));
  EXPECT_EQ(failure_of([&] {
              create_encrypted_backup(longer.string(), BackupPasswordInput{kBackupPassword}, book.admin, book.host,
                                      book.db, book.sessions, book.journal);
            }),
            "");
}

TEST(EncryptedBackup, WritesAFileThatReadsBackToTheBooks) {
  BackupBook book;
  const fs::path file(create_encrypted_backup(" " + book.outside.path().string() + " ",
                                              BackupPasswordInput{kBackupPassword}, book.admin, book.host, book.db,
                                              book.sessions, book.journal));
  EXPECT_EQ(file.parent_path(), book.outside.path());
  const std::string name = file.filename().string();
  ASSERT_EQ(name.rfind("vestrel-encrypted-backup-", 0), 0u);
  ASSERT_TRUE(name.ends_with(".qwbackup"));

  const auto payload = backup::read_encrypted_backup(read_whole_file(file), kBackupPassword);
  EXPECT_EQ(payload.version, 2u);
  EXPECT_EQ(name, "vestrel-encrypted-backup-" + std::to_string(payload.created_at_unix) + ".qwbackup");
  ASSERT_EQ(payload.logos.size(), 1u);
  EXPECT_EQ(payload.logos[0].relative_path, "church-logo-1.png");
  bool has_journal = false;
  for (const auto& entry : payload.audit_journal) {
    if (entry.relative_path == "audit-journal.jsonl") {
      has_journal = true;
      EXPECT_EQ(std::string(entry.bytes.begin(), entry.bytes.end()), journal_text_in(book.dir.path()));
    }
  }
  EXPECT_TRUE(has_journal);
  // No snapshot is left behind in the data folder.
  EXPECT_TRUE(entries_starting_with(book.dir.path(), ".snap-").empty());
  // The database image is a complete copy of the books.
  TempDir check;
  testing::write_bytes(check / "copy.sqlite3", payload.database);
  DatabaseHandle copy(open_database(check / "copy.sqlite3"));
  EXPECT_EQ(copy.lock()->query_one("SELECT COUNT(*) FROM donors WHERE name = 'Dora Donor'",
                                   [](const Statement& row) { return row.integer(0); }),
            1);
}

TEST(EncryptedBackup, RefusalsComeInOrder) {
  BackupBook book;
  const auto backup = [&](const std::string& destination, const std::string& password, const std::string& token) {
    return failure_of([&] {
      create_encrypted_backup(destination, BackupPasswordInput{password}, token, book.host, book.db, book.sessions,
                              book.journal);
    });
  };
  const std::string folder = book.outside.path().string();
  EXPECT_EQ(backup("", "short", book.viewer), "Permission denied. This action requires Admin role.");
  EXPECT_EQ(backup("", "elevenchars", book.admin), "Backup password must be at least 12 characters.");
  EXPECT_EQ(backup("", kBackupPassword, book.admin), "Please choose a valid folder for the encrypted backup.");
  EXPECT_EQ(backup(folder + "/missing", kBackupPassword, book.admin),
            "Please choose a valid folder for the encrypted backup.");
  EXPECT_TRUE(fs::is_empty(book.outside.path()));
}

TEST(EncryptedBackup, AFailedWriteLeavesNoFileUnderTheBackupName) {
  BackupBook book;
  // A folder already holding the backup's name makes the final rename fail.
  set_clock_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); });
  fs::create_directories(book.outside / "vestrel-encrypted-backup-1767225600.qwbackup" / "x");
  const std::string failure = failure_of([&] {
    create_encrypted_backup(book.outside.path().string(), BackupPasswordInput{kBackupPassword}, book.admin, book.host,
                            book.db, book.sessions, book.journal);
  });
  set_clock_source(nullptr);
  EXPECT_NE(failure.find("(os error"), std::string::npos) << failure;
  EXPECT_TRUE(entries_starting_with(book.outside.path(), ".vestrel-encrypted-backup-").empty());
}

TEST(Backups, AnEntryThatIsNoFileIsRefusedAndNeverWaitedOn) {
  BackupBook book;
  ASSERT_EQ(::mkfifo((book.dir / "logos" / "church-logo-2.png").c_str(), 0600), 0);
  const std::string local = failure_of([&] {
    create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions, book.journal);
  });
  const std::string encrypted = failure_of([&] {
    create_encrypted_backup(book.outside.path().string(), BackupPasswordInput{kBackupPassword}, book.admin, book.host,
                            book.db, book.sessions, book.journal);
  });
  EXPECT_EQ(local, "Invalid argument (os error 22)");
  EXPECT_EQ(encrypted, "Invalid argument (os error 22)");
  EXPECT_TRUE(fs::is_empty(book.outside.path()));
  EXPECT_TRUE(entries_starting_with(book.dir.path(), ".snap-").empty());
}

TEST(BackupCommands, AnswerThroughTheCommandTable) {
  BackupBook book;
  nlohmann::json arguments = {{"destinationDir", book.outside.path().string()}, {"sessionToken", book.admin}};
  app::Answer answer = book.program.call("create_local_backup", arguments);
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_TRUE(fs::is_directory(nlohmann::json::parse(answer.json).get<std::string>()));

  arguments = {{"sessionToken", book.admin}};
  answer = book.program.call("get_storage_locations", arguments);
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(nlohmann::json::parse(answer.json)["databasePath"], (book.dir / "quenlow.sqlite3").string());

  arguments = {{"backupFile", "/nowhere"}, {"input", {{"password", "short"}}}, {"sessionToken", book.admin}};
  answer = book.program.call("restore_encrypted_backup", arguments);
  ASSERT_FALSE(answer.ok);
  EXPECT_EQ(nlohmann::json::parse(answer.json), "Backup password must be at least 12 characters.");
}

}  // namespace
}  // namespace vestrel::testing
