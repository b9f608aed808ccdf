// How large an encrypted backup may be, and the refusal of one that is
// larger: the whole file is read into memory, so its size is bounded.
#pragma once

#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "storage/storage.h"

namespace vestrel::backup {

// The content of a file, or of a whole backup file.
using Bytes = std::vector<unsigned char>;

// A church's ten years of books with their audit trail come to about 10 MB
// of file and 150 MB of unpacked payload; both limits sit far above that.
inline constexpr std::uint64_t kMaxBackupFileBytes = std::uint64_t{256} << 20;
inline constexpr std::uint64_t kMaxBackupPayloadBytes = std::uint64_t{4} << 30;
inline constexpr std::string_view kBackupTooLargeText =
    "This backup file is too large: an encrypted backup may be at most 256 MiB, and at most 4 GiB once unpacked.";

// Runs `read`; a failure to allocate on the way means the backup unpacks to
// more than this computer can hold, and is refused with kBackupTooLargeText.
template <class Read>
auto refusing_what_memory_cannot_hold(Read&& read) -> decltype(read()) {
  try {
    return read();
  } catch (const std::bad_alloc&) {
    throw Failure(std::string(kBackupTooLargeText));
  } catch (const std::length_error&) {
    throw Failure(std::string(kBackupTooLargeText));
  }
}

}  // namespace vestrel::backup
