// Reading request records. One engine serves every record: the record's field
// list (its description) says which member each key or array position fills,
// and the member's type picks the field reader.

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include <locale.h>
#include <stdlib.h>

#include "records/fields.h"
#include "records/records.h"
#include "records/request_fields.h"
#include "records/spelled_out.h"
#include "records/text.h"

namespace vestrel::records {

namespace detail {

namespace {

[[noreturn]] void fail_type(const Json& value, std::string_view expected) {
  throw ReadError("invalid type: " + describe_unexpected(value) + ", expected " + std::string(expected));
}

// --- the field readers, one per kind of member

void read_field(const Json& value, std::string& out) {
  if (!value.is_string()) fail_type(value, "a string");
  out = value.get_ref<const std::string&>();
}

void read_field(const Json& value, std::int64_t& out) {
  if (value.is_number_integer() && !value.is_number_unsigned()) {
    out = value.get<std::int64_t>();
    return;
  }
  if (value.is_number_unsigned()) {
    const auto magnitude = value.get<std::uint64_t>();
    if (magnitude > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      throw ReadError("invalid value: integer `" + std::to_string(magnitude) + "`, expected i64");
    }
    out = static_cast<std::int64_t>(magnitude);
    return;
  }
  fail_type(value, "i64");
}

void read_field(const Json& value, bool& out) {
  if (!value.is_boolean()) fail_type(value, "a boolean");
  out = value.get<bool>();
}

// Optional members: null gives none, anything else reads as the plain kind.
template <class T>
void read_field(const Json& value, std::optional<T>& out) {
  if (value.is_null()) {
    out.reset();
    return;
  }
  read_field(value, out.emplace());
}

// A list of records (the lines of a remittance batch): each element is read
// as a whole record, object or array, and the first failing element ends it.
template <class Record>
void read_field(const Json& value, std::vector<Record>& out) {
  if (!value.is_array()) fail_type(value, "a sequence");
  out.clear();
  out.reserve(value.size());
  for (const Json& element : value) out.push_back(read_request<Record>(element));
}

template <class Member>
constexpr bool is_optional_member = false;
template <class T>
constexpr bool is_optional_member<std::optional<T>> = true;

// --- the two forms

template <class Record>
Record read_object(const Json& object) {
  const auto& keys = record_keys<Record>();
  Record record{};
  std::array<bool, field_count<Record>> seen{};
  // The object keeps its members sorted by key bytes, which is the visiting
  // order that decides which fault is reported first.
  // A plain pair rather than structured bindings: clang 14 cannot capture
  // bindings in the lambda below.
  for (const auto& member : object.get_ref<const Json::object_t&>()) {
    for_each_field<Record>([&](std::size_t index, const auto& field) {
      if (seen[index] || keys[index] != member.first) return;
      read_field(member.second, record.*field.member);
      seen[index] = true;
    });
  }
  for_each_field<Record>([&](std::size_t index, const auto& field) {
    using Member = std::remove_cvref_t<decltype(record.*field.member)>;
    if (!seen[index] && !is_optional_member<Member>) throw ReadError("missing field `" + keys[index] + "`");
  });
  return record;
}

template <class Record>
std::string expecting_text() {
  return "struct " + std::string(record_name<Record>());
}

template <class Record>
Record read_array(const Json& array) {
  constexpr std::size_t count = field_count<Record>;
  const auto& elements = array.get_ref<const Json::array_t&>();
  Record record{};
  for_each_field<Record>([&](std::size_t index, const auto& field) {
    if (elements.size() == index) {
      throw ReadError("invalid length " + std::to_string(index) + ", expected " + expecting_text<Record>() + " with " +
                      std::to_string(count) + (count == 1 ? " element" : " elements"));
    }
    read_field(elements[index], record.*field.member);
  });
  if (elements.size() > count) {
    throw ReadError("invalid length " + std::to_string(elements.size()) + ", expected fewer elements in array");
  }
  return record;
}

void append_escaped_char(std::string& out, char32_t code) {
  switch (code) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\t': out += "\\t"; return;
    case '\r': out += "\\r"; return;
    case '\n': out += "\\n"; return;
    case 0: out += "\\0"; return;
    default: break;
  }
  // Control characters, invisible and unassigned characters, spaces other
  // than the blank and combining marks would be unreadable inside a message,
  // so they are spelled out.
  const auto range = std::upper_bound(
      kSpelledOutRanges.begin(), kSpelledOutRanges.end(), code,
      [](char32_t wanted, const std::pair<char32_t, char32_t>& entry) { return wanted < entry.first; });
  const bool hidden = range != kSpelledOutRanges.begin() && code <= std::prev(range)->second;
  if (!hidden) {
    append_utf8(out, code);
    return;
  }
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(code), 16).ptr;
  out += "\\u{";
  out.append(digits, end);
  out += "}";
}

}  // namespace
}  // namespace detail

bool JsonNumberScan::take(char c) {
  const bool digit = c >= '0' && c <= '9';
  const auto to = [&](State next) {
    state_ = next;
    return true;
  };
  switch (state_) {
    case State::Start:
      if (c == '-') return to(State::Minus);
      [[fallthrough]];
    case State::Minus:
      if (c == '0') return to(State::Zero);
      return digit && to(State::Integer);
    case State::Integer:
      if (digit) return true;
      [[fallthrough]];
    case State::Zero:
      if (c == '.') return to(State::Point);
      return (c == 'e' || c == 'E') && to(State::E);
    case State::Point:
      return digit && to(State::Fraction);
    case State::Fraction:
      if (digit) return true;
      return (c == 'e' || c == 'E') && to(State::E);
    case State::E:
      if (c == '+' || c == '-') return to(State::ExponentSign);
      [[fallthrough]];
    case State::ExponentSign:
    case State::Exponent:
      return digit && to(State::Exponent);
  }
  return false;
}

bool JsonNumberScan::complete() const {
  return state_ == State::Zero || state_ == State::Integer || state_ == State::Fraction || state_ == State::Exponent;
}

bool overflows_double(std::string_view number) {
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string text(number);
  return std::isinf(::strtod_l(text.c_str(), nullptr, c_locale));
}

std::optional<LastReadQuote> last_read_quote(std::string_view message) {
  static constexpr std::string_view kQuote = "; last read: '";
  const std::size_t found = message.find(kQuote);
  if (found == std::string_view::npos) return std::nullopt;
  LastReadQuote quote;
  quote.from = found + kQuote.size();
  // The quote ends before what the library expected, or else at the last
  // quotation mark: a place after it holds none.
  std::size_t close = message.find("'; expected ", quote.from);
  if (close == std::string_view::npos) close = message.rfind('\'');
  if (close == std::string_view::npos || close < quote.from) return std::nullopt;
  quote.length = close - quote.from;
  quote.control_last = quote.length >= 8 && message.substr(close - 8, 3) == "<U+" && message[close - 1] == '>';
  quote.characters = quote.length - (quote.control_last ? 7 : 0);
  return quote;
}

// A number too large for a double (1e400) stops the library's reader, and
// with it every command, whether or not the command reads that key; the
// builder below puts an infinity in the replaced number's place.
std::vector<bool> replace_overflowing_numbers(std::string& text) {
  std::vector<bool> replaced;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] == '"') {
      // Skipped whole, escapes included: digits inside a string are text.
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\') ++at;
      }
      ++at;
      continue;
    }
    if (text[at] != '-' && (text[at] < '0' || text[at] > '9')) {
      ++at;
      continue;
    }
    // The number as the reader reads it: its characters while they fit.
    JsonNumberScan number;
    std::size_t end = at;
    while (end < text.size() && number.take(text[end])) ++end;
    const bool overflows = number.complete() && overflows_double(std::string_view(text).substr(at, end - at));
    replaced.push_back(overflows);
    if (overflows) {
      // At least three characters: an overflowing number has an exponent or
      // hundreds of digits.
      const std::size_t digits_at = text[at] == '-' ? at + 1 : at;
      text.replace(digits_at, end - digits_at, "0e" + std::string(end - digits_at - 2, '0'));
    }
    at = end;
  }
  return replaced;
}

namespace {

// Builds the argument value from the reader's events, with the number model
// that records.h describes: integers that fit are signed, -0 is the
// floating-point -0.0, and a replaced number is an infinity of its sign. A
// repeated key keeps its last value.
class ArgumentBuilder {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit ArgumentBuilder(std::vector<bool> replaced) : replaced_(std::move(replaced)) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(number_integer_t value) {
    // The reader gives a negative literal as a signed integer; one whose
    // value is 0 can only have been written as -0.
    if (next_replaced()) return put(infinity(true));
    return put(value == 0 ? Json(-0.0) : Json(value));
  }
  bool number_unsigned(number_unsigned_t value) {
    if (next_replaced()) return put(infinity(false));
    if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return put(Json(static_cast<std::int64_t>(value)));
    }
    return put(Json(value));
  }
  bool number_float(number_float_t value, const string_t& lexeme) {
    if (next_replaced()) return put(infinity(!lexeme.empty() && lexeme[0] == '-'));
    return put(Json(value));
  }
  bool string(string_t& value) { return put(Json(std::move(value))); }
  bool binary(binary_t&) { return false; }  // JSON text has no binary values
  bool start_object(std::size_t) { return open(Json::object()); }
  bool key(string_t& name) {
    slot_ = &(*open_.back())[name];
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string& last_token, const Json::exception& error) {
    // The reader quotes what it read last, and that may be a password: the
    // quotation is left out, the rest of its message kept.
    error_ = error.what();
    const std::string quoted = "; last read: '" + last_token + "'";
    const std::size_t found = error_.find(quoted);
    if (found != std::string::npos) error_.erase(found, quoted.size());
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
  bool next_replaced() { return number_index_ < replaced_.size() && replaced_[number_index_++]; }
  static Json infinity(bool negative) {
    return Json(negative ? -std::numeric_limits<double>::infinity() : std::numeric_limits<double>::infinity());
  }

  // Stores a value where it belongs: the root, the end of the open array, or
  // the slot of the key just read.
  bool put(Json value) {
    place(std::move(value));
    return true;
  }
  Json* place(Json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *open_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }
  bool open(Json container) {
    open_.push_back(place(std::move(container)));
    return true;
  }
  bool close() {
    open_.pop_back();
    return true;
  }

  std::vector<bool> replaced_;
  std::size_t number_index_ = 0;
  Json root_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

bool mask_nul_outside_strings(std::string& text) {
  bool masked = false;
  bool in_string = false;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char byte = text[at];
    if (in_string) {
      if (byte == '\\') {
        ++at;
      } else if (byte == '"') {
        in_string = false;
      }
    } else if (byte == '"') {
      in_string = true;
    } else if (byte == '\0') {
      text[at] = kMaskedNul;
      masked = true;
    }
  }
  return masked;
}

Json parse_arguments(std::string_view raw) {
  std::string text(raw);
  mask_nul_outside_strings(text);
  // The reader skips a UTF-8 byte-order mark on its own. Argument text is
  // JSON, which has none, so the mark must be refused like any other stray
  // byte at the start: with one the reader does not skip in its place, its
  // message is exactly the one it gives for any such byte.
  if (text.starts_with("\xEF\xBB\xBF")) text[0] = '\xFF';
  ArgumentBuilder builder(replace_overflowing_numbers(text));
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) throw Failure(builder.error());
  return builder.take();
}

UnexpectedValue negative_literal(std::int64_t value) {
  UnexpectedValue seen;
  if (value == 0) {
    seen.kind = UnexpectedValue::Kind::Float;
    seen.float_value = -0.0;
  } else {
    seen.kind = UnexpectedValue::Kind::Signed;
    seen.signed_value = value;
  }
  return seen;
}

std::string describe_unexpected(const UnexpectedValue& value) {
  using Kind = UnexpectedValue::Kind;
  switch (value.kind) {
    case Kind::Null: return "null";
    case Kind::Boolean: return value.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::Signed: return "integer `" + std::to_string(value.signed_value) + "`";
    case Kind::Unsigned: return "integer `" + std::to_string(value.unsigned_value) + "`";
    case Kind::Float: return "floating point `" + detail::format_float(value.float_value) + "`";
    case Kind::String: {
      std::string out = "string \"";
      for (std::size_t at = 0; at < value.text.size();) {
        const Utf8Step step = next_utf8(value.text, at);
        detail::append_escaped_char(out, step.code);
        at += step.length;
      }
      out += "\"";
      return out;
    }
    case Kind::Sequence: return "sequence";
    case Kind::Map: return "map";
  }
  return "map";
}

std::string describe_unexpected(const Json& value) {
  using Kind = UnexpectedValue::Kind;
  using Type = Json::value_t;
  UnexpectedValue seen;
  switch (value.type()) {
    case Type::null:
    case Type::discarded: break;
    case Type::boolean: seen.kind = Kind::Boolean, seen.boolean = value.get<bool>(); break;
    case Type::number_integer: seen.kind = Kind::Signed, seen.signed_value = value.get<std::int64_t>(); break;
    case Type::number_unsigned: seen.kind = Kind::Unsigned, seen.unsigned_value = value.get<std::uint64_t>(); break;
    case Type::number_float: seen.kind = Kind::Float, seen.float_value = value.get<double>(); break;
    case Type::string: seen.kind = Kind::String, seen.text = value.get_ref<const std::string&>(); break;
    case Type::array: seen.kind = Kind::Sequence; break;
    case Type::object: seen.kind = Kind::Map; break;
    case Type::binary: return "byte array";
  }
  return describe_unexpected(seen);
}

template <class Record>
Record read_request(const Json& value) {
  if (value.is_object()) return detail::read_object<Record>(value);
  if (value.is_array()) return detail::read_array<Record>(value);
  detail::fail_type(value, detail::expecting_text<Record>());
}

#define VESTREL_INSTANTIATE_REQUEST(Type) template Type read_request<Type>(const Json& value);
VESTREL_REQUEST_RECORDS(VESTREL_INSTANTIATE_REQUEST)
#undef VESTREL_INSTANTIATE_REQUEST

}  // namespace vestrel::records
