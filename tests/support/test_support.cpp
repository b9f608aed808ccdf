/*
 * Gives tests a private scratch folder and reads back what the program left on disk. Snapshots and
 * counts are taken afresh on each call and nothing is cached, so a test compares two calls made
 * around the action it checks.
 */
#include "support/test_support.h"

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "storage/storage.h"

namespace vestrel::testing {

void write_bytes(const std::filesystem::path& path, std::span<const unsigned char> bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // A failed open or write leaves the stream in a failed state, so this one check after flushing
  // covers those too.
  if (!out.flush()) throw std::runtime_error("could not write " + path.string());
}

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("vestrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::error_code error;
    // A name already taken returns false without an error, so the loop draws another number; path_
    // is only ever a folder made here, which the destructor may delete.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("could not create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code form reports failure without throwing, which a destructor must not do.
  std::filesystem::remove_all(path_, ignored);
}

std::map<std::string, std::string> folder_state(const std::filesystem::path& root) {
  std::map<std::string, std::string> state;
  const auto folder_time = [](const std::filesystem::path& folder) {
    struct stat info{};
    ::stat(folder.c_str(), &info);
    return "folder " + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  };
  state["."] = folder_time(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_directory()) {
      state[name] = folder_time(entry.path());
    } else if (std::error_code error; !entry.is_regular_file(error)) {
      state[name] = "no file, of kind " + std::to_string(static_cast<int>(entry.status(error).type()));
    } else {
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      // An empty file sets the failbit on bytes, yet str() still gives "".
      bytes << file.rdbuf();
      state[name] = bytes.str();
    }
  }
  return state;
}

std::int64_t journal_lines(const std::filesystem::path& data_dir) {
  std::ifstream file(data_dir / ".audit-journal" / "audit-journal.jsonl");
  std::int64_t lines = 0;
  // A last line without a line feed counts too: "a\nb" gives 2. A missing file gives 0.
  for (std::string line; std::getline(file, line);) ++lines;
  return lines;
}

std::int64_t audit_rows(const std::filesystem::path& data_dir) {
  Connection connection = Connection::open(data_dir / std::string(kDatabaseFileName));
  return connection.query_one("SELECT COUNT(*) FROM audit_logs", [](const Statement& row) { return row.integer(0); });
}

}  // namespace vestrel::testing
