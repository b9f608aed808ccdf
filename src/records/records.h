// The records that cross the command boundary: reading a command's JSON
// arguments into typed request records, and writing result records as the
// compact JSON answer.
#pragma once

#include <nlohmann/json.hpp>

#include <concepts>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "records/requests.h"
#include "records/results.h"
#include "storage/storage.h"

namespace vestrel::records {

using Json = nlohmann::json;

// ---------------------------------------------------------------------------
// Reading

// Parses the raw argument text of a command into the value model the readers
// expect: integers within the signed 64-bit range are number_integer, integers
// from 2^63 to 2^64-1 number_unsigned, and a number with a fraction or an
// exponent, an integer beyond both ranges, or the literal -0 is number_float
// (-0 as -0.0), and a number too large for a double is an infinity of its
// sign. A repeated key keeps its last value. Malformed text, a UTF-8
// byte-order mark before it included, throws Failure with the JSON reader's
// text, less the reader's quotation of what it read last (which may be a
// password), its place named by the readers' one rule.
Json parse_arguments(std::string_view raw);

// A request value that does not read as its record. The text is the reason
// alone ("missing field `date`"); the dispatcher puts the argument prefix
// before it.
class ReadError : public Failure {
 public:
  using Failure::Failure;
};

// Renders an offending argument value inside a reason, as every reader
// names one (records/reader_rules.h).
std::string describe_unexpected(const Json& value);

// The record's name as its reading errors spell it ("NewFundInput").
template <class Record>
constexpr std::string_view record_name();

// Reads a request record from a JSON object (keys visited in byte order) or a
// JSON array (elements in declaration order). Any other value, and every
// fault, throws ReadError with the reason text.
template <class Record>
Record read_request(const Json& value);

#define VESTREL_DECLARE_REQUEST(Type)                                     \
  template <>                                                             \
  constexpr std::string_view record_name<Type>() { return #Type; }        \
  extern template Type read_request<Type>(const Json& value);
VESTREL_REQUEST_RECORDS(VESTREL_DECLARE_REQUEST)
#undef VESTREL_DECLARE_REQUEST

// ---------------------------------------------------------------------------
// Rows

// Reads a listed record from one row of a query whose columns stand in the
// record's member order: an integer member from an integer column, a text
// from a text column, an optional id from an integer or null column, and a
// flag as set where the column holds 1. List members are no columns; the
// caller fills them. A column of another type fails with the driver's text.
template <class Record>
Record read_row(const Statement& row);

// The records read straight from rows.
#define VESTREL_ROW_RECORDS(X) \
  X(Fund) X(Donor) X(Account) X(Donation) X(Expense) X(InternalTransfer) X(ConferenceRemittance) \
  X(ConferenceRemittanceBatch)

#define VESTREL_DECLARE_ROW(Type) extern template Type read_row<Type>(const Statement& row);
VESTREL_ROW_RECORDS(VESTREL_DECLARE_ROW)
#undef VESTREL_DECLARE_ROW

// ---------------------------------------------------------------------------
// Writing

// Appends a text as a JSON string: only the quote, the backslash and the
// control bytes are escaped; other bytes go out as raw UTF-8. Bytes that are
// not valid UTF-8 (old rows may hold them) become U+FFFD.
void append_json_string(std::string& out, std::string_view text);

// Appends one value as compact JSON. Records write their keys in declared
// order, every key present; the list tuples write an array of arrays.
void append_json(std::string& out, std::string_view text);
void append_json(std::string& out, const std::string& text);
void append_json(std::string& out, const char* text);
void append_json_integer(std::string& out, std::int64_t value);
void append_json_integer(std::string& out, std::uint64_t value);
void append_json(std::string& out, bool value);
void append_json(std::string& out, std::monostate);
void append_json(std::string& out, std::nullopt_t);

#define VESTREL_DECLARE_RESULT(Type) void append_json(std::string& out, const Type& value);
VESTREL_RESULT_RECORDS(VESTREL_DECLARE_RESULT)
#undef VESTREL_DECLARE_RESULT

// Integers of any width: signed ones as signed 64-bit, unsigned ones as
// unsigned 64-bit.
template <std::integral Integer>
  requires(!std::same_as<Integer, bool> && !std::same_as<Integer, char>)
void append_json(std::string& out, Integer value) {
  if constexpr (std::is_signed_v<Integer>) {
    append_json_integer(out, static_cast<std::int64_t>(value));
  } else {
    append_json_integer(out, static_cast<std::uint64_t>(value));
  }
}

template <class T>
void append_json(std::string& out, const std::optional<T>& value) {
  if (value) {
    append_json(out, *value);
  } else {
    append_json(out, std::nullopt);
  }
}

// Makes room for `remaining` more elements like the one just written, with
// as much again to spare for what follows the list: a long answer (the
// sign-in snapshot is megabytes) is then written into one buffer instead of
// one that is copied each time it doubles. Room never written costs no memory.
inline void reserve_for_elements(std::string& out, std::size_t element_size, std::size_t remaining) {
  const std::size_t wanted = out.size() + 2 * (element_size + 1) * remaining;
  if (out.capacity() < wanted) out.reserve(wanted);
}

template <class T>
void append_json(std::string& out, const std::vector<T>& list) {
  out.push_back('[');
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i > 0) out.push_back(',');
    const std::size_t start = out.size();
    append_json(out, list[i]);
    if (i == 0 && list.size() > 1) reserve_for_elements(out, out.size() - start, list.size() - 1);
  }
  out.push_back(']');
}

// A value already written as JSON text, standing for a `Record`: an answer
// assembled from element texts written earlier (each element as the list
// writer above writes it) goes out as it is, typed for the front-end as the
// record it stands for.
template <class Record>
struct Written {
  std::string json;
};

template <class Record>
void append_json(std::string& out, const Written<Record>& value) {
  out += value.json;
}

// Appends a list from the texts of its elements (text_of(item) for each
// item), each written before by append_json, in order: what append_json
// writes for the elements' list.
template <class Items, class TextOf = std::identity>
void append_written_list(std::string& out, const Items& items, TextOf text_of = {}) {
  out.push_back('[');
  bool first = true;
  for (const auto& item : items) {
    if (!first) out.push_back(',');
    first = false;
    out += text_of(item);
  }
  out.push_back(']');
}

// A member whose text is kept elsewhere already (a cache that holds each row
// of a list written once): `append` appends exactly what append_json would
// write for the member's value.
struct WrittenMember {
  const void* member;  // the member's address inside the record being written
  std::function<void(std::string&)> append;
};

// Writes `record` as append_json does, but the members named in `written`
// through their own writers.
#define VESTREL_DECLARE_RESULT_WITH(Type) \
  void append_json_with(std::string& out, const Type& value, std::span<const WrittenMember> written);
VESTREL_RESULT_RECORDS(VESTREL_DECLARE_RESULT_WITH)
#undef VESTREL_DECLARE_RESULT_WITH

// A whole answer: one compact JSON value, nothing else. Works for every
// result record, lists of them, the list tuples, texts, booleans, signed and
// unsigned integers and std::monostate (null).
template <class T>
std::string write_json(const T& value) {
  std::string out;
  out.reserve(128);
  append_json(out, value);
  return out;
}

// A written answer is handed over without another copy.
template <class Record>
std::string write_json(Written<Record>&& value) {
  return std::move(value.json);
}

// A text as one JSON string (a failure's message text goes back this way).
std::string write_json_string(std::string_view text);

// ---------------------------------------------------------------------------
// Names for the front-end

// A result record's name as the front-end's types spell it ("Fund").
template <class Record>
constexpr std::string_view result_name();

#define VESTREL_NAME_RESULT(Type) \
  template <>                     \
  constexpr std::string_view result_name<Type>() { return #Type; }
VESTREL_RESULT_RECORDS(VESTREL_NAME_RESULT)
#undef VESTREL_NAME_RESULT

// What a command answers, so that a tool can type the front-end's calls from
// the command table: a result record by its name, or one of "bool",
// "number", "string" and "null" (a command that answers nothing); or a list
// of one of those.
struct AnswerShape {
  std::string_view name;
  bool list = false;
};

template <class Result>
struct AnswerShapeOf {
  static constexpr AnswerShape value{result_name<Result>()};
};
template <class Integer>
  requires std::integral<Integer>
struct AnswerShapeOf<Integer> {
  static constexpr AnswerShape value{"number"};
};
template <class Record>
struct AnswerShapeOf<Written<Record>> : AnswerShapeOf<Record> {};
template <class Element>
struct AnswerShapeOf<std::vector<Element>> {
  static constexpr AnswerShape value{AnswerShapeOf<Element>::value.name, true};
};
template <>
struct AnswerShapeOf<void> {
  static constexpr AnswerShape value{"null"};
};
template <>
struct AnswerShapeOf<bool> {
  static constexpr AnswerShape value{"bool"};
};
template <>
struct AnswerShapeOf<std::string> {
  static constexpr AnswerShape value{"string"};
};

}  // namespace vestrel::records
