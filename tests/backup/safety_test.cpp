// What keeps the books safe around backups and restores: no backup into the
// data folder, no restore of a backup without books, bounded encrypted
// files, the stranded state after a restore that could reopen no database,
// and the journal's leftover temporary files.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "audit/audit.h"
#include "backup_fixture.h"

namespace vestrel::testing {
namespace {

const std::string kStranded(kBooksUnavailableText);

std::string local_backup(BackupBook& book, const fs::path& destination) {
  return failure_of([&] {
    create_local_backup(destination.string(), book.admin, book.host, book.db, book.sessions, book.journal);
  });
}

std::string encrypted_backup(BackupBook& book, const fs::path& destination) {
  return failure_of([&] {
    create_encrypted_backup(destination.string(), book.password(), book.admin, book.host, book.db, book.sessions,
                            book.journal);
  });
}

std::string restore_folder(BackupBook& book, const fs::path& folder) {
  return failure_of(
      [&] { restore_local_backup(folder.string(), book.admin, book.host, book.db, book.sessions, book.journal); });
}

std::string restore_file(BackupBook& book, const fs::path& file) {
  return failure_of([&] {
    restore_encrypted_backup(file.string(), book.password(), book.admin, book.host, book.db, book.sessions,
                             book.journal);
  });
}

// Every file below a folder, as relative paths.
std::set<std::string> files_below(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    names.insert(entry.path().lexically_relative(folder).string());
  }
  return names;
}

// Every entry below a folder with the contents of its files; database files
// only by name, since reading the books may touch them.
std::map<std::string, std::string> tree_of(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().lexically_relative(folder).string();
    const bool contents = entry.is_regular_file() && name.find(".sqlite3") == std::string::npos;
    tree[name] = entry.is_symlink() ? "link" : contents ? read_text(entry.path()) : "";
  }
  return tree;
}

// Whether every entry of `before` is still there as it was.
bool keeps_all_of(const std::map<std::string, std::string>& after, const std::map<std::string, std::string>& before) {
  return std::all_of(before.begin(), before.end(), [&](const auto& entry) {
    const auto found = after.find(entry.first);
    return found != after.end() && found->second == entry.second;
  });
}

TEST(PathArguments, ANulByteIsRefusedAndNothingIsWrittenOrRemoved) {
  BackupBook book;
  const fs::path backup_file(create_encrypted_backup(book.outside.path().string(), book.password(), book.admin,
                                                     book.host, book.db, book.sessions, book.journal));
  // The same books in a data folder whose parent can be chosen.
  book.db.lock()->exec("PRAGMA wal_checkpoint(TRUNCATE);");
  const fs::path parent = book.outside / "parent";
  const fs::path data = parent / "data";
  fs::create_directories(data);
  fs::copy(book.dir.path(), data, fs::copy_options::recursive);
  InProcessApp program(data);
  const auto& state = program.state;
  const std::string token = open_session(state->sessions, "ada", std::string(kRoleAdmin));
  const auto funds = [&] {
    return state->db.lock()->query_one("SELECT group_concat(name, '|') FROM (SELECT name FROM funds ORDER BY id)",
                                       [](const Statement& row) { return row.text(0); });
  };
  const std::string books = funds();
  const fs::path chosen = book.outside / "chosen";
  write_text(chosen / "keep.txt", "keep");
  const std::map<std::string, std::string> before = tree_of(book.outside.path());

  const std::string nul(1, '\0');
  const nlohmann::json password = {{"password", kBackupPassword}};
  for (const fs::path& folder : {chosen, parent}) {
    const std::string cut = folder.string() + nul;
    const std::pair<std::string, nlohmann::json> calls[] = {
        {"create_local_backup", {{"destinationDir", cut}}},
        {"create_local_backup", {{"destinationDir", " " + cut + "/x "}}},
        {"create_encrypted_backup", {{"destinationDir", cut}, {"input", password}}},
        {"restore_local_backup", {{"backupDir", cut}}},
        {"restore_encrypted_backup", {{"backupFile", cut}, {"input", password}}},
        // Cut at the NUL, this names a real backup file.
        {"restore_encrypted_backup", {{"backupFile", backup_file.string() + nul + ".other"}, {"input", password}}},
    };
    for (auto [name, arguments] : calls) {
      arguments["sessionToken"] = token;
      const app::Answer answer = program.call(name, arguments);
      EXPECT_FALSE(answer.ok);
      EXPECT_EQ(nlohmann::json::parse(answer.json), io_error_text(EINVAL)) << name << " " << folder;
    }
  }
  EXPECT_EQ(tree_of(book.outside.path()), before);
  EXPECT_EQ(read_text(chosen / "keep.txt"), "keep");
  EXPECT_EQ(funds(), books);
  EXPECT_EQ(failure_of([&] { validate_session(token, state->sessions); }), "");
}

TEST(BackupCleanUp, NothingButTheBackupsOwnNewFileOrFolderIsEverRemoved) {
  BackupBook book;
  set_clock_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(1767225600)); });
  const fs::path destination = book.outside / "destination";
  write_text(destination / "notes.txt", "notes");
  write_text(destination / "sub" / "deeper.txt", "deeper");
  // A backup folder of the same second, whose database name is a folder, and
  // a folder where the encrypted backup's file would go: both backups fail
  // at their last step, and their clean-up runs.
  const fs::path reused = destination / "vestrel-backup-1767225600";
  write_text(reused / "mine.txt", "mine");
  write_text(reused / "vestrel.sqlite3" / "inside.txt", "inside");
  write_text(destination / "vestrel-encrypted-backup-1767225600.qwbackup" / "x" / "inside.txt", "inside");
  const std::map<std::string, std::string> before = tree_of(destination);

  EXPECT_EQ(local_backup(book, destination), io_error_text(EISDIR));
  EXPECT_EQ(encrypted_backup(book, destination), io_error_text(EISDIR));
  std::map<std::string, std::string> after = tree_of(destination);
  // What the local backup wrote before it failed stays, as for any backup that fails part-way.
  EXPECT_TRUE(keeps_all_of(after, before));
  for (const auto& [name, contents] : after) {
    EXPECT_TRUE(before.count(name) || name.rfind("vestrel-backup-1767225600/", 0) == 0) << name;
    EXPECT_EQ(name.find(".part"), std::string::npos) << name;  // ".partial", and the database's ".part-"
  }

  // Without the obstacles both succeed, and everything else is still there.
  fs::remove_all(reused / "vestrel.sqlite3");
  fs::remove_all(destination / "vestrel-encrypted-backup-1767225600.qwbackup");
  const std::map<std::string, std::string> cleared = tree_of(destination);
  EXPECT_EQ(local_backup(book, destination), "");
  EXPECT_EQ(encrypted_backup(book, destination), "");
  set_clock_source(nullptr);
  after = tree_of(destination);
  EXPECT_TRUE(keeps_all_of(after, cleared));
  EXPECT_TRUE(fs::is_regular_file(reused / "vestrel.sqlite3"));
  EXPECT_TRUE(fs::is_regular_file(destination / "vestrel-encrypted-backup-1767225600.qwbackup"));
}

TEST(BackupDestination, NoBackupOfEitherKindGoesIntoTheDataFolder) {
  BackupBook book;
  fs::create_directories(book.dir / "logos" / "deeper");
  const std::set<std::string> before = files_below(book.dir.path());
  for (const fs::path& inside :
       {book.dir.path(), book.dir / "logos", book.dir / "logos" / "deeper" / ".." / "deeper", book.dir / ".audit-journal"}) {
    EXPECT_EQ(local_backup(book, inside), "Choose a backup folder outside the application data folder.") << inside;
    EXPECT_EQ(encrypted_backup(book, inside), "Choose a backup folder outside the application data folder.") << inside;
  }
  // A link from outside into the data folder is followed.
  fs::create_directory_symlink(book.dir / "logos", book.outside / "link");
  EXPECT_EQ(local_backup(book, book.outside / "link"), "Choose a backup folder outside the application data folder.");
  EXPECT_EQ(files_below(book.dir.path()), before);
  // A folder beside it whose name merely starts the same is outside.
  const fs::path beside = book.dir.path().string() + "-backups";
  fs::create_directories(beside);
  EXPECT_EQ(local_backup(book, beside), "");
  fs::remove_all(beside);
}

TEST(RestoreWithoutBooks, IsRefusedAndLeavesTheLiveBooksAlone) {
  BackupBook book;
  const fs::path empty_file = book.outside / "empty-file";
  write_text(empty_file / "vestrel.sqlite3", "");
  const fs::path no_profile = book.outside / "no-profile";
  fs::create_directories(no_profile);
  open_database(no_profile / "vestrel.sqlite3");  // the schema, but no church
  backup::EncryptedBackupPayload payload;
  payload.created_at_unix = 1;
  testing::write_bytes(book.outside / "empty.qwbackup", backup::write_encrypted_backup(payload, kBackupPassword));
  const std::string books = book.books();
  const std::string journal = book.journal_text();

  EXPECT_EQ(restore_folder(book, empty_file), "This backup does not contain any books.");
  EXPECT_EQ(restore_folder(book, no_profile), "This backup does not contain any books.");
  EXPECT_EQ(restore_file(book, book.outside / "empty.qwbackup"), "This backup does not contain any books.");
  EXPECT_EQ(book.books(), books);
  EXPECT_EQ(book.journal_text(), journal);
  EXPECT_TRUE(entries_starting_with(book.dir.path(), ".restore-staging-").empty());
  EXPECT_TRUE(entries_starting_with(book.dir.path(), "restore-safety-").empty());
}

TEST(EncryptedBackupSize, OversizedFilesAndPayloadsAreRefusedWithTheLimit) {
  const std::string too_large(backup::kBackupTooLargeText);
  EXPECT_NE(too_large.find("too large"), std::string::npos);
  EXPECT_NE(too_large.find("256 MiB"), std::string::npos);

  BackupBook book;
  // A 3 GiB file with the magic, sparse on disk.
  const fs::path huge = book.outside / "huge.qwbackup";
  write_text(huge, "QWB1");
  fs::resize_file(huge, std::uintmax_t{3} << 30);
  const std::string books = book.books();
  EXPECT_EQ(restore_file(book, huge), too_large);
  EXPECT_EQ(book.books(), books);

  // A payload that unpacks past the limit is refused while it is unpacked.
  const backup::Bytes zeros(1 << 20, '0');
  const backup::Bytes packed = backup::gzip_bytes(zeros);
  EXPECT_EQ(failure_of([&] { backup::gunzip_bytes(packed, zeros.size() - 1); }), too_large);
  EXPECT_EQ(backup::gunzip_bytes(packed, zeros.size()), zeros);
  // Unpacked piece by piece, as a restore reads it, the same limit holds.
  EXPECT_EQ(failure_of([&] { backup::unpacked_size(packed, zeros.size() - 1); }), too_large);
  EXPECT_EQ(backup::unpacked_size(packed, zeros.size()), zeros.size());

  // Memory the system cannot give while a backup is read is the same refusal.
  backup::Bytes held;
  const std::size_t beyond = held.max_size() + 1;  // refused before anything is asked of the system
  EXPECT_EQ(failure_of([&] { backup::refusing_what_memory_cannot_hold([&] { held.reserve(beyond); }); }), too_large);
  EXPECT_EQ(failure_of([] { backup::refusing_what_memory_cannot_hold([] { throw std::bad_alloc(); }); }), too_large);
}

TEST(EncryptedBackupFormat, TheEnvelopeIsReadWithoutThePassword) {
  backup::EncryptedBackupPayload payload;
  payload.database = {1, 2, 3};
  const backup::Bytes file = backup::write_encrypted_backup(payload, kBackupPassword);
  const backup::EncryptedEnvelope envelope = backup::parse_backup_envelope(file);
  EXPECT_EQ(envelope.salt.size(), 16u);
  EXPECT_EQ(envelope.nonce.size(), 12u);
  EXPECT_EQ(envelope.sealed.size(), file.size() - 32);
  EXPECT_EQ(failure_of([&] { backup::parse_backup_envelope(std::span(file).first(32)); }),
            "This is not a valid encrypted Vestrel backup file.");
  EXPECT_EQ(backup::read_backup_payload(backup::encode_backup_payload(payload)), payload);
  payload.version = 3;
  EXPECT_EQ(failure_of([&] { backup::read_backup_payload(backup::encode_backup_payload(payload)); }),
            "Unsupported encrypted backup version.");
}

TEST(Stranded, EveryUseOfTheBooksRefusesButARestoreRecovers) {
  BackupBook book;
  const fs::path folder(
      create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions, book.journal));
  const std::string books = book.books();
  *book.db.lock() = Connection::stand_in();  // what a restore that could reopen nothing leaves
  fs::create_directories(book.outside / "later");

  EXPECT_EQ(local_backup(book, book.outside / "later"), kStranded);
  EXPECT_EQ(encrypted_backup(book, book.outside / "later"), kStranded);
  EXPECT_TRUE(fs::is_empty(book.outside / "later"));
  EXPECT_EQ(failure_of([&] { list_funds(book.admin, book.db, book.sessions); }), kStranded);
  EXPECT_EQ(failure_of([&] { book.add_fund("Lost"); }), kStranded);
  const std::set<std::string> logos = files_below(book.dir / "logos");
  write_text(book.outside / "new-logo.png", "PNG");
  EXPECT_EQ(failure_of([&] {
              save_church_logo((book.outside / "new-logo.png").string(), book.admin, book.host.app_data_dir(), book.db,
                               book.sessions);
            }),
            kStranded);
  EXPECT_EQ(files_below(book.dir / "logos"), logos);

  EXPECT_EQ(restore_folder(book, folder), "");
  EXPECT_EQ(book.books(), books);
}

TEST(Stranded, StartUpRefusesWhenTheBooksLieOnlyInASafetyFolder) {
  TempDir folder;
  const fs::path data = folder / "data";
  const fs::path older = data / "restore-safety-local-100-00000000-0000-4000-8000-000000000000";
  const fs::path newer = data / "restore-safety-encrypted-200-00000000-0000-4000-8000-000000000001";
  fs::create_directories(older);
  fs::create_directories(newer / "logos");
  write_text(older / "quenlow.sqlite3", "previous books");
  write_text(newer / "quenlow.sqlite3", "previous books");
  const std::string refusal = failure_of([&] { InProcessApp program(data); });
  EXPECT_EQ(refusal, kStranded + " Before restarting, move the files in " + newer.string() + " back into " +
                         data.string() + ".");
  EXPECT_FALSE(fs::exists(data / "quenlow.sqlite3"));  // no fresh, empty book in their place

  // A safety folder without a database does not count.
  fs::remove(older / "quenlow.sqlite3");
  fs::remove(newer / "quenlow.sqlite3");
  EXPECT_NE(InProcessApp(data).state, nullptr);
}

// The note an install leaves is read strictly: one that is not what any
// version writes, or that names a folder outside the data folder, stops the
// start and moves nothing, so that the previous books are never lost; with no
// staging folder of the restore left to find by its name, the books in place
// are all there is to keep.
TEST(Stranded, ADamagedNoteOfAnUnfinishedRestoreStopsTheStartAndMovesNothing) {
  const std::string safety = "restore-safety-local-100-00000000-0000-4000-8000-000000000000";
  const std::string staging = ".restore-staging-local-100-00000000-0000-4000-8000-000000000000";
  const auto note = [&](const std::string& staging_name, const std::string& safety_name) {
    return nlohmann::json{{"staging", staging_name}, {"safety", safety_name}, {"previous", nlohmann::json::object()}}
        .dump();
  };
  for (const std::string& text : {std::string("{\"staging\":"), std::string("[]"), note("../outside", safety),
                                  note(staging, "restore-safety-x/../../outside"), note(staging, "logos"),
                                  note(".rs-00000000/../../outside", safety)}) {
    TempDir folder;
    const fs::path data = folder / "data";
    write_text(data / safety / "quenlow.sqlite3", "previous books");
    write_text(folder / "outside" / "quenlow.sqlite3", "not the books");
    write_text(data / ".restore-in-progress.json", text);
    const std::map<std::string, std::string> before = folder_state(folder.path());
    EXPECT_EQ(failure_of([&] { InProcessApp program(data); }),
              "The note of an unfinished restore is damaged, so nothing was moved. No folder of that restore is left "
              "in " +
                  data.string() + ". To keep the books in place: remove " +
                  (data / ".restore-in-progress.json").string() + ". Then start Vestrel again.")
        << text;
    EXPECT_EQ(folder_state(folder.path()), before) << text;
  }
}

TEST(RestoreStaging, StaleFoldersGoAtStartUpAndNothingElse) {
  TempDir folder;
  const fs::path data = folder / "data";
  const fs::path outside = folder / "outside";
  write_text(outside / "kept.txt", "kept");
  const std::string stale[] = {".restore-staging-local-100-00000000-0000-4000-8000-000000000000",
                               ".restore-staging-encrypted-200-00000000-0000-4000-8000-000000000001"};
  write_text(data / stale[0] / "quenlow.sqlite3", "half a restore");
  write_text(data / stale[1] / "logos" / "church-logo-1.png", "PNG");
  // An encrypted backup's copies of the database, of this and an earlier
  // version, and the engine's side files of a copy killed while written.
  const std::string snapshots[] = {".snap-0a1b2c3d", ".snap-0a1b2c3d-journal", ".snap-4e5f6a7b-journal",
                                   ".snap-8c9d0e1f-wal", ".snap-8c9d0e1f-shm",
                                   ".snapshot-00000000-0000-4000-8000-000000000002",
                                   ".snapshot-00000000-0000-4000-8000-000000000002-journal"};
  for (const std::string& name : snapshots) write_text(data / name, "a copy of the books");
  // Not snapshots: other hex counts, capitals, other suffixes, and a folder
  // of that name.
  for (const std::string name : {".snap-0a1b2c3", ".snap-0A1B2C3D", ".snap-0a1b2c3-journal", ".snap-0a1b2c3d-log",
                                 ".snap-0a1b2c3d.journal", ".snap--journal"}) {
    write_text(data / name, "kept");
  }
  fs::create_directories(data / ".snap-0a1b2c3e");
  fs::create_directory_symlink(outside, data / stale[1] / "logos" / "away");
  // Not staging folders of a restore: a link of that name, a file of that
  // name, the prefix alone, a safety folder, and a staging name elsewhere.
  fs::create_directory_symlink(outside, data / ".restore-staging-local-300-link");
  write_text(data / ".restore-staging-local-400-file", "a file");
  fs::create_directories(data / ".restore-staging-");
  write_text(data / "restore-safety-local-100-00000000-0000-4000-8000-000000000000" / "logos" / "a.png", "A");
  write_text(data / "logos" / ".restore-staging-local-500-x" / "b.png", "B");
  ASSERT_NE(InProcessApp(data).state, nullptr);
  for (const std::string& name : stale) EXPECT_FALSE(fs::exists(data / name)) << name;
  for (const std::string& name : snapshots) EXPECT_FALSE(fs::exists(data / name)) << name;
  for (const std::string name : {".snap-0a1b2c3", ".snap-0A1B2C3D", ".snap-0a1b2c3-journal", ".snap-0a1b2c3d-log",
                                 ".snap-0a1b2c3d.journal", ".snap--journal"}) {
    EXPECT_EQ(read_text(data / name), "kept") << name;
  }
  EXPECT_TRUE(fs::is_directory(data / ".snap-0a1b2c3e"));
  EXPECT_EQ(read_text(outside / "kept.txt"), "kept");
  EXPECT_TRUE(fs::is_symlink(data / ".restore-staging-local-300-link"));
  EXPECT_EQ(read_text(data / ".restore-staging-local-400-file"), "a file");
  EXPECT_TRUE(fs::is_directory(data / ".restore-staging-"));
  EXPECT_EQ(read_text(data / "restore-safety-local-100-00000000-0000-4000-8000-000000000000" / "logos" / "a.png"), "A");
  EXPECT_EQ(read_text(data / "logos" / ".restore-staging-local-500-x" / "b.png"), "B");
}

// Temporary files written beside their final names and left by a program
// that was stopped (this version or an older one): the journal's state and a
// logo's partial copy. The next start removes them (and nothing else), and no
// backup carries them.
TEST(LeftoverTempFiles, StaleOnesGoAtStartUpAndNeverIntoABackup) {
  const struct {
    std::string folder;
    std::string stale;
    std::string kept;  // a name of the same folder that is no leftover
  } cases[] = {
      {".audit-journal", ".journal-state-3b1f0e9e-5d7c-4a57-9a1e-7c0f1b2d3e4f.tmp", "notes.tmp"},
      {"logos", ".church-logo-1767225600.png-0123456789abcdef.partial", "crest.png.partial"},
      {"logos", "church-logo-1767225600.png.partial", "crest.png.partial"},  // as older versions named it
  };
  for (const auto& c : cases) {
    BackupBook book;
    const fs::path folder = book.dir / c.folder;
    write_text(folder / c.stale, "{}");
    const fs::path local(
        create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions, book.journal));
    EXPECT_FALSE(fs::exists(local / c.folder / c.stale)) << c.stale;
    EXPECT_TRUE(fs::exists(local / ".audit-journal" / "audit-journal.jsonl")) << c.stale;
    EXPECT_TRUE(fs::exists(local / "logos" / "church-logo-1.png")) << c.stale;
    const fs::path file(create_encrypted_backup(book.outside.path().string(), book.password(), book.admin, book.host,
                                                book.db, book.sessions, book.journal));
    const backup::EncryptedBackupPayload payload =
        backup::read_encrypted_backup(read_whole_file(file), kBackupPassword);
    for (const auto* entries : {&payload.audit_journal, &payload.logos}) {
      EXPECT_FALSE(entries->empty()) << c.stale;
      for (const auto& entry : *entries) EXPECT_NE(entry.relative_path, c.stale);
    }

    write_text(folder / c.kept, "kept");
    book.close();
    InProcessApp{book.dir.path()};  // the next start
    EXPECT_FALSE(fs::exists(folder / c.stale)) << c.stale;
    EXPECT_TRUE(fs::exists(folder / c.kept)) << c.stale;
    EXPECT_TRUE(fs::exists(book.dir / "logos" / "church-logo-1.png")) << c.stale;
    EXPECT_TRUE(check_audit_journal(book.dir / ".audit-journal").is_valid()) << c.stale;
  }
}

}  // namespace
}  // namespace vestrel::testing
