// The filter through which a backup payload's JSON text reaches the reader,
// so that what the reader keeps never grows with the text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <string_view>
#include <utility>

namespace vestrel::backup {

// The JSON reader keeps all it reads from the start of one string or number
// to the next, whitespace, brackets, separators and literals included, and a
// string or number whole; its parser keeps a mark for each level of nesting.
// So that a payload costs the same memory whatever text it holds, its text
// reaches the reader through a filter, which takes it one character at a
// time by these rules:
// - Words. Outside strings, a bare word is a run of characters other than
//   whitespace (space, tab, line feed, carriage return), brackets, braces,
//   colons, commas and quotation marks; it is a number if it begins with a
//   digit or '-', else a literal (true, false, null) or a stray word. A
//   string's characters are those between its quotation marks as written,
//   escapes included (an object key is a string too).
// - Whitespace. Of a run of whitespace outside strings, the reader is given
//   the first `kept_blank_run` characters; the rest are left out, yet still
//   count in the line and column of its messages. No run that a person or a
//   formatter writes is that long; the only answer this changes is a syntax
//   error's quote of what was read last, which keeps only that much of a
//   longer run.
// - Length. A string, a number or any other bare word longer than `token`
//   characters is refused at its first character past the bound, with
//   kBackupTooLargeText. The longest value a real backup holds is a file's
//   relative path: even 32,767 UTF-16 units, each written as a
//   six-character \u escape, stay under 200 KiB; a number has at most 20
//   digits. 1 MiB leaves ample room.
// - Depth. Each opening bracket or brace inside the payload's value goes one
//   level deeper, each closing one a level back; the one that goes deeper
//   than `depth` levels is refused with kPayloadTooDeepText.
// - Runs without a value. The payload's value runs from its first opening
//   bracket or brace to the closing one that brings the level back to 0,
//   that one left out. Inside it, every character given outside a string
//   and not part of a number counts: brackets, braces, colons, commas,
//   literals and the kept whitespace. A string's opening quotation mark and
//   a number's first character set the count back to 0. The character that
//   brings the count past `valueless_run` is refused with
//   kPayloadValuelessRunText.
// - Outside the payload's value nothing counts towards a run, a level or a
//   length. Before it every character is given. After it only whitespace
//   may follow: the first character that is not one of the four, a NUL
//   included, is refused with kTrailingText, whatever follows it.
// - Numbers too large for a double. The reader stops at a number whose value
//   no double holds (1e400, an integer of 400 digits), even where its value
//   is skipped. A number is what the JSON number grammar reads from a
//   number's first character while the characters fit:
//   -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. A whole number too large
//   for a double is given with its length kept: its first characters up to
//   its first '.', 'e' or 'E' or its first kKeptNumberStart characters,
//   whichever are fewer, then 'e' and as many '0' as make up its length
//   ("1e400" as "1e000"). The stream tells the reader which number stands
//   in for one too large (take_replaced), and the reader takes it as an
//   infinity of its sign. Only those characters ever wait: the rest of a
//   number from the first of them is read ahead, up to its end, before any
//   of it is given.
// - Order. A whitespace character beyond the kept part of its run is left
//   out before it could count; a bracket or brace is refused as too deep,
//   and a word's character as too long, before it counts towards a run.
// - Place. The reader is given every character before a refused one, and a
//   refusal happens only when the reader reads the refused character: a
//   fault it has found before is the answer. The refusals of the payload's
//   value and the trailing one end with " at line L column C", the refused
//   character's own place, both counted from 1: L is one more than the line
//   feeds before it, C one more than the characters between the last of
//   them and it. The reader's own messages name the place of the last
//   character it read; where it has read no character of a line (at the
//   line's start, or in an empty text), the place is that line's column 1,
//   so no place is ever column 0.
// A payload this program writes nests four levels deep ({payload [list
// {entry [bytes) and never has more than a few characters without a value in
// a row; a formatter's indentation, four blanks a level, of a skipped value
// nested 512 levels deep comes to about 514 KiB.
inline constexpr std::uint64_t kKeptBlankRun = 1024;
inline constexpr std::uint64_t kMaxPayloadTokenBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxPayloadValuelessRun = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxPayloadDepth = 512;
// No number of 20 characters or fewer, with no point or exponent, is too
// large for a double, so the filter need not look further before it gives
// a number's characters.
inline constexpr std::uint64_t kKeptNumberStart = 20;
inline constexpr std::string_view kPayloadValuelessRunText =
    "This backup file cannot be read: it has a stretch of more than 1 MiB without a string or number";
inline constexpr std::string_view kPayloadTooDeepText =
    "This backup file cannot be read: its data is nested more than 512 levels deep";
inline constexpr std::string_view kTrailingText = "trailing characters";
struct PayloadTextBounds {
  std::uint64_t kept_blank_run = kKeptBlankRun;
  std::uint64_t token = kMaxPayloadTokenBytes;
  std::uint64_t valueless_run = kMaxPayloadValuelessRun;
  std::uint64_t depth = kMaxPayloadDepth;
};

// Why the filter stops giving characters: it leaves one out (whitespace
// beyond the kept part of its run), reads a number's rest ahead (Hold), or
// refuses one (a word past its bound, a run without a value past its bound,
// a level of nesting too many, or a character after the payload's value).
enum class TextHalt { Drop, Hold, TooLong, Valueless, TooDeep, Trailing };
struct PayloadTextScan {
  bool in_string = false;
  bool escaped = false;
  bool in_number = false;        // the bare word is a number
  bool ended = false;            // the payload's value has closed
  std::uint64_t blank_run = 0;   // of the whitespace run outside strings
  std::uint64_t token = 0;       // of the string's or the bare word's characters
  std::uint64_t valueless = 0;   // counted since the last string or number began, inside the payload
  std::uint64_t depth = 0;       // of the brackets and braces given and not yet closed

  // Where give stopped: at the first character not given, with why, or at
  // `to` with no halt.
  struct Stop {
    const char* at;
    std::optional<TextHalt> halt;
  };
  // The steps of the characters from `from` on, up to the first that is not
  // given or `to`.
  Stop give(const char* from, const char* to, const PayloadTextBounds& bounds);
};

// The text of a payload, piece by piece, as the reader is given it (see
// PayloadTextBounds), with the place reading has reached for the reader's
// messages.
//
// A run of whitespace keeps its first characters, so the reader meets the
// same character where it looks one past a number, and the same run where a
// message quotes what it read last, unless the run is longer than the bound.
// The characters left out count as read once the reader reads past them: at
// its next character, or at the end of the text.
class PayloadText : public std::streambuf {
 public:
  PayloadText(std::function<std::span<const char>()> pull, PayloadTextBounds bounds)
      : pull_(std::move(pull)), bounds_(bounds) {}

  // " at line L column C" of the place reading has reached (see Place).
  std::string position() const;

  // Whether the number the reader has just read stands in for one too large
  // for a double; asked once for each floating point number, in order.
  bool take_replaced() { return std::exchange(replaced_, false); }

  // A syntax error's message whose quote of what was read last begins with
  // a number that stands in for one too large for a double, with that
  // number as the text has it; any other message as it is.
  std::string as_written(std::string message) const;

 protected:
  int_type underflow() override;

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  static std::string place(std::size_t line, std::size_t column);
  // Inside underflow, of the character at next_: everything before it has
  // been read and counted, and it stands next on that line.
  std::string refused_place() const { return place(line_, column_ + 1); }

  // Every character given passes here; a payload has few line feeds, and
  // the search for the next one runs over many characters at a time.
  static void count(const char* from, const char* to, std::size_t& line, std::size_t& column);

  // Makes the next piece of the text current; false at the end of the text.
  bool next_piece();
  // The number's characters given so far, as they stand in the text.
  std::string number_start() const;
  // Reads the rest of the number ahead from next_ (see Numbers too large
  // for a double) into number_rest_; whether it holds any character. None
  // when the word's characters so far are no number's start.
  bool read_number_rest();
  // Keeps the characters of a number that runs on past the end of the
  // piece, up to kKeptNumberStart of them, for number_start.
  void keep_number_start();

  std::function<std::span<const char>()> pull_;
  PayloadTextBounds bounds_;
  PayloadTextScan scan_;
  std::optional<TextHalt> pending_;  // of the character at next_, found while giving what came before it
  const char* piece_ = nullptr;      // the start of the current piece
  char* next_ = nullptr;             // the rest of the current piece, not yet given
  char* end_ = nullptr;
  std::size_t line_ = 1;  // at the start of what is being given
  std::size_t column_ = 0;
  std::string carried_;      // a number's characters from earlier pieces
  std::string number_rest_;  // a number's rest, read ahead and given from here
  bool replaced_ = false;
  std::uint64_t given_ = 0;  // characters given before the current stretch
  // Where the word whose number's rest was last read ahead, or found not to
  // wait, starts among the characters given: decided once for each word.
  std::uint64_t decided_word_ = UINT64_MAX;
  // The last number given in place of one too large for a double: where it
  // starts among the characters given, and as written.
  std::uint64_t replaced_at_ = 0;
  std::string replaced_written_;
  bool finished_ = false;  // the text has ended
};

}  // namespace vestrel::backup
