// gzip writing and reading: one member with a fixed header, and its checked
// inflation.
#include "backup/gzip.h"

#include <algorithm>
#include <climits>
#include <memory>


namespace vestrel::backup {

Bytes gzip_bytes(std::span<const unsigned char> data) {
  // The header is fixed so that equal payloads compress to equal bytes on
  // every platform: deflate, no flags, time 0, extra flags 0, OS "unknown".
  Bytes out = {0x1F, 0x8B, 0x08, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF};
  z_stream stream{};
  if (deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    throw Failure(stream.msg ? stream.msg : "could not start the compressor");
  }
  std::unique_ptr<z_stream, int (*)(z_stream*)> cleanup(&stream, deflateEnd);
  const unsigned char* next = data.data();
  std::size_t left = data.size();
  unsigned char buffer[1 << 16];
  int rc = Z_OK;
  do {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(left, UINT_MAX));
    stream.next_in = const_cast<unsigned char*>(next);
    stream.avail_in = chunk;
    const int flush = left == chunk ? Z_FINISH : Z_NO_FLUSH;
    do {
      stream.next_out = buffer;
      stream.avail_out = sizeof buffer;
      rc = deflate(&stream, flush);
      if (rc == Z_STREAM_ERROR) throw Failure(stream.msg ? stream.msg : "compression failed");
      out.insert(out.end(), buffer, buffer + (sizeof buffer - stream.avail_out));
    } while (stream.avail_out == 0);
    next += chunk;
    left -= chunk;
  } while (rc != Z_STREAM_END);
  uLong crc = crc32(0L, Z_NULL, 0);
  for (std::size_t at = 0; at < data.size();) {
    const uInt chunk = static_cast<uInt>(std::min<std::size_t>(data.size() - at, UINT_MAX));
    crc = crc32(crc, data.data() + at, chunk);
    at += chunk;
  }
  const auto size = static_cast<std::uint32_t>(data.size() & 0xFFFFFFFFu);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>((crc >> shift) & 0xFF));
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>((size >> shift) & 0xFF));
  return out;
}

std::uint64_t unpacked_size(std::span<const unsigned char> data, std::uint64_t max_size) {
  std::uint64_t size = 0;
  Inflater inflater(data);
  for (auto piece = inflater.next(); !piece.empty(); piece = inflater.next()) {
    size += piece.size();
    if (size > max_size) throw Failure(std::string(kBackupTooLargeText));
  }
  return size;
}

Bytes gunzip_bytes(std::span<const unsigned char> data, std::uint64_t max_size) {
  // A first pass only counts, so that a small file that unpacks to far more
  // than the limit is refused without holding what it unpacks to.
  Bytes out;
  out.reserve(static_cast<std::size_t>(unpacked_size(data, max_size)));
  Inflater inflater(data);
  for (auto piece = inflater.next(); !piece.empty(); piece = inflater.next()) {
    out.insert(out.end(), piece.begin(), piece.end());
  }
  return out;
}

}  // namespace vestrel::backup
