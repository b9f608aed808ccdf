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

#include "backup/payload.h"
#include "records/reader_rules.h"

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
// - A NUL. Outside strings, a NUL before the payload's value has ended is
//   given as records::kMaskedNul, which the reader refuses as an invalid
//   literal where the NUL stands; it counts as the NUL would.
// - Numbers too large for a double. The reader stops at a number whose value
//   no double holds (1e400, an integer of 400 digits), even where its value
//   is skipped. A number is what the JSON number grammar reads from a
//   number's first character while the characters fit:
//   -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)?. A whole number too large
//   for a double is given as its stand-in (records::overflow_stand_in): its
//   first characters up to its first '.', 'e' or 'E' or its first
//   records::kKeptNumberStart characters, then 'e' and as many '0' as make
//   up its length ("1e400" as "1e000"). The stream tells the reader which
//   number stands in for one too large (take_replaced), and the reader
//   takes it as an infinity of its sign. Only the rest of a number that may
//   be too large ever waits: from its point, its exponent or its
//   (kKeptNumberStart + 1)th character, whichever comes first; that rest is
//   read ahead, up to the number's end, before any of it is given. A number
//   whose point or exponent comes first is known to be no such number when
//   the piece at hand holds it to its end without an exponent or with one of
//   at most records::kAlwaysFiniteExponent either way: nothing of it waits.
// - Order. A whitespace character beyond the kept part of its run is left
//   out before it could count; a bracket or brace is refused as too deep,
//   and a word's character as too long, before it counts towards a run.
// - Place. The reader is given every character before a refused one, and a
//   refusal happens only when the reader reads the refused character: a
//   fault it has found before is the answer. The refusals of the payload's
//   value and the trailing one end with " at line L column C", the refused
//   character's own place (records::TextPlace). The reader's own messages
//   name the place where reading stopped: that of the last character it
//   read, or, where it met the end of the text, the place just after the
//   text's last character. Whitespace left out counts as read once the
//   reader reads past it.
// A payload this program writes nests four levels deep ({payload [list
// {entry [bytes) and never has more than a few characters without a value in
// a row; a formatter's indentation, four blanks a level, of a skipped value
// nested 512 levels deep comes to about 514 KiB.
inline constexpr std::uint64_t kKeptBlankRun = 1024;
inline constexpr std::uint64_t kMaxPayloadTokenBytes = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxPayloadValuelessRun = std::uint64_t{1} << 20;
inline constexpr std::uint64_t kMaxPayloadDepth = 512;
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
// beyond the kept part of its run), gives another in its place (a NUL),
// reads a number's rest ahead (Hold), or refuses one (a word past its bound,
// a run without a value past its bound, a level of nesting too many, or a
// character after the payload's value).
enum class TextHalt { Drop, Nul, Hold, TooLong, Valueless, TooDeep, Trailing };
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

  // " at line L column C" of where reading stopped: the last character the
  // reader has read, or, once it has met the end of the text (past a number
  // that ends it), the place just after the text's last character (see
  // Place).
  std::string position() const;
  // " at line L column C" of where the reader stopped with a syntax error,
  // from the count of characters its lexer had read then, in which the end
  // of the text counts as one more: the last character it kept (it may have
  // looked one past a number and put that back), or the end of the text.
  std::string syntax_error_position(std::uint64_t lexer_read) const;

  // Whether the number the reader has just read stands in for one too large
  // for a double; asked once for each floating point number, in order.
  bool take_replaced() { return std::exchange(replaced_, false); }

  // A syntax error's message with its quote of what was read last as the
  // text has it (records::quote_as_written). It reads on past where the
  // reader stopped, for the rest of a character the reader stopped at: only
  // once the reader has stopped, and after syntax_error_position.
  std::string as_written(std::string message);

 protected:
  int_type underflow() override;

 private:
  static bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

  // Inside underflow, of the character at next_: everything before it has
  // been read and counted, and it stands next.
  std::string refused_place() const { return counted_.next().text(); }
  // The characters of the current get area the reader has read, counted on
  // top of what underflow has counted.
  records::PlaceCounter counted_with_get_area() const;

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
  // Gives one character from a buffer of the stream's own.
  int_type give_own(char c);
  // Up to `wanted` bytes of the text after the last character the reader
  // has read, read on from the pieces.
  std::string read_on(std::size_t wanted);

  std::function<std::span<const char>()> pull_;
  PayloadTextBounds bounds_;
  PayloadTextScan scan_;
  std::optional<TextHalt> pending_;  // of the character at next_, found while giving what came before it
  const char* piece_ = nullptr;      // the start of the current piece
  char* next_ = nullptr;             // the rest of the current piece, not yet given
  char* end_ = nullptr;
  records::PlaceCounter counted_;  // what is read, up to the start of what is being given
  std::string carried_;      // a number's characters from earlier pieces
  std::string number_rest_;  // a number's rest, read ahead and given from here
  bool replaced_ = false;
  std::uint64_t given_ = 0;  // characters given before the current stretch
  // Where the word whose number's rest was last read ahead, or found not to
  // wait, starts among the characters given: decided once for each word.
  std::uint64_t decided_word_ = UINT64_MAX;
  // The last number given in place of one too large for a double: where it
  // starts among the characters given, and as written.
  std::optional<std::uint64_t> replaced_at_;
  std::string replaced_written_;
  // The last NUL given as records::kMaskedNul: where it stands among the
  // characters given; the buffer it is given from.
  std::optional<std::uint64_t> masked_nul_at_;
  char own_ = 0;
  bool finished_ = false;  // the text has ended
  bool met_end_ = false;   // the reader has been told so
};

// Reads the JSON payload by the format's strict rules (no version check),
// through the filter. The reader is given the text in pieces of `piece`
// characters. Only tests call it, varying the pieces and the bounds: a
// restore reads the payload as it unpacks it
// (decode_packed_backup_payload).
EncryptedBackupPayload decode_backup_payload(std::string_view text, PayloadTextBounds bounds = {},
                                             std::size_t piece = SIZE_MAX);

}  // namespace vestrel::backup
