// The rules the three JSON readers share (see reader_rules.h).
#include "records/reader_rules.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

#include <locale.h>
#include <stdlib.h>

#include "records/spelled_out.h"
#include "records/text.h"
#include "storage/storage.h"

namespace vestrel::records {

// ---------------------------------------------------------------------------
// Places

std::string TextPlace::text() const {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void PlaceCounter::read(std::string_view characters) {
  // A payload has few line feeds: the search for the next one runs over
  // many characters at a time.
  while (!characters.empty()) {
    const auto* feed = static_cast<const char*>(std::memchr(characters.data(), '\n', characters.size()));
    if (feed == nullptr) {
      column_ += characters.size();
      return;
    }
    const auto before = static_cast<std::size_t>(feed - characters.data());
    feed_column_ = column_ + before + 1;
    ++line_;
    column_ = 0;
    characters.remove_prefix(before + 1);
  }
}

TextPlace PlaceCounter::last() const {
  if (column_ > 0) return {line_, column_};
  if (line_ > 1) return {line_ - 1, feed_column_};  // a line feed was read last
  return {};                                      // nothing was read
}

TextPlace PlaceCounter::next() const { return {line_, column_ + 1}; }

TextPlace PlaceCounter::where_lexer_stopped(std::uint64_t lexer_read, std::uint64_t read) const {
  if (lexer_read > read) return next();
  TextPlace place = last();
  if (lexer_read < read && place.column > 1) --place.column;
  return place;
}

TextPlace place_where_reading_stopped(std::string_view text, std::size_t read, bool met_end) {
  PlaceCounter counter;
  counter.read(text.substr(0, read));
  return counter.where_reading_stopped(met_end);
}

TextPlace syntax_error_place(std::string_view text, std::size_t lexer_read) {
  const std::size_t read = std::min(lexer_read, text.size());
  PlaceCounter counter;
  counter.read(text.substr(0, read));
  return counter.where_lexer_stopped(lexer_read, read);
}

std::string syntax_error_message(std::string_view what) {
  // "[json.exception.parse_error.101] parse error at line 1, column 5: syntax error ..."
  const std::size_t at = what.find(" at line ");
  const std::size_t colon = at == std::string_view::npos ? at : what.find(": ", at);
  const std::size_t bracket = what.find("] ");
  std::size_t from = 0;
  if (colon != std::string_view::npos) {
    from = colon + 2;
  } else if (bracket != std::string_view::npos) {
    from = bracket + 2;
  }
  return std::string(what.substr(from));
}

// ---------------------------------------------------------------------------
// A NUL outside strings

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

// ---------------------------------------------------------------------------
// Numbers too large for a double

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

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Where the first digit other than 0 stands among the digits from `from`
// to `to`, or `to`.
const char* first_significant(const char* from, const char* to) {
  while (from != to && *from == '0') ++from;
  return from;
}

}  // namespace

bool overflows_double(std::string_view number) {
  // A number lies between 10^p and 10^(p + 1), p the power of ten of its
  // first digit other than 0 plus its exponent. Below 10^308 it is below the
  // largest double (about 1.8e308), and from 10^309 on above it: only in
  // between does it take strtod's rounding to tell.
  const char* at = number.data();
  const char* const end = at + number.size();
  if (at != end && *at == '-') ++at;
  const char* const integer = at;
  while (at != end && is_digit(*at)) ++at;
  const char* const integer_end = at;
  const char* const leading = first_significant(integer, integer_end);
  std::int64_t power = integer_end - leading - 1;
  if (at != end && *at == '.') {
    const char* const fraction = ++at;
    while (at != end && is_digit(*at)) ++at;
    if (leading == integer_end) {
      const char* const fraction_leading = first_significant(fraction, at);
      if (fraction_leading == at) return false;  // zero, whatever its exponent
      power = fraction - fraction_leading - 1;
    }
  } else if (leading == integer_end) {
    return false;
  }
  if (at != end) {  // the exponent
    ++at;
    const bool negative = at != end && *at == '-';
    if (at != end && (*at == '-' || *at == '+')) ++at;
    // Past this the number is far from the limit either way, however long
    // its digits run.
    constexpr std::int64_t kFar = std::int64_t{1} << 50;
    std::int64_t exponent = 0;
    for (; at != end && exponent < kFar; ++at) exponent = exponent * 10 + (*at - '0');
    power += negative ? -exponent : exponent;
  }
  if (power != 308) return power > 308;
  static const locale_t c_locale = ::newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  const std::string text(number);
  return std::isinf(::strtod_l(text.c_str(), nullptr, c_locale));
}

std::size_t kept_number_start(std::string_view number) {
  return std::min(number.find_first_of(".eE"), std::min(number.size(), kKeptNumberStart));
}

std::string overflow_stand_in(std::string_view number) {
  // At least two characters follow the kept start: the exponent of an
  // overflowing number, or the rest of its hundreds of digits.
  const std::size_t start = kept_number_start(number);
  std::string stand_in(number.substr(0, start));
  stand_in += 'e';
  stand_in.append(number.size() - start - 1, '0');
  return stand_in;
}

ReplacedNumbers::ReplacedNumbers(std::string& text) {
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
    // The number as the lexer reads it: its characters while they fit.
    JsonNumberScan number;
    std::size_t end = at;
    while (end < text.size() && number.take(text[end])) ++end;
    const std::string_view written = std::string_view(text).substr(at, end - at);
    const bool overflows = number.complete() && overflows_double(written);
    replaced_.push_back(overflows);
    if (overflows) {
      places_.push_back({at, written.size()});
      text.replace(at, written.size(), overflow_stand_in(written));
    }
    at = end;
  }
}

std::optional<NumberPlace> ReplacedNumbers::last_before(std::size_t offset) const {
  const auto after = std::partition_point(places_.begin(), places_.end(),
                                          [&](const NumberPlace& place) { return place.at < offset; });
  if (after == places_.begin()) return std::nullopt;
  return *std::prev(after);
}

// ---------------------------------------------------------------------------
// The quote of what was read last

namespace {

// A quote of what was read last, inside a message: where it starts and how
// many characters it stands for (each <U+XXXX> is one).
struct LastReadQuote {
  std::size_t from = 0;
  std::size_t to = 0;
  std::size_t characters = 0;
};

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// The length of the library's escape of a control character at `at`, or 0.
std::size_t escape_at(std::string_view message, std::size_t at) {
  constexpr std::size_t kLength = 8;  // <U+XXXX>
  if (message.size() - at < kLength || message.compare(at, 3, "<U+") != 0 || message[at + 7] != '>') return 0;
  for (std::size_t i = at + 3; i < at + 7; ++i) {
    if (!is_hex(message[i])) return 0;
  }
  return kLength;
}

std::optional<LastReadQuote> last_read_quote(std::string_view message) {
  static constexpr std::string_view kQuote = "; last read: '";
  const std::size_t found = message.find(kQuote);
  if (found == std::string_view::npos) return std::nullopt;
  LastReadQuote quote;
  quote.from = found + kQuote.size();
  // The quote ends before what the library expected, or else at the last
  // quotation mark: a place after it holds none.
  quote.to = message.find("'; expected ", quote.from);
  if (quote.to == std::string_view::npos) quote.to = message.rfind('\'');
  if (quote.to == std::string_view::npos || quote.to < quote.from) return std::nullopt;
  // A quote that begins with a number holds only the number, whitespace
  // and the character the library stopped at, so each <U+ in it is an
  // escape; in any other quote a miscount only makes it shorter.
  const std::string_view quoted = message.substr(0, quote.to);
  for (std::size_t at = quote.from; at < quote.to; ++quote.characters) {
    const std::size_t escape = escape_at(quoted, at);
    at += escape > 0 ? escape : 1;
  }
  return quote;
}

// Shows the quote from `from` to `to` as the text holds it: each character
// of several bytes whole, the last one with its rest from `following` where
// the library stopped at its first byte, and each byte that is part of no
// whole character as <0xXX>.
void show_as_held(std::string& message, std::size_t from, std::size_t to, std::string_view following) {
  const std::string_view quoted = std::string_view(message).substr(from, to - from);
  if (std::all_of(quoted.begin(), quoted.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; })) return;
  std::string held(quoted);
  held += following;
  std::string shown;
  for (std::size_t at = 0; at < quoted.size();) {
    const auto byte = static_cast<unsigned char>(held[at]);
    const Utf8Step step = next_utf8(held, at);
    if (byte < 0x80 || step.valid) {
      shown.append(held, at, step.length);
      at += step.length;
      continue;
    }
    static constexpr char kHex[] = "0123456789ABCDEF";
    shown += "<0x";
    shown += kHex[byte >> 4];
    shown += kHex[byte & 0xF];
    shown += '>';
    ++at;
  }
  message.replace(from, to - from, shown);
}

}  // namespace

std::string quote_as_written(std::string message, const GivenInPlace& given) {
  const auto quote = last_read_quote(message);
  if (!quote) return message;
  // The masked NUL stops the library at once: it is the quote's last
  // character.
  static constexpr std::string_view kMaskedEscape = "<U+0001>";
  if (given.nul_last && quote->to - quote->from >= kMaskedEscape.size() &&
      std::string_view(message).substr(quote->to - kMaskedEscape.size(), kMaskedEscape.size()) == kMaskedEscape) {
    message.replace(quote->to - 2, 1, "0");
  }
  // The quote begins at the stand-in when it stands for all that was read
  // since that number began; the library read the whole of it.
  if (given.number_at && given.read >= *given.number_at && quote->characters == given.read - *given.number_at &&
      quote->characters >= given.number_written.size()) {
    message.replace(quote->from, given.number_written.size(), given.number_written);
  }
  show_as_held(message, quote->from, quote->to, given.following);
  return message;
}

// ---------------------------------------------------------------------------
// Naming an offending value

namespace {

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
  const auto& ranges = detail::kSpelledOutRanges;
  const auto range = std::upper_bound(
      ranges.begin(), ranges.end(), code,
      [](char32_t wanted, const std::pair<char32_t, char32_t>& entry) { return wanted < entry.first; });
  const bool hidden = range != ranges.begin() && code <= std::prev(range)->second;
  if (!hidden) {
    detail::append_utf8(out, code);
    return;
  }
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, static_cast<std::uint32_t>(code), 16).ptr;
  out += "\\u{";
  out.append(digits, end);
  out += "}";
}

}  // namespace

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
        append_escaped_char(out, step.code);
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

}  // namespace vestrel::records
