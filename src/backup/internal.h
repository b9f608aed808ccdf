// Internals of backup and restore that the commands are built from and the
// tests reach directly: file and database operations, the encrypted file
// format, staging and installing a restore. The gzip layer (gzip.h), the
// payload's writer and reader (payload.h) and the size limits (limits.h)
// have headers beside their own files.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audit/audit.h"
#include "backup/backup.h"
#include "backup/gzip.h"
#include "backup/limits.h"
#include "backup/payload.h"
#include "storage/storage.h"

namespace vestrel::backup {

namespace fs = std::filesystem;

// What a file or folder is, whatever path leads to it: its device and inode.
struct Identity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const Identity&) const = default;
};

// The identity of what stands at `path` (what a link there leads to, with
// `follow_links`); none when nothing can be looked at there.
std::optional<Identity> identity_of(const fs::path& path, bool follow_links = false);

// ---------------------------------------------------------------------------
// Texts

inline constexpr std::string_view kLocalBackupDatabaseName = "vestrel.sqlite3";
// The note of a restore's install under way, in the data folder.
inline constexpr std::string_view kInstallNoteName = ".restore-in-progress.json";
inline constexpr std::string_view kMagic = "QWB1";
inline constexpr std::size_t kMinBackupPasswordBytes = 12;

inline constexpr std::string_view kPasswordTooShortText = "Backup password must be at least 12 characters.";
inline constexpr std::string_view kEncryptErrorText = "Could not encrypt backup.";
inline constexpr std::string_view kNotABackupFileText = "This is not a valid encrypted Vestrel backup file.";
inline constexpr std::string_view kDecryptErrorText = "Could not decrypt backup. Check the password and file.";
inline constexpr std::string_view kUnsupportedVersionText = "Unsupported encrypted backup version.";
inline constexpr std::string_view kUnsafePathText = "Backup contains an unsafe file path.";
inline constexpr std::string_view kInsideDataFolderText = "Choose a backup folder outside the application data folder.";
inline constexpr std::string_view kNoBooksText = "This backup does not contain any books.";

// A path as text: bytes that are not UTF-8 become U+FFFD. Never fails.
std::string path_text(const fs::path& path);

// ---------------------------------------------------------------------------
// File and database operations (each throws Failure with its message)

// Whether the path's metadata can be read, links followed.
bool found_following_links(const fs::path& path);
// The journal file of the books in `data_dir`: the one file below their
// folders that the program reaches through a link at its name (the journal
// is appended to where its name leads), so a backup carries what that link
// leads to.
fs::path books_journal_file(const fs::path& data_dir);
// What a backup's walk of a folder takes an entry for: a folder to walk into,
// a file to carry, or nothing (fs::file_type::none): a leftover temporary
// file, and a link (never followed), but for a link at `followed`, which is
// taken as the file it leads to (nothing when it leads nowhere, or to no
// file). A failure to look is the call's own text.
fs::file_type carried_type(const fs::directory_entry& entry, const fs::path& followed);
// Copies a folder tree, leaving out what carried_type leaves out, each file
// through `batch`; a missing source creates nothing. With `fresh` (the
// destination lies in a folder the command has just made) each folder is
// made new and anything at its name is "File exists"; otherwise a folder
// found at its name is entered only when it is a real folder that
// create_own_folder trusts, and refused with not_own_folder_text. A folder
// it has made is never judged again.
void copy_dir_recursive(const fs::path& source, const fs::path& destination, FileBatch& batch, bool fresh,
                        const fs::path& followed = {});
// Creates the destination new, in a folder the command has just made, then
// copies the source into it when it exists, following no link.
void copy_dir_if_exists(const fs::path& source, const fs::path& destination, FileBatch& batch);
// The integrity and foreign-key checks every database copy must pass.
void validate_backup_database(Connection& connection);
// A consistent, compacted copy of the open database at `target`, replacing a
// file or link there (a folder there is an error, never removed), synced
// before it takes its name and its folder after; the copy is the command's
// own file.
File copy_database_into(Connection& connection, const fs::path& target);
// The checks of validate_backup_database on a copy, opened on its own.
void validate_backup_copy(const fs::path& copy);
// copy_database_into, then validate_backup_copy; a copy that fails the
// checks is left in place.
void vacuum_into_backup(Connection& connection, const fs::path& target);
// Refuses a local backup into `destination` whose database copy would be
// written at `copy`, a path longer than the engine opens, before anything is
// made: the answer says so, and how long a folder's path may be instead.
void refuse_database_path_too_long(const fs::path& destination, const fs::path& copy);

// Whether the name is that of a temporary file written beside its final name
// and renamed into it: the journal's state (`.journal-state-….tmp`) or a
// logo's partial copy (`.church-logo-….partial`, and as older versions named
// it, `church-logo-….partial`). A leftover one is removed at start-up and
// never backed up.
bool is_leftover_temp_file(const fs::path& path);

// The refusal of a folder that a backup would write into and that is not a
// real folder of this account's own (a link, another account's folder).
std::string not_own_folder_text(const fs::path& folder);

// ---------------------------------------------------------------------------
// Encrypted backup file

// "Unsupported encrypted backup version." for any version but 1 and 2.
void check_backup_version(std::uint32_t version);

// Argon2id (v19, 19456 KiB, 2 passes, 1 lane) raw 32-byte key.
std::array<unsigned char, 32> derive_backup_key(std::string_view password, std::span<const unsigned char> salt);

// The parts of a file image, read without the password: the size limit and
// the magic are checked; `sealed` is the ciphertext followed by the tag.
struct EncryptedEnvelope {
  std::span<const unsigned char> salt;
  std::span<const unsigned char> nonce;
  std::span<const unsigned char> sealed;
};
EncryptedEnvelope parse_backup_envelope(std::span<const unsigned char> file);

// The decrypted and unpacked payload JSON as the data a restore stages: the
// size limit, the format's strict rules and the version check. Only tests
// call it: a restore reads the payload as it unpacks it.
EncryptedBackupPayload read_backup_payload(std::string_view json);

// The complete file image: magic, salt, nonce, ciphertext, tag.
Bytes write_encrypted_backup(const EncryptedBackupPayload& payload, std::string_view password);
// The file image of an already compressed payload, under a password long
// enough (write_encrypted_backup checks it).
Bytes seal_encrypted_backup(std::span<const unsigned char> compressed, std::string_view password);
// Checks the envelope, derives the key and decrypts the file image in place;
// answers the compressed payload, a part of `file`.
std::span<const unsigned char> open_encrypted_backup(std::span<unsigned char> file, std::string_view password);
// The payload of a complete file image, held in memory whole:
// open_encrypted_backup, unpacked_size, the payload read, the version check.
// The format's own whole-file operation: a restore stages the payload as it
// is read instead (stage_encrypted_restore), and only tests call this.
EncryptedBackupPayload read_encrypted_backup(std::span<const unsigned char> file, std::string_view password);

// Appends every file below `folder` (leaving out what carried_type leaves
// out) with its path relative to `root`, "/"-separated. A missing folder adds
// nothing.
void gather_backup_files(const fs::path& root, const fs::path& folder, std::vector<BackupFileEntry>& entries,
                         const fs::path& followed = {});

// The database image of the open connection, taken through a temporary file
// in the data folder that is removed again. Its name (".snap-" and eight hex
// digits) is no longer than the database's own and has one dot, so that it
// and the engine's side files beside it fit the engine's limit for a path
// wherever the books' own do.
Bytes snapshot_database_bytes(Connection& connection, const fs::path& app_data_dir);

// ---------------------------------------------------------------------------
// Restore

class WrittenFiles;  // note.h

struct RestorePaths {
  fs::path staging_root;
  fs::path staging_database;
  fs::path staging_logos;
  fs::path staging_journal;
  fs::path safety_root;
  fs::path safety_database;
  fs::path safety_logos;
  fs::path safety_journal;
  // The books' live database, whose mark the install takes as the previous
  // one.
  fs::path live_database;
  // The digests of the files staging wrote, as it wrote them, so that the
  // install's marks of the staged items need not read them again; shared by
  // the copies of these paths, and always there.
  std::shared_ptr<WrittenFiles> written;
};

// The short names the program gives what it makes beside the books in the
// data folder: a prefix and the first eight lowercase hex digits of a new
// uuid, so that a path there is no longer than the database's own.
inline constexpr std::size_t kShortNameDigits = 8;
// Whether `name` is `prefix` and eight lowercase hex digits.
bool is_short_name(std::string_view name, std::string_view prefix);

// A restore's staging folder in the data folder: ".rs-" and eight hex
// digits, the database in it under kStagedDatabaseName. Both names are
// short, so that the staged database's path is no longer than the live
// one's.
inline constexpr std::string_view kStagingPrefix = ".rs-";
inline constexpr std::string_view kStagedDatabaseName = "db";
// An earlier version's staging folder: ".restore-staging-" kind "-" seconds
// "-" uuid, the database in it under its live name.
inline constexpr std::string_view kEarlierStagingPrefix = ".restore-staging-";
// A restore's safety folder: the prefix, the restore's kind, its seconds
// and a uuid that starts with its staging folder's digits.
inline constexpr std::string_view kSafetyPrefix = "restore-safety-";
// Whether `name` is a staging folder's name as this version makes it.
bool is_staging_folder_name(std::string_view name);
// That, or the plain name of an earlier version's staging folder: what a
// start clears away.
bool is_restore_staging_name(std::string_view name);

// kind: "local" or "encrypted". Creates nothing.
RestorePaths restore_paths(const fs::path& app_data_dir, const fs::path& live_database, std::string_view kind);

// Writes the entries below `target`, refusing paths that leave it. Only
// tests call it: a restore writes the entries it has spooled.
void write_backup_files(const fs::path& target, std::vector<BackupFileEntry> entries);
// Migrates and validates the staged database, adds the restore's audit row and
// records `journal_end` (the restore's own entry) as where its journal ends.
void write_restore_audit_log(const fs::path& staged_database, std::string_view summary, std::string_view after_json,
                             const AuditJournalStateSnapshot& journal_end);

void stage_local_restore(const fs::path& backup_database, const fs::path& backup_dir, const RestorePaths& paths,
                         std::string_view after_json);
// Unpacks and reads the compressed payload straight into the staging folder;
// `after_json` gives the restore's after JSON for the payload's version.
void stage_encrypted_restore(std::span<const unsigned char> packed, const RestorePaths& paths,
                             const std::function<std::string(std::uint32_t version)>& after_json);

// The newest restore safety folder in the data folder that holds a database.
std::optional<fs::path> find_set_aside_books(const fs::path& data_dir);
// The stranded sentence, then where the previous books lie and where they go.
std::string books_set_aside_text(const fs::path& safety_folder, const fs::path& data_dir);

// Swaps the staged items (database, logos, journal) in for the live ones
// beside `live_database` while `shared` holds a stand-in, under the note
// (kInstallNoteName) that undo_unfinished_restore reads. A failure is taken
// back by that same undo; while it cannot finish, the handle keeps its
// stand-in and the note stays for the next start. The caller holds the `db`
// lock.
void install_restored_data(Connection& shared, const fs::path& live_database, const RestorePaths& paths);
// Part of the answer when the installed database cannot be opened and the
// undo cannot even begin: the restored books stay for the next start.
inline constexpr std::string_view kRestoredBooksStayText = "the restored books stay in place, and";

// For tests: called on the reading thread after each piece that a digest
// read aside (WrittenFiles::digest_aside) has taken in, so that a test can
// write to the file while it is read. None set (the default, and nullptr)
// does nothing. Set it only while no reading aside runs.
void set_aside_reading_hook(std::function<void()> hook);

}  // namespace vestrel::backup
