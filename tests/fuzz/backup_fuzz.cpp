// Fuzzes the encrypted backup file reader without its key derivation, which
// would make every input cost an Argon2 run: the file envelope (size limit,
// magic, salt, nonce, sealed payload) and the payload reader behind the
// decryption (the gzip layer, then the payload JSON with its version check).
// An input that starts like a gzip member is unpacked, both piece by piece
// into a sink as a restore does and whole; any other input is read as the
// payload JSON itself. A Failure is an ordinary answer; the
// sanitizers report anything worse.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "backup/internal.h"
#include "storage/storage.h"

namespace {

// Enough for any seed, small enough that a fuzzed gzip bomb is refused
// instead of running the fuzzer out of memory.
constexpr std::uint64_t kMaxUnpackedBytes = std::uint64_t{16} << 20;

// Takes the byte arrays and keeps nothing.
class DiscardingSink : public vestrel::backup::PayloadSink {
 public:
  void begin_database() override {}
  void begin_entry() override {}
  void write(std::span<const unsigned char>) override {}
  void end_entry(bool, std::string) override {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace vestrel;
  const std::span<const unsigned char> input(data, size);

  try {
    static_cast<void>(backup::parse_backup_envelope(input));
  } catch (const Failure&) {
  }

  try {
    if (size >= 2 && data[0] == 0x1f && data[1] == 0x8b) {
      // As a restore reads it: unpacked piece by piece into a sink...
      backup::unpacked_size(input, kMaxUnpackedBytes);
      DiscardingSink sink;
      backup::check_backup_version(backup::decode_packed_backup_payload(input, sink).version);
      // ...and whole, as the tests read it.
      const backup::Bytes unpacked = backup::gunzip_bytes(input, kMaxUnpackedBytes);
      static_cast<void>(backup::read_backup_payload(
          std::string_view(reinterpret_cast<const char*>(unpacked.data()), unpacked.size())));
    } else {
      static_cast<void>(backup::read_backup_payload(std::string_view(reinterpret_cast<const char*>(data), size)));
    }
  } catch (const Failure&) {
  }
  return 0;
}
