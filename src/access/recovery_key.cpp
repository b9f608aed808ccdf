// The installation's recovery key: made from the system random source, shown
// once, stored only as the password hash of its normalised form.
#include <openssl/crypto.h>

#include "access/access.h"

namespace vestrel {

// Everything but ASCII letters and digits is dropped, so "abcd-12 34" becomes "ABCD1234" and
// hyphens or blanks do not matter. The result may be empty, which the password reset refuses.
std::string normalize_recovery_key(std::string_view typed_key) {
  std::string normalized;
  normalized.reserve(typed_key.size());
  for (char c : typed_key) {
    if (c >= 'a' && c <= 'z') {
      normalized.push_back(static_cast<char>(c - 'a' + 'A'));
    } else if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
      normalized.push_back(c);
    }
  }
  return normalized;
}

std::vector<std::string> split_recovery_key_groups(std::string_view symbols, std::size_t group_size) {
  std::vector<std::string> groups;
  // A zero step would never advance the loop below.
  if (group_size == 0) return groups;
  for (std::size_t start = 0; start < symbols.size(); start += group_size) {
    // The last group may be shorter, as substr stops at the end.
    groups.emplace_back(symbols.substr(start, group_size));
  }
  return groups;
}

// One symbol per byte gives 20 symbols, shown as five groups of four with four hyphens; byte 0x25
// picks index 5.
std::string recovery_key_from_bytes(const std::array<unsigned char, 20>& bytes) {
  std::string symbols;
  symbols.reserve(bytes.size());
  // 256 is a multiple of 32, so the low five bits pick every symbol equally.
  for (unsigned char byte : bytes) symbols.push_back(kRecoveryKeyAlphabet[byte & 0x1F]);
  std::string displayed;
  for (const std::string& group : split_recovery_key_groups(symbols, 4)) {
    if (!displayed.empty()) displayed.push_back('-');
    displayed += group;
  }
  return displayed;
}

std::string hash_recovery_key(std::string_view typed_key) {
  return hash_password(normalize_recovery_key(typed_key));
}

std::string generate_recovery_key(Connection& connection) {
  std::array<unsigned char, 20> bytes{};
  fill_random_bytes(bytes.data(), bytes.size());
  std::string displayed = recovery_key_from_bytes(bytes);
  // A cleanse the compiler may not drop as a dead write.
  OPENSSL_cleanse(bytes.data(), bytes.size());
  const std::string hash = hash_recovery_key(displayed);
  // Row 1 is replaced, so the former key stops verifying. The subquery carries the first creation
  // time over.
  connection.execute(
      "INSERT OR REPLACE INTO password_recovery (id, recovery_key_hash, created_at, updated_at, last_used_at) "
      "VALUES (1, ?1, COALESCE((SELECT created_at FROM password_recovery WHERE id = 1), CURRENT_TIMESTAMP), "
      "CURRENT_TIMESTAMP, NULL)",
      hash);
  return displayed;
}

}  // namespace vestrel
