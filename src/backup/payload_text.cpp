// The payload text filter (see payload_text.h): the scan that decides what
// the reader is given, and the stream that gives it.
#include "backup/payload_text.h"

#include <nlohmann/json_fwd.hpp>

#include <cstring>
#include <utility>

#include "backup/internal.h"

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
// comma. Inlined there.
[[gnu::always_inline]] inline TextPass scan_step(PayloadTextScan& s, char c, const PayloadTextBounds& bounds) {
  if (s.in_string) {
    if (s.escaped) {
      s.escaped = false;
    } else if (c == '\\') {
      s.escaped = true;
    } else if (c == '"') {
      s.in_string = false;
      s.token = 0;
      return TextPass::Give;
    }
    return ++s.token > bounds.token ? TextPass::TooLong : TextPass::Give;
  }
  // Outside the payload's value only whitespace is read before the reader
  // stops, so only the characters inside it count towards a run.
  const auto without_value = [&] {
    return s.depth > 0 && ++s.valueless > bounds.valueless_run ? TextPass::Valueless : TextPass::Give;
  };
  switch (c) {
    case ' ':
    case '\t':
    case '\n':
    case '\r':
      s.token = 0;
      if (++s.blank_run > bounds.kept_blank_run) return TextPass::Drop;
      return without_value();
    case '"':
      // A string: the reader starts what it keeps afresh.
      s.in_string = true;
      s.blank_run = 0;
      s.token = 0;
      s.valueless = 0;
      return TextPass::Give;
    case '{':
    case '[':
      s.blank_run = 0;
      s.token = 0;
      // After the payload's value the reader answers this as trailing: it
      // opens nothing.
      if (s.ended) return TextPass::Give;
      if (++s.depth > bounds.depth) return TextPass::TooDeep;
      return without_value();
    case '}':
    case ']':
      s.blank_run = 0;
      s.token = 0;
      if (s.depth > 0 && --s.depth == 0) s.ended = true;
      return without_value();
    case ':':
      s.blank_run = 0;
      s.token = 0;
      return without_value();
    default:
      s.blank_run = 0;
      if (s.token == 0) {
        // A number (its digits take give's path): the reader starts what it
        // keeps afresh. A literal (true, false, null) or a stray word does
        // not.
        s.in_number = c == '-';
        if (s.in_number) s.valueless = 0;
      }
      if (++s.token > bounds.token) return TextPass::TooLong;
      return s.in_number ? TextPass::Give : without_value();
  }
}

}  // namespace

PayloadTextScan::Stop PayloadTextScan::give(const char* from, const char* to, const PayloadTextBounds& bounds) {
  const PayloadTextBounds b = bounds;
  TextPass pass = TextPass::Give;
  while (from != to) {
    // Most of a payload is its byte arrays: digits and commas, which take
    // this path and need only the counters. They are kept in locals, which
    // the compiler holds in registers (the characters read could alias the
    // members).
    if (!in_string) {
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
          if (++word > b.token) {
            pass = TextPass::TooLong;
            break;
          }
          if (!number && inside && ++run > b.valueless_run) {
            pass = TextPass::Valueless;
            break;
          }
        } else if (c == ',') {
          word = 0;
          if (inside && ++run > b.valueless_run) {
            pass = TextPass::Valueless;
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
      if (pass != TextPass::Give || from == to) break;
    }
    pass = scan_step(*this, *from, b);
    if (pass != TextPass::Give) break;
    ++from;
  }
  return {from, pass};
}

std::string PayloadText::position() const {
  std::size_t line = line_;
  std::size_t column = column_;
  count(eback(), gptr(), line, column);
  return place(line, column);
}

PayloadText::int_type PayloadText::underflow() {
  // Everything given so far has been read.
  count(eback(), egptr(), line_, column_);
  for (;;) {
    if (next_ == end_) {
      const std::span<const char> piece = pull_();
      if (piece.empty()) {
        setg(nullptr, nullptr, nullptr);
        return traits_type::eof();
      }
      next_ = const_cast<char*>(piece.data());  // only ever read
      end_ = next_ + piece.size();
    }
    char* const begin = next_;
    // The character that ended the last stretch given keeps its pass;
    // from there on each character is scanned while it is given.
    TextPass pass = std::exchange(held_, TextPass::Give);
    if (pass == TextPass::Give) {
      const PayloadTextScan::Stop stop = scan_.give(next_, end_, bounds_);
      next_ = const_cast<char*>(stop.at);
      pass = stop.pass;
    }
    if (next_ != begin) {
      // What comes before is given first; the character that ended it
      // keeps its pass for when the reader reads past it.
      if (next_ != end_) held_ = pass;
      setg(begin, begin, next_);
      return traits_type::to_int_type(*begin);
    }
    switch (pass) {
      case TextPass::TooLong: throw Failure(std::string(kBackupTooLargeText));
      case TextPass::Valueless: throw Failure(std::string(kPayloadValuelessRunText) + refused_place());
      case TextPass::TooDeep: throw Failure(std::string(kPayloadTooDeepText) + refused_place());
      case TextPass::Give:
      case TextPass::Drop: break;
    }
    // Whitespace beyond the kept part of its run: left out, with the rest
    // of the run in this piece, and counted as read.
    char* run_end = next_ + 1;
    while (run_end != end_ && is_blank(*run_end)) ++run_end;
    scan_.blank_run += static_cast<std::uint64_t>(run_end - next_ - 1);
    count(next_, run_end, line_, column_);
    next_ = run_end;
  }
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
