/*
 * Turns code points, doubles and snake-case names into text, with no state shared between calls.
 * The encoder appends to the caller's string; the other two return a new one. A double's
 * scientific form is split into sign, digits and exponent, and the point is then placed by hand.
 */
#include "records/text.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "records/fields.h"

namespace vestrel::records::detail {

// The lead byte's high bits give the sequence's length, and each later byte carries six bits under
// 0x80: 0x20AC becomes E2 82 AC.
void append_utf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out.push_back(static_cast<char>(code));
  } else if (code < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else if (code < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (code >> 12)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (code >> 18)));
    out.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

std::string format_float(double value) {
  // NaN and the infinities have no exponent, which the split at 'e' below relies on.
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";

  // Shortest round-trip digits in scientific form, e.g. "-1.25e-07", then
  // rearranged: the standard library's layout is not the one wanted here.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  std::string_view exponent_text = scientific.substr(e + 1);
  // from_chars accepts a minus but no plus: left in, it would keep the exponent at 0 and turn
  // 1e+20 into "1.0".
  if (!exponent_text.empty() && exponent_text.front() == '+') exponent_text.remove_prefix(1);
  int exponent = 0;
  std::from_chars(exponent_text.data(), exponent_text.data() + exponent_text.size(), exponent);

  std::string out;
  if (!mantissa.empty() && mantissa.front() == '-') {
    out.push_back('-');
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (char c : mantissa) {
    if (c != '.') digits.push_back(c);
  }

  if (exponent < -5 || exponent > 15) {
    out.push_back(digits[0]);
    if (digits.size() > 1) {
      out.push_back('.');
      out.append(digits, 1);
    }
    out.push_back('e');
    out += std::to_string(exponent);
  } else if (exponent < 0) {
    out += "0.";
    // 1.25e-05 gets four zeros here, giving "0.0000125".
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  } else {
    const auto whole = static_cast<std::size_t>(exponent) + 1;
    // 1200 has digits "12" and whole 4, so two zeros fill it up to "1200.0".
    if (digits.size() <= whole) {
      out += digits;
      out.append(whole - digits.size(), '0');
      out += ".0";
    } else {
      out.append(digits, 0, whole);
      out.push_back('.');
      out.append(digits, whole);
    }
  }
  return out;
}

std::string camel_key(std::string_view snake_name) {
  std::string out;
  for (std::size_t s = 0; s < snake_name.size(); ++s) {
    char c = snake_name[s];
    // Consumes the letter after the underscore, so "due_date" gives "dueDate". It must be a to z,
    // as the shift is fixed; a trailing underscore is kept.
    if (c == '_' && s + 1 < snake_name.size()) c = static_cast<char>(snake_name[++s] - 'a' + 'A');
    out.push_back(c);
  }
  return out;
}

}  // namespace vestrel::records::detail
