// The payload text filter (see payload_text.h): the scan that decides what
// the reader is given, and the stream that gives it.
#include "backup/payload_text.h"

#include <nlohmann/json_fwd.hpp>

#include <algorithm>
#include <cstring>
#include <utility>

#include "backup/limits.h"
#include "records/records.h"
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

// One step of the filter for a character that give's own path leaves: any
// character of a string, and outside strings anything but a digit or a
// comma inside or before the payload's value. Inlined there.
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
      if (s.in_number) return std::nullopt;
      return without_value();
  }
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
    halt = scan_step(*this, *from, b);
    if (halt) break;
    ++from;
  }
  return {from, halt};
}

std::string PayloadText::position() const {
  std::size_t line = line_;
  std::size_t column = column_;
  count(eback(), gptr(), line, column);
  return place(line, std::max<std::size_t>(column, 1));
}

PayloadText::int_type PayloadText::underflow() {
  // Everything given so far has been read.
  count(eback(), egptr(), line_, column_);
  given_ += static_cast<std::uint64_t>(egptr() - eback());
  for (;;) {
    if (next_ == end_) {
      keep_number_start();
      if (!next_piece()) {
        setg(nullptr, nullptr, nullptr);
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
        count(next_, run_end, line_, column_);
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
    // The start holds no point or exponent and at most kKeptNumberStart
    // characters, so the rest holds the exponent or hundreds of digits: at
    // least two characters.
    replaced_at_ = given_ - start.size();
    replaced_written_ = start + number_rest_;
    number_rest_.assign(number_rest_.size(), '0');
    number_rest_[0] = 'e';
    replaced_ = true;
  }
  return !number_rest_.empty();
}

std::string PayloadText::as_written(std::string message) const {
  const auto quote = records::last_read_quote(message);
  if (replaced_written_.empty() || !quote) return message;
  // The quote begins at the replaced number when it stands for all that was
  // read since that number began.
  const std::uint64_t read = given_ + static_cast<std::uint64_t>(gptr() - eback());
  if (read < replaced_at_ || quote->characters != read - replaced_at_ ||
      quote->characters < replaced_written_.size()) {
    return message;
  }
  message.replace(quote->from, replaced_written_.size(), replaced_written_);
  return message;
}

std::string PayloadText::place(std::size_t line, std::size_t column) {
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

void PayloadText::count(const char* from, const char* to, std::size_t& line, std::size_t& column) {
  while (from != to) {  // an empty stretch may have no address at all
    const auto* feed = static_cast<const char*>(std::memchr(from, '\n', static_cast<std::size_t>(to - from)));
    if (feed == nullptr) break;
    ++line;
    column = 0;
    from = feed + 1;
  }
  column += static_cast<std::size_t>(to - from);
}

}  // namespace vestrel::backup
