// Reading request records. One engine serves every record: the record's field
// list (its description) says which member each key or array position fills,
// and the member's type picks the field reader.

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "records/fields.h"
#include "records/reader_rules.h"
#include "records/records.h"
#include "records/request_fields.h"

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

}  // namespace
}  // namespace detail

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

  // `text`: what the reader reads, `replaced` its stand-ins.
  ArgumentBuilder(std::string_view text, ReplacedNumbers replaced) : text_(text), replaced_(std::move(replaced)) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool value) { return put(Json(value)); }
  bool number_integer(number_integer_t value) {
    replaced_.next_integer();
    const UnexpectedValue seen = negative_literal(value);
    return put(seen.kind == UnexpectedValue::Kind::Float ? Json(seen.float_value) : Json(seen.signed_value));
  }
  bool number_unsigned(number_unsigned_t value) {
    replaced_.next_integer();
    if (value <= static_cast<number_unsigned_t>(std::numeric_limits<std::int64_t>::max())) {
      return put(Json(static_cast<std::int64_t>(value)));
    }
    return put(Json(value));
  }
  bool number_float(number_float_t value, const string_t&) {
    if (!replaced_.next_float_stands_in()) return put(Json(value));
    return put(Json(std::copysign(std::numeric_limits<double>::infinity(), value)));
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
  bool parse_error(std::size_t lexer_read, const std::string& last_token, const Json::exception& error) {
    // The library's own message, its place named by the readers' rule.
    const std::string what = error.what();
    const std::size_t at = what.find(" at line ");
    if (at == std::string::npos) {
      error_ = what;
    } else {
      const TextPlace place = syntax_error_place(text_, lexer_read);
      error_ = what.substr(0, at) + " at line " + std::to_string(place.line) + ", column " +
               std::to_string(place.column) + ": " + syntax_error_message(what);
    }
    // The reader quotes what it read last, and that may be a password: the
    // quotation is left out, the rest of its message kept.
    const std::string quoted = "; last read: '" + last_token + "'";
    const std::size_t found = error_.find(quoted);
    if (found != std::string::npos) error_.erase(found, quoted.size());
    return false;
  }

  Json take() { return std::move(root_); }
  const std::string& error() const { return error_; }

 private:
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

  std::string_view text_;
  ReplacedNumbers replaced_;
  Json root_;
  std::vector<Json*> open_;
  Json* slot_ = nullptr;
  std::string error_;
};

}  // namespace

Json parse_arguments(std::string_view raw) {
  std::string text(raw);
  mask_nul_outside_strings(text);
  // The reader skips a UTF-8 byte-order mark on its own. Argument text is
  // JSON, which has none, so the mark must be refused like any other stray
  // byte at the start: with one the reader does not skip in its place, its
  // message is exactly the one it gives for any such byte.
  if (text.starts_with("\xEF\xBB\xBF")) text[0] = '\xFF';
  ReplacedNumbers replaced(text);
  ArgumentBuilder builder(text, std::move(replaced));
  if (!Json::sax_parse(text.begin(), text.end(), &builder)) throw Failure(builder.error());
  return builder.take();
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
