// Fuzzes the encrypted backup file reader without its key derivation, which
// would make every input cost an Argon2 run: the file envelope (size limit,
// magic, salt, nonce, sealed payload) and the payload reader behind the
// decryption (the gzip layer, then the payload JSON with its version check).
// An input that starts like a gzip member is unpacked, both piece by piece
// into a sink as a restore does and whole; any other input is read as the
// payload JSON itself, and once more with the reader's text bounds (runs of
// whitespace, long strings and words, runs without a value, nesting) made
// small against the reader without them (see check_text_bounds). A Failure is an
// ordinary answer; the sanitizers report anything worse, and a broken
// property aborts.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>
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

using vestrel::backup::PayloadTextBounds;

void require(bool holds, const char* property) {
  if (holds) return;
  std::fprintf(stderr, "broken: %s\n", property);
  std::abort();
}

struct Reading {
  std::optional<vestrel::backup::EncryptedBackupPayload> payload;
  std::string message;  // of a refusal, " at line L column C" split off
  std::string position;
};

Reading read(std::string_view text, PayloadTextBounds bounds, std::size_t piece = SIZE_MAX) {
  Reading reading;
  try {
    reading.payload = vestrel::backup::decode_backup_payload(text, bounds, piece);
  } catch (const vestrel::Failure& failure) {
    reading.message = failure.text();
    if (const auto at = reading.message.rfind(" at line "); at != std::string::npos) {
      reading.position = reading.message.substr(at);
      reading.message.resize(at);
    }
  }
  return reading;
}

// The place a reader that has read all of `text` names.
std::string end_position(std::string_view text) {
  std::size_t line = 1;
  std::size_t column = 0;
  for (const char c : text) {
    if (c == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

// Whether the bounded reader refused the text with one of the filter's texts,
// and which pass of the filter that is.
std::optional<vestrel::backup::TextPass> filter_refusal(const Reading& reading) {
  using vestrel::backup::TextPass;
  if (reading.message == vestrel::backup::kBackupTooLargeText) return TextPass::TooLong;
  if (reading.message == vestrel::backup::kPayloadValuelessRunText) return TextPass::Valueless;
  if (reading.message == vestrel::backup::kPayloadTooDeepText) return TextPass::TooDeep;
  return std::nullopt;
}

// The reader with small bounds, given the text in small pieces, against the
// reader without bounds. The filter applied to the whole text says what the
// reader is given and where and why it refuses. Then:
//   - refused by the filter: for the reason the filter gives, where it
//     gives it; given the text up to that place, the bounded reader is not
//     refused, and the unbounded one finds no fault before its end;
//   - else: the unbounded reader gives the same answer on what the filter
//     gives, and on the whole text the same payload or the same position:
//     whitespace left out counts as read.
void check_text_bounds(std::string_view text) {
  constexpr auto kNone = std::numeric_limits<std::uint64_t>::max();
  constexpr PayloadTextBounds kUnbounded{kNone, kNone, kNone, kNone};
  const PayloadTextBounds bounds{1 + text.size() % 3, 1 + text.size() % 29, 1 + text.size() % 37,
                                 1 + text.size() % 7};
  const std::size_t piece = 1 + text.size() % 5;

  std::string given;
  std::size_t refused_at = std::string_view::npos;
  vestrel::backup::TextPass refusal = vestrel::backup::TextPass::Give;
  vestrel::backup::PayloadTextScan scan;
  for (std::size_t i = 0; i < text.size() && refused_at == std::string_view::npos; ++i) {
    const vestrel::backup::TextPass pass = scan.step(text[i], bounds);
    if (pass == vestrel::backup::TextPass::Give) given.push_back(text[i]);
    if (pass != vestrel::backup::TextPass::Give && pass != vestrel::backup::TextPass::Drop) {
      refused_at = i;
      refusal = pass;
    }
  }

  const Reading bounded = read(text, bounds, piece);
  if (const auto refused = filter_refusal(bounded)) {
    require(refused_at != std::string_view::npos && *refused == refusal, "refused only where and as the filter says");
    const std::string_view before = text.substr(0, refused_at);
    const Reading cut = read(before, bounds, piece);
    require(!filter_refusal(cut), "refused no sooner than where the bound is passed");
    require(refusal == vestrel::backup::TextPass::TooLong || bounded.position == end_position(before),
            "refused at the place reading reached");
    const Reading plain = read(before, kUnbounded);
    require(!plain.payload && plain.position == end_position(before), "no fault before the bound is passed");
    return;
  }
  const Reading filtered = read(given, kUnbounded);
  require(bounded.payload == filtered.payload && bounded.message == filtered.message,
          "the same answer as on the text given");
  const Reading whole = read(text, kUnbounded);
  require(bounded.payload == whole.payload && bounded.position == whole.position,
          "the same payload or position as on the whole text");
}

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
  if (size < 2 || data[0] != 0x1f || data[1] != 0x8b) {
    check_text_bounds(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  return 0;
}
