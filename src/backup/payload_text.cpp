// The payload text filter (see payload_text.h): the scan that decides what
// the reader is given, and the stream that gives it.
#include "backup/payload_text.h"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <functional>
#include <utility>

#include "backup/limits.h"
#include "storage/storage.h"

namespace vestrel::backup {

// What the filter counts rests on where the JSON library's lexer starts the
// text it keeps afresh: at a string or a number only, never at a bracket, a
// separator or a literal (nlohmann::json 3.11). A version that kept other
// text, or more of it, would let a crafted payload grow the reader's memory
// again. Before moving this pin, run
// RestoreMemory.RunsOfStructureAndDeepNestingAreRefusedBeforeTheyGrow
// (tests/backup/restore_memory_test.cpp) with the new version, outside
// AddressSanitizer: it holds every crafted payload's peak memory to a bound.
static_assert(NLOHMANN_JSON_VERSION_MAJOR == 3 && NLOHMANN_JSON_VERSION_MINOR == 11,
              "the payload text filter's bounds are set for nlohmann::json 3.11: see the comment above");

namespace {

constexpr std::uint64_t kKeptNumberStart = records::kKeptNumberStart;

// One step of the filter for a character that give's own path leaves: any
// character of a string, and outside strings anything but a digit or a
// comma inside or before the payload's value. Inlined into `step`.
[[gnu::always_inline]] inline std::optional<TextHalt> scan_step(PayloadTextScan& s, char c,
                                                                const PayloadTextBounds& bounds) {
  if (s.in_string) {
    if (s.escaped) {
      s.escaped = false;
    } else if (c == '\\') {
      s.escaped = true;
    } else if (c == '"') {
      s.in_string = false;
      s.token = 0;
      return std::nullopt;
    }
    if (++s.token > bounds.token) return TextHalt::TooLong;
    return std::nullopt;
  }
  const bool blank = c == ' ' || c == '\t' || c == '\n' || c == '\r';
  // After the payload's value the reader reads nothing but whitespace.
  if (s.ended && !blank) return TextHalt::Trailing;
  // Outside the payload's value only whitespace is given before the reader
  // stops, so only the characters inside it count towards a run.
  const auto without_value = [&]() -> std::optional<TextHalt> {
    if (s.depth > 0 && ++s.valueless > bounds.valueless_run) return TextHalt::Valueless;
    return std::nullopt;
  };
  if (blank) {
    s.token = 0;
    if (++s.blank_run > bounds.kept_blank_run) return TextHalt::Drop;
    return without_value();
  }
  s.blank_run = 0;
  switch (c) {
    case '"':
      // A string: the reader starts what it keeps afresh.
      s.in_string = true;
      s.token = 0;
      s.valueless = 0;
      return std::nullopt;
    case '{':
    case '[':
      s.token = 0;
      if (++s.depth > bounds.depth) return TextHalt::TooDeep;
      return without_value();
    case '}':
    case ']':
      s.token = 0;
      if (s.depth > 0 && --s.depth == 0) s.ended = true;
      return without_value();
    case ':':
      s.token = 0;
      return without_value();
    default:
      if (s.token == 0) {
        // A number (its digits take give's path): the reader starts what it
        // keeps afresh. A literal (true, false, null) or a stray word does
        // not.
        s.in_number = c == '-';
        if (s.in_number) s.valueless = 0;
      } else if (s.in_number && s.token <= kKeptNumberStart && (c == '.' || c == 'e' || c == 'E')) {
        // The rest of a number from its point or exponent may have to wait
        // until it is known whether a double holds it: the stream decides,
        // and counts what it reads ahead.
        return TextHalt::Hold;
      }
      if (++s.token > bounds.token) return TextHalt::TooLong;
      if (!s.in_number) {
        if (const auto halt = without_value()) return halt;
      }
      // The lexer would take a NUL for the end of the text.
      if (c == '\0') [[unlikely]] return TextHalt::Nul;
      return std::nullopt;
  }
}

// Where a number ends whose point or exponent stands at `at`, when the
// piece at hand holds the rest of it up to there and shows that a double
// holds it: no exponent follows, or one of at most
// records::kAlwaysFiniteExponent either way (at most kKeptNumberStart
// characters stand before the point or exponent, or the number would have
// waited at its 21st). Such a number is never given a stand-in, so nothing
// of it need wait. Else nullptr.
const char* finite_number_end(const char* at, const char* to) {
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
  if (*at == '.') {
    ++at;
    while (at != to && is_digit(*at)) ++at;
    if (at == to) return nullptr;
    if (*at != 'e' && *at != 'E') return at;
  }
  ++at;  // the exponent's 'e' or 'E'
  if (at != to && (*at == '-' || *at == '+')) ++at;
  std::uint64_t exponent = 0;
  for (; at != to && is_digit(*at); ++at) {
    if (exponent <= records::kAlwaysFiniteExponent) exponent = exponent * 10 + static_cast<std::uint64_t>(*at - '0');
  }
  return at != to && exponent <= records::kAlwaysFiniteExponent ? at : nullptr;
}

// The step of the character at `at`, whose piece ends at `to`: where give
// goes on, and why it stops there if it does. Kept out of give's loop, whose
// digits and commas it would otherwise slow.
[[gnu::noinline]] PayloadTextScan::Stop step(PayloadTextScan& s, const char* at, const char* to,
                                             const PayloadTextBounds& bounds) {
  const char c = *at;
  if (s.in_number && s.token > 0 && s.token <= kKeptNumberStart && !s.in_string && (c == '.' || c == 'e' || c == 'E')) {
    // A payload's skipped decimals and numbers with a small exponent: the
    // rest is read on at once, each of its characters counted in the word
    // as the digits' path counts them, unless the bound falls inside it.
    const char* const end = finite_number_end(at, to);
    if (end != nullptr && s.token + static_cast<std::uint64_t>(end - at) <= bounds.token) {
      s.blank_run = 0;
      s.token += static_cast<std::uint64_t>(end - at);
      return {end, std::nullopt};
    }
  }
  const std::optional<TextHalt> halt = scan_step(s, c, bounds);
  return {halt ? at : at + 1, halt};
}

}  // namespace

PayloadTextScan::Stop PayloadTextScan::give(const char* from, const char* to, const PayloadTextBounds& bounds) {
  const PayloadTextBounds b = bounds;
  // A word's digit past this needs a look: past the bound it is refused,
  // and a number's may have to wait.
  const std::uint64_t look_at = std::min(b.token, kKeptNumberStart);
  std::optional<TextHalt> halt;
  while (from != to) {
    // Most of a payload is its byte arrays: digits and commas, which take
    // this path and need only the counters. They are kept in locals, which
    // the compiler holds in registers (the characters read could alias the
    // members).
    if (!in_string && !ended) {
      const char* const start = from;
      const bool inside = depth > 0;
      bool number = in_number;
      std::uint64_t word = token;
      std::uint64_t run = valueless;
      for (; from != to; ++from) {
        const char c = *from;
        if (c >= '0' && c <= '9') {
          // A digit that begins a word begins a number, and the reader
          // starts what it keeps afresh; one inside a literal or a stray
          // word counts towards the run.
          if (word == 0) {
            number = true;
            run = 0;
          }
          if (word >= look_at) {
            if (word >= b.token) {
              halt = TextHalt::TooLong;
              break;
            }
            if (number && word == kKeptNumberStart) {
              halt = TextHalt::Hold;
              break;
            }
          }
          ++word;
          if (!number) [[unlikely]] {
            if (inside && ++run > b.valueless_run) {
              halt = TextHalt::Valueless;
              break;
            }
          }
        } else if (c == ',') {
          word = 0;
          if (inside && ++run > b.valueless_run) {
            halt = TextHalt::Valueless;
            break;
          }
        } else {
          break;
        }
      }
      in_number = number;
      token = word;
      valueless = run;
      if (from != start) blank_run = 0;
      if (halt || from == to) break;
    }
    const Stop stepped = step(*this, from, to, b);
    from = stepped.at;
    halt = stepped.halt;
    if (halt) break;
  }
  return {from, halt};
}

records::PlaceCounter PayloadText::counted_with_get_area() const {
  records::PlaceCounter counted = counted_;
  counted.read(std::string_view(eback(), static_cast<std::size_t>(gptr() - eback())));
  return counted;
}

std::string PayloadText::position() const { return counted_with_get_area().where_reading_stopped(met_end_).text(); }

std::string PayloadText::syntax_error_position(std::uint64_t lexer_read) const {
  const std::uint64_t read = given_ + static_cast<std::uint64_t>(gptr() - eback());
  return counted_with_get_area().where_lexer_stopped(lexer_read, read).text();
}

PayloadText::int_type PayloadText::give_own(char c) {
  own_ = c;
  setg(&own_, &own_, &own_ + 1);
  return traits_type::to_int_type(c);
}

PayloadText::int_type PayloadText::underflow() {
  // Everything given so far has been read.
  counted_.read(std::string_view(eback(), static_cast<std::size_t>(egptr() - eback())));
  given_ += static_cast<std::uint64_t>(egptr() - eback());
  for (;;) {
    if (next_ == end_) {
      keep_number_start();
      if (!next_piece()) {
        setg(nullptr, nullptr, nullptr);
        met_end_ = true;
        return traits_type::eof();
      }
    }
    char* const begin = next_;
    // A halt found while the characters before it were given stands at
    // next_; from there on each character is scanned while it is given.
    std::optional<TextHalt> halt = std::exchange(pending_, std::nullopt);
    if (!halt) {
      const PayloadTextScan::Stop stop = scan_.give(next_, end_, bounds_);
      next_ = const_cast<char*>(stop.at);
      halt = stop.halt;
      if (next_ != begin) {
        // What comes before is given first; the character that ended it
        // keeps its halt for when the reader reads past it.
        pending_ = halt;
        setg(begin, begin, next_);
        return traits_type::to_int_type(*begin);
      }
    }
    // give() gives at least one character unless it halts at the first: a
    // halt stands at next_.
    switch (halt.value()) {
      case TextHalt::TooLong: throw Failure(std::string(kBackupTooLargeText));
      case TextHalt::Valueless: throw Failure(std::string(kPayloadValuelessRunText) + refused_place());
      case TextHalt::TooDeep: throw Failure(std::string(kPayloadTooDeepText) + refused_place());
      case TextHalt::Trailing: throw Failure(std::string(kTrailingText) + refused_place());
      case TextHalt::Nul:
        // Counted as the NUL by the scan; given as the byte that stands for it.
        masked_nul_at_ = given_;
        ++next_;
        return give_own(records::kMaskedNul);
      case TextHalt::Hold: {
        // Whether a number's rest waits is decided once for its word: at its
        // first point, exponent or 21st character.
        const std::uint64_t word = given_ - scan_.token;
        if (word != decided_word_) {
          decided_word_ = word;
          if (read_number_rest()) {
            char* const rest = number_rest_.data();
            setg(rest, rest, rest + number_rest_.size());
            return traits_type::to_int_type(*rest);
          }
        }
        // Nothing waits: the character goes on alone, counted as any
        // character of its number.
        if (++scan_.token > bounds_.token) throw Failure(std::string(kBackupTooLargeText));
        char* const at = next_++;
        setg(at, at, next_);
        return traits_type::to_int_type(*at);
      }
      case TextHalt::Drop: {
        // Whitespace beyond the kept part of its run: left out, with the
        // rest of the run in this piece, and counted as read.
        char* run_end = next_ + 1;
        while (run_end != end_ && is_blank(*run_end)) ++run_end;
        scan_.blank_run += static_cast<std::uint64_t>(run_end - next_ - 1);
        counted_.read(std::string_view(next_, static_cast<std::size_t>(run_end - next_)));
        next_ = run_end;
        continue;
      }
    }
  }
}

bool PayloadText::next_piece() {
  const std::span<const char> piece = finished_ ? std::span<const char>() : pull_();
  if (piece.empty()) {
    finished_ = true;
    return false;
  }
  next_ = const_cast<char*>(piece.data());  // only ever read
  piece_ = next_;
  end_ = next_ + piece.size();
  return true;
}

std::string PayloadText::number_start() const {
  const auto in_piece = std::min<std::size_t>(scan_.token, static_cast<std::size_t>(next_ - piece_));
  std::string start = carried_.substr(carried_.size() - std::min(carried_.size(), scan_.token - in_piece));
  start.append(next_ - in_piece, in_piece);
  return start;
}

void PayloadText::keep_number_start() {
  const bool waiting_may_come =
      !scan_.in_string && scan_.in_number && scan_.token > 0 && scan_.token <= kKeptNumberStart;
  if (!waiting_may_come) {
    carried_.clear();
    return;
  }
  carried_ = number_start();
}

bool PayloadText::read_number_rest() {
  records::JsonNumberScan grammar;
  const std::string start = number_start();
  for (const char c : start) {
    // A number that is no number's start by now (a leading zero before a
    // digit) has ended for the reader: nothing of its word waits.
    if (!grammar.take(c)) return false;
  }
  number_rest_.clear();
  bool cut_short = false;
  for (;;) {
    if (next_ == end_ && !next_piece()) break;
    records::JsonNumberScan taken = grammar;
    if (!taken.take(*next_)) break;
    if (scan_.token >= bounds_.token) {
      // Refused as too long once the reader has read what comes before (the
      // caller refuses a first character itself).
      cut_short = true;
      if (!number_rest_.empty()) pending_ = TextHalt::TooLong;
      break;
    }
    grammar = taken;
    ++scan_.token;
    number_rest_.push_back(*next_);
    ++next_;
  }
  if (!cut_short && grammar.complete() && records::overflows_double(start + number_rest_)) {
    // The start is the stand-in's kept start: the number waited from its
    // first point or exponent, or from its (kKeptNumberStart + 1)th
    // character.
    replaced_at_ = given_ - start.size();
    replaced_written_ = start + number_rest_;
    number_rest_ = records::overflow_stand_in(replaced_written_).substr(start.size());
    replaced_ = true;
  }
  return !number_rest_.empty();
}

std::string PayloadText::read_on(std::size_t wanted) {
  std::string after;
  // A character given from a buffer of the stream's own (a NUL's stand-in,
  // a number's rest) is a single byte: only one given from the piece at hand
  // may begin a character of several bytes.
  const std::less_equal<const char*> not_after;
  if (gptr() == nullptr || !not_after(piece_, gptr()) || !not_after(gptr(), end_)) return after;
  after.append(gptr(), std::min(wanted, static_cast<std::size_t>(end_ - gptr())));
  while (after.size() < wanted && next_piece()) {
    after.append(next_, std::min(wanted - after.size(), static_cast<std::size_t>(end_ - next_)));
    next_ = end_;
  }
  return after;
}

std::string PayloadText::as_written(std::string message) {
  records::GivenInPlace given;
  given.read = given_ + static_cast<std::uint64_t>(gptr() - eback());
  given.number_at = replaced_at_;
  given.number_written = replaced_written_;
  given.nul_last = masked_nul_at_ && *masked_nul_at_ + 1 == given.read;
  const std::string following = read_on(records::kCharacterRestBytes);
  given.following = following;
  return records::quote_as_written(std::move(message), given);
}

}  // namespace vestrel::backup
