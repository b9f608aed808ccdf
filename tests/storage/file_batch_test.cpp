// A batch's syncs run together on threads from two on, which only save time.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "support/program.h"
#include "support/test_support.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// With no thread to be had (too many processes for the user, say), a local
// backup and its restore of a few logos, whose batches sync together, answer
// as with threads: each helper that cannot start leaves its share to the
// command's own thread.
TEST(FileBatch, NoThreadToBeHadChangesNoBackupOrRestore) {
  TempDir dir;
  const fs::path data = dir / "data";
  {
    LiveDriver first(data);
    set_up_church(first);
    EXPECT_EQ(first.finish(), 0);
  }
  fs::create_directories(data / "logos");
  constexpr int kLogos = 3;
  const auto logo = [](int i) { return "church-logo-" + std::to_string(i) + ".png"; };
  for (int i = 0; i < kLogos; ++i) std::ofstream(data / "logos" / logo(i)) << "PNG " << i;
  ChildLimits one_task;
  one_task.one_task = true;
  LiveDriver driver(data, one_task);
  const std::string token = driver.ok("login", kLogin)["sessionToken"];
  const fs::path backup =
      driver.ok("create_local_backup", {{"destinationDir", dir.path().string()}, {"sessionToken", token}})
          .get<std::string>();
  for (int i = 0; i < kLogos; ++i) EXPECT_EQ(read_text(backup / "logos" / logo(i)), "PNG " + std::to_string(i));
  // Added after the backup: the restore takes it away again.
  std::ofstream(data / "logos" / logo(kLogos)) << "LATER";
  driver.ok("restore_local_backup", {{"backupDir", backup.string()}, {"sessionToken", token}});
  for (int i = 0; i < kLogos; ++i) EXPECT_EQ(read_text(data / "logos" / logo(i)), "PNG " + std::to_string(i));
  EXPECT_FALSE(fs::exists(data / "logos" / logo(kLogos)));
  EXPECT_EQ(driver.finish(), 0);
}

}  // namespace
}  // namespace vestrel::testing
