// Restore staging: the complete replacement data built in a folder of its own
// beside the live data, migrated, validated and given the restore's audit row
// and journal entry before anything live is touched.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string>

#include "audit/audit.h"
#include "backup/internal.h"
#include "backup/note.h"

namespace vestrel::backup {

bool is_short_name(std::string_view name, std::string_view prefix) {
  return name.size() == prefix.size() + kShortNameDigits && name.starts_with(prefix) &&
         std::all_of(name.begin() + static_cast<std::ptrdiff_t>(prefix.size()), name.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool is_staging_folder_name(std::string_view name) { return is_short_name(name, kStagingPrefix); }

bool is_restore_staging_name(std::string_view name) {
  return is_staging_folder_name(name) || (name.size() > kEarlierStagingPrefix.size() &&
                                          name.starts_with(kEarlierStagingPrefix) && name.find('/') == name.npos);
}

RestorePaths restore_paths(const fs::path& app_data_dir, const fs::path& live_database, std::string_view kind) {
  const std::int64_t seconds = now_unix();
  const std::string uuid = new_uuid_v4();
  const fs::path database_name = live_database.filename();
  if (database_name.empty() || database_name == "." || database_name == "..") {
    throw Failure("Database path is missing a file name.");
  }
  RestorePaths paths;
  // The staged database is opened by the engine, whose limit for a path
  // leaves room for its rollback journal's name: the folder's name and the
  // database's together are no longer than the live database's name, so
  // that a restore reaches wherever the books themselves open.
  paths.staging_root = app_data_dir / (std::string(kStagingPrefix) + uuid.substr(0, kShortNameDigits));
  paths.staging_database = paths.staging_root / kStagedDatabaseName;
  paths.staging_logos = paths.staging_root / kLogoFolderName;
  paths.staging_journal = paths.staging_root / kJournalFolderName;
  // The safety folder's uuid starts with the staging folder's digits, which
  // tie the two together when the note of the install cannot be read.
  paths.safety_root =
      app_data_dir / (std::string(kSafetyPrefix) + std::string(kind) + "-" + std::to_string(seconds) + "-" + uuid);
  paths.safety_database = paths.safety_root / database_name;
  paths.safety_logos = paths.safety_root / kLogoFolderName;
  paths.safety_journal = paths.safety_root / kJournalFolderName;
  paths.live_database = live_database;
  paths.written = std::make_shared<WrittenFiles>();
  return paths;
}

namespace {

// The components of an entry's path when every one is a plain name; nothing
// when the path could reach outside the target folder.
std::optional<std::vector<std::string>> safe_components(const std::string& relative) {
  if (relative.empty()) return std::vector<std::string>{};
  if (relative.front() == '/' || relative.front() == '\\') return std::nullopt;  // root, UNC or device path
  if (relative.size() >= 2 && relative[1] == ':' &&
      ((relative[0] >= 'A' && relative[0] <= 'Z') || (relative[0] >= 'a' && relative[0] <= 'z'))) {
    return std::nullopt;  // drive designation
  }
  std::vector<std::string> components;
  std::string current;
  const auto finish = [&]() -> bool {
    if (current.empty()) return true;
    if (current == "." || current == ".." || current.find('\0') != std::string::npos) return false;
    components.push_back(std::move(current));
    current.clear();
    return true;
  };
  for (const char c : relative) {
    if (c == '/' || c == '\\') {
      if (!finish()) return std::nullopt;
    } else {
      current.push_back(c);
    }
  }
  if (!finish()) return std::nullopt;
  return components;
}

// Where an entry's file goes below `target`, its folders made; refuses a
// path that could leave the target folder.
fs::path entry_file(const fs::path& target, const std::string& relative_path) {
  const auto components = safe_components(relative_path);
  // A path of separators only names the target folder itself, which is no file.
  if (!components || components->empty()) throw Failure(std::string(kUnsafePathText));
  fs::path file = target;
  for (const std::string& component : *components) file /= component;
  create_private_folder(file.parent_path());
  return file;
}

// One entry of a payload read into the staging folder: its bytes wait in the
// spool file at `offset`.
struct SpooledEntry {
  std::string relative_path;
  std::uint64_t offset = 0;
  std::uint64_t size = 0;
};

// The entries of one list, in order, in a file of their own, so that what a
// restore holds does not grow with the number of entries either: for each,
// its offset and size in the spool and its path's length (8 bytes each, in
// this machine's order), then the path.
class EntryIndex {
 public:
  explicit EntryIndex(const fs::path& path) : file_(File::create(path)) {}

  void add(const SpooledEntry& entry) {
    const std::uint64_t head[] = {entry.offset, entry.size, entry.relative_path.size()};
    const auto* bytes = reinterpret_cast<const unsigned char*>(head);
    pending_.insert(pending_.end(), bytes, bytes + sizeof head);
    pending_.insert(pending_.end(), entry.relative_path.begin(), entry.relative_path.end());
    if (pending_.size() >= kPieceSize) flush();
  }

  void finish() {
    flush();
    file_.close();
  }

  // Each entry in order; call after finish.
  void for_each(const std::function<void(const SpooledEntry&)>& each) const {
    const Descriptor file = open_for_reading(file_.path());
    std::uint64_t at = 0;
    SpooledEntry entry;
    for (;;) {
      std::uint64_t head[3];
      const std::size_t got = read_up_to(file.get(), std::span(reinterpret_cast<unsigned char*>(head), sizeof head), at);
      if (got == 0) return;
      if (got != sizeof head) throw Failure("failed to fill whole buffer");
      at += sizeof head;
      entry.offset = head[0];
      entry.size = head[1];
      entry.relative_path.resize(static_cast<std::size_t>(head[2]));
      read_exactly(file.get(),
                   std::span(reinterpret_cast<unsigned char*>(entry.relative_path.data()), entry.relative_path.size()),
                   at);
      at += head[2];
      each(entry);
    }
  }

  void remove() { file_.remove(); }

 private:
  static constexpr std::size_t kPieceSize = 1 << 16;
  void flush() {
    file_.write(pending_);
    pending_.clear();
  }

  File file_;
  Bytes pending_;
};

// Puts the database image into its staged file and every entry's bytes, one
// after the other, into one spool file beside it, and the entries of each
// list into an index, so that none of them is held in memory.
class StagingSink : public PayloadSink {
 public:
  StagingSink(const fs::path& database, const fs::path& spool)
      : database_path_(database),
        spool_(File::create(spool)),
        logos_(fs::path(spool).replace_extension(".logos")),
        journal_(fs::path(spool).replace_extension(".journal")) {}

  void begin_database() override {
    database_.emplace(File::create(database_path_));
    to_spool_ = false;
  }
  void begin_entry() override {
    entry_offset_ = spooled_;
    to_spool_ = true;
  }
  void write(std::span<const unsigned char> bytes) override {
    if (!to_spool_) {
      database_->write(bytes);
      return;
    }
    spool_.write(bytes);
    spooled_ += bytes.size();
  }
  void end_entry(bool journal, std::string relative_path) override {
    (journal ? journal_ : logos_).add(SpooledEntry{std::move(relative_path), entry_offset_, spooled_ - entry_offset_});
  }

  // Closes the files; the entries can then be read back.
  void finish() {
    if (database_) database_->close();
    spool_.close();
    logos_.finish();
    journal_.finish();
  }
  const EntryIndex& logos() const { return logos_; }
  const EntryIndex& journal() const { return journal_; }
  const fs::path& spool() const { return spool_.path(); }
  void remove_spool() {
    spool_.remove();
    logos_.remove();
    journal_.remove();
  }

 private:
  fs::path database_path_;
  std::optional<File> database_;
  File spool_;
  bool to_spool_ = false;
  std::uint64_t spooled_ = 0;
  std::uint64_t entry_offset_ = 0;
  EntryIndex logos_;
  EntryIndex journal_;
};

// A new file at `path` in the staging folder, which is of the restore's own
// making, so a name is new unless the payload names it twice: then the later
// entry replaces the earlier one, as it always has. Its sync is the whole
// staging's, before the install.
File new_staged_file(const fs::path& path) {
  try {
    return File::create(path);
  } catch (const Failure& failure) {
    if (failure.text() != io_error_text(EEXIST)) throw;
  }
  File file = File::create_beside(path);
  file.rename_to(path);
  return file;
}

// Writes `size` bytes of the open file `source` from `offset` on as the file
// at `path`, and notes their digest as they pass, for the install's mark.
void write_file_range(const fs::path& path, int source, std::uint64_t offset, std::uint64_t size,
                      WrittenFiles& written) {
  File file = new_staged_file(path);
  try {
    ContentDigest digest;
    unsigned char buffer[1 << 16];
    while (size > 0) {
      const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, sizeof buffer));
      read_exactly(source, std::span(buffer, piece), offset);
      file.write(std::span<const unsigned char>(buffer, piece));
      digest.add(std::span<const unsigned char>(buffer, piece));
      offset += piece;
      size -= piece;
    }
    written.add(path, file.fd(), digest);
    file.close();
  } catch (...) {
    file.remove();
    throw;
  }
}

void write_spooled_files(const fs::path& target, const fs::path& spool, const EntryIndex& entries,
                         WrittenFiles& written) {
  create_private_folder(target);
  const Descriptor source = open_for_reading(spool);
  entries.for_each([&](const SpooledEntry& entry) {
    write_file_range(entry_file(target, entry.relative_path), source.get(), entry.offset, entry.size, written);
  });
}

// The state the payload's journal gives the staged copy: its last entry
// named journal-state.json at the folder's top, as the staging writes them.
AuditJournalStateSnapshot spooled_journal_state(const StagingSink& sink) {
  std::optional<SpooledEntry> found;
  sink.journal().for_each([&](const SpooledEntry& entry) {
    const auto components = safe_components(entry.relative_path);
    if (components && components->size() == 1 && components->front() == kJournalStateFileName) found = entry;
  });
  if (!found) return {};
  const Descriptor spool = open_for_reading(sink.spool());
  std::string text(static_cast<std::size_t>(found->size), '\0');
  read_exactly(spool.get(), std::span(reinterpret_cast<unsigned char*>(text.data()), text.size()), found->offset);
  return parse_journal_state(text);
}

}  // namespace

void write_backup_files(const fs::path& target, std::vector<BackupFileEntry> entries) {
  create_private_folder(target);
  for (BackupFileEntry& entry : entries) {
    File file = new_staged_file(entry_file(target, entry.relative_path));
    file.write(entry.bytes);
    file.close();
    entry.bytes = Bytes();
  }
}

void write_restore_audit_log(const fs::path& staged_database, std::string_view summary, std::string_view after_json,
                             const AuditJournalStateSnapshot& journal_end) {
  Connection connection;
  try {
    connection = Connection::open(staged_database);
  } catch (const DbError& failure) {
    throw Failure("Backup database could not be opened: " + failure.text());
  }
  try {
    initialize_schema(connection);
  } catch (const Failure& failure) {
    throw Failure("Backup database could not be migrated: " + failure.text());
  }
  validate_backup_database(connection);
  // An empty file migrates into a valid but empty book; restored over the
  // real books it would leave nobody able to sign in.
  if (connection.query_one("SELECT COUNT(*) FROM church_profile", [](const Statement& row) { return row.integer(0); }) ==
      0) {
    throw Failure(std::string(kNoBooksText));
  }
  try {
    // The restore's own entry ends the journal staged beside it: the books
    // know where their journal ends from their first start on.
    with_transaction(connection, [&] {
      connection.execute(
          "INSERT INTO audit_logs (action, entity_type, entity_id, summary, after_json) "
          "VALUES ('restore', 'backup', 0, ?1, ?2)",
          summary, after_json);
      record_journal_end(connection, journal_end);
    });
  } catch (const DbError& failure) {
    throw Failure("Could not write restore audit log to staged database: " + failure.text());
  }
  validate_backup_database(connection);
}

namespace {

void create_staging_root(const RestorePaths& paths) { create_private_folder(paths.staging_database.parent_path()); }

// The restore's own entry, made before the staged database records it as its
// journal's end, chained to the state the staged journal will hold.
AuditJournalEntry restore_entry(const AuditJournalStateSnapshot& staged_state, std::string_view summary,
                                std::string_view after_json) {
  return next_journal_entry(staged_state, "restore", "backup", 0, summary, "", after_json, std::nullopt);
}

AuditJournalStateSnapshot end_of(const AuditJournalEntry& entry) { return {entry.sequence, entry.entry_hash}; }

// The state a backup folder's journal gives the staged copy: its state file
// when that is a file (a link in the journal folder is left out of the copy).
AuditJournalStateSnapshot carried_journal_state(const fs::path& journal) {
  std::error_code error;
  if (!fs::is_regular_file(fs::symlink_status(journal / std::string(kJournalStateFileName), error))) return {};
  return read_journal_state(journal);
}

// The restore's own entry at the end of the staged journal. A journal file
// whose digest was noted as it was written has only the entry's bytes read
// for its mark, not the whole file again.
void append_restore_entry(const fs::path& journal, const AuditJournalEntry& entry, WrittenFiles& written) {
  const fs::path file = journal / std::string(kJournalFileName);
  const bool known = written.about_to_grow(file);
  append_made_journal_entry(journal, entry);
  if (known) written.appended(file);
}

}  // namespace

void stage_local_restore(const fs::path& backup_database, const fs::path& backup_dir, const RestorePaths& paths,
                         std::string_view after_json) {
  constexpr std::string_view summary = "Local backup restored";
  create_staging_root(paths);
  FileBatch batch(paths.staging_root, true);
  {
    File database = File::create(paths.staging_database);
    database.write_contents_of(backup_database);
    database.close();
  }
  WrittenFiles& written = *paths.written;
  const AuditJournalEntry entry =
      restore_entry(carried_journal_state(backup_dir / kJournalFolderName), summary, after_json);
  // The backup's bytes are copied; while the engine checks the staged copy
  // from the page cache, the live database is read for its mark, which the
  // install takes once the books are closed if the file is unchanged.
  written.digest_aside(paths.live_database, false);
  write_restore_audit_log(paths.staging_database, summary, after_json, end_of(entry));
  // The audit row changed pages of the copy: its mark is read while the
  // logos are copied and everything staged is synced.
  written.digest_aside(paths.staging_database, true);
  batch.digest_copies();
  copy_dir_if_exists(backup_dir / kLogoFolderName, paths.staging_logos, batch);
  copy_dir_if_exists(backup_dir / kJournalFolderName, paths.staging_journal, batch);
  batch.publish();
  for (const CopiedFile& copied : batch.copied()) written.add(copied);
  append_restore_entry(paths.staging_journal, entry, written);
}

void stage_encrypted_restore(std::span<const unsigned char> packed, const RestorePaths& paths,
                             const std::function<std::string(std::uint32_t version)>& after_json) {
  constexpr std::string_view summary = "Encrypted backup restored";
  create_staging_root(paths);
  // Its publish syncs every file and folder under the staging root, so what
  // the sink writes there besides the batch's own files is durable too.
  FileBatch staged(paths.staging_root);
  StagingSink sink(paths.staging_database, paths.staging_root / ".entries.spool");
  const PayloadHeader header =
      refusing_what_memory_cannot_hold([&] { return decode_packed_backup_payload(packed, sink); });
  sink.finish();
  check_backup_version(header.version);
  const std::string after = after_json(header.version);
  const AuditJournalEntry entry = restore_entry(spooled_journal_state(sink), summary, after);
  WrittenFiles& written = *paths.written;
  written.digest_aside(paths.live_database, false);
  write_restore_audit_log(paths.staging_database, summary, after, end_of(entry));
  written.digest_aside(paths.staging_database, true);
  write_spooled_files(paths.staging_logos, sink.spool(), sink.logos(), written);
  write_spooled_files(paths.staging_journal, sink.spool(), sink.journal(), written);
  sink.remove_spool();
  staged.publish();
  append_restore_entry(paths.staging_journal, entry, written);
}

}  // namespace vestrel::backup
