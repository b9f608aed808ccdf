// Helpers shared by the tests: temporary folders and runs of the command driver.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace vestrel::testing {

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

}  // namespace vestrel::testing
