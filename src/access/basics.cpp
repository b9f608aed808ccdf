// The small text rules shared by the access code.
#include "access/access.h"

namespace vestrel {

namespace {

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// The character at `at` when it is well-formed white space; ill-formed bytes
// are never white space.
std::size_t white_space_length(std::string_view text, std::size_t at) {
  const Utf8Step step = next_utf8(text, at);
  return step.valid && is_unicode_white_space(step.code) ? step.length : 0;
}

// Start of the UTF-8 sequence that ends just before `end`.
std::size_t previous_start(std::string_view text, std::size_t end) {
  std::size_t start = end - 1;
  while (start > 0 && end - start < 4 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
  return start;
}

}  // namespace

std::string trim_text(std::string_view text) {
  std::size_t begin = 0;
  while (begin < text.size()) {
    const std::size_t length = white_space_length(text, begin);
    if (length == 0) break;
    begin += length;
  }
  std::size_t end = text.size();
  while (end > begin) {
    const std::size_t start = previous_start(text, end);
    if (start + white_space_length(text, start) != end) break;
    end = start;
  }
  return std::string(text.substr(begin, end - begin));
}

}  // namespace vestrel
