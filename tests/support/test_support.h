// Helpers shared by the tests: failure texts, temporary folders and what a
// data folder holds. The ways to run the program are in program.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <span>
#include <string>

#include "storage/storage.h"

namespace vestrel::testing {

// Whether these tests run under AddressSanitizer, whose shadow memory and
// allocator change what a process's memory and address space can show.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
inline constexpr bool kUnderAddressSanitizer = __has_feature(address_sanitizer);
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

// Every byte of the file at `path` ("" where it cannot be read).
inline std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The message of the Failure that `body` throws, or "" when it succeeds.
template <class Body>
std::string failure_of(Body&& body) {
  try {
    body();
  } catch (const Failure& failure) {
    return failure.text();
  }
  return "";
}

// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Everything in a folder that a write, a new file or a removed one would
// change: each file's bytes and each folder's modification time (which a
// file created and removed again still moves), by path relative to `root`.
// Anything else (a named pipe, a device) is its kind alone, never opened.
std::map<std::string, std::string> folder_state(const std::filesystem::path& root);

// Writes the bytes as the whole file at `path`, as a user's tool would.
void write_bytes(const std::filesystem::path& path, std::span<const unsigned char> bytes);

// Sets a test hook of the engine (one that takes what to run, and nullptr to
// clear it) for one scope: `Set` is the hook's setter.
template <void (*Set)(std::function<void()>)>
class ScopedHook {
 public:
  explicit ScopedHook(std::function<void()> hook) { Set(std::move(hook)); }
  ~ScopedHook() { Set(nullptr); }
  ScopedHook(const ScopedHook&) = delete;
  ScopedHook& operator=(const ScopedHook&) = delete;
};

// Lines of the audit journal file in a data folder, and rows of audit_logs.
std::int64_t journal_lines(const std::filesystem::path& data_dir);
std::int64_t audit_rows(const std::filesystem::path& data_dir);

}  // namespace vestrel::testing
