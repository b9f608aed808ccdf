// How each JSON reader of the program names an offending value in a
// refusal. The command arguments, the backup payload and the audit journal
// name every value alike; each reader's tests hold it to this one table.
#pragma once

#include <string_view>

namespace vestrel::testing {

struct ValueName {
  std::string_view json;  // the value as written
  std::string_view name;  // as a refusal names it
};

// Values of every kind but strings: each reader refuses them where it
// expects a string.
inline constexpr ValueName kValueNamesBesideStrings[] = {
    {"null", "null"},
    {"true", "boolean `true`"},
    {"false", "boolean `false`"},
    {"-7", "integer `-7`"},
    {"0", "integer `0`"},
    {"18446744073709551615", "integer `18446744073709551615`"},
    {"-0", "floating point `-0.0`"},
    {"12.0", "floating point `12.0`"},
    {"1e3", "floating point `1000.0`"},
    {"0.1234567", "floating point `0.1234567`"},
    {"0.00001", "floating point `0.00001`"},
    {"1.5e-7", "floating point `1.5e-7`"},
    {"1e16", "floating point `1e16`"},
    {"18446744073709551616", "floating point `1.8446744073709552e19`"},
    {"-2.5E+300", "floating point `-2.5e300`"},
    {"1e-400", "floating point `0.0`"},
    {"1e400", "floating point `inf`"},
    {"-1.5e400", "floating point `-inf`"},
    {"[1]", "sequence"},
    {"{\"a\":1}", "map"},
};

// Strings, refused where an integer is expected.
inline constexpr ValueName kStringValueNames[] = {
    {R"("12")", R"(string "12")"},
    {R"("a\"b\\c\td")", R"(string "a\"b\\c\td")"},
    {R"("\u0001\u007f\u0000")", R"(string "\u{1}\u{7f}\0")"},
    {R"("a\u00a0b\u200b")", R"(string "a\u{a0}b\u{200b}")"},
    {"\"Jos\xC3\xA9 \xE6\x97\xA5\"", "string \"Jos\xC3\xA9 \xE6\x97\xA5\""},
};

}  // namespace vestrel::testing
