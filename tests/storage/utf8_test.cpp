// The one UTF-8 check and the one replacement that every answer, the journal,
// the audit rows and the path texts show bad bytes with.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

#include "storage/storage.h"

namespace vestrel {
namespace {

struct Utf8Case {
  const char* what;
  std::string bytes;
  std::string shown;  // "?" stands for one U+FFFD
};

std::string with_replacements(std::string shown) {
  std::string out;
  for (const char c : shown) {
    if (c == '?') {
      out += kReplacementCharacter;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

TEST(Utf8, OneReplacementForEachMaximalIllFormedPiece) {
  const std::vector<Utf8Case> cases = {
      {"empty", "", ""},
      {"ASCII with controls", "a\tb\x01\x7F", "a\tb\x01\x7F"},
      {"two bytes", "Espa\xC3\xB1ol", "Espa\xC3\xB1ol"},
      {"three bytes", "\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"four bytes", "\xF0\x9F\x99\x8F", "\xF0\x9F\x99\x8F"},
      {"last before the surrogates", "\xED\x9F\xBF", "\xED\x9F\xBF"},
      {"first after the surrogates", "\xEE\x80\x80", "\xEE\x80\x80"},
      {"U+10FFFF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      // Truncated: the beginning of a character is one piece.
      {"lead of two alone", "\xC3", "?"},
      {"three cut after two", "\xE2\x82", "?"},
      {"three cut before a letter", "\xE2\x82x", "?x"},
      {"four cut after three", "\xF0\x9F\x99", "?"},
      {"four cut, then a whole one", "\xF0\x9F\xF0\x9F\x99\x8F", "?\xF0\x9F\x99\x8F"},
      {"three cut, then four", "\xE2\x82\xF0\x9F\x99\x8F", "?\xF0\x9F\x99\x8F"},
      // Overlong forms: each byte is a piece of its own.
      {"overlong solidus", "\xC0\xAF", "??"},
      {"overlong two", "\xC1\xBF", "??"},
      {"overlong three", "\xE0\x80\xAF", "???"},
      {"overlong three, top", "\xE0\x9F\xBF", "???"},
      {"overlong four", "\xF0\x8F\xBF\xBF", "????"},
      // Surrogates.
      {"high surrogate", "\xED\xA0\x80", "???"},
      {"low surrogate", "\xED\xBF\xBF", "???"},
      // Past U+10FFFF and bytes that never lead.
      {"past U+10FFFF", "\xF4\x90\x80\x80", "????"},
      {"F5 lead", "\xF5\x80\x80\x80", "????"},
      {"FE", "a\xFE" "b", "a?b"},
      {"FF", "\xFF", "?"},
      // Stray continuation bytes.
      {"continuation alone", "\x80", "?"},
      {"two continuations", "a\x80\xBF" "b", "a??b"},
      {"one too many", "\xC3\xB1\xB1", "\xC3\xB1?"},
      {"Latin-1 name", "Jos\xE9 P\xE9rez", "Jos? P?rez"},
  };
  for (const Utf8Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string expected = with_replacements(c.shown);
    EXPECT_EQ(well_formed_utf8(c.bytes), expected);
    EXPECT_EQ(is_valid_utf8(c.bytes), expected == c.bytes);
    EXPECT_TRUE(is_valid_utf8(expected));
    // The audit snapshots are written by the JSON library, whose replacement
    // must be this one, so that a snapshot shows a bad name as the lists do.
    const std::string dumped = nlohmann::json(c.bytes).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    EXPECT_EQ(nlohmann::json::parse(dumped).get<std::string>(), expected);
  }
}

// The ASCII fast path of the check looks at eight bytes at a time: a bad byte
// in any place of a long text is found.
TEST(Utf8, ABadByteAnywhereInALongTextIsFound) {
  const std::string text(40, 'a');
  for (std::size_t at = 0; at < text.size(); ++at) {
    std::string bad = text;
    bad[at] = '\x80';
    EXPECT_FALSE(is_valid_utf8(bad)) << at;
    std::string shown = text;
    shown.replace(at, 1, kReplacementCharacter);
    EXPECT_EQ(well_formed_utf8(bad), shown) << at;
  }
  EXPECT_TRUE(is_valid_utf8(text));
}

}  // namespace
}  // namespace vestrel
