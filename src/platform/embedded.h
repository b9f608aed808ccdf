// The front-end files compiled into the program (generated at build time).
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

namespace vestrel::platform::embedded {

struct File {
  const char* path;         // "/index.html", "/assets/index-….js", …
  const char* mime;         // the Content-Type to answer with
  const unsigned char* data;  // Brotli-compressed bytes
  std::size_t size;           // compressed size
  std::size_t original_size;  // size once decompressed
};

std::span<const File> files();

// The policy's hash sources for the page's scripts, space separated.
std::string_view script_hashes();

// The window's own 32 × 32 icon (PNG).
std::span<const unsigned char> window_icon_png();

}  // namespace vestrel::platform::embedded
