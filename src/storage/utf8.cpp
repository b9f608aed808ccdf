// The one UTF-8 check and the one replacement of ill-formed bytes, shared by
// every layer that meets text it did not make itself.
#include <cstring>

#include "storage/storage.h"

namespace vestrel {

namespace {

bool in_range(unsigned char byte, unsigned char low, unsigned char high) { return byte >= low && byte <= high; }

// Bytes from `at` up to the first one that is not ASCII. Most text is ASCII,
// and a whole journal passes through the check, so eight bytes go at a time.
std::size_t skip_ascii(std::string_view text, std::size_t at) {
  while (at + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + at, sizeof word);
    if (word & 0x8080808080808080ULL) break;
    at += 8;
  }
  while (at < text.size() && static_cast<unsigned char>(text[at]) < 0x80) ++at;
  return at;
}

}  // namespace

Utf8Step next_utf8(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t offset) { return static_cast<unsigned char>(text[at + offset]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1, true};

  // The lead byte fixes the length and the range allowed for the second byte
  // (which excludes overlong forms, surrogates and code points past U+10FFFF).
  std::size_t length = 0;
  unsigned char second_low = 0x80;
  unsigned char second_high = 0xBF;
  char32_t code = 0;
  if (in_range(lead, 0xC2, 0xDF)) {
    length = 2;
    code = lead & 0x1Fu;
  } else if (in_range(lead, 0xE0, 0xEF)) {
    length = 3;
    code = lead & 0x0Fu;
    if (lead == 0xE0) second_low = 0xA0;
    if (lead == 0xED) second_high = 0x9F;
  } else if (in_range(lead, 0xF0, 0xF4)) {
    length = 4;
    code = lead & 0x07u;
    if (lead == 0xF0) second_low = 0x90;
    if (lead == 0xF4) second_high = 0x8F;
  } else {
    return {0xFFFD, 1, false};
  }

  for (std::size_t offset = 1; offset < length; ++offset) {
    const bool present = at + offset < text.size();
    const unsigned char low = offset == 1 ? second_low : 0x80;
    const unsigned char high = offset == 1 ? second_high : 0xBF;
    if (!present || !in_range(byte(offset), low, high)) return {0xFFFD, offset, false};
    code = (code << 6) | (byte(offset) & 0x3Fu);
  }
  return {code, length, true};
}

bool is_valid_utf8(std::string_view text) {
  for (std::size_t at = skip_ascii(text, 0); at < text.size(); at = skip_ascii(text, at)) {
    const Utf8Step step = next_utf8(text, at);
    if (!step.valid) return false;
    at += step.length;
  }
  return true;
}

std::string well_formed_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t run_start = 0;
  for (std::size_t at = skip_ascii(text, 0); at < text.size(); at = skip_ascii(text, at)) {
    const Utf8Step step = next_utf8(text, at);
    if (!step.valid) {
      out.append(text, run_start, at - run_start);
      out += kReplacementCharacter;
      run_start = at + step.length;
    }
    at += step.length;
  }
  out.append(text, run_start, text.size() - run_start);
  return out;
}

}  // namespace vestrel
