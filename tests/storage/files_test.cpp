#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "storage/internal.h"
#include "storage/storage.h"
#include "support/test_support.h"

namespace vestrel {
namespace {

namespace fs = std::filesystem;
using testing::failure_of;
using testing::file_text;

// The process's umask, for as long as the object lives.
class Umask {
 public:
  explicit Umask(mode_t mask) : saved_(::umask(mask)) {}
  ~Umask() { ::umask(saved_); }
  Umask(const Umask&) = delete;
  Umask& operator=(const Umask&) = delete;

 private:
  mode_t saved_;
};

mode_t mode_of(const fs::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0) return 0;
  return info.st_mode & 07777;
}

void write_text(const fs::path& path, const std::string& text, mode_t mode) {
  std::ofstream(path, std::ios::binary) << text;
  fs::permissions(path, static_cast<fs::perms>(mode));
}


// 0277 takes bits the owner needs: what the program makes is set right.
TEST(PrivateFiles, FoldersAndFilesOfTheBooksAreTheOwnersAloneWhateverTheUmask) {
  for (const mode_t mask : {022, 002, 077, 0277}) {
    testing::TempDir dir;
    write_text(dir / "source", "BOOKS", 0666);
    write_text(dir / "replaced", "OLD CONTENTS, LONGER", 0644);
    Umask umask(mask);
    create_private_folder(dir / "a" / "b" / "c");
    for (const fs::path& folder : {dir / "a", dir / "a" / "b", dir / "a" / "b" / "c"}) {
      EXPECT_EQ(mode_of(folder), 0700) << std::oct << mask << " " << folder;
    }
    File::create(dir / "a" / "new").close();
    copy_file_replacing(dir / "source", dir / "a" / "copy");
    copy_file_replacing(dir / "source", dir / "replaced");
    for (const fs::path& file : {dir / "a" / "new", dir / "a" / "copy", dir / "replaced"}) {
      EXPECT_EQ(mode_of(file), 0600) << std::oct << mask << " " << file;
    }
    EXPECT_EQ(file_text(dir / "a" / "copy"), "BOOKS");
    EXPECT_EQ(file_text(dir / "replaced"), "BOOKS");
  }
}

TEST(PrivateFiles, AFolderThatIsThereKeepsItsMode) {
  testing::TempDir dir;
  fs::create_directories(dir / "kept");
  fs::permissions(dir / "kept", static_cast<fs::perms>(0750));
  fs::create_directory_symlink(dir / "kept", dir / "link");
  create_private_folder(dir / "kept");
  create_private_folder(dir / "link");
  EXPECT_EQ(mode_of(dir / "kept"), 0750);
  // A file with contents keeps its mode too.
  write_text(dir / "kept" / "journal", "LINE\n", 0640);
  open_for_appending(dir / "kept" / "journal").close();
  EXPECT_EQ(mode_of(dir / "kept" / "journal"), 0640);
}

TEST(PrivateFiles, EachFailureIsNamedByTheCallThatFailed) {
  testing::TempDir dir;
  write_text(dir / "file", "x", 0600);
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  const struct {
    const char* what;
    std::function<void()> action;
    const char* text;
  } cases[] = {
      {"a file where the folder goes", [&] { create_private_folder(dir / "file"); }, "File exists (os error 17)"},
      {"a file on the way", [&] { create_private_folder(dir / "file" / "sub"); }, "Not a directory (os error 20)"},
      {"no path", [] { create_private_folder(""); }, "Invalid argument (os error 22)"},
      {"copy of nothing", [&] { copy_file_replacing(dir / "missing", dir / "copy"); },
       "No such file or directory (os error 2)"},
      {"copy into a missing folder", [&] { copy_file_replacing(dir / "file", dir / "missing" / "copy"); },
       "No such file or directory (os error 2)"},
      {"copy of a folder", [&] { copy_file_replacing(dir / "folder", dir / "copy"); }, "Invalid argument (os error 22)"},
      {"copy of a pipe", [&] { copy_file_replacing(dir / "pipe", dir / "copy"); }, "Invalid argument (os error 22)"},
      {"copy onto a folder", [&] { copy_file_replacing(dir / "file", dir / "folder"); },
       "Invalid argument (os error 22)"},
      {"copy onto itself", [&] { copy_file_replacing(dir / "file", dir / "file"); }, "File exists (os error 17)"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.action), c.text) << c.what;
  EXPECT_EQ(file_text(dir / "file"), "x");
  EXPECT_FALSE(fs::exists(dir / "copy"));
}

// A socket bound at `path`, for as long as the object lives.
class BoundSocket {
 public:
  explicit BoundSocket(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~BoundSocket() {
    if (fd_ >= 0) ::close(fd_);
  }
  BoundSocket(const BoundSocket&) = delete;
  BoundSocket& operator=(const BoundSocket&) = delete;
  bool bound() const { return bound_; }

 private:
  int fd_;
  bool bound_ = false;
};

// Where one of the books' files is wanted, anything else is refused with
// its sentence and never opened as a file: a named pipe would hold a reader
// for ever (and a writer once a reader is there).
TEST(PrivateFiles, WhatIsNoFileIsRefusedWhereAFileIsWanted) {
  testing::TempDir dir;
  fs::create_directories(dir / "folder");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "pipe", dir / "link-to-pipe");
  fs::create_symlink("/dev/null", dir / "link-to-device");
  const BoundSocket socket(dir / "socket");
  ASSERT_TRUE(socket.bound());
  const std::string at = dir.path().string() + "/";
  const struct {
    const char* name;
    std::string text;
  } things[] = {
      {"folder", at + "folder is a folder, not a file: move it away."},
      {"pipe", at + "pipe is a named pipe, not a file: move it away."},
      {"link-to-pipe", at + "link-to-pipe is a link to " + at + "pipe, which is a named pipe, not a file: mend the link."},
      {"link-to-device", at + "link-to-device is a link to /dev/null, which is a device, not a file: mend the link."},
      {"socket", at + "socket is a socket, not a file: move it away."},
  };
  const struct {
    const char* what;
    std::function<void(const fs::path&)> open;
  } opens[] = {
      {"reading", [](const fs::path& path) { open_for_reading(path); }},
      {"reading whole", [](const fs::path& path) { read_whole_file(path); }},
      {"appending", [](const fs::path& path) { open_for_appending(path); }},
      {"writing in place", [](const fs::path& path) { open_for_writing_at(path, 0); }},
  };
  for (const auto& thing : things) {
    const auto found = not_a_file(dir / thing.name);
    ASSERT_TRUE(found.has_value()) << thing.name;
    EXPECT_EQ(not_a_file_text(*found), thing.text);
    for (const auto& open : opens) EXPECT_EQ(failure_of([&] { open.open(dir / thing.name); }), thing.text) << open.what;
  }
  // A file, a link to one, and nothing at all are no such thing.
  write_text(dir / "file", "x", 0600);
  fs::create_symlink(dir / "file", dir / "link-to-file");
  for (const char* name : {"file", "link-to-file", "missing"}) EXPECT_FALSE(not_a_file(dir / name)) << name;
}

// One put at the name after the look and before the open is opened without
// waiting, and refused before a byte passes: storage's opens and the
// engine's alike.
TEST(PrivateFiles, APipePutAtAFilesNameJustBeforeItsOpenIsRefused) {
  testing::TempDir dir;
  const fs::path file = dir / "file";
  const auto swap_once = [&](const char* path) {
    if (path != file.native() || !fs::is_regular_file(file)) return;
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  };
  storage_detail::set_open_hook(swap_once);
  const std::string refused = file.string() + " is a named pipe, not a file: move it away.";
  const struct {
    const char* what;
    std::function<void()> open;
    std::string text;
  } cases[] = {
      {"reading", [&] { open_for_reading(file); }, refused},
      {"reading after a look of the caller's", [&] { open_for_reading_after_look(file); }, refused},
      {"a copy, whose source was looked at", [&] { copy_file_replacing(file, dir / "copy"); }, refused},
      {"appending", [&] { open_for_appending(file); }, refused},  // no reader: the open cannot be made
      {"writing in place", [&] { open_for_writing_at(file, 0); }, refused},
      {"the engine's", [&] { Connection::open(file); }, "unable to open database file: " + file.string()},
  };
  for (const auto& c : cases) {
    fs::remove(file);
    write_text(file, "", 0600);
    EXPECT_EQ(failure_of(c.open), c.text) << c.what;
  }
  storage_detail::set_open_hook(nullptr);
  EXPECT_FALSE(fs::exists(dir / "copy"));
}

// The engine opens nothing that is no file either, at the database's name or
// at a side file's, that it makes as it writes (its rollback journal).
TEST(PrivateFiles, TheEngineNeverOpensAPipe) {
  testing::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  EXPECT_EQ(failure_of([&] { Connection::open(dir / "pipe").exec("CREATE TABLE t (x)"); }),
            "unable to open database file: " + (dir / "pipe").string());
  Connection books = Connection::open(dir / "books");
  books.exec("CREATE TABLE t (x)");
  ASSERT_EQ(::mkfifo((dir / "books-journal").c_str(), 0600), 0);
  EXPECT_EQ(failure_of([&] { books.exec("INSERT INTO t VALUES (1)"); }), "unable to open database file");
  fs::remove(dir / "books-journal");
  books.exec("INSERT INTO t VALUES (2)");
  EXPECT_EQ(books.query_one("SELECT x FROM t", [](const Statement& row) { return row.integer(0); }), 2);
}

TEST(PrivateFiles, OnlyANameThatLeadsNowhereIsNothingThere) {
  testing::TempDir dir;
  write_text(dir / "file", "x", 0600);
  fs::create_directory_symlink(dir / "loop", dir / "loop");
  EXPECT_TRUE(something_at(dir / "file"));
  EXPECT_TRUE(something_at(dir / "loop"));
  EXPECT_FALSE(something_at(dir / "missing"));
  EXPECT_FALSE(something_at(dir / "file" / "below"));  // a file on the way
  // A path that cannot be looked at may hide anything.
  EXPECT_EQ(failure_of([&] { something_at(dir / "loop" / "below"); }), "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(failure_of([&] { something_at(dir / std::string(300, 'n')); }), "File name too long (os error 36)");
}

// A removal takes a folder with everything in it, and a link by its name
// alone, never what it leads to, wherever the link stands.
TEST(PrivateFiles, ARemovalNeverFollowsALink) {
  testing::TempDir dir;
  fs::create_directories(dir / "outside");
  write_text(dir / "outside" / "kept", "KEPT", 0600);
  fs::create_directories(dir / "tree" / "a" / "b");
  write_text(dir / "tree" / "a" / "b" / "file", "x", 0600);
  write_text(dir / "tree" / "file", "x", 0600);
  fs::create_directory_symlink(dir / "outside", dir / "tree" / "a" / "inner-link");
  fs::create_directory_symlink(dir / "outside", dir / "link");
  write_text(dir / "file", "x", 0600);
  const struct {
    const char* what;
    fs::path path;
  } cases[] = {
      {"a folder tree with a link inside", dir / "tree"},
      {"a link to a folder", dir / "link"},
      {"a file", dir / "file"},
      {"nothing there", dir / "missing"},
      {"a file on the way", dir / "outside" / "kept" / "below"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of([&] { remove_path_if_exists(c.path); }), "") << c.what;
    EXPECT_FALSE(something_at(c.path)) << c.what;
    EXPECT_EQ(file_text(dir / "outside" / "kept"), "KEPT") << c.what;
  }
}

// A link put in a folder's place after the removal has looked at it, as
// another program could, is never followed: the removal fails at the
// folder's opening, and what the link leads to stays whole. The hook makes
// the swap just between the look and the opening, on the path given and
// deeper in the tree.
TEST(PrivateFiles, ALinkPutInAFoldersPlaceDuringARemovalIsNeverFollowed) {
  for (const bool top : {true, false}) {
    testing::TempDir dir;
    fs::create_directories(dir / "outside");
    write_text(dir / "outside" / "kept", "KEPT", 0600);
    fs::create_directories(dir / "tree" / "inner");
    write_text(dir / "tree" / "inner" / "file", "x", 0600);
    const fs::path swapped = top ? dir / "tree" : dir / "tree" / "inner";
    bool swaps = false;
    storage_detail::set_removal_hook([&](int, const char* name) {
      if (swaps || fs::path(name).filename() != swapped.filename()) return;
      swaps = true;
      fs::rename(swapped, dir / "moved");
      fs::create_directory_symlink(dir / "outside", swapped);
    });
    const std::string failure = failure_of([&] { remove_path_if_exists(dir / "tree"); });
    storage_detail::set_removal_hook(nullptr);
    EXPECT_TRUE(swaps) << top;
    EXPECT_EQ(failure, "Not a directory (os error 20)") << top;
    EXPECT_EQ(file_text(dir / "outside" / "kept"), "KEPT") << top;
    EXPECT_TRUE(fs::is_symlink(swapped)) << top;
  }
}

// A removal that fails names the call that failed, and leaves what it could
// not remove.
TEST(PrivateFiles, ARemovalThatFailsIsNamedByTheCallThatFailed) {
  testing::TempDir dir;
  fs::create_directory_symlink(dir / "loop", dir / "loop");
  EXPECT_EQ(failure_of([&] { remove_path_if_exists(dir / "loop" / "below"); }),
            "Too many levels of symbolic links (os error 40)");
  EXPECT_EQ(failure_of([&] { remove_path_if_exists(dir / std::string(300, 'n')); }), "File name too long (os error 36)");
  // A file its file system will not let go (immutable), deep in a tree.
  fs::create_directories(dir / "tree" / "inner");
  write_text(dir / "tree" / "inner" / "held", "x", 0600);
  const int fd = ::open((dir / "tree" / "inner" / "held").c_str(), O_RDONLY | O_CLOEXEC);
  int flags = 0;
  bool held = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags |= FS_IMMUTABLE_FL;
  held = held && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  if (!held) {
    if (fd >= 0) ::close(fd);
    GTEST_SKIP() << "no immutable files here (it takes root and a file system that has them)";
  }
  EXPECT_EQ(failure_of([&] { remove_path_if_exists(dir / "tree"); }), "Operation not permitted (os error 1)");
  EXPECT_TRUE(something_at(dir / "tree" / "inner" / "held"));
  flags &= ~FS_IMMUTABLE_FL;
  ::ioctl(fd, FS_IOC_SETFLAGS, &flags);
  ::close(fd);
}

// Whatever a batch wrote and did not publish is gone when it ends, in a
// folder it reuses and in one the command has just made.
TEST(PrivateFiles, ABatchThatIsNotPublishedLeavesNothingOfItsOwn) {
  for (const bool fresh : {false, true}) {
    testing::TempDir dir;
    write_text(dir / "source", "LOGO", 0600);
    fs::create_directories(dir / "out");
    {
      FileBatch batch(dir / "out", fresh);
      batch.copy(dir / "source", dir / "out" / "copy");
      batch.write(dir / "out" / "text", "TEXT");
    }
    EXPECT_TRUE(fs::is_empty(dir / "out")) << "fresh " << fresh;
  }
}

}  // namespace
}  // namespace vestrel
