// Writing result records as compact JSON, in one pass into the answer
// buffer. One writer serves every record: its description gives the members
// in key order, and each member's type picks how its value is written.

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>

#include "records/fields.h"
#include "records/records.h"
#include "records/result_fields.h"

namespace vestrel::records {

namespace detail {

namespace {

// A record as an object, its keys in declared order; a list tuple as an
// array of its members.
template <class Record, class WriteMember>
void write_record_members(std::string& out, const Record& record, const WriteMember& write_member) {
  constexpr bool positional = Description<Record>::positional;
  const auto& keys = record_keys<Record>();
  out.push_back(positional ? '[' : '{');
  for_each_field<Record>([&](std::size_t index, const auto& field) {
    if (index > 0) out.push_back(',');
    if constexpr (!positional) {
      append_json_string(out, keys[index]);
      out.push_back(':');
    }
    write_member(record.*field.member);
  });
  out.push_back(positional ? ']' : '}');
}

template <class Record>
void write_record(std::string& out, const Record& record) {
  write_record_members(out, record, [&](const auto& value) { append_json(out, value); });
}

// The same, with some members written by writers of their own.
template <class Record>
void write_record(std::string& out, const Record& record, std::span<const WrittenMember> written) {
  write_record_members(out, record, [&](const auto& value) {
    const auto kept = std::find_if(written.begin(), written.end(),
                                   [&](const WrittenMember& member) { return member.member == &value; });
    if (kept != written.end()) {
      kept->append(out);
    } else {
      append_json(out, value);
    }
  });
}

template <class Integer>
void append_integer(std::string& out, Integer value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

}  // namespace
}  // namespace detail

void append_json_string(std::string& out, std::string_view text) {
  // Bytes that do not form UTF-8 (old rows may hold them) go out replaced,
  // so the answer stays valid JSON text; well-formed text goes out as it is.
  if (!is_valid_utf8(text)) {
    append_json_string(out, well_formed_utf8(text));
    return;
  }
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run_start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte >= 0x20 && byte != '"' && byte != '\\') continue;
    out.append(text, run_start, at - run_start);
    run_start = at + 1;
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case 0x08: out += "\\b"; break;
      case 0x09: out += "\\t"; break;
      case 0x0A: out += "\\n"; break;
      case 0x0C: out += "\\f"; break;
      case 0x0D: out += "\\r"; break;
      default:
        out += "\\u00";
        out.push_back(kHex[byte >> 4]);
        out.push_back(kHex[byte & 0x0F]);
    }
  }
  out.append(text, run_start, text.size() - run_start);
  out.push_back('"');
}

void append_json(std::string& out, std::string_view text) { append_json_string(out, text); }
void append_json(std::string& out, const std::string& text) { append_json_string(out, text); }
void append_json(std::string& out, const char* text) { append_json_string(out, text); }
void append_json_integer(std::string& out, std::int64_t value) { detail::append_integer(out, value); }
void append_json_integer(std::string& out, std::uint64_t value) { detail::append_integer(out, value); }
void append_json(std::string& out, bool value) { out += value ? "true" : "false"; }
void append_json(std::string& out, std::monostate) { out += "null"; }
void append_json(std::string& out, std::nullopt_t) { out += "null"; }

#define VESTREL_DEFINE_RESULT(Type) \
  void append_json(std::string& out, const Type& value) { detail::write_record(out, value); }
VESTREL_RESULT_RECORDS(VESTREL_DEFINE_RESULT)
#undef VESTREL_DEFINE_RESULT

#define VESTREL_DEFINE_RESULT_WITH(Type)                                                                   \
  void append_json_with(std::string& out, const Type& value, std::span<const WrittenMember> written) { \
    detail::write_record(out, value, written);                                                           \
  }
VESTREL_RESULT_RECORDS(VESTREL_DEFINE_RESULT_WITH)
#undef VESTREL_DEFINE_RESULT_WITH

std::string write_json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

}  // namespace vestrel::records
