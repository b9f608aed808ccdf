// Internal to the records folder: UTF-8 encoding and number texts shared by
// the reader's error texts and the result writer.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vestrel::records::detail {

void append_utf8(std::string& out, char32_t code);

// Shortest round-trip digits: plain notation from 1e-5 up to below 1e16 with
// at least one digit after the point ("12.0", "0.00001"), exponent form
// otherwise with no plus sign ("1e16", "1.5e-7"). Locale-independent.
std::string format_float(double value);

}  // namespace vestrel::records::detail
