// The one way the program makes a folder of the books, opens a file of the
// books for writing and copies one: private whatever the umask, and each
// failure named by the system call that failed. (The standard library's
// folder creation names a file standing in the way "Not a directory", and
// its copy names any failed write "Input/output error".)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/storage.h"

namespace vestrel {

namespace {

[[noreturn]] void fail(int error) { throw Failure(io_error_text(error)); }

// mkdir of one folder: 0 when it was made or a folder is there, else the
// call's error.
int make_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) {
    // A umask can take bits the owner needs; a file system without modes
    // refuses, and its folder is as private as it can be.
    (void)::chmod(folder.c_str(), kPrivateFolderMode);
    return 0;
  }
  const int error = errno;
  struct stat info{};
  if (error == EEXIST && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return 0;
  return error;
}

// Puts everything `in` reads into `out`.
void copy_contents(int in, int out) {
  unsigned char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (got == 0) return;
    write_fully(out, std::span(buffer, static_cast<std::size_t>(got)));
  }
}

}  // namespace

void create_private_folder(const std::filesystem::path& folder) {
  if (folder.empty()) fail(EINVAL);
  int error = make_folder(folder);
  if (error == ENOENT) {
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
      create_private_folder(parent);
      error = make_folder(folder);
    }
  }
  if (error != 0) fail(error);
}

int open_private_file(const std::filesystem::path& path, int flags) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, kPrivateFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) fail(errno);
  // A file the call made is empty and has 0600 less the umask; a umask can
  // take bits the owner needs. A file with contents keeps its mode, and a
  // file system without modes refuses, which changes nothing.
  struct stat info{};
  if ((flags & O_CREAT) != 0 && ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0 &&
      (info.st_mode & 07777) != kPrivateFileMode) {
    (void)::fchmod(fd, kPrivateFileMode);
  }
  return fd;
}

void write_fully(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}

void copy_private_file(const std::filesystem::path& source, const std::filesystem::path& target) {
  // The checks, in this order, and their texts are those the copy has always
  // answered with.
  struct stat to{};
  const bool replacing = ::stat(target.c_str(), &to) == 0;
  struct stat from{};
  if (::stat(source.c_str(), &from) != 0) fail(errno);
  if (!S_ISREG(from.st_mode) || (replacing && !S_ISREG(to.st_mode))) fail(EINVAL);
  if (replacing && to.st_dev == from.st_dev && to.st_ino == from.st_ino) fail(EEXIST);

  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) fail(errno);
  int out = -1;
  try {
    out = open_private_file(target, O_WRONLY | O_CREAT | O_TRUNC);
    copy_contents(in, out);
  } catch (...) {
    ::close(in);
    if (out >= 0) ::close(out);
    throw;
  }
  ::close(in);
  // A failing close is a write the system could not finish.
  if (::close(out) != 0) fail(errno);
}

}  // namespace vestrel
