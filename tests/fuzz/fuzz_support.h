// What the fuzz targets share: a scratch folder for the whole run, and the
// way a target reports a finding of its own.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

#include <unistd.h>

namespace vestrel::fuzzing {

// Ends the run as a crash, so that libFuzzer keeps the input that caused it.
[[noreturn]] inline void finding(const std::string& what) {
  std::fprintf(stderr, "%s\n", what.c_str());
  std::fflush(stderr);
  std::abort();
}

// A fresh folder under $TMPDIR (or /tmp), created once and removed when the
// run ends normally.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path* folder = [] {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/vestrel-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) finding("cannot create a temporary folder");
    auto* created = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_folder(), ignored);
    });
    return created;
  }();
  return *folder;
}

}  // namespace vestrel::fuzzing
