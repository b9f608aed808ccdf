// Internal to the audit trail: the strict reader and the writer for the
// journal's own JSON (journal lines and the state file), the block-wise
// reading of the journal file, and the stamps by which an export knows
// whether the file changed since it last read it.
//
// The general JSON library keeps the last of two members with the same name;
// a journal line or state that repeats a member must be refused instead, so
// these records are read through a streaming pass that sees every member.
#pragma once

#include <unistd.h>

#include <cerrno>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "storage/storage.h"

#include "audit/audit.h"

namespace vestrel::audit_detail {

enum class FieldType { Unsigned64, Signed64, Text, OptionalText };

struct FieldSpec {
  std::string_view name;
  FieldType type;
};

// One field's value after reading: an integer, a text or none (an optional
// text that was null or absent).
using FieldValue = std::variant<std::monostate, std::uint64_t, std::int64_t, std::string>;

// Reads `text` as the record `record_name` with the given fields, from a JSON
// object (each field exactly once, optional texts may be missing or null,
// other members skipped) or a JSON array of all the values in field order.
// Surrounding whitespace is allowed; anything else fails. Returns the values
// in field order. Throws vestrel::Failure with the reader's message and, where
// it has one, " at line L column C".
std::vector<FieldValue> read_flat_record(std::string_view text, std::string_view record_name,
                                         const std::vector<FieldSpec>& fields);

// Whether a line holds nothing but white space (the Unicode White_Space set).
bool is_blank_line(std::string_view line);

inline constexpr std::string_view kInvalidUtf8Text = "stream did not contain valid UTF-8";

// Reads the bytes [from, to) of an open journal file in blocks and hands each
// line to `on_line` as split_journal_lines would cut it, numbering from
// `first_number`, with the offset just past the line and whether a line feed
// ended it. Only the block being read is held in memory. Throws Failure with
// the I/O text, or kInvalidUtf8Text as soon as a block is not UTF-8; with
// `each_line_judged`, a line that is not UTF-8 is handed on as such instead
// (`utf8` false), so that the lines around it are still read.
struct ScannedLine {
  std::size_t number;
  std::string_view text;
  std::uint64_t end_offset;
  bool terminated;
  bool utf8 = true;
};
void scan_journal_lines(int fd, std::uint64_t from, std::uint64_t to, std::size_t first_number,
                        const std::function<void(const ScannedLine&)>& on_line, bool each_line_judged = false);

// A journal line exactly as this program writes it: the members in their
// fixed order, no white space, integers without leading zeros, and texts
// escaped only as records::append_json_string escapes them. Such a line reads the same
// through the general reader; the texts stay as written (with their quotation
// marks), which is also how the entry hash input writes them.
struct WrittenEntry {
  std::uint64_t sequence = 0;
  std::string_view sequence_digits, created_at_digits, entity_id_digits;
  std::string_view action, entity_type, summary, before_json, after_json, previous_hash, entry_hash;
  std::optional<std::string_view> event_key;
};
// Fills `entry` and returns true for a line in the written form; false for
// anything else, which the general reader must then judge.
bool read_written_entry(std::string_view line, WrittenEntry& entry);

// The text of a JSON string in written form (with its quotation marks).
std::string written_text(std::string_view quoted);

// The entry hash of written entries, one after another, with one digest
// context and one input buffer for all of them.
class WrittenEntryHasher {
 public:
  WrittenEntryHasher();
  ~WrittenEntryHasher();
  WrittenEntryHasher(const WrittenEntryHasher&) = delete;
  WrittenEntryHasher& operator=(const WrittenEntryHasher&) = delete;
  // Whether the entry's stored entryHash is journal_entry_hash of the entry.
  bool matches(const WrittenEntry& entry);

 private:
  struct Digest;
  std::unique_ptr<Digest> digest_;
  std::string input_;
};

// Whether something exists at the path; false when that cannot be told.
bool path_exists(const std::filesystem::path& path);

// Whether a journal line is blank. A journal line is almost always an entry;
// only other lines need the full white-space test.
inline bool is_blank_journal_line(std::string_view line) {
  return (line.empty() || line[0] != '{') && is_blank_line(line);
}

// The text of a JSON string in written form. Hashes and keys are plain in
// practice; only an escaped one is unescaped, into `storage`.
std::string_view text_in_place(std::string_view quoted, std::string& storage);

// What tells one state of a file from another: any write, truncation,
// replacement or change of its inode changes at least one of these.
struct FileStamp {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t modified_seconds = 0;
  std::int64_t modified_nanoseconds = 0;
  std::int64_t changed_seconds = 0;
  std::int64_t changed_nanoseconds = 0;
  bool operator==(const FileStamp&) const = default;
};
// The stamp of an open file. Throws Failure with the I/O text.
FileStamp stamp_of(int fd);

// append_journal_entry, also telling the journal file's stamp just before and
// just after its own write, so that a reader who knew the file before can
// tell that nothing else changed it.
struct AppendStamps {
  FileStamp before;
  FileStamp after;
  AuditJournalStateSnapshot end;  // the entry appended
};
// `known_state`, when given, is the state file as the caller has just read
// it, which is then not read again.
AppendStamps append_journal_entry_stamped(const std::filesystem::path& folder, std::string_view action,
                                          std::string_view entity_type, std::int64_t entity_id,
                                          std::string_view summary, std::string_view before_json,
                                          std::string_view after_json, const std::optional<std::string>& event_key,
                                          const AuditJournalStateSnapshot* known_state = nullptr);
// Appends an entry already made, chained to the state, and moves the state
// to it; the rest of append_journal_entry_stamped.
AppendStamps append_entry(const std::filesystem::path& folder, const AuditJournalEntry& entry);

}  // namespace vestrel::audit_detail
