// Argon2id password hashes in the PHC string format.
//
// libargon2 only knows its own encoded form and reports a malformed string
// and a string of another algorithm alike, so a small PHC parser sits in
// front of it: a text that is not a PHC string is an error (with the parser's
// text), a well-formed string that cannot match any password verifies false,
// and everything else is hashed again with the parameters the string names.
#include <argon2.h>
#include <openssl/crypto.h>

#include <charconv>
#include <cstdlib>
#include <new>
#include <optional>
#include <set>
#include <system_error>

#include "access/access.h"

namespace vestrel {
namespace {

// These costs go into each new hash and also stand in for m, t or p when a stored string leaves
// them out. The memory figure sizes the work area of PasswordCheck as well. Strings that name
// their own costs keep verifying after a change here, but strings that omit one would then be
// checked with the new value.
constexpr std::uint32_t kHashMemoryKib = 19456;
constexpr std::uint32_t kHashPasses = 2;
constexpr std::uint32_t kHashLanes = 1;
constexpr std::size_t kSaltBytes = 16;
constexpr std::size_t kHashBytes = 32;

constexpr std::size_t kMaxIdentLength = 32;
constexpr std::size_t kMaxParamValueLength = 64;
constexpr std::size_t kMinSaltLength = 4;
constexpr std::size_t kMaxSaltLength = 64;
constexpr std::size_t kMinOutputBytes = 10;
constexpr std::size_t kMaxOutputBytes = 64;

// A parsed PHC string: $id[$v=version][$param=value,...][$salt[$hash]].
struct PhcString {
  std::string algorithm;
  std::optional<std::string> version;
  std::vector<std::pair<std::string, std::string>> params;
  std::optional<std::string> salt;
  std::optional<std::vector<unsigned char>> hash;
};

bool is_ident_char(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'; }
bool is_b64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}
// Parameter values and salts share this set. It lacks '=', which lets parse_phc tell a parameter
// field from a salt.
bool is_value_char(char c) { return is_b64_char(c) || c == '.' || c == '-'; }

int b64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Unpadded standard Base64, canonical only (unused trailing bits are zero).
std::optional<std::vector<unsigned char>> decode_b64(std::string_view text) {
  // One character left over after groups of four carries six bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::vector<unsigned char> out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t buffer = 0;
  int bits = 0;
  for (char c : text) {
    const int value = b64_value(c);
    if (value < 0) return std::nullopt;
    // Old bits may fall off the top of the unsigned buffer; at most the lowest 14 are still needed
    // here.
    buffer = (buffer << 6) | static_cast<std::uint32_t>(value);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
    }
  }
  // "QQ" gives 12 bits: one byte, 0x41, and four zero bits left over. "QR" gives the same byte but
  // leaves 0001, so it is refused and each byte sequence has just one accepted spelling.
  if (bits > 0 && (buffer & ((1u << bits) - 1)) != 0) return std::nullopt;
  return out;
}

// There is at least one part, and empty parts are kept: "$a$" gives "", "a" and "". The parts are
// views into the text, which must outlive them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t next = text.find(separator, start);
    if (next == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, next - start));
    start = next + 1;
  }
}

[[noreturn]] void fail_parse(std::string_view text) { throw Failure(std::string(text)); }

void check_ident(std::string_view ident, std::string_view error) {
  if (ident.empty() || ident.size() > kMaxIdentLength) fail_parse(error);
  for (char c : ident) {
    if (!is_ident_char(c)) fail_parse(error);
  }
}

void check_value(std::string_view value) {
  if (value.empty()) fail_parse("invalid parameter value: value is empty");
  if (value.size() > kMaxParamValueLength) fail_parse("invalid parameter value: value is too long");
  for (char c : value) {
    if (!is_value_char(c)) fail_parse("invalid parameter value: invalid character");
  }
}

// The whole text must be digits that fit 32 bits. "19" gives 19 and "019" does too, while "",
// "-1", "19x" and "4294967296" give nothing.
std::optional<std::uint32_t> parse_decimal(std::string_view text) {
  std::uint32_t value = 0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  if (result.ec != std::errc() || result.ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

// Fields are taken from left to right, and the index moves on only when a field is recognised. An
// optional field that is absent thus leaves the same text to be tried as the next kind. Each
// malformed field throws a Failure with its own text.
PhcString parse_phc(std::string_view text) {
  if (text.empty()) fail_parse("password hash string missing field");
  const std::vector<std::string_view> fields = split(text, '$');
  // A string that starts with '$' splits into an empty first part, so the real fields begin at
  // index 1.
  if (!fields[0].empty()) fail_parse("password hash string missing field");
  std::size_t index = 1;
  const auto next_field = [&]() -> std::optional<std::string_view> {
    if (index >= fields.size()) return std::nullopt;
    return fields[index];
  };

  PhcString phc;
  const auto algorithm = next_field();
  if (!algorithm || algorithm->empty()) fail_parse("password hash string missing field");
  check_ident(*algorithm, "invalid algorithm identifier");
  phc.algorithm = std::string(*algorithm);
  ++index;

  // Without "v=" the field stays unread and is tried as parameters, then as salt.
  if (auto field = next_field(); field && field->starts_with("v=")) {
    const std::string_view version = field->substr(2);
    check_value(version);
    if (!parse_decimal(version)) fail_parse("invalid parameter value: version is not a decimal number");
    phc.version = std::string(version);
    ++index;
  }

  if (auto field = next_field(); field && field->find('=') != std::string_view::npos) {
    std::set<std::string_view> seen;
    for (std::string_view pair : split(*field, ',')) {
      const std::size_t equals = pair.find('=');
      if (equals == std::string_view::npos) fail_parse("password hash string missing field");
      const std::string_view name = pair.substr(0, equals);
      const std::string_view value = pair.substr(equals + 1);
      check_ident(name, "invalid parameter name");
      check_value(value);
      // A repeated name is refused here, since verify_password would otherwise let the last value
      // win.
      if (!seen.insert(name).second) fail_parse("duplicate parameter");
      phc.params.emplace_back(std::string(name), std::string(value));
    }
    ++index;
  }

  if (auto field = next_field()) {
    if (field->size() < kMinSaltLength) fail_parse("salt invalid: value too short");
    if (field->size() > kMaxSaltLength) fail_parse("salt invalid: value too long");
    for (char c : *field) {
      if (!is_value_char(c)) fail_parse("salt invalid: invalid character");
    }
    // The salt stays text here and is decoded in verify_password. One with '.' or '-' therefore
    // parses but verifies false, because neither is a Base64 character.
    phc.salt = std::string(*field);
    ++index;
  }

  if (auto field = next_field()) {
    auto decoded = decode_b64(*field);
    if (!decoded) fail_parse("invalid Base64 encoding of the hash output");
    if (decoded->size() < kMinOutputBytes) fail_parse("hash output is too short");
    if (decoded->size() > kMaxOutputBytes) fail_parse("hash output is too long");
    phc.hash = std::move(*decoded);
    ++index;
  }

  if (index < fields.size()) fail_parse("password hash string contains trailing data");
  return phc;
}

// Where Argon2 takes its work area on this thread: a block made ready by
// the thread that asked for the check, when there is one and it is large
// enough, otherwise the heap.
struct WorkArea {
  unsigned char* data = nullptr;
  std::size_t size = 0;
};
// The Argon2 callbacks receive no pointer of the caller's, so the block reaches them through this
// variable. Being per thread, it cannot be picked up by a check running on another thread.
thread_local WorkArea work_area;

int take_work_area(std::uint8_t** memory, std::size_t bytes) {
  // A stored string may name more memory than the block holds; such a check falls through to the
  // heap.
  if (work_area.data != nullptr && bytes <= work_area.size) {
    *memory = work_area.data;
    return ARGON2_OK;
  }
  *memory = static_cast<std::uint8_t*>(std::malloc(bytes));
  return *memory != nullptr ? ARGON2_OK : ARGON2_MEMORY_ALLOCATION_ERROR;
}

// Argon2 has wiped the area by then.
void give_back_work_area(std::uint8_t* memory, std::size_t) {
  // The borrowed block belongs to the PasswordCheck that set it, so only memory from malloc is
  // freed here.
  if (memory != work_area.data) std::free(memory);
}

}  // namespace

// Each call draws a fresh salt, so hashing one password twice gives different strings. The salt
// and costs travel inside the result, which is all verify_password needs besides the password.
std::string hash_password(std::string_view password) {
  std::array<unsigned char, kSaltBytes> salt{};
  fill_random_bytes(salt.data(), salt.size());
  std::string encoded(
      argon2_encodedlen(kHashPasses, kHashMemoryKib, kHashLanes, kSaltBytes, kHashBytes, Argon2_id), '\0');
  const int status = argon2_hash(kHashPasses, kHashMemoryKib, kHashLanes, password.data(), password.size(),
                                 salt.data(), salt.size(), nullptr, kHashBytes, encoded.data(), encoded.size(),
                                 Argon2_id, ARGON2_VERSION_13);
  if (status != ARGON2_OK) throw Failure(argon2_error_message(status));
  // The buffer is sized with room for the terminating zero, so the string is cut there; parse_phc
  // would otherwise meet zero bytes in the hash field.
  encoded.resize(encoded.find('\0'));
  return encoded;
}

// Throws only when the stored text does not parse or memory for the containers runs out; an
// unusable algorithm, version, parameter or salt, and an error from Argon2 itself, all give false.
bool verify_password(std::string_view password, const std::string& stored_hash) {
  const PhcString phc = parse_phc(stored_hash);

  argon2_type type;
  if (phc.algorithm == "argon2id") {
    type = Argon2_id;
  } else if (phc.algorithm == "argon2i") {
    type = Argon2_i;
  } else if (phc.algorithm == "argon2d") {
    type = Argon2_d;
  } else {
    return false;
  }

  // A string without a version field is checked as version 1.3, the one hash_password writes.
  std::uint32_t version = ARGON2_VERSION_13;
  if (phc.version) {
    const auto parsed = parse_decimal(*phc.version);
    if (!parsed || (*parsed != ARGON2_VERSION_10 && *parsed != ARGON2_VERSION_13)) return false;
    version = *parsed;
  }

  std::uint32_t memory = kHashMemoryKib;
  std::uint32_t passes = kHashPasses;
  std::uint32_t lanes = kHashLanes;
  for (const auto& [name, value] : phc.params) {
    std::uint32_t* target = nullptr;
    if (name == "m") {
      target = &memory;
    } else if (name == "t") {
      target = &passes;
    } else if (name == "p") {
      target = &lanes;
    } else {
      return false;  // a secret key id or associated data cannot be honoured here
    }
    const auto parsed = parse_decimal(value);
    if (!parsed) return false;
    *target = *parsed;
  }

  // The PHC form allows both to be absent, but then there is nothing to compare with.
  if (!phc.salt || !phc.hash) return false;
  const auto salt = decode_b64(*phc.salt);
  if (!salt) return false;

  // The output length comes from the stored hash, 10 to 64 bytes after parsing, because Argon2
  // mixes that length into its result.
  std::vector<unsigned char> computed(phc.hash->size());
  argon2_context context{};
  context.out = computed.data();
  context.outlen = static_cast<std::uint32_t>(computed.size());
  context.pwd = reinterpret_cast<std::uint8_t*>(const_cast<char*>(password.data()));  // only read
  context.pwdlen = static_cast<std::uint32_t>(password.size());
  context.salt = const_cast<std::uint8_t*>(salt->data());  // only read
  context.saltlen = static_cast<std::uint32_t>(salt->size());
  context.t_cost = passes;
  context.m_cost = memory;
  context.lanes = lanes;
  context.threads = lanes;
  context.version = version;
  context.allocate_cbk = take_work_area;
  context.free_cbk = give_back_work_area;
  context.flags = ARGON2_DEFAULT_FLAGS;
  // Lengths past what the context holds are refused as libargon2 refuses
  // them.
  if (computed.size() > ARGON2_MAX_OUTLEN || password.size() > ARGON2_MAX_PWD_LENGTH ||
      salt->size() > ARGON2_MAX_SALT_LENGTH) {
    return false;
  }
  const int status = argon2_ctx(&context, type);
  // Costs outside the range libargon2 accepts end here as a failed check, as does a failed
  // allocation.
  if (status != ARGON2_OK) return false;
  // The comparison takes the same time wherever the first differing byte lies.
  return CRYPTO_memcmp(computed.data(), phc.hash->data(), computed.size()) == 0;
}

// 19456 KiB times 1024 is 19922944 bytes, enough for a check at the costs hash_password uses.
const std::size_t PasswordCheck::kWorkAreaBytes = std::size_t{kHashMemoryKib} * 1024;

// The check starts on its own thread at once, and passed() collects the result. If the block
// cannot be had, the pointer is null and run() leaves the work to the heap.
PasswordCheck::PasswordCheck(std::string_view password, const std::string& stored_hash)
    : password_(password),
      stored_hash_(stored_hash),
      // Taken here, from the heap this thread has warmed: a new thread's
      // own heap would fault its pages in afresh, which on a first sign-in
      // costs more than the thread saves.
      work_area_(new (std::nothrow) unsigned char[kWorkAreaBytes]) {
  try {
    thread_ = std::thread([this] { run(); });
  } catch (const std::system_error&) {
    // Checked in passed(), on the calling thread.
  }
}

PasswordCheck::~PasswordCheck() {
  // Destroying a joinable std::thread ends the program, and the thread still uses this object's
  // members, so an uncollected check is waited for.
  if (thread_.joinable()) thread_.join();
}

void PasswordCheck::run() {
  if (work_area_) work_area = {work_area_.get(), kWorkAreaBytes};
  try {
    passed_ = verify_password(password_, stored_hash_);
  } catch (...) {
    // An exception leaving a thread's function would end the program, so it is kept for passed()
    // to rethrow on the caller's thread.
    failure_ = std::current_exception();
  }
  // When passed() calls run() itself, the variable belongs to the calling thread and would go on
  // pointing at the block after this object frees it.
  work_area = {};
  done_ = true;
}

bool PasswordCheck::passed() {
  // The join comes before any member is read, since it is what makes the thread's writes visible
  // here. Later calls find done_ set and give the same answer again.
  if (thread_.joinable()) thread_.join();
  if (!done_) run();
  if (failure_) std::rethrow_exception(failure_);
  return passed_;
}

}  // namespace vestrel
