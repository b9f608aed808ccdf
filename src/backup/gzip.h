// The gzip member of an encrypted backup: written whole, and inflated one
// piece of output at a time, which the size pass and the payload reader both
// pull from.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "backup/limits.h"
#include "storage/storage.h"

namespace vestrel::backup {

// One gzip member with a fixed header (no name, time 0, OS byte 255), level 6.
Bytes gzip_bytes(std::span<const unsigned char> data);
// Decodes the first gzip member whole, checking its CRC and length; more
// than `max_size` bytes of output is refused with kBackupTooLargeText. The
// format's own whole-buffer operation: a restore pulls from an Inflater
// instead, and only tests and the fuzz target call this.
Bytes gunzip_bytes(std::span<const unsigned char> data, std::uint64_t max_size = kMaxBackupPayloadBytes);
// The checks of gunzip_bytes without keeping the output: its size.
std::uint64_t unpacked_size(std::span<const unsigned char> data, std::uint64_t max_size = kMaxBackupPayloadBytes);

// Inflates the first gzip member one piece of output at a time.
class Inflater {
 public:
  explicit Inflater(std::span<const unsigned char> data) : next_(data.data()), left_(data.size()) {
    if (inflateInit2(&stream_, 16 + 15) != Z_OK) {
      throw Failure(stream_.msg ? stream_.msg : "could not start the decompressor");
    }
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() { inflateEnd(&stream_); }

  // The next piece of output; empty once the member has ended (bytes after
  // it are not read).
  std::span<const unsigned char> next() {
    while (!ended_) {
      if (stream_.avail_in == 0 && left_ > 0) {
        const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left_, UINT_MAX));
        stream_.next_in = const_cast<unsigned char*>(next_);
        stream_.avail_in = chunk;
        next_ += chunk;
        left_ -= chunk;
      }
      stream_.next_out = buffer_;
      stream_.avail_out = sizeof buffer_;
      const int rc = inflate(&stream_, Z_NO_FLUSH);
      const std::span<const unsigned char> piece(buffer_, sizeof buffer_ - stream_.avail_out);
      if (rc == Z_STREAM_END) {
        ended_ = true;
        return piece;
      }
      if (rc == Z_BUF_ERROR && stream_.avail_in == 0 && left_ == 0) throw Failure("unexpected end of file");
      if (rc != Z_OK && rc != Z_BUF_ERROR) fail();
      if (!piece.empty()) return piece;
    }
    return {};
  }

 private:
  [[noreturn]] void fail() const {
    const std::string message = stream_.msg ? stream_.msg : "";
    if (message == "incorrect data check" || message == "incorrect length check") {
      throw Failure("corrupt gzip stream does not have a matching checksum");
    }
    if (message == "incorrect header check" || message == "unknown compression method" ||
        message == "unknown header flags set" || message == "header crc mismatch") {
      throw Failure("invalid gzip header");
    }
    throw Failure("corrupt deflate stream");
  }

  z_stream stream_{};
  const unsigned char* next_;
  std::size_t left_;
  bool ended_ = false;
  unsigned char buffer_[1 << 16];
};

}  // namespace vestrel::backup
