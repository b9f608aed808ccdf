// Restoring from a backup folder and from an encrypted file: round trips,
// refusals that leave the live data alone, and the rollback of a failed
// install.
#include "audit/audit.h"
#include "backup_fixture.h"

namespace vestrel::testing {
namespace {

const std::string kP = "Restore failed before the new data was installed. The previous database was kept: ";
const std::string kV = "Restore failed validation after install and was rolled back: ";

struct NewestAudit {
  std::string action, entity_type, summary, before_json, after_json;
  std::int64_t entity_id;
};

NewestAudit newest_audit(BackupBook& book) {
  auto connection = book.db.lock();
  return connection->query_one(
      "SELECT action, entity_type, entity_id, summary, before_json, after_json FROM audit_logs ORDER BY id DESC LIMIT 1",
      [](const Statement& row) {
        return NewestAudit{row.text(0), row.text(1), row.text(3), row.text(4), row.text(5), row.integer(2)};
      });
}

// Checks what every successful restore leaves behind.
void expect_restored(BackupBook& book, const std::string& books_at_backup, const std::string& summary) {
  EXPECT_EQ(book.books(), books_at_backup);
  const NewestAudit audit = newest_audit(book);
  EXPECT_EQ(audit.action, "restore");
  EXPECT_EQ(audit.entity_type, "backup");
  EXPECT_EQ(audit.entity_id, 0);
  EXPECT_EQ(audit.summary, summary);
  EXPECT_EQ(audit.before_json, "");
  const JournalCheck check = check_audit_journal(book.dir / ".audit-journal");
  EXPECT_TRUE(check.is_valid()) << (check.problems.empty() ? "" : check.problems.front());
  const std::string journal = book.journal_text();
  EXPECT_NE(journal.find("\"summary\":\"" + summary + "\""), std::string::npos);
  EXPECT_EQ(read_text(book.dir / "logos" / "church-logo-1.png"), "PNGDATA");
  // Every session ended, the caller's included.
  EXPECT_EQ(failure_of([&] { validate_session(book.admin, book.sessions); }), "Session expired. Please sign in again.");
  EXPECT_EQ(failure_of([&] { validate_session(book.viewer, book.sessions); }), "Session expired. Please sign in again.");
  EXPECT_TRUE(entries_starting_with(book.dir.path(), ".restore-staging-").empty());
  // The shared connection works on the restored books.
  book.sign_in_again();
  book.add_fund("After restore");
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM funds WHERE name = 'After restore'"), 1);
}

TEST(RestoreLocal, RoundTripBringsBackTheBooksAndKeepsASafetyCopy) {
  BackupBook book;
  const std::string at_backup = book.books();
  const fs::path folder(
      create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions, book.journal));
  book.add_fund("Added later");
  write_text(book.dir / "logos" / "church-logo-1.png", "CHANGED");
  ASSERT_NE(book.books(), at_backup);

  EXPECT_EQ(restore_local_backup("  " + folder.string() + "/ ", book.admin, book.host, book.db, book.sessions,
                                 book.journal),
            kLocalBackupRestoredText);
  const NewestAudit audit = newest_audit(book);
  const auto safety = entries_starting_with(book.dir.path(), "restore-safety-local-");
  ASSERT_EQ(safety.size(), 1u);
  const nlohmann::json after = nlohmann::json::parse(audit.after_json);
  EXPECT_EQ(after, (nlohmann::json{{"backupDatabaseFile", "vestrel.sqlite3"},
                                   {"backupFolder", folder.filename().string()},
                                   {"restoreType", "local_folder"},
                                   {"safetyCopy", (book.dir / safety[0]).string()}}));
  EXPECT_EQ(audit.after_json.rfind("{\"backupDatabaseFile\":", 0), 0u);
  // The safety folder holds the replaced data.
  EXPECT_EQ(read_text(book.dir / safety[0] / "logos" / "church-logo-1.png"), "CHANGED");
  EXPECT_TRUE(fs::is_regular_file(book.dir / safety[0] / "quenlow.sqlite3"));
  expect_restored(book, at_backup, "Local backup restored");
}

TEST(RestoreEncrypted, RoundTripBringsBackTheBooks) {
  BackupBook book;
  const std::string at_backup = book.books();
  const fs::path file(create_encrypted_backup(book.outside.path().string(), book.password(), book.admin, book.host,
                                              book.db, book.sessions, book.journal));
  book.add_fund("Added later");
  fs::remove_all(book.dir / "logos");

  EXPECT_EQ(restore_encrypted_backup(file.string() + "\t", book.password(), book.admin, book.host, book.db,
                                     book.sessions, book.journal),
            kEncryptedBackupRestoredText);
  const auto safety = entries_starting_with(book.dir.path(), "restore-safety-encrypted-");
  ASSERT_EQ(safety.size(), 1u);
  EXPECT_FALSE(fs::exists(book.dir / safety[0] / "logos"));  // there was no live logo folder to keep
  EXPECT_EQ(nlohmann::json::parse(newest_audit(book).after_json),
            (nlohmann::json{{"backupFile", file.filename().string()},
                            {"backupVersion", 2},
                            {"restoreType", "encrypted_backup"},
                            {"safetyCopy", (book.dir / safety[0]).string()}}));
  expect_restored(book, at_backup, "Encrypted backup restored");
}

// A backup written before the amount index existed restores, gains it, and
// passes the integrity check.
TEST(RestoreLocal, ABackupWithoutTheAmountIndexRestoresWithIt) {
  BackupBook book;
  book.exec("INSERT INTO funds (name) VALUES ('General')");
  book.exec("INSERT INTO donations (donation_date, donor_id, fund, account, amount_cents) "
            "VALUES ('2024-05-05', 1, 'General', 'Bank', 1250)");
  const std::string index_count =
      "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'idx_donations_amount'";
  ASSERT_EQ(book.count(index_count), 1);
  book.exec("DROP INDEX idx_donations_amount");
  const std::string at_backup = book.books();
  const fs::path folder(
      create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions, book.journal));
  book.add_fund("Added later");

  EXPECT_EQ(restore_local_backup(folder.string(), book.admin, book.host, book.db, book.sessions, book.journal),
            kLocalBackupRestoredText);
  expect_restored(book, at_backup, "Local backup restored");
  EXPECT_EQ(book.count(index_count), 1);
  EXPECT_EQ(book.text("PRAGMA integrity_check"), "ok");
  book.sign_in_again();
  const std::vector<Donor> donors = list_donors(book.admin, book.db, book.sessions);
  ASSERT_EQ(donors.size(), 1u);
  EXPECT_EQ(donors[0].year_total_cents, 1250);
}

TEST(RestoreLocal, PendingEventsOfTheBackupAreExportedAfterTheRestoreEntry) {
  BackupBook book;
  const fs::path folder(
      create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions, book.journal));
  {
    // An event the backup's journal never received, as when its export failed.
    Connection copy = open_database(folder / "vestrel.sqlite3");
    insert_journal_outbox(copy, new_audit_journal_event("create", "fund", 99, "Fund created: Pending", "", "{}"));
  }
  EXPECT_EQ(restore_local_backup(folder.string(), book.admin, book.host, book.db, book.sessions, book.journal),
            kLocalBackupRestoredText);
  const std::string journal = book.journal_text();
  const auto restore_at = journal.find("\"summary\":\"Local backup restored\"");
  const auto pending_at = journal.find("\"summary\":\"Fund created: Pending\"");
  ASSERT_NE(restore_at, std::string::npos);
  ASSERT_NE(pending_at, std::string::npos);
  EXPECT_LT(restore_at, pending_at);
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 0);
  EXPECT_TRUE(check_audit_journal(book.dir / ".audit-journal").is_valid());
}

// The staged books record the restore's own entry, which ends the journal
// staged with them, so the restored books know where their journal ends from
// their first start: the journal as it stood before that entry (the backup's
// own, or a copy of the restored one without it) is an older copy, refused,
// and nothing is written to it; the restored journal back, every event goes
// out once. So for books whose backup an earlier version made (no end
// recorded on any row) and books that had marked no event written.
TEST(RestoreJournalEnd, TheRestoredBooksKnowTheRestoresOwnEntryEndsTheirJournal) {
  const struct {
    const char* what;
    bool encrypted;
    const char* backup_sql;  // run on the local backup's database before the restore
  } cases[] = {
      {"a local restore", false, nullptr},
      {"an encrypted restore", true, nullptr},
      {"a backup an earlier version made", false,
       "UPDATE audit_journal_outbox SET journal_sequence = NULL, journal_hash = NULL"},
      {"a backup of books that had marked no event written", false,
       "UPDATE audit_journal_outbox SET exported_at = NULL, journal_sequence = NULL, journal_hash = NULL"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BackupBook book;
    const fs::path journal = book.dir / ".audit-journal";
    if (c.encrypted) {
      const fs::path file(create_encrypted_backup(book.outside.path().string(), book.password(), book.admin,
                                                  book.host, book.db, book.sessions, book.journal));
      ASSERT_EQ(restore_encrypted_backup(file.string(), book.password(), book.admin, book.host, book.db,
                                         book.sessions, book.journal),
                kEncryptedBackupRestoredText);
    } else {
      const fs::path folder(create_local_backup(book.outside.path().string(), book.admin, book.host, book.db,
                                                book.sessions, book.journal));
      if (c.backup_sql) open_database(folder / "vestrel.sqlite3").exec(c.backup_sql);
      ASSERT_EQ(restore_local_backup(folder.string(), book.admin, book.host, book.db, book.sessions, book.journal),
                kLocalBackupRestoredText);
    }
    EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 0);
    const std::string restored_journal = read_text(journal / "audit-journal.jsonl");
    const std::string restored_state = read_text(journal / "journal-state.json");
    std::string before_entry = restored_journal.substr(0, restored_journal.size() - 1);
    before_entry.erase(before_entry.rfind('\n') + 1);
    ASSERT_NE(restored_journal.substr(before_entry.size()).find("\"summary\":\""), std::string::npos);
    ASSERT_EQ(nlohmann::json::parse(restored_journal.substr(before_entry.size()))["action"], "restore");

    // The journal as it stood before the restore's entry.
    const AuditJournalEntry last_before = parse_journal_entry(before_entry.substr(
        before_entry.rfind('\n', before_entry.size() - 2) == std::string::npos
            ? 0
            : before_entry.rfind('\n', before_entry.size() - 2) + 1));
    write_text(journal / "audit-journal.jsonl", before_entry);
    write_journal_state(journal, {last_before.sequence, last_before.entry_hash});
    book.sign_in_again();
    book.add_fund("After the restore");
    EXPECT_EQ(get_audit_journal_status(book.admin, book.db, book.sessions, book.journal).message,
              "These books' audit journal is not in " + journal.string() +
                  ", which holds an older copy of it, lacking its last entry: connect the drive that holds it, and "
                  "the events waiting for it are written to it then.");
    EXPECT_EQ(read_text(journal / "audit-journal.jsonl"), before_entry);

    write_text(journal / "audit-journal.jsonl", restored_journal);
    write_text(journal / "journal-state.json", restored_state);
    EXPECT_TRUE(get_audit_journal_status(book.admin, book.db, book.sessions, book.journal).reachable);
    EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 0);
    const JournalIntegrityReport report =
        verify_audit_journal_integrity(book.admin, book.db, book.sessions, book.journal);
    EXPECT_TRUE(report.is_valid);
    EXPECT_EQ(static_cast<std::int64_t>(report.total_entries),
              book.count("SELECT COUNT(*) FROM audit_journal_outbox") + 1);
  }
}

// What the live data look like, to prove a refused restore touched nothing.
std::string live_state(BackupBook& book) {
  return book.books() + "#" + book.journal_text() + "#" + read_text(book.dir / "logos" / "church-logo-1.png");
}

void expect_untouched(BackupBook& book, const std::string& before) {
  EXPECT_EQ(live_state(book), before);
  EXPECT_TRUE(entries_starting_with(book.dir.path(), ".restore-staging-").empty());
  EXPECT_TRUE(entries_starting_with(book.dir.path(), "restore-safety-").empty());
  EXPECT_EQ(failure_of([&] { validate_session(book.admin, book.sessions); }), "");
}

TEST(RestoreEncrypted, RefusalsLeaveTheLiveDataAlone) {
  BackupBook book;
  const fs::path file(create_encrypted_backup(book.outside.path().string(), book.password(), book.admin, book.host,
                                              book.db, book.sessions, book.journal));
  const backup::Bytes good = read_whole_file(file);
  backup::Bytes damaged = good;
  damaged[good.size() / 2] ^= 0x40;
  backup::Bytes foreign = good;
  foreign[3] = '2';
  backup::EncryptedBackupPayload future = backup::read_encrypted_backup(good, kBackupPassword);
  future.version = 3;
  testing::write_bytes(book.outside / "damaged.qwbackup", damaged);
  testing::write_bytes(book.outside / "foreign.qwbackup", foreign);
  testing::write_bytes(book.outside / "short.qwbackup", backup::Bytes(good.begin(), good.begin() + 32));
  testing::write_bytes(book.outside / "future.qwbackup", backup::write_encrypted_backup(future, kBackupPassword));
  book.add_fund("Added later");
  const std::string before = live_state(book);

  const struct {
    std::string file, password, token, message;
  } cases[] = {
      {file.string(), kBackupPassword, book.treasurer, "Permission denied. This action requires Admin role."},
      {"/no/such/file", "elevenchars", book.admin, "Backup password must be at least 12 characters."},
      {"/no/such/file", kBackupPassword, book.admin, "Please choose a valid encrypted backup file."},
      {book.outside.path().string(), kBackupPassword, book.admin, "Please choose a valid encrypted backup file."},
      {file.string(), "wrong password!", book.admin, "Could not decrypt backup. Check the password and file."},
      {file.string(), "            ", book.admin, "Could not decrypt backup. Check the password and file."},
      {(book.outside / "damaged.qwbackup").string(), kBackupPassword, book.admin,
       "Could not decrypt backup. Check the password and file."},
      {(book.outside / "foreign.qwbackup").string(), kBackupPassword, book.admin,
       "This is not a valid encrypted Vestrel backup file."},
      {(book.outside / "short.qwbackup").string(), kBackupPassword, book.admin,
       "This is not a valid encrypted Vestrel backup file."},
      {(book.outside / "future.qwbackup").string(), kBackupPassword, book.admin, "Unsupported encrypted backup version."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] {
                restore_encrypted_backup(c.file, book.password(c.password), c.token, book.host, book.db,
                                         book.sessions, book.journal);
              }),
              c.message)
        << c.file;
  }
  expect_untouched(book, before);
}

TEST(RestoreLocal, RefusalsLeaveTheLiveDataAlone) {
  BackupBook book;
  const fs::path empty = book.outside / "empty";
  fs::create_directories(empty / "vestrel.sqlite3");  // a folder of that name does not count
  write_text(book.outside / "a-file", "x");
  const fs::path broken = book.outside / "broken";
  write_text(broken / "vestrel.sqlite3", "this is not a database at all, just text");
  const fs::path orphan = book.outside / "orphan";
  {
    fs::create_directories(orphan);
    Connection connection = Connection::open(orphan / "quenlow.sqlite3");
    connection.exec(
        "CREATE TABLE parent (id INTEGER PRIMARY KEY);"
        "CREATE TABLE child (parent_id INTEGER REFERENCES parent(id));"
        "INSERT INTO child VALUES (7);");
  }
  const std::string before = live_state(book);

  const struct {
    std::string folder, token, message;
  } cases[] = {
      {empty.string(), book.viewer, "Permission denied. This action requires Admin role."},
      {"", book.admin, "Please choose a valid backup folder."},
      {(book.outside / "a-file").string(), book.admin, "Please choose a valid backup folder."},
      {empty.string(), book.admin, "This folder does not contain a Vestrel backup database."},
      {broken.string(), book.admin, "Backup database could not be migrated: file is not a database"},
      {orphan.string(), book.admin, "Backup database failed foreign key validation."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] {
                restore_local_backup(c.folder, c.token, book.host, book.db, book.sessions, book.journal);
              }),
              c.message)
        << c.folder;
  }
  expect_untouched(book, before);
}

TEST(RestoreStaging, UnsafeEntryPathsAreRefused) {
  TempDir folder;
  for (const std::string unsafe : {"../escape.png", "a/../../escape.png", "/etc/x", "\\x", "C:x", "c:\\x",
                                   "//server/share/x", "./a.png"}) {
    std::vector<backup::BackupFileEntry> entries = {{"first.png", {1}}, {unsafe, {2}}, {"last.png", {3}}};
    EXPECT_EQ(failure_of([&] { backup::write_backup_files(folder / "logos", entries); }),
              "Backup contains an unsafe file path.")
        << unsafe;
    EXPECT_TRUE(fs::exists(folder / "logos" / "first.png"));
    EXPECT_FALSE(fs::exists(folder / "logos" / "last.png"));
  }
  EXPECT_FALSE(fs::exists(folder / "escape.png"));
  backup::write_backup_files(folder / "logos", {{"a//b\\c.png", {4}}, {"a/b/c.png", {5}}});
  EXPECT_EQ(read_text(folder / "logos" / "a" / "b" / "c.png"), "\x05");
}

// Stages a real backup of the book, ready for the install step.
backup::RestorePaths stage_backup_of(BackupBook& book) {
  const fs::path folder(
      create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions, book.journal));
  const fs::path live = book.dir / "quenlow.sqlite3";
  backup::RestorePaths paths = backup::restore_paths(book.dir.path(), live, "local");
  backup::stage_local_restore(folder / "vestrel.sqlite3", folder, paths, "{}");
  return paths;
}

std::string install(BackupBook& book, const backup::RestorePaths& paths) {
  return failure_of([&] {
    auto connection = book.db.lock();
    backup::install_restored_data(*connection, book.dir / "quenlow.sqlite3", paths);
  });
}

TEST(RestoreInstall, AStagedItemThatCannotBeMovedRollsEverythingBack) {
  BackupBook book;
  const backup::RestorePaths paths = stage_backup_of(book);
  book.add_fund("Only in the live books");
  const std::string before = live_state(book);
  fs::remove_all(paths.staging_logos);  // the rename of the logo folder fails

  const std::string failure = install(book, paths);
  EXPECT_EQ(failure.rfind(kP, 0), 0u) << failure;
  EXPECT_NE(failure.find("(os error 2)"), std::string::npos) << failure;
  EXPECT_EQ(live_state(book), before);  // reopened on the previous database
  EXPECT_FALSE(fs::exists(paths.staging_root));
  EXPECT_FALSE(fs::exists(paths.safety_root));
  book.add_fund("Still writable");
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM funds WHERE name = 'Still writable'"), 1);
}

TEST(RestoreInstall, AnInstalledDatabaseThatCannotOpenIsRolledBack) {
  BackupBook book;
  const backup::RestorePaths paths = stage_backup_of(book);
  write_text(paths.staging_database, "garbage that passed staging by accident");
  const std::string before = live_state(book);

  const std::string failure = install(book, paths);
  EXPECT_EQ(failure, kV + "file is not a database");
  EXPECT_EQ(live_state(book), before);
  EXPECT_FALSE(fs::exists(book.dir / "quenlow.sqlite3-wal"));
  EXPECT_FALSE(fs::exists(paths.staging_root));
  EXPECT_FALSE(fs::exists(paths.safety_root));
}

// The note is read strictly: a note of this version that is not as the
// install writes it stops the start, which moves nothing and finds the
// restore's folders by their names. A note of a restore that moved nothing
// yet is read, and goes.
TEST(RestoreInstall, ANoteNotAsTheInstallWritesItStopsTheStart) {
  const std::string safety = "restore-safety-local-100-0badcafe-0000-4000-8000-000000000000";
  const std::string staging = ".rs-0badcafe";
  const auto note = [&](const std::function<void(nlohmann::json&)>& change) {
    nlohmann::json items = nlohmann::json::array();
    for (const char* name : {".audit-journal", "logos", "quenlow.sqlite3", "quenlow.sqlite3-wal",
                             "quenlow.sqlite3-shm", "quenlow.sqlite3-journal"}) {
      items.push_back({{"name", name}, {"previous", nullptr}, {"installed", nullptr}});
    }
    nlohmann::json text = {{"version", 2}, {"staging", staging}, {"safety", safety}, {"items", items}};
    change(text);
    return text.dump();
  };
  const std::pair<std::string, std::function<void(nlohmann::json&)>> damaged[] = {
      {"one item too many", [](nlohmann::json& text) { text["items"].push_back(text["items"][5]); }},
      {"items out of order", [](nlohmann::json& text) { std::swap(text["items"][0], text["items"][1]); }},
      {"a mark that is no text", [](nlohmann::json& text) { text["items"][1]["previous"] = 7; }},
      {"an item without its installed mark", [](nlohmann::json& text) { text["items"][1].erase("installed"); }},
      {"a staging folder of an earlier version's name",
       [](nlohmann::json& text) { text["staging"] = ".restore-staging-local-100-x"; }},
      {"a safety folder outside", [](nlohmann::json& text) { text["safety"] = "restore-safety-x/../../outside"; }},
  };
  for (const auto& [name, change] : damaged) {
    TempDir folder;
    const fs::path data = folder / "data";
    write_text(data / safety / "quenlow.sqlite3", "previous books");
    write_text(data / staging / ".audit-journal" / "audit-journal.jsonl", "restored journal");
    write_text(data / ".restore-in-progress.json", note(change));
    const std::map<std::string, std::string> before = folder_state(folder.path());
    const std::string refusal = failure_of([&] { InProcessApp program(data); });
    // The safety folder holds the previous database alone, and says so.
    EXPECT_EQ(refusal.rfind("The note of an unfinished restore is damaged, so nothing was moved. The restore set the "
                            "previous quenlow.sqlite3 aside in " +
                                (data / safety).string() + " and staged the restored books in " +
                                (data / staging).string() + ". ",
                            0),
              0u)
        << name << ": " << refusal;
    EXPECT_EQ(folder_state(folder.path()), before) << name;
  }
  TempDir folder;
  const fs::path data = folder / "data";
  write_text(data / ".restore-in-progress.json", note([](nlohmann::json&) {}));
  EXPECT_NE(InProcessApp(data).state, nullptr);
  EXPECT_FALSE(fs::exists(data / ".restore-in-progress.json"));
}

TEST(RestoreInstall, ASuccessfulInstallKeepsTheSafetyFolderAndRemovesStaging) {
  BackupBook book;
  const backup::RestorePaths paths = stage_backup_of(book);
  book.add_fund("Replaced");
  EXPECT_EQ(install(book, paths), "");
  EXPECT_FALSE(fs::exists(paths.staging_root));
  EXPECT_TRUE(fs::is_regular_file(paths.safety_database));
  EXPECT_TRUE(fs::is_directory(paths.safety_logos));
  EXPECT_TRUE(fs::is_directory(paths.safety_journal));
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM funds WHERE name = 'Replaced'"), 0);
  DatabaseHandle previous(open_database(paths.safety_database));
  EXPECT_EQ(previous.lock()->query_one("SELECT COUNT(*) FROM funds WHERE name = 'Replaced'",
                                       [](const Statement& row) { return row.integer(0); }),
            1);
}

}  // namespace
}  // namespace vestrel::testing

namespace vestrel::testing {
namespace {

TEST(RestoreCommands, RestoreThroughTheCommandTableEndsTheCallersSession) {
  BackupBook book;
  const std::unique_ptr<app::State>& state = book.program.state;
  const std::string token = book.admin;
  const auto call = [&](std::string_view name, const nlohmann::json& arguments) {
    const app::Answer answer = book.program.call(name, arguments);
    return std::make_pair(answer.ok, nlohmann::json::parse(answer.json));
  };
  const auto [made, backup_dir] =
      call("create_local_backup", {{"destinationDir", book.outside.path().string()}, {"sessionToken", token}});
  ASSERT_TRUE(made) << backup_dir;
  const auto [restored, message] =
      call("restore_local_backup", {{"backupDir", backup_dir}, {"sessionToken", token}});
  EXPECT_TRUE(restored);
  EXPECT_EQ(message, kLocalBackupRestoredText);
  const auto [listed, refusal] = call("get_storage_locations", {{"sessionToken", token}});
  EXPECT_FALSE(listed);
  EXPECT_EQ(refusal, kSessionExpiredText);
  // The connection inside the state object is the restored database.
  EXPECT_EQ(state->db.lock()->query_one("SELECT action FROM audit_logs ORDER BY id DESC LIMIT 1",
                                        [](const Statement& row) { return row.text(0); }),
            "restore");
}

}  // namespace
}  // namespace vestrel::testing
