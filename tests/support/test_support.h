// Helpers shared by the tests: failure texts, temporary folders and runs of
// the command driver.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

// What one run of `vestrel-cmd` printed and how it ended.
struct DriverRun {
  int exit_status = -1;
  std::vector<std::string> lines;  // standard output, one entry per line
  std::string standard_error;
};

// Runs `vestrel-cmd --data-dir DIR`, feeding `input_lines` on standard input.
DriverRun run_driver(const std::filesystem::path& data_dir, const std::vector<std::string>& input_lines);

// One running `vestrel-cmd` that answers line by line, so that a later
// command can carry the session token of an earlier answer. `in_child` runs
// in the child process just before the driver starts (to lower its limits,
// say).
class LiveDriver {
 public:
  explicit LiveDriver(const std::filesystem::path& data_dir, const std::function<void()>& in_child = {});
  ~LiveDriver();
  LiveDriver(const LiveDriver&) = delete;
  LiveDriver& operator=(const LiveDriver&) = delete;

  // Sends one line; returns the answer line ("ok ..." or "err ...").
  std::string send(const std::string& name, const nlohmann::json& arguments);
  // The answer of a command that must succeed, parsed; a failure fails the
  // test and throws.
  nlohmann::json ok(const std::string& name, const nlohmann::json& arguments);
  // Ends standard input and waits for the driver; its exit status, or -1
  // when a signal ended it.
  int finish();
  // Ends the driver with SIGKILL, as a crash or a power cut would.
  void kill();
  // The most memory the driver has had resident so far, in bytes: its own
  // peak since it started, read from the system while it runs. (What wait4
  // reports once it exits would also hold the test's own resident size when
  // it forked the driver, which the driver's program image never used.)
  std::uint64_t peak_resident_bytes() const;

 private:
  int pid_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
};

// Everything in a folder that a write, a new file or a removed one would
// change: each file's bytes and each folder's modification time (which a
// file created and removed again still moves), by path relative to `root`.
std::map<std::string, std::string> folder_state(const std::filesystem::path& root);

// Lines of the audit journal file in a data folder, and rows of audit_logs.
std::int64_t journal_lines(const std::filesystem::path& data_dir);
std::int64_t audit_rows(const std::filesystem::path& data_dir);

}  // namespace vestrel::testing
