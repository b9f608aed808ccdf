#include "audit/journal_json.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <unistd.h>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>

#include "records/reader_rules.h"
#include "records/tracking_iterator.h"

#include "access/access.h"
#include "storage/storage.h"

namespace vestrel::audit_detail {

namespace {

using Json = nlohmann::json;

using records::TrackingIterator;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// One member (or array element) of the outer value, as the reader saw it.
struct RawValue : records::UnexpectedValue {
  RawValue() = default;
  explicit RawValue(const records::UnexpectedValue& seen) : records::UnexpectedValue(seen) {}
  std::string owned;  // a string's text, kept with the member
};

struct RawMember {
  std::string name;     // empty for array elements
  std::size_t key_end;  // read offset after the member's name
  RawValue value;
  std::size_t value_end;  // read offset after the value
};

// Collects the outer value's direct members; nested values are only noted by
// their kind, as a record skips them or refuses them by type.
class OuterCollector : public nlohmann::json_sax<Json> {
 public:
  // `replaced`: the stand-ins of the text's numbers too large for a double.
  OuterCollector(const char** furthest, const char* begin, records::ReplacedNumbers replaced = {})
      : furthest_(furthest), begin_(begin), replaced_(std::move(replaced)) {}

  bool null() override { return scalar(RawValue{}); }
  bool boolean(bool value) override {
    RawValue raw;
    raw.kind = RawValue::Kind::Boolean;
    raw.boolean = value;
    return scalar(std::move(raw));
  }
  bool number_integer(number_integer_t value) override {
    replaced_.next_integer();
    return scalar(RawValue(records::negative_literal(value)));
  }
  bool number_unsigned(number_unsigned_t value) override {
    replaced_.next_integer();
    RawValue raw;
    raw.kind = RawValue::Kind::Unsigned;
    raw.unsigned_value = value;
    return scalar(std::move(raw));
  }
  bool number_float(number_float_t value, const string_t&) override {
    RawValue raw;
    raw.kind = RawValue::Kind::Float;
    // A stand-in keeps the sign of the number it stands for.
    raw.float_value =
        replaced_.next_float_stands_in() ? std::copysign(std::numeric_limits<double>::infinity(), value) : value;
    return scalar(std::move(raw));
  }
  bool string(string_t& value) override {
    RawValue raw;
    raw.kind = RawValue::Kind::String;
    raw.owned = std::move(value);
    return scalar(std::move(raw));
  }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return open(RawValue::Kind::Map); }
  bool start_array(std::size_t) override { return open(RawValue::Kind::Sequence); }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }
  bool key(string_t& name) override {
    if (depth_ == 1) {
      pending_name_ = std::move(name);
      pending_key_end_ = offset();
    }
    return true;
  }
  bool parse_error(std::size_t lexer_read, const std::string&, const nlohmann::detail::exception& error) override {
    error_ = error.what();
    lexer_read_ = lexer_read;
    overflowed_ = error.id == kNumberOverflow;
    return false;
  }

  bool outer_is_array = false;
  bool outer_is_container = false;
  RawValue outer_scalar;
  std::vector<RawMember> members;
  std::size_t outer_end = 0;
  const std::string& error() const { return error_; }
  // How many characters the lexer had read when it stopped with a syntax
  // error, the end of the text counting as one.
  std::size_t lexer_read() const { return lexer_read_; }
  const records::ReplacedNumbers& replaced() const { return replaced_; }
  // Whether reading stopped at a number too large for a double.
  bool overflowed() const { return overflowed_; }

 private:
  static constexpr int kNumberOverflow = 406;  // the library's out_of_range error of such a number

  std::size_t offset() const { return static_cast<std::size_t>(*furthest_ - begin_); }

  bool scalar(RawValue value) {
    if (depth_ == 0) {
      outer_scalar = std::move(value);
      outer_end = offset();
    } else if (depth_ == 1) {
      members.push_back(RawMember{std::move(pending_name_), pending_key_end_, std::move(value), offset()});
    }
    return true;
  }
  bool open(RawValue::Kind kind) {
    if (depth_ == 0) {
      outer_is_container = true;
      outer_is_array = kind == RawValue::Kind::Sequence;
    } else if (depth_ == 1) {
      RawValue raw;
      raw.kind = kind;
      members.push_back(RawMember{std::move(pending_name_), pending_key_end_, std::move(raw), 0});
    }
    ++depth_;
    return true;
  }
  bool close() {
    --depth_;
    if (depth_ == 1 && !members.empty()) members.back().value_end = offset();
    if (depth_ == 0) outer_end = offset();
    return true;
  }

  const char** furthest_;
  const char* begin_;
  int depth_ = 0;
  std::string pending_name_;
  std::size_t pending_key_end_ = 0;
  std::string error_;
  std::size_t lexer_read_ = 0;
  bool overflowed_ = false;
  records::ReplacedNumbers replaced_;
};

std::string unexpected_text(const RawValue& value) {
  records::UnexpectedValue seen = value;
  seen.text = value.owned;
  return records::describe_unexpected(seen);
}

std::string_view expectation(FieldType type) {
  switch (type) {
    case FieldType::Unsigned64: return "u64";
    case FieldType::Signed64: return "i64";
    case FieldType::Text:
    case FieldType::OptionalText: return "a string";
  }
  return "a value";
}

// Converts one raw value to the field's type, or gives the reader's text.
std::optional<std::string> convert(const RawValue& raw, FieldType type, FieldValue& out) {
  const auto invalid_type = [&] {
    return "invalid type: " + unexpected_text(raw) + ", expected " + std::string(expectation(type));
  };
  switch (type) {
    case FieldType::Unsigned64:
      if (raw.kind == RawValue::Kind::Unsigned) {
        out = raw.unsigned_value;
        return std::nullopt;
      }
      if (raw.kind == RawValue::Kind::Signed) {
        return "invalid value: " + unexpected_text(raw) + ", expected u64";
      }
      return invalid_type();
    case FieldType::Signed64:
      if (raw.kind == RawValue::Kind::Signed) {
        out = raw.signed_value;
        return std::nullopt;
      }
      if (raw.kind == RawValue::Kind::Unsigned) {
        if (raw.unsigned_value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
          return "invalid value: " + unexpected_text(raw) + ", expected i64";
        }
        out = static_cast<std::int64_t>(raw.unsigned_value);
        return std::nullopt;
      }
      return invalid_type();
    case FieldType::OptionalText:
      if (raw.kind == RawValue::Kind::Null) {
        out = std::monostate{};
        return std::nullopt;
      }
      [[fallthrough]];
    case FieldType::Text:
      if (raw.kind == RawValue::Kind::String) {
        out = raw.owned;
        return std::nullopt;
      }
      return invalid_type();
  }
  return invalid_type();
}

}  // namespace

std::vector<FieldValue> read_flat_record(std::string_view text, std::string_view record_name,
                                         const std::vector<FieldSpec>& fields) {
  // The library quietly skips a byte-order mark at the very start; anywhere
  // else it is an invalid literal. Neither a journal line nor the state file
  // may carry one, so it is refused as the library refuses it elsewhere.
  if (text.starts_with(kByteOrderMark)) {
    records::GivenInPlace given;
    given.read = 1;
    given.following = text.substr(1, records::kCharacterRestBytes);
    throw Failure(records::quote_as_written("syntax error while parsing value - invalid literal; last read: '" +
                                                std::string(1, text[0]) + "'",
                                            given) +
                  " at line 1 column 1");
  }
  // Bytes after a NUL must be read like any others (records::kMaskedNul). A
  // written line has none, so the copy is rare.
  std::string masked;
  if (text.find('\0') != std::string_view::npos) {
    masked = text;
    if (!records::mask_nul_outside_strings(masked)) masked.clear();
  }
  std::string_view read_text = masked.empty() ? text : std::string_view(masked);
  const char* begin = read_text.data();
  const char* furthest = begin;
  OuterCollector collector(&furthest, begin);
  bool parsed = Json::sax_parse(TrackingIterator(begin, &furthest),
                                TrackingIterator(begin + read_text.size(), nullptr), &collector);
  if (!parsed && collector.overflowed()) {
    // A number too large for a double is read as an infinity, skipped with
    // its member or refused by type, as every reader of the program does.
    // The copy costs only a line that holds one.
    std::string replaced(read_text);
    records::ReplacedNumbers numbers(replaced);
    masked = std::move(replaced);
    read_text = masked;
    begin = read_text.data();
    furthest = begin;
    collector = OuterCollector(&furthest, begin, std::move(numbers));
    parsed = Json::sax_parse(TrackingIterator(begin, &furthest), TrackingIterator(begin + read_text.size(), nullptr),
                             &collector);
  }
  if (!parsed) {
    const std::size_t read = static_cast<std::size_t>(furthest - begin);
    records::GivenInPlace given;
    given.read = read;
    if (const auto number = collector.replaced().last_before(read)) {
      given.number_at = number->at;
      given.number_written = text.substr(number->at, number->length);
    }
    given.nul_last = read > 0 && text[read - 1] == '\0';
    given.following = text.substr(read, records::kCharacterRestBytes);
    throw Failure(records::quote_as_written(records::syntax_error_message(collector.error()), given) +
                  records::syntax_error_place(text, collector.lexer_read()).text());
  }

  // A record's fault stands where reading had reached when it was found.
  const auto fail_at = [&](const std::string& message, std::size_t offset,
                           bool met_end = false) -> std::vector<FieldValue> {
    throw Failure(message + records::place_where_reading_stopped(text, offset, met_end).text());
  };

  if (!collector.outer_is_container) {
    // Past a number the lexer looked at the character after it, which the
    // count of what it read holds, or met the end of the text, where the
    // last character it read is the number's own: a digit, which no other
    // value ends with and no character after a number can be. A container's
    // member cannot end the text, a whole value can.
    const std::size_t end = collector.outer_end;
    const bool met_end = end > 0 && text[end - 1] >= '0' && text[end - 1] <= '9';
    return fail_at("invalid type: " + unexpected_text(collector.outer_scalar) + ", expected struct " +
                       std::string(record_name),
                   end, met_end);
  }

  std::vector<FieldValue> values(fields.size());
  if (collector.outer_is_array) {
    const auto& elements = collector.members;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i >= elements.size()) {
        return fail_at("invalid length " + std::to_string(elements.size()) + ", expected struct " +
                           std::string(record_name) + " with " + std::to_string(fields.size()) + " elements",
                       collector.outer_end);
      }
      if (auto error = convert(elements[i].value, fields[i].type, values[i])) {
        return fail_at(*error, elements[i].value_end);
      }
    }
    if (elements.size() > fields.size()) return fail_at("trailing characters", elements[fields.size()].value_end);
    return values;
  }

  std::vector<bool> seen(fields.size(), false);
  for (const auto& member : collector.members) {
    std::size_t index = fields.size();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].name == member.name) {
        index = i;
        break;
      }
    }
    if (index == fields.size()) continue;  // a member of another name is skipped
    if (seen[index]) return fail_at("duplicate field `" + member.name + "`", member.key_end);
    seen[index] = true;
    if (auto error = convert(member.value, fields[index].type, values[index])) {
      return fail_at(*error, member.value_end);
    }
  }
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (!seen[i] && fields[i].type != FieldType::OptionalText) {
      return fail_at("missing field `" + std::string(fields[i].name) + "`", collector.outer_end);
    }
  }
  return values;
}

}  // namespace vestrel::audit_detail

namespace vestrel::audit_detail {

bool is_blank_line(std::string_view line) { return trim_text(line).empty(); }

}  // namespace vestrel::audit_detail

namespace vestrel::audit_detail {

void scan_journal_lines(int fd, std::uint64_t from, std::uint64_t to, std::size_t first_number,
                        const std::function<void(const ScannedLine&)>& on_line, bool each_line_judged) {
  constexpr std::size_t kBlock = 1 << 20;
  // The unfinished line carried over, then the next block. The buffer is
  // never cleared first: a long journal would otherwise be written twice.
  std::size_t capacity = 2 * kBlock;
  std::unique_ptr<char[]> buffer(new char[capacity]);
  std::size_t kept = 0;
  std::uint64_t block_start = from;
  std::uint64_t offset = from;
  std::size_t number = first_number;
  const auto hand_over = [&](std::string_view text, std::uint64_t end, bool terminated, bool utf8) {
    if (terminated && !text.empty() && text.back() == '\r') text.remove_suffix(1);
    on_line(ScannedLine{number++, text, end, terminated, utf8});
  };
  while (offset < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(kBlock, to - offset));
    if (kept + want > capacity) {
      // A line longer than a block: room for it and the next block.
      capacity = 2 * (kept + want);
      std::unique_ptr<char[]> larger(new char[capacity]);
      std::memcpy(larger.get(), buffer.get(), kept);
      buffer = std::move(larger);
    }
    ssize_t got;
    do {
      got = ::pread(fd, buffer.get() + kept, want, static_cast<off_t>(offset));
    } while (got < 0 && errno == EINTR);
    if (got < 0) throw Failure(io_error_text(errno));
    if (got == 0) break;  // the file is shorter than it was
    const std::string_view block(buffer.get(), kept + static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);

    // Only whole lines are judged; a line feed never sits inside a UTF-8
    // sequence, so each run of whole lines is checked on its own.
    const std::size_t last_feed = block.rfind('\n');
    if (last_feed == std::string_view::npos) {
      kept = block.size();
      continue;
    }
    const std::string_view whole = block.substr(0, last_feed + 1);
    const bool all_utf8 = is_valid_utf8(whole);
    if (!all_utf8 && !each_line_judged) throw Failure(std::string(kInvalidUtf8Text));
    std::size_t start = 0;
    while (start < whole.size()) {
      const std::size_t feed = whole.find('\n', start);
      const std::string_view line = whole.substr(start, feed - start);
      hand_over(line, block_start + feed + 1, true, all_utf8 || is_valid_utf8(line));
      start = feed + 1;
    }
    kept = block.size() - whole.size();
    std::memmove(buffer.get(), buffer.get() + whole.size(), kept);
    block_start += whole.size();
  }
  if (kept > 0) {
    const std::string_view rest(buffer.get(), kept);
    const bool utf8 = is_valid_utf8(rest);
    if (!utf8 && !each_line_judged) throw Failure(std::string(kInvalidUtf8Text));
    hand_over(rest, block_start + rest.size(), false, utf8);
  }
}

namespace {

// Steps over one expected piece of the written form.
bool expect(std::string_view& rest, std::string_view piece) {
  if (!rest.starts_with(piece)) return false;
  rest.remove_prefix(piece.size());
  return true;
}

// Decimal digits as written: "0" or no leading zero, within 64 bits.
bool written_digits(std::string_view& rest, std::string_view& digits, std::uint64_t& value) {
  std::size_t n = 0;
  value = 0;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
    const auto digit = static_cast<std::uint64_t>(rest[n] - '0');
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return false;
    value = value * 10 + digit;
    ++n;
  }
  if (n == 0 || (n > 1 && rest[0] == '0')) return false;
  digits = rest.substr(0, n);
  rest.remove_prefix(n);
  return true;
}

bool written_unsigned(std::string_view& rest, std::string_view& digits, std::uint64_t& value) {
  return written_digits(rest, digits, value);
}

bool written_signed(std::string_view& rest, std::string_view& digits) {
  const bool negative = !rest.empty() && rest[0] == '-';
  std::string_view after = rest.substr(negative ? 1 : 0);
  std::string_view magnitude_digits;
  std::uint64_t magnitude = 0;
  if (!written_digits(after, magnitude_digits, magnitude)) return false;
  const auto limit = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  if (negative ? (magnitude == 0 || magnitude > limit + 1) : magnitude > limit) return false;
  digits = rest.substr(0, magnitude_digits.size() + (negative ? 1 : 0));
  rest = after;
  return true;
}

constexpr std::uint64_t kEveryByte = 0x0101010101010101ULL;
constexpr std::uint64_t kEveryHighBit = 0x8080808080808080ULL;

// Whether any of the eight bytes of `word` is below `limit` (at most 0x80).
bool has_byte_below(std::uint64_t word, unsigned char limit) {
  return ((word - kEveryByte * limit) & ~word & kEveryHighBit) != 0;
}

bool has_byte(std::uint64_t word, unsigned char byte) { return has_byte_below(word ^ (kEveryByte * byte), 1); }

bool is_lower_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
int hex_value(char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// A JSON string whose escapes are exactly those records::append_json_string
// writes.
bool written_string(std::string_view& rest, std::string_view& quoted) {
  if (rest.empty() || rest[0] != '"') return false;
  std::size_t i = 1;
  for (;;) {
    // Ordinary bytes need no look beyond the two that end or escape; eight
    // go at a time while none of them is one of those or a control byte.
    while (i + 8 <= rest.size()) {
      std::uint64_t word;
      std::memcpy(&word, rest.data() + i, sizeof word);
      if (has_byte_below(word, 0x20) || has_byte(word, '"') || has_byte(word, '\\')) break;
      i += 8;
    }
    while (i < rest.size()) {
      const auto byte = static_cast<unsigned char>(rest[i]);
      if (byte == '"' || byte == '\\' || byte < 0x20) break;
      ++i;
    }
    if (i >= rest.size() || static_cast<unsigned char>(rest[i]) < 0x20) return false;
    if (rest[i] == '"') break;
    if (i + 1 >= rest.size()) return false;
    const char kind = rest[i + 1];
    if (kind == '"' || kind == '\\' || kind == 'b' || kind == 't' || kind == 'n' || kind == 'f' || kind == 'r') {
      i += 2;
      continue;
    }
    if (kind != 'u' || i + 5 >= rest.size() || rest[i + 2] != '0' || rest[i + 3] != '0' ||
        !is_lower_hex(rest[i + 4]) || !is_lower_hex(rest[i + 5])) {
      return false;
    }
    const int code = hex_value(rest[i + 4]) * 16 + hex_value(rest[i + 5]);
    if (code >= 0x20 || code == '\b' || code == '\t' || code == '\n' || code == '\f' || code == '\r') return false;
    i += 6;
  }
  quoted = rest.substr(0, i + 1);
  rest.remove_prefix(i + 1);
  return true;
}

}  // namespace

bool read_written_entry(std::string_view line, WrittenEntry& entry) {
  std::string_view rest = line;
  std::uint64_t ignored = 0;
  std::string_view key;
  const bool read = expect(rest, "{\"sequence\":") && written_unsigned(rest, entry.sequence_digits, entry.sequence) &&
                    expect(rest, ",\"createdAtUnix\":") && written_unsigned(rest, entry.created_at_digits, ignored) &&
                    expect(rest, ",\"action\":") && written_string(rest, entry.action) &&
                    expect(rest, ",\"entityType\":") && written_string(rest, entry.entity_type) &&
                    expect(rest, ",\"entityId\":") && written_signed(rest, entry.entity_id_digits) &&
                    expect(rest, ",\"summary\":") && written_string(rest, entry.summary) &&
                    expect(rest, ",\"beforeJson\":") && written_string(rest, entry.before_json) &&
                    expect(rest, ",\"afterJson\":") && written_string(rest, entry.after_json) &&
                    expect(rest, ",\"previousHash\":") && written_string(rest, entry.previous_hash) &&
                    expect(rest, ",\"entryHash\":") && written_string(rest, entry.entry_hash);
  if (!read) return false;
  entry.event_key.reset();
  if (expect(rest, ",\"eventKey\":")) {
    if (!written_string(rest, key)) return false;
    entry.event_key = key;
  }
  return rest == "}";
}

std::string written_text(std::string_view quoted) {
  const std::string_view body = quoted.substr(1, quoted.size() - 2);
  std::string text;
  text.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\\') {
      text.push_back(body[i]);
      continue;
    }
    const char kind = body[++i];
    switch (kind) {
      case 'b': text.push_back('\b'); break;
      case 't': text.push_back('\t'); break;
      case 'n': text.push_back('\n'); break;
      case 'f': text.push_back('\f'); break;
      case 'r': text.push_back('\r'); break;
      case 'u':
        text.push_back(static_cast<char>(hex_value(body[i + 3]) * 16 + hex_value(body[i + 4])));
        i += 4;
        break;
      default: text.push_back(kind);  // a quotation mark or a reverse solidus
    }
  }
  return text;
}

std::string_view text_in_place(std::string_view quoted, std::string& storage) {
  if (quoted.find('\\') == std::string_view::npos) return quoted.substr(1, quoted.size() - 2);
  storage = written_text(quoted);
  return storage;
}

}  // namespace vestrel::audit_detail
