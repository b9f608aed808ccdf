// Randomness and the small text rules shared by the access code.
#include <openssl/err.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>

#include "access/access.h"

namespace vestrel {

void fill_random_bytes(unsigned char* out, std::size_t size) {
  while (size > 0) {
    const int chunk = size > static_cast<std::size_t>(INT_MAX) ? INT_MAX : static_cast<int>(size);
    if (RAND_bytes(out, chunk) != 1) {
      const unsigned long code = ERR_get_error();
      char reason[256] = "unknown error";
      if (code != 0) ERR_error_string_n(code, reason, sizeof reason);
      throw Failure(std::string("The system random source failed: ") + reason);
    }
    out += chunk;
    size -= static_cast<std::size_t>(chunk);
  }
}

std::string new_session_token() {
  std::array<unsigned char, 16> bytes{};
  fill_random_bytes(bytes.data(), bytes.size());
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // RFC variant
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  text.reserve(36);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0F]);
  }
  return text;
}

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
