// The encrypted backup file: Argon2id key, AES-256-GCM around one gzip
// member, the whole file written and read in memory, and the gathering of a
// folder's files into payload entries. The gzip layer, the payload's writer,
// its text filter and its reader have files of their own.
#include <argon2.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <memory>

#include "access/access.h"
#include "backup/internal.h"
#include "backup/payload_text.h"

namespace vestrel::backup {

namespace {

// Seals a payload into a password-protected file, opens one again, and collects a folder's files
// as payload entries. Writing runs from JSON through gzip to encryption under a key derived from
// the password and a random salt. Salt and nonce travel in the header, so reading derives the same
// key, decrypts inside the caller's buffer and unpacks only after the tag has passed. Failures
// leave as Failure exceptions. The sizes here fix the layout: 4 bytes of magic, 16 of salt and 12
// of nonce make a 32-byte header, then come the ciphertext and a 16-byte tag.
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kNonceSize = 12;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kHeaderSize = 4 + kSaltSize + kNonceSize;

// Wipes a key when it goes out of scope.
struct KeyGuard {
  // A reference, not a copy: the guard must be declared after the array, so that it is destroyed
  // first and wipes bytes that still exist.
  std::array<unsigned char, 32>& key;
  ~KeyGuard() { OPENSSL_cleanse(key.data(), key.size()); }
};

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)>;

}  // namespace

// ---------------------------------------------------------------------------
// Key

std::array<unsigned char, 32> derive_backup_key(std::string_view password, std::span<const unsigned char> salt) {
  std::array<unsigned char, 32> key{};
  // Two passes over 19456 KiB with one lane. The file does not record these costs, so changing one
  // gives another key and earlier backups no longer open. The key is returned by value, and wiping
  // it is left to the caller.
  const int rc = argon2id_hash_raw(2, 19456, 1, password.data(), password.size(), salt.data(), salt.size(), key.data(),
                                   key.size());
  if (rc != ARGON2_OK) throw Failure(argon2_error_message(rc));
  return key;
}

// ---------------------------------------------------------------------------
// The file

Bytes write_encrypted_backup(const EncryptedBackupPayload& payload, std::string_view password) {
  // The length counts bytes, not characters: "é" in UTF-8 counts as two. Sealing does not repeat
  // this check.
  if (password.size() < kMinBackupPasswordBytes) throw Failure(std::string(kPasswordTooShortText));
  Bytes compressed;
  {
    // The block frees the JSON text before sealing allocates the output file, so the two are not
    // held together.
    const std::string json = encode_backup_payload(payload);
    compressed = gzip_bytes(std::span(reinterpret_cast<const unsigned char*>(json.data()), json.size()));
  }
  return seal_encrypted_backup(compressed, password);
}

// Salt and nonce are drawn anew on each call, so the same data and password give a different file
// every time.
Bytes seal_encrypted_backup(std::span<const unsigned char> compressed, std::string_view password) {
  unsigned char salt[kSaltSize];
  unsigned char nonce[kNonceSize];
  fill_random_bytes(salt, sizeof salt);
  fill_random_bytes(nonce, sizeof nonce);
  std::array<unsigned char, 32> key = derive_backup_key(password, salt);
  KeyGuard wipe{key};

  // EVP takes lengths as int; INT_MAX is the tighter bound and keeps the cast below from
  // overflowing.
  if (compressed.size() > (std::uint64_t{1} << 36) || compressed.size() > static_cast<std::size_t>(INT_MAX)) {
    throw Failure(std::string(kEncryptErrorText));
  }
  Bytes file(kHeaderSize + compressed.size() + kTagSize);
  std::memcpy(file.data(), kMagic.data(), 4);
  std::memcpy(file.data() + 4, salt, kSaltSize);
  std::memcpy(file.data() + 4 + kSaltSize, nonce, kNonceSize);

  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0;
  // The order matters: the nonce length is set before key and nonce are given, and the tag exists
  // only after the final call. GCM adds no padding, so the update must return exactly as many
  // bytes as it took.
  const bool sealed =
      context && EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_EncryptInit_ex(context.get(), nullptr, nullptr, key.data(), nonce) == 1 &&
      EVP_EncryptUpdate(context.get(), file.data() + kHeaderSize, &length, compressed.data(),
                        static_cast<int>(compressed.size())) == 1 &&
      static_cast<std::size_t>(length) == compressed.size() &&
      EVP_EncryptFinal_ex(context.get(), file.data() + kHeaderSize + length, &length) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, static_cast<int>(kTagSize),
                          file.data() + kHeaderSize + compressed.size()) == 1;
  if (!sealed) throw Failure(std::string(kEncryptErrorText));
  return file;
}

// The result holds views into `file`, which must outlive it. Of a 100-byte file, bytes 4 to 19 are
// salt, 20 to 31 nonce, and the other 68 are 52 of ciphertext plus the tag.
EncryptedEnvelope parse_backup_envelope(std::span<const unsigned char> file) {
  if (file.size() > kMaxBackupFileBytes) throw Failure(std::string(kBackupTooLargeText));
  // Size is tested first, so the comparison cannot read past a short file.
  if (file.size() <= kHeaderSize || std::memcmp(file.data(), kMagic.data(), 4) != 0) {
    throw Failure(std::string(kNotABackupFileText));
  }
  return EncryptedEnvelope{file.subspan(4, kSaltSize), file.subspan(4 + kSaltSize, kNonceSize),
                           file.subspan(kHeaderSize)};
}

EncryptedBackupPayload read_backup_payload(std::string_view json) {
  if (json.size() > kMaxBackupPayloadBytes) throw Failure(std::string(kBackupTooLargeText));
  EncryptedBackupPayload payload = decode_backup_payload(json);
  check_backup_version(payload.version);
  return payload;
}

void check_backup_version(std::uint32_t version) {
  if (version != 1 && version != 2) throw Failure(std::string(kUnsupportedVersionText));
}

// The returned view lies inside `file`, which must stay alive while it is used.
std::span<const unsigned char> open_encrypted_backup(std::span<unsigned char> file, std::string_view password) {
  const EncryptedEnvelope envelope = parse_backup_envelope(file);
  std::array<unsigned char, 32> key = derive_backup_key(password, envelope.salt);
  KeyGuard wipe{key};
  const std::span<const unsigned char> sealed = envelope.sealed;
  // Without the first test the subtraction would wrap: a 40-byte file leaves only 8 sealed bytes.
  if (sealed.size() < kTagSize || sealed.size() - kTagSize > static_cast<std::size_t>(INT_MAX)) {
    throw Failure(std::string(kDecryptErrorText));
  }
  const std::size_t text_size = sealed.size() - kTagSize;
  // Decrypted in place: the plaintext takes the ciphertext's bytes, so the
  // file is held in memory once.
  unsigned char* const text = file.data() + kHeaderSize;
  unsigned char tag[kTagSize];
  std::memcpy(tag, sealed.data() + text_size, kTagSize);

  CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  int length = 0;
  // The tag is checked by the final call (in constant time); nothing of the
  // plaintext is used unless it passes.
  const bool opened =
      context && EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, static_cast<int>(kNonceSize), nullptr) == 1 &&
      EVP_DecryptInit_ex(context.get(), nullptr, nullptr, key.data(), envelope.nonce.data()) == 1 &&
      EVP_DecryptUpdate(context.get(), text, &length, text, static_cast<int>(text_size)) == 1 &&
      EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, static_cast<int>(kTagSize), tag) == 1 &&
      EVP_DecryptFinal_ex(context.get(), text + length, &length) == 1;
  if (!opened) {
    // The ciphertext was overwritten too, so another password needs a fresh copy of the file.
    OPENSSL_cleanse(text, text_size);
    throw Failure(std::string(kDecryptErrorText));
  }
  return {text, text_size};
}

EncryptedBackupPayload read_encrypted_backup(std::span<const unsigned char> file, std::string_view password) {
  return refusing_what_memory_cannot_hold([&] {
    // Opening overwrites its input, and `file` is read-only here.
    Bytes image(file.begin(), file.end());
    const std::span<const unsigned char> packed = open_encrypted_backup(image, password);
    // Run for its checks alone: size limit, checksum and length are settled before any entry is
    // decoded.
    unpacked_size(packed, kMaxBackupPayloadBytes);
    EncryptedBackupPayload payload;
    MemorySink sink(payload);
    const PayloadHeader header = decode_packed_backup_payload(packed, sink);
    check_backup_version(header.version);
    payload.version = header.version;
    payload.created_at_unix = header.created_at_unix;
    return payload;
  });
}

// ---------------------------------------------------------------------------
// Gathering

void gather_backup_files(const fs::path& root, const fs::path& folder, std::vector<BackupFileEntry>& entries,
                         const fs::path& followed) {
  if (!found_following_links(folder)) return;
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  if (error) throw Failure(io_error_text(error));
  // Entries come in whatever order the system lists them.
  for (const fs::directory_iterator end; listing != end; listing.increment(error)) {
    if (error) throw Failure(io_error_text(error));
    const fs::directory_entry& entry = *listing;
    const fs::file_type type = carried_type(entry, followed);
    if (type == fs::file_type::none) continue;
    if (type == fs::file_type::directory) {
      // `root` stays the same at every depth: with root /books, /books/logos/a.png is stored as
      // logos/a.png.
      gather_backup_files(root, entry.path(), entries, followed);
      continue;
    }
    // A pipe or a device would keep the read waiting for ever; the local
    // backup's copy refuses such an entry the same way.
    if (type != fs::file_type::regular) throw Failure(io_error_text(EINVAL));
    std::string relative = path_text(entry.path().lexically_relative(root));
    std::replace(relative.begin(), relative.end(), '\\', '/');
    entries.push_back(BackupFileEntry{std::move(relative), read_whole_file(entry.path())});
  }
  // A failed increment turns `listing` into the end iterator, which stops the loop before its own
  // check; without this one, a partial listing would pass as complete.
  if (error) throw Failure(io_error_text(error));
}

}  // namespace vestrel::backup
