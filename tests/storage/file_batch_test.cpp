// A batch's syncs run together on threads from two on, which only save time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <xxhash.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "storage/internal.h"
#include "storage/storage.h"
#include "support/program.h"
#include "support/test_support.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

// From two syncs on, a batch's syncs run on helpers too: one each, the
// caller's thread among them, up to 32 threads. Files that must take their
// names are synced before the renames and the folders after, each part on
// its own; in a folder the command has just made, all go together.
TEST(FileBatch, SyncsRunOnHelpersFromTwoOn) {
  const struct {
    const char* what;
    bool fresh;
    int files;
    bool sub_folder;
    std::size_t helpers;
  } cases[] = {
      {"one file to rename, then its folder", false, 1, false, 0},
      {"two files to rename, then their folder", false, 2, false, 1},
      {"one file to rename, then two folders", false, 1, true, 1},
      {"forty files to rename, then their folder", false, 40, false, 31},
      {"no file, in a fresh folder", true, 0, false, 0},
      {"one file with its fresh folder", true, 1, false, 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const fs::path root = dir / "out";
    fs::create_directories(c.sub_folder ? root / "sub" : root);
    const std::size_t before = storage_detail::sync_helpers_run();
    {
      FileBatch batch(root, c.fresh);
      for (int i = 0; i < c.files; ++i) batch.write(root / ("file-" + std::to_string(i)), "TEXT " + std::to_string(i));
      batch.publish();
    }
    EXPECT_EQ(storage_detail::sync_helpers_run() - before, c.helpers) << c.what;
    for (int i = 0; i < c.files; ++i) {
      EXPECT_EQ(file_text(root / ("file-" + std::to_string(i))), "TEXT " + std::to_string(i)) << c.what;
    }
  }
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
  for (int i = 0; i < kLogos; ++i) EXPECT_EQ(file_text(backup / "logos" / logo(i)), "PNG " + std::to_string(i));
  // Added after the backup: the restore takes it away again.
  std::ofstream(data / "logos" / logo(kLogos)) << "LATER";
  driver.ok("restore_local_backup", {{"backupDir", backup.string()}, {"sessionToken", token}});
  for (int i = 0; i < kLogos; ++i) EXPECT_EQ(file_text(data / "logos" / logo(i)), "PNG " + std::to_string(i));
  EXPECT_FALSE(fs::exists(data / "logos" / logo(kLogos)));
  EXPECT_EQ(driver.finish(), 0);
}

// A digest taken piece by piece is the library's XXH3 of the whole, and a
// copy taken part-way goes on as the original does (the restore copies the
// digests it keeps).
TEST(ContentDigest, PiecesAndCopiesGiveTheHashOfTheWhole) {
  std::string bytes;
  for (std::size_t i = 0; bytes.size() < 5000; ++i) bytes += std::to_string(i * 40503U);
  const auto piece = [&](std::size_t from, std::size_t to) {
    return std::span(reinterpret_cast<const unsigned char*>(bytes.data()) + from, to - from);
  };
  EXPECT_EQ(ContentDigest().value(), XXH3_64bits(nullptr, 0));
  EXPECT_EQ(ContentDigest().size(), 0u);
  for (const std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{240}, std::size_t{4096}}) {
    ContentDigest digest;
    digest.add(piece(0, cut));
    ContentDigest copy = digest;
    ContentDigest assigned;
    assigned.add(piece(0, 9));
    assigned = copy;
    for (ContentDigest* each : {&digest, &copy, &assigned}) {
      each->add(piece(cut, bytes.size()));
      EXPECT_EQ(each->size(), bytes.size()) << cut;
      EXPECT_EQ(each->value(), XXH3_64bits(bytes.data(), bytes.size())) << cut;
    }
  }
}

// A batch told to digest its copies gives each copy's size and XXH3 of
// the bytes it wrote, and the file as it stands once published (a rename
// included), in the order of the copies; untold, it digests nothing.
TEST(FileBatch, DigestsOfCopiesAreThoseOfTheBytesWritten) {
  std::string large;
  for (std::size_t i = 0; large.size() < (std::size_t{200} << 10) + 7; ++i) large += std::to_string(i * 2654435761U);
  const struct {
    const char* what;
    bool fresh;
    bool digest;
  } cases[] = {{"fresh folder", true, true}, {"reused folder", false, true}, {"not told", false, false}};
  for (const auto& c : cases) {
    testing::TempDir dir;
    const std::vector<std::string> contents = {"", "LOGO", large};
    fs::create_directories(dir / "out");
    std::vector<fs::path> targets;
    FileBatch batch(dir / "out", c.fresh);
    if (c.digest) batch.digest_copies();
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const fs::path source = dir / ("source-" + std::to_string(i));
      std::ofstream(source, std::ios::binary) << contents[i];
      targets.push_back(dir / "out" / ("copy-" + std::to_string(i)));
      batch.copy(source, targets.back());
    }
    batch.publish();
    if (!c.digest) {
      EXPECT_TRUE(batch.copied().empty()) << c.what;
      continue;
    }
    ASSERT_EQ(batch.copied().size(), contents.size()) << c.what;
    for (std::size_t i = 0; i < contents.size(); ++i) {
      const CopiedFile& copied = batch.copied()[i];
      const std::string written = file_text(targets[i]);
      ASSERT_EQ(written, contents[i]) << c.what;
      struct stat info {};
      ASSERT_EQ(::stat(targets[i].c_str(), &info), 0);
      EXPECT_EQ(copied.target, targets[i]) << c.what;
      EXPECT_EQ(copied.digest.size(), written.size()) << c.what << " " << i;
      EXPECT_EQ(copied.digest.value(), XXH3_64bits(written.data(), written.size())) << c.what << " " << i;
      EXPECT_EQ(copied.device, info.st_dev) << c.what;
      EXPECT_EQ(copied.inode, info.st_ino) << c.what;
      EXPECT_EQ(copied.modified.tv_sec, info.st_mtim.tv_sec) << c.what;
      EXPECT_EQ(copied.modified.tv_nsec, info.st_mtim.tv_nsec) << c.what;
    }
  }
}

}  // namespace
}  // namespace vestrel::testing
