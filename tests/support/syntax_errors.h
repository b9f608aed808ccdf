// How each JSON reader of the program answers a text that is no JSON: the
// command arguments, the backup payload and the audit journal stop at the
// same place with the same message. Each reader's tests hold it to this one
// table; the command channel leaves the quote of what was read last out
// (it may be a password) and writes the place the library's way.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vestrel::testing {

struct SyntaxErrorCase {
  std::string_view text;
  std::string_view message;  // as the backup and journal readers give it, quote included
  std::size_t line;
  std::size_t column;

  // " at line L column C", as the backup and journal readers end it.
  std::string place() const { return " at line " + std::to_string(line) + " column " + std::to_string(column); }
  // The command channel's text of the failure.
  std::string argument_failure() const {
    std::string failure = "[json.exception.parse_error.101] parse error at line " + std::to_string(line) +
                          ", column " + std::to_string(column) + ": " + std::string(message);
    const std::size_t quote = failure.find("; last read: '");
    if (quote != std::string::npos) {
      const std::size_t expected = failure.find("'; expected ", quote);
      failure.erase(quote, expected == std::string::npos ? std::string::npos : expected + 1 - quote);
    }
    return failure;
  }
};

using namespace std::string_view_literals;

inline constexpr SyntaxErrorCase kSyntaxErrors[] = {
    // A NUL outside strings is read like any other byte, not as the end of
    // the text, and named as the NUL it is.
    {"{\"zz\":[1,\0]}"sv, "syntax error while parsing value - invalid literal; last read: '1,<U+0000>'", 1, 10},
    {"\0{}"sv, "syntax error while parsing value - invalid literal; last read: '<U+0000>'", 1, 1},
    {"{\"zz\":[\n2\0,3]}"sv, "syntax error while parsing array - invalid literal; last read: '2<U+0000>'; expected ']'",
     2, 2},
    // A place is that of the character where reading stopped: a line feed
    // stands at the end of its own line, as a tab stands in its.
    {"{\"zz\":\"a\nb\"}"sv,
     "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A "
     "or \\n; last read: '\"a<U+000A>'",
     1, 9},
    {"{\"zz\":\"a\tb\"}"sv,
     "syntax error while parsing value - invalid string: control character U+0009 (HT) must be escaped to \\u0009 "
     "or \\t; last read: '\"a<U+0009>'",
     1, 9},
    {"{\n\"zz\":\"a\n"sv,
     "syntax error while parsing value - invalid string: control character U+000A (LF) must be escaped to \\u000A "
     "or \\n; last read: '\"a<U+000A>'",
     2, 8},
    // A character of several bytes refused at its first byte stands there,
    // and is quoted whole where the text holds it whole; a byte that begins
    // no whole character is quoted by its value.
    {"{\"zz\":\xE2\x80\xA8}"sv, "syntax error while parsing value - invalid literal; last read: '\"zz\":\xE2\x80\xA8'",
     1, 7},
    {"{\"zz\":\xE2\x80"sv, "syntax error while parsing value - invalid literal; last read: '\"zz\":<0xE2>'", 1, 7},
    // A number refused as a whole stands at its last character: the reader
    // looked one character past it, and put that back.
    {"{\"zz\":[1 2 ]}"sv, "syntax error while parsing array - unexpected number literal; expected ']'", 1, 10},
    {"{\"zz\":[1\n2\n]}"sv, "syntax error while parsing array - unexpected number literal; expected ']'", 2, 1},
    // At the end of the text, the place just after its last character.
    {"{\"zz\":1"sv, "syntax error while parsing object - unexpected end of input; expected '}'", 1, 8},
    {"{\"zz\":1\n"sv, "syntax error while parsing object - unexpected end of input; expected '}'", 2, 1},
    {""sv, "syntax error while parsing value - unexpected end of input; expected '[', '{', or a literal", 1, 1},
    // A number too large for a double is quoted as written, whatever stands
    // between it and where reading stopped; a number written like its
    // stand-in is quoted as it is.
    {"{\"zz\":1e400\n x}"sv, "syntax error while parsing object - invalid literal; last read: '1e400<U+000A> x'; "
                             "expected '}'",
     2, 2},
    {"{\"zz\":[-1e400\t\tx]}"sv, "syntax error while parsing array - invalid literal; last read: "
                                 "'-1e400<U+0009><U+0009>x'; expected ']'",
     1, 16},
    {"{\"zz\":[1e400,1e000 x]}"sv, "syntax error while parsing array - invalid literal; last read: '1e000 x'; "
                                   "expected ']'",
     1, 20},
};

}  // namespace vestrel::testing
