// Internal to the audit trail: the strict reader and the writer for the
// journal's own JSON (journal lines and the state file).
//
// The general JSON library keeps the last of two members with the same name;
// a journal line or state that repeats a member must be refused instead, so
// these records are read through a streaming pass that sees every member.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vestrel::audit_detail {

// Appends `text` as a JSON string: quotation mark and reverse solidus escaped,
// \b \t \n \f \r for those controls, \u00xx (lower-case hex) for the other
// characters below U+0020, every other byte unchanged.
void append_json_string(std::string& out, std::string_view text);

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

// The whole content of a file. Throws vestrel::Failure with the I/O text.
std::string read_whole_file(const std::filesystem::path& path);

// The lines of a journal file: split at line feeds (a final line feed opens
// no further line), a carriage return before the line feed dropped. Each line
// keeps its number, counted from 1 over every line, blank ones included.
struct JournalLine {
  std::size_t number;
  std::string_view text;
};
std::vector<JournalLine> split_journal_lines(std::string_view content);

// Whether a line holds nothing but white space (the Unicode White_Space set).
bool is_blank_line(std::string_view line);

}  // namespace vestrel::audit_detail
