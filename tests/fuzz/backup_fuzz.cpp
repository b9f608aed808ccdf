// Fuzzes the encrypted backup file reader without its key derivation, which
// would make every input cost an Argon2 run: the file envelope (size limit,
// magic, salt, nonce, sealed payload) and the payload reader behind the
// decryption (the gzip layer, then the payload JSON with its version check).
// An input that starts like a gzip member is unpacked, both piece by piece
// into a sink as a restore does and whole; any other input is read as the
// payload JSON itself, and its text filter is held to a model of its rules
// written apart from it; then the reader with the filter's bounds (runs of
// whitespace, long strings and words, runs without a value, nesting) made
// small is held to the reader without them (see check_text_bounds), and the
// reading of a number too large for a double to a reading of the text that
// holds a finite number in its place (see check_infinities). A Failure is an
// ordinary answer; the sanitizers report anything worse, and a broken
// property aborts.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <streambuf>
#include <utility>
#include <vector>

#include "backup/internal.h"
#include "backup/payload_text.h"
#include "storage/storage.h"

namespace {

// Enough for any seed, small enough that a fuzzed gzip bomb is refused
// instead of running the fuzzer out of memory.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{16} << 20;

// Takes the byte arrays and keeps nothing.
class DiscardingSink : public vestrel::backup::PayloadSink {
 public:
  void begin_database() override {}
  void begin_entry() override {}
  void write(std::span<const unsigned char>) override {}
  void end_entry(bool, std::string) override {}
};

using vestrel::backup::PayloadTextBounds;

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", property);
  std::abort();
}

struct Reading {
  std::optional<vestrel::backup::EncryptedBackupPayload> payload;
  std::string message;  // of a refusal, " at line L column C" split off
  std::string position;
};

Reading read(std::string_view text, PayloadTextBounds bounds, std::size_t piece = SIZE_MAX) {
  Reading reading;
  try {
    reading.payload = vestrel::backup::decode_backup_payload(text, bounds, piece);
  } catch (const vestrel::Failure& failure) {
    reading.message = failure.text();
    if (const auto at = reading.message.rfind(" at line "); at != std::string::npos) {
      reading.position = reading.message.substr(at);
      reading.message.resize(at);
    }
  }
  return reading;
}

// A place, counted apart from the readers: " at line L column C" of the
// character at `index` (a line feed at the end of its own line), or, at the
// end of the text, of the place just after its last character.
std::string place_at(std::string_view text, std::size_t index) {
  std::size_t line = 1;
  std::size_t column = 1;
  for (std::size_t i = 0; i < index && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// The index of the character a place names in `text` (its size for the
// place just after the last character), or npos for no such place.
std::size_t index_of_place(std::string_view text, std::string_view position) {
  std::size_t line = 0;
  std::size_t column = 0;
  if (std::sscanf(std::string(position).c_str(), " at line %zu column %zu", &line, &column) != 2) {
    return std::string_view::npos;
  }
  std::size_t start = 0;
  for (std::size_t at = 1; at < line; ++at) {
    start = text.find('\n', start);
    if (start == std::string_view::npos) return std::string_view::npos;
    ++start;
  }
  return start + column - 1;
}

// Whether a reading's place, if it names one, has a column of at least 1.
bool counts_from_one(const Reading& reading) {
  if (reading.position.empty()) return true;
  const std::size_t column = reading.position.rfind(" column ");
  return column != std::string::npos && reading.position.substr(column) != " column 0";
}

// The filter's rules (backup/payload_text.h) followed one character at a
// time, written apart from the filter so that each is held to the other:
// what the reader is given, and where and how the text is refused.
struct Model {
  std::string given;
  std::string kept;  // what is given, with every number and NUL as written
  std::size_t refused_at = std::string_view::npos;
  std::string refusal;  // the whole text of the refusal, place included
  // The first character after the payload's value that is not whitespace.
  std::size_t first_after_end = std::string_view::npos;
  // Where each number too large for a double that the reader reads starts
  // and ends.
  std::vector<std::pair<std::size_t, std::size_t>> too_large;
};

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The number the JSON grammar reads from `at`, -?(0|[1-9][0-9]*)(.[0-9]+)?
// ([eE][+-]?[0-9]+)?, taking characters while they fit: its length, and
// whether it is whole there.
struct NumberRead {
  std::size_t length = 0;
  bool whole = false;
};
NumberRead number_at(std::string_view text, std::size_t at) {
  std::size_t i = at;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    return i - from;
  };
  const auto done = [&](bool whole) { return NumberRead{i - at, whole}; };
  if (i < text.size() && text[i] == '-') ++i;
  if (i == text.size() || !is_digit(text[i])) return done(false);
  if (text[i++] != '0') digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    if (digits() == 0) return done(false);
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return done(false);
  }
  return done(true);
}

Model model_filter(std::string_view text, const PayloadTextBounds& bounds) {
  enum class Pass { Give, Drop, TooLong, Valueless, TooDeep, Trailing };
  Model model;
  bool in_string = false;
  bool escaped = false;
  bool number = false;
  bool ended = false;  // the payload's value has closed
  std::uint64_t blanks = 0;
  std::uint64_t word = 0;
  std::uint64_t run = 0;
  std::uint64_t depth = 0;
  std::size_t line = 1;
  std::size_t column = 0;  // characters on the line before the next one
  // A number too large for a double, while it is read: where the part
  // given otherwise starts and where the number ends.
  std::size_t replaced_from = 0;
  std::size_t number_end = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    Pass pass = Pass::Give;
    const auto count_towards_run = [&] {
      if (depth > 0 && ++run > bounds.valueless_run) pass = Pass::Valueless;
    };
    const auto count_in_word = [&] {
      if (++word > bounds.token) pass = Pass::TooLong;
    };
    if (in_string) {
      if (escaped) {
        escaped = false;
        count_in_word();
      } else if (c == '\\') {
        escaped = true;
        count_in_word();
      } else if (c == '"') {
        in_string = false;
        word = 0;
      } else {
        count_in_word();
      }
    } else if (ended && !is_blank(c)) {
      pass = Pass::Trailing;
      if (model.first_after_end == std::string_view::npos) model.first_after_end = i;
    } else if (is_blank(c)) {
      word = 0;
      if (++blanks > bounds.kept_blank_run) {
        pass = Pass::Drop;
      } else {
        count_towards_run();
      }
    } else {
      blanks = 0;
      if (c == '"') {
        in_string = true;
        word = 0;
        run = 0;
      } else if (c == '{' || c == '[') {
        word = 0;
        if (++depth > bounds.depth) {
          pass = Pass::TooDeep;
        } else {
          count_towards_run();
        }
      } else if (c == '}' || c == ']') {
        word = 0;
        if (depth > 0) {
          --depth;
          ended = depth == 0;
        }
        count_towards_run();
      } else if (c == ':' || c == ',') {
        word = 0;
        count_towards_run();
      } else {
        if (word == 0) {
          number = c == '-' || is_digit(c);
          if (number) {
            run = 0;
            const NumberRead read = number_at(text, i);
            const std::string written(text.substr(i, read.length));
            if (read.whole && std::isinf(std::strtod(written.c_str(), nullptr))) {
              std::size_t start = 0;
              while (start < written.size() && start < 20 && written[start] != '.' && written[start] != 'e' &&
                     written[start] != 'E') {
                ++start;
              }
              replaced_from = i + start;
              number_end = i + read.length;
              model.too_large.emplace_back(i, number_end);
            }
          }
        }
        count_in_word();
        if (pass == Pass::Give && !number) count_towards_run();
      }
    }
    if (pass != Pass::Give && pass != Pass::Drop) {
      model.refused_at = i;
      const std::string place = " at line " + std::to_string(line) + " column " + std::to_string(column + 1);
      if (pass == Pass::TooLong) model.refusal = std::string(vestrel::backup::kBackupTooLargeText);
      if (pass == Pass::Valueless) model.refusal = std::string(vestrel::backup::kPayloadValuelessRunText) + place;
      if (pass == Pass::TooDeep) model.refusal = std::string(vestrel::backup::kPayloadTooDeepText) + place;
      if (pass == Pass::Trailing) model.refusal = std::string(vestrel::backup::kTrailingText) + place;
      return model;
    }
    if (pass == Pass::Give) {
      // The lexer would take a NUL outside strings for the end of the text.
      model.given.push_back(c == '\0' && !in_string ? vestrel::records::kMaskedNul : c);
      model.kept.push_back(c);
    }
    if (i + 1 == number_end) {
      // The whole number has been read: it is given as "e" and zeros from
      // its point, its exponent or its 21st character on.
      const std::size_t length = number_end - replaced_from;
      model.given.replace(model.given.size() - length, length, "e" + std::string(length - 1, '0'));
      number_end = 0;
    }
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return model;
}

// The filter itself as the reader meets it: the text in pieces through the
// stream, every character it gives taken until the end or a refusal.
Model real_filter(std::string_view text, const PayloadTextBounds& bounds, std::size_t piece) {
  vestrel::backup::PayloadText stream(
      [&]() -> std::span<const char> {
        const std::string_view next = text.substr(0, piece);
        text.remove_prefix(next.size());
        return {next.data(), next.size()};
      },
      bounds);
  Model filtered;
  try {
    for (auto c = stream.sbumpc(); c != std::streambuf::traits_type::eof(); c = stream.sbumpc()) {
      filtered.given.push_back(std::streambuf::traits_type::to_char_type(c));
    }
  } catch (const vestrel::Failure& failure) {
    filtered.refusal = failure.text();
  }
  return filtered;
}

// Whether the reader's answer is one of the filter's refusals inside the
// payload's value.
bool refused_by_filter(const Reading& reading) {
  return reading.message == vestrel::backup::kBackupTooLargeText ||
         reading.message == vestrel::backup::kPayloadValuelessRunText ||
         reading.message == vestrel::backup::kPayloadTooDeepText;
}

// The filter against the model, with small bounds and the program's own,
// then the reader with small bounds, given the text in small pieces, against
// the reader without bounds:
//   - refused by the filter: exactly as the model refuses it, text and
//     place; and the unbounded reader, given the text before the refused
//     character, finds no fault before its end (the bounded one read no
//     further than the model allows and read past no fault), or, for a
//     trailing character, reads the payload whole;
//   - else: the unbounded reader gives the same answer on what the model
//     gives (numbers as written; where it refuses a character the reader
//     never read, the text from there on), and on the whole text the same
//     payload or the same position: whitespace left out counts as read.
// Wherever the payload's value has ended, the first character after it that
// is not whitespace is the answer, "trailing characters" at its own place,
// unless the reader finds a fault before it; and no answer names column 0.
void check_text_bounds(std::string_view text) {
  constexpr auto kNone = std::numeric_limits<std::uint64_t>::max();
  constexpr PayloadTextBounds kUnbounded{kNone, kNone, kNone, kNone};
  const PayloadTextBounds bounds{1 + text.size() % 3, 1 + text.size() % 29, 1 + text.size() % 37,
                                 1 + text.size() % 7};
  const std::size_t piece = 1 + text.size() % 5;

  const Model model = model_filter(text, bounds);
  const PayloadTextBounds program_bounds;
  const Model program_model = model_filter(text, program_bounds);
  const struct {
    const PayloadTextBounds& bounds;
    const Model& model;
    std::size_t piece;
  } filter_runs[] = {{bounds, model, piece}, {bounds, model, SIZE_MAX}, {program_bounds, program_model, piece}};
  for (const auto& run : filter_runs) {
    const Model filtered = real_filter(text, run.bounds, run.piece);
    require(filtered.given == run.model.given && filtered.refusal == run.model.refusal,
            "the filter gives and refuses as its rules say");
  }

  const Reading whole = read(text, kUnbounded);
  require(counts_from_one(whole), "no place is column 0");
  const std::size_t after_end = program_model.first_after_end;
  if (after_end != std::string_view::npos && program_model.refused_at == after_end) {
    const Reading program = read(text, program_bounds, piece);
    const Reading up_to = read(text.substr(0, after_end), program_bounds);
    require(program.message + program.position ==
                (up_to.payload ? program_model.refusal : up_to.message + up_to.position),
            "after the payload's value only whitespace, and a fault before it is the answer");
  }

  const Reading bounded = read(text, bounds, piece);
  require(counts_from_one(bounded), "no place is column 0");
  if (model.refused_at != std::string_view::npos && bounded.message + bounded.position == model.refusal) {
    const std::string_view before = text.substr(0, model.refused_at);
    const Reading plain = read(before, kUnbounded);
    require(counts_from_one(plain), "no place is column 0");
    if (model.refused_at == model.first_after_end) {
      require(plain.payload.has_value(), "a trailing character only after the payload read whole");
    } else {
      // The reader read the whole text and met its end: just after its last
      // character, where a value or a syntax error stopped it; but a number
      // refused as a whole stands at its last character, the end put back
      // as any character after it is.
      const std::size_t reason = plain.message.find(" - ");
      const bool number_refused = plain.message.starts_with("syntax error ") && reason != std::string::npos &&
                                  plain.message.compare(reason, 29, " - unexpected number literal;") == 0;
      require(!plain.payload && plain.position == place_at(before, before.size() - (number_refused ? 1 : 0)),
              "no fault before the refused character");
    }
    return;
  }
  require(!refused_by_filter(bounded), "refused only where and as the rules say");
  // The reader stopped before any refused character, yet its quote shows
  // the whole character it stopped at: the text from there on follows.
  std::string given_text = model.kept;
  if (model.refused_at != std::string_view::npos) given_text += text.substr(model.refused_at);
  const Reading filtered = read(given_text, kUnbounded);
  require(counts_from_one(filtered), "no place is column 0");
  require(bounded.payload == filtered.payload && bounded.message == filtered.message,
          "the same answer as on the text given");
  require(bounded.payload == whole.payload && bounded.position == whole.position,
          "the same payload or position as on the whole text");
}

// The characters a quote of what was read last stands for, each <U+XXXX>
// counted as the one control character it shows and each <0xXX> as the one
// byte.
std::size_t quoted_characters(std::string_view quote) {
  std::size_t characters = 0;
  for (std::size_t at = 0; at < quote.size(); ++characters) {
    const bool control = quote.size() - at >= 8 && quote.substr(at, 3) == "<U+" && quote[at + 7] == '>';
    const bool byte = quote.size() - at >= 6 && quote.substr(at, 3) == "<0x" && quote[at + 5] == '>';
    at += control ? 8 : byte ? 6 : 1;
  }
  return characters;
}

// A number too large for a double is an infinity of its sign, and only it
// is. The reading of the text is held to one that replaces no number: the
// same text with each such number written as a finite one of the same
// length, its sign, 5 and an exponent of zeros (with an exponent, what
// follows ends it as it ends the number). Where that reading names the
// finite number, where the reader stopped after it, the text's names the
// infinity; where its quote of what was read last begins with it, the
// text's quotes the number as written; else the two answer alike.
void check_infinities(std::string_view text) {
  constexpr auto kNone = std::numeric_limits<std::uint64_t>::max();
  constexpr PayloadTextBounds kUnbounded{kNone, kNone, kNone, kNone};
  const Model model = model_filter(text, kUnbounded);
  if (model.too_large.empty()) return;
  std::string finite(text);
  for (const auto& [from, to] : model.too_large) {
    std::string number = text[from] == '-' ? "-5e" : "5e";
    number.resize(to - from, '0');
    finite.replace(from, to - from, number);
  }
  const Reading as_written = read(text, kUnbounded);
  const Reading plain = read(finite, kUnbounded);
  require(as_written.payload == plain.payload, "a number too large for a double changes no payload");
  std::string expected = plain.message;
  const std::size_t stop = index_of_place(text, plain.position);
  for (const auto& [from, to] : model.too_large) {
    const bool negative = text[from] == '-';
    const std::string named = negative ? "floating point `-5.0`" : "floating point `5.0`";
    // At the character after the number, or just after the text's end.
    if (const std::size_t at = expected.find(named); stop == to && at != std::string::npos) {
      expected.replace(at, named.size(), negative ? "floating point `-inf`" : "floating point `inf`");
    }
  }
  constexpr std::string_view kQuote = "; last read: '";
  if (const std::size_t found = expected.find(kQuote); found != std::string::npos && stop != std::string_view::npos) {
    const std::size_t from_quote = found + kQuote.size();
    std::size_t to_quote = expected.find("'; expected ", from_quote);
    if (to_quote == std::string::npos) to_quote = expected.rfind('\'');
    const std::size_t characters =
        quoted_characters(std::string_view(expected).substr(from_quote, to_quote - from_quote));
    // The quote ends with the character reading stopped at, whole where the
    // text holds it whole.
    std::size_t read_to = stop == text.size() ? stop : stop + 1;
    if (stop < text.size()) {
      const vestrel::Utf8Step character = vestrel::next_utf8(text, stop);
      if (character.valid) read_to = stop + character.length;
    }
    for (const auto& [from, to] : model.too_large) {
      if (read_to >= characters && from == read_to - characters) {
        expected.replace(from_quote, to - from, text.substr(from, to - from));
      }
    }
  }
  require(as_written.message == expected && as_written.position == plain.position,
          "a number too large for a double is an infinity of its sign, quoted as written");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vestrel;
  const std::span<const unsigned char> input(data, size);

  try {
    static_cast<void>(backup::parse_backup_envelope(input));
  } catch (const Failure&) {
  }

  try {
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
      // As a restore reads it: unpacked piece by piece into a sink...
      backup::unpacked_size(input, kMaxUnpackedBytes);
      DiscardingSink sink;
      backup::check_backup_version(backup::decode_packed_backup_payload(input, sink).version);
      // ...and whole, as the tests read it.
      const backup::Bytes unpacked = backup::gunzip_bytes(input, kMaxUnpackedBytes);
      static_cast<void>(backup::read_backup_payload(
          std::string_view(reinterpret_cast<const char*>(unpacked.data()), unpacked.size())));
    } else {
      static_cast<void>(backup::read_backup_payload(std::string_view(reinterpret_cast<const char*>(data), size)));
    }
  } catch (const Failure&) {
  }
  if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    check_text_bounds(text);
    check_infinities(text);
  }
  return 0;
}
