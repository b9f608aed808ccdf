// What the program's three JSON readers (the command arguments, the backup
// payload, the audit journal) share, one rule each, so that they answer
// alike: the place an answer names, a syntax error's quote of what was read
// last, a NUL outside strings, a number too large for a double, and the
// naming of an offending value. All three read with the JSON library's
// lexer; these rules answer its ways.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vestrel::records {

// ---------------------------------------------------------------------------
// Places

// A place in a text, as every answer names it. The line is one more than
// the line feeds before the character, the column one more than the
// characters between the last of them and it: a line feed stands at the end
// of its own line, and no place is column 0.
struct TextPlace {
  std::size_t line = 1;
  std::size_t column = 1;
  // " at line L column C".
  std::string text() const;
};

// The characters a reader has read, counted so that it can name the place
// where reading stopped: that of the character it stopped at (last), or, at
// the end of the text, the place just after its last character (next),
// which is also where a character not yet read stands.
class PlaceCounter {
 public:
  void read(std::string_view characters);
  TextPlace last() const;
  TextPlace next() const;
  // Where reading stopped once these characters were read: at the last of
  // them, or, where the reader met the end of the text past them (as it
  // does after a number that ends the text), just after it.
  TextPlace where_reading_stopped(bool met_end) const { return met_end ? next() : last(); }
  // Where the library's lexer stopped with a syntax error, from its own
  // count of the characters it had read (the end of the text counting as
  // one more) against the `read` characters counted here: the end of the
  // text, the last character read, or the one before it where the lexer
  // looked one character past a number and put that back (on the same
  // line: a number holds no line feed).
  TextPlace where_lexer_stopped(std::uint64_t lexer_read, std::uint64_t read) const;

 private:
  std::size_t line_ = 1;
  std::size_t column_ = 0;       // characters read on the current line
  std::size_t feed_column_ = 0;  // of the last line feed read, on its own line
};

// Where reading stopped once the first `read` characters of `text` were
// read (PlaceCounter::where_reading_stopped).
TextPlace place_where_reading_stopped(std::string_view text, std::size_t read, bool met_end);

// Where the library's lexer stopped with a syntax error in a whole text,
// from the count of characters it had read when it stopped (its
// chars_read_total, in which the end of the text counts as one more).
TextPlace syntax_error_place(std::string_view text, std::size_t lexer_read);

// A syntax error of the library without its own prefix and place:
// "syntax error while parsing value - invalid literal; last read: 'x'".
std::string syntax_error_message(std::string_view what);

// ---------------------------------------------------------------------------
// A NUL outside strings

// The library takes a NUL byte outside a string for the end of the text and
// never looks at what follows, so "{}" + NUL + anything would read as "{}".
// Each reader gives it kMaskedNul instead, a byte the library refuses in any
// such place as it would refuse the NUL if it read on, at the same place,
// and a quote of what was read last shows the NUL again (quote_as_written).
// Inside a string the library already refuses a raw NUL.
inline constexpr char kMaskedNul = '\x01';

// Masks each NUL outside a string of a whole text; whether any was.
bool mask_nul_outside_strings(std::string& text);

// ---------------------------------------------------------------------------
// Numbers too large for a double

// The JSON number grammar, -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?,
// one character at a time, as the library's lexer reads a number: it takes
// characters while they fit, and the number ends at the first that does not
// (a whole number if complete() holds then, else the lexer's error).
class JsonNumberScan {
 public:
  // Whether `c` continues the number; if it does, it is taken.
  bool take(char c);
  bool complete() const;

 private:
  enum class State : unsigned char { Start, Minus, Zero, Integer, Point, Fraction, E, ExponentSign, Exponent };
  State state_ = State::Start;
};

// Whether a whole JSON number is too large for a double (1e400, or an
// integer of 400 digits). Only one with an exponent, or with more than 308
// digits before its point, can be. Decided from the power of ten of its
// first digit other than 0 and its exponent; only a number between 1e308
// and 1e309 is handed to strtod, whose rounding alone tells.
bool overflows_double(std::string_view number);

// The library stops reading at a number too large for a double, even in a
// value that is skipped. So each reader gives it, in its place, a finite
// number of the same length (every later place stays where it was) and
// takes that as an infinity of its sign: the number's characters up to its
// first '.', 'e' or 'E' or its first kKeptNumberStart characters, whichever
// are fewer, then 'e' and as many '0' as make up its length ("1e400" as
// "1e000", "-2.5e999" as "-2e000000"). No number of kKeptNumberStart
// characters or fewer without a point or an exponent is too large, so a
// reader given the text piece by piece need not look further before it
// gives a number's characters.
inline constexpr std::size_t kKeptNumberStart = 20;
// Nor is one whose characters before its point or exponent are that few and
// whose exponent is at most this, either way: it stays below
// 10^20 * 10^288 = 10^308.
inline constexpr std::uint64_t kAlwaysFiniteExponent = 308 - kKeptNumberStart;
std::size_t kept_number_start(std::string_view number);
// The whole stand-in of a number too large for a double.
std::string overflow_stand_in(std::string_view number);

// Where a number too large for a double stands in a whole text.
struct NumberPlace {
  std::size_t at = 0;
  std::size_t length = 0;
};

// The numbers too large for a double of a whole text, replaced by their
// stand-ins, for a reader that hands the library the whole text at once.
class ReplacedNumbers {
 public:
  ReplacedNumbers() = default;
  // Replaces them in `text`.
  explicit ReplacedNumbers(std::string& text);

  bool empty() const { return places_.empty(); }
  // As the library reports the numbers in order: a floating point number
  // tells whether it stands in for one too large, and so is an infinity. A
  // stand-in is written with an exponent, so an integer never does; but it
  // is one of the numbers all the same.
  bool next_float_stands_in() { return index_ < replaced_.size() && replaced_[index_++]; }
  void next_integer() { ++index_; }
  // The last of them that starts before `offset`.
  std::optional<NumberPlace> last_before(std::size_t offset) const;

 private:
  std::vector<bool> replaced_;  // for each number of the text, in order
  std::vector<NumberPlace> places_;
  std::size_t index_ = 0;
};

// ---------------------------------------------------------------------------
// The quote of what was read last

// What a reader gave the library in place of the text as written, up to
// where the library stopped with a syntax error.
struct GivenInPlace {
  std::uint64_t read = 0;  // the characters the library had read
  // The last number too large for a double that it gave a stand-in for:
  // where that starts among the characters read, and as written.
  std::optional<std::uint64_t> number_at;
  std::string_view number_written;
  // Whether the last character read stood for a NUL.
  bool nul_last = false;
  // What the text holds after the last character read, up to
  // kCharacterRestBytes bytes of it (fewer where the text ends).
  std::string_view following;
};

// The most bytes a character of several bytes has after its first.
inline constexpr std::size_t kCharacterRestBytes = 3;

// A syntax error of the library quotes all it read since the last string or
// number began, up to the character it stopped at ("; last read: '…'"),
// each control character as <U+XXXX>. Where that quote holds a stand-in,
// the quote is given the text as written: a number too large for a double
// as written, and a NUL as <U+0000>. The library reads bytes, and refuses a
// character of several bytes at its first, or a byte that begins none: the
// quote shows only what the text holds, the whole character where the text
// holds it whole (its rest from `following`), and every byte that is part of
// no whole character as <0xXX>, the byte's value in hexadecimal (the
// library's own way of naming a byte; <U+XXXX> names a character). Any
// other message is returned as it is.
std::string quote_as_written(std::string message, const GivenInPlace& given);

// ---------------------------------------------------------------------------
// Naming an offending value

// An offending value as a reader met it. A number too large for a double is
// a floating point infinity of its sign.
struct UnexpectedValue {
  enum class Kind { Null, Boolean, Signed, Unsigned, Float, String, Sequence, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t signed_value = 0;
  std::uint64_t unsigned_value = 0;
  double float_value = 0;
  std::string_view text;  // of a string
};

// A signed integer as the library reports one: it reports only negative
// literals as signed, so one of value 0 was written -0, which is the
// floating point -0.0.
UnexpectedValue negative_literal(std::int64_t value);

// Renders an offending value inside a reason: "null", "boolean `true`",
// "integer `5`", "floating point `1.5`", "string \"x\"", "sequence", "map".
std::string describe_unexpected(const UnexpectedValue& value);

}  // namespace vestrel::records
