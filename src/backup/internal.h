// Internals of backup and restore that the commands are built from and the
// tests reach directly: file and database operations, the encrypted file
// format, staging and installing a restore.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <new>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "backup/backup.h"
#include "backup/payload_text.h"
#include "storage/storage.h"

namespace vestrel::backup {

using Bytes = std::vector<unsigned char>;
namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Texts

inline constexpr std::string_view kLocalBackupDatabaseName = "vestrel.sqlite3";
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

// An encrypted backup is read whole into memory, so its size is bounded. A
// church's ten years of books with their audit trail come to about 10 MB of
// file and 150 MB of unpacked payload; both limits sit far above that.
inline constexpr std::uint64_t kMaxBackupFileBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxBackupPayloadBytes = std::uint64_t{4} << 30;
inline constexpr std::string_view kBackupTooLargeText =
    "This backup file is too large: an encrypted backup may be at most 256 MiB, and at most 4 GiB once unpacked.";

// A path as text: bytes that are not UTF-8 become U+FFFD. Never fails.
std::string path_text(const fs::path& path);

// ---------------------------------------------------------------------------
// File and database operations (each throws Failure with its message)

// Whether the path's metadata can be read, links followed.
bool found_following_links(const fs::path& path);
// Removes a file, a link or a folder tree; nothing there is success. Only
// for paths in the data folder: nothing computed from a command's argument
// is ever removed this way.
void remove_path_if_exists(const fs::path& path);
// Copies a folder tree, leaving out links; a missing source creates nothing.
void copy_dir_recursive(const fs::path& source, const fs::path& destination);
// Creates the destination, then copies the source into it when it exists.
void copy_dir_if_exists(const fs::path& source, const fs::path& destination);
// The integrity and foreign-key checks every database copy must pass.
void validate_backup_database(Connection& connection);
// A consistent, compacted copy of the open database at `target`, replacing a
// file there (a folder there is an error, never removed); the copy is the
// command's own file.
CreatedFile copy_database_into(Connection& connection, const fs::path& target);
// The checks of validate_backup_database on a copy, opened on its own.
void validate_backup_copy(const fs::path& copy);
// copy_database_into, then validate_backup_copy; a copy that fails the
// checks is left in place.
void vacuum_into_backup(Connection& connection, const fs::path& target);

// Whether the name is that of a journal-state temporary file (written beside
// the state file and renamed over it); a leftover one is never backed up.
bool is_journal_temp_file(const fs::path& path);

// Whole-file reading and writing with the system's error texts.
Bytes read_file_bytes(const fs::path& path);
void write_file_bytes(const fs::path& path, std::span<const unsigned char> bytes);
// A file descriptor closed when it goes out of scope.
struct FileDescriptor {
  explicit FileDescriptor(int descriptor) : fd(descriptor) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor();
  int fd;
};
// The file open for reading, or its system error text.
FileDescriptor open_for_reading(const fs::path& path);
// Writes `size` bytes of the open file `source` from `offset` on as the whole
// file at `path`.
void write_file_range(const fs::path& path, int source, std::uint64_t offset, std::uint64_t size);

// ---------------------------------------------------------------------------
// Encrypted backup file

struct BackupFileEntry {
  std::string relative_path;
  Bytes bytes;
  bool operator==(const BackupFileEntry&) const = default;
};

struct EncryptedBackupPayload {
  std::uint32_t version = 2;
  std::uint64_t created_at_unix = 0;
  Bytes database;
  std::vector<BackupFileEntry> logos;
  std::vector<BackupFileEntry> audit_journal;
  bool operator==(const EncryptedBackupPayload&) const = default;
};

// The payload as compact JSON, keys in their fixed order.
std::string encode_backup_payload(const EncryptedBackupPayload& payload);

// Reads the JSON payload by the format's strict rules (no version check),
// through the filter of payload_text.h. The reader is given the text in pieces of `piece` characters; the tests vary
// the pieces and the bounds.
EncryptedBackupPayload decode_backup_payload(std::string_view text, PayloadTextBounds bounds = {},
                                             std::size_t piece = SIZE_MAX);

// The fields of a payload that are no byte arrays.
struct PayloadHeader {
  std::uint32_t version = 2;
  std::uint64_t created_at_unix = 0;
};

// Where a payload's byte arrays go while it is read, in the order they stand
// in the text: the database image, and each entry of the logo or the journal
// list (its bytes, then its path when the entry closes). A restore streams
// them into files, so that what it holds in memory does not grow with them.
class PayloadSink {
 public:
  virtual ~PayloadSink() = default;
  virtual void begin_database() = 0;
  virtual void begin_entry() = 0;
  // The next bytes of the database image or of the entry begun last.
  virtual void write(std::span<const unsigned char> bytes) = 0;
  virtual void end_entry(bool journal, std::string relative_path) = 0;
};

// Keeps the whole payload in memory.
class MemorySink : public PayloadSink {
 public:
  explicit MemorySink(EncryptedBackupPayload& payload) : payload_(payload) {}
  void begin_database() override;
  void begin_entry() override;
  void write(std::span<const unsigned char> bytes) override;
  void end_entry(bool journal, std::string relative_path) override;

 private:
  EncryptedBackupPayload& payload_;
  Bytes entry_;
  Bytes* target_ = &entry_;
};

// Reads the payload JSON inside a gzip member by the format's strict rules,
// unpacking it piece by piece; no version check. Call unpacked_size first:
// that pass finds the gzip layer's faults and the size limit.
PayloadHeader decode_packed_backup_payload(std::span<const unsigned char> packed, PayloadSink& sink);
// "Unsupported encrypted backup version." for any version but 1 and 2.
void check_backup_version(std::uint32_t version);

// One gzip member with a fixed header (no name, time 0, OS byte 255), level 6.
Bytes gzip_bytes(std::span<const unsigned char> data);
// Decodes the first gzip member, checking its CRC and length; more than
// `max_size` bytes of output is refused with kBackupTooLargeText.
Bytes gunzip_bytes(std::span<const unsigned char> data, std::uint64_t max_size = kMaxBackupPayloadBytes);
// The same checks without keeping the output: its size.
std::uint64_t unpacked_size(std::span<const unsigned char> data, std::uint64_t max_size = kMaxBackupPayloadBytes);

// Runs `read`; a failure to allocate on the way means the backup unpacks to
// more than this computer can hold, and is refused with kBackupTooLargeText.
template <class Read>
auto refusing_what_memory_cannot_hold(Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    throw Failure(std::string(kBackupTooLargeText));
  } catch (const std::length_error&) {
    throw Failure(std::string(kBackupTooLargeText));
  }
}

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
// size limit, the format's strict rules and the version check.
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
EncryptedBackupPayload read_encrypted_backup(std::span<const unsigned char> file, std::string_view password);

// Appends every file below `folder` (links left out) with its path relative
// to `root`, "/"-separated. A missing folder adds nothing.
void gather_backup_files(const fs::path& root, const fs::path& folder, std::vector<BackupFileEntry>& entries);

// The database image of the open connection, taken through a temporary file
// in the data folder that is removed again.
Bytes snapshot_database_bytes(Connection& connection, const fs::path& app_data_dir);

// ---------------------------------------------------------------------------
// Restore

struct RestorePaths {
  fs::path staging_root;
  fs::path staging_database;
  fs::path staging_logos;
  fs::path staging_journal;
  fs::path safety_root;
  fs::path safety_database;
  fs::path safety_logos;
  fs::path safety_journal;
};

// kind: "local" or "encrypted". Creates nothing.
RestorePaths restore_paths(const fs::path& app_data_dir, const fs::path& live_database, std::string_view kind);

// Writes the entries below `target`, refusing paths that leave it.
void write_backup_files(const fs::path& target, std::vector<BackupFileEntry> entries);
// Migrates and validates the staged database and adds the restore's audit row.
void write_restore_audit_log(const fs::path& staged_database, std::string_view summary, std::string_view after_json);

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

// Swaps the staged items in for the live ones while `shared` is parked on an
// in-memory database; rolls back on failure. The caller holds the `db` lock.
void install_restored_data(Connection& shared, const fs::path& live_database, const fs::path& live_logos,
                           const fs::path& live_journal, const RestorePaths& paths);

}  // namespace vestrel::backup
