// Where each JSON reader that names places (the backup payload, and the
// audit journal's lines and state file) stands when it refuses a whole text
// that is one value of a kind no record is: where reading stopped. That is
// the character the reader looked at past a number, or, where the number's
// last character ends the text, the place just after it. Each such reader's
// tests hold it to this one table. (The command arguments name no place for
// a value of the wrong kind.)
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vestrel::testing {

struct WholeValuePlace {
  std::string_view text;
  std::string_view name;  // the value as a refusal names it
  std::size_t line;
  std::size_t column;

  // "invalid type: NAME, expected struct RECORD at line L column C".
  std::string refusal(std::string_view record) const {
    return "invalid type: " + std::string(name) + ", expected struct " + std::string(record) + " at line " +
           std::to_string(line) + " column " + std::to_string(column);
  }
};

inline constexpr WholeValuePlace kWholeValuePlaces[] = {
    // The one character looked at past a number, the text's last.
    {"5 ", "integer `5`", 1, 2},
    {"5\n", "integer `5`", 1, 2},
    {"1.5 ", "floating point `1.5`", 1, 4},
    {"\n5\n", "integer `5`", 2, 2},
    // More after it, which the reader never reached.
    {"5  \n", "integer `5`", 1, 2},
    // A number that ends the text: the reader met the end just after it.
    {"5", "integer `5`", 1, 2},
};

}  // namespace vestrel::testing
