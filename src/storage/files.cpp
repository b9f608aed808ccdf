// The one way the program makes a folder of the books and writes, reads,
// renames, removes and copies their files: private whatever the umask, never
// through a link, durable where a command answers done, and each failure
// named by the system call that failed. (The standard library's folder
// creation names a file standing in the way "Not a directory", and its copy
// names any failed write "Input/output error".)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "storage/storage.h"

namespace vestrel {

namespace {

[[noreturn]] void fail(int error) { throw Failure(io_error_text(error)); }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The parent whose entries change when `path` is made, renamed or removed.
std::filesystem::path folder_of(const std::filesystem::path& path) {
  return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// mkdir of one folder: 0 when it was made (`made` set) or a folder is there,
// else the call's error.
int make_folder(const std::filesystem::path& folder, bool& made) {
  if (::mkdir(folder.c_str(), kPrivateFolderMode) == 0) {
    // A umask can take bits the owner needs; a file system without modes
    // refuses, and its folder is as private as it can be.
    (void)::chmod(folder.c_str(), kPrivateFolderMode);
    made = true;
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

// Sixteen random hexadecimal digits for a name nobody else picks.
std::string random_suffix() {
  unsigned char bytes[8];
  fill_random_bytes(bytes, sizeof bytes);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text.push_back(kHex[byte >> 4]);
    text.push_back(kHex[byte & 0x0f]);
  }
  return text;
}

}  // namespace

void create_private_folder(const std::filesystem::path& folder) {
  if (folder.empty()) fail(EINVAL);
  bool made = false;
  int error = make_folder(folder, made);
  if (error == ENOENT) {
    const std::filesystem::path parent = folder.parent_path();
    if (!parent.empty() && parent != folder) {
      create_private_folder(parent);
      error = make_folder(folder, made);
    }
  }
  if (error != 0) fail(error);
  // A folder whose entry in its parent is lost takes everything in it along.
  if (made) sync_folder(folder_of(folder));
}

bool create_own_folder(const std::filesystem::path& folder, std::string_view refusal) {
  if (folder.empty()) fail(EINVAL);
  bool made = false;
  const int error = make_folder(folder, made);
  if (made) {
    sync_folder(folder_of(folder));
    return true;
  }
  if (error != 0 && error != EEXIST) fail(error);
  // Something was there: taken only when it is a real folder of our own.
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) fail(errno);
  if (S_ISLNK(info.st_mode) || (S_ISDIR(info.st_mode) && info.st_uid != ::geteuid())) {
    throw Failure(std::string(refusal));
  }
  if (!S_ISDIR(info.st_mode)) fail(EEXIST);
  return false;
}

// ---------------------------------------------------------------------------
// Descriptors and reading

Descriptor& Descriptor::operator=(Descriptor&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

Descriptor::~Descriptor() {
  if (fd_ >= 0) ::close(fd_);
}

void Descriptor::close() {
  if (fd_ < 0) return;
  if (::close(std::exchange(fd_, -1)) != 0) fail(errno);
}

Descriptor open_for_reading(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY);
  if (fd < 0) fail(errno);
  return Descriptor(fd);
}

Descriptor open_folder(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) fail(errno);
  return Descriptor(fd);
}

std::size_t read_up_to(int fd, std::span<unsigned char> bytes, std::uint64_t offset) {
  std::size_t have = 0;
  while (have < bytes.size()) {
    const ssize_t got = ::pread(fd, bytes.data() + have, bytes.size() - have, static_cast<off_t>(offset + have));
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (got == 0) break;
    have += static_cast<std::size_t>(got);
  }
  return have;
}

void read_exactly(int fd, std::span<unsigned char> bytes, std::uint64_t offset) {
  if (read_up_to(fd, bytes, offset) != bytes.size()) throw Failure("failed to fill whole buffer");
}

std::vector<unsigned char> read_whole_file(const std::filesystem::path& path) {
  const Descriptor file = open_for_reading(path);
  std::vector<unsigned char> bytes;
  unsigned char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(file.get(), buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (got == 0) return bytes;
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
}

Descriptor open_for_appending(const std::filesystem::path& path) {
  // The books' own folder is the user's: a link they put there is theirs,
  // and is written through as the file it leads to.
  int fd = open_retrying(path.c_str(), O_WRONLY | O_APPEND);
  if (fd >= 0) return Descriptor(fd);
  if (errno != ENOENT) fail(errno);
  // Missing, or a link that leads to no file yet: made where the name leads.
  fd = open_retrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT, kPrivateFileMode);
  if (fd < 0) fail(errno);
  Descriptor made(fd);
  // A umask can take bits the owner needs.
  (void)::fchmod(fd, kPrivateFileMode);
  // The new file must not vanish with its entry in the folder it was made
  // in, which is another one where a link leads there.
  std::error_code error;
  const std::filesystem::path where = std::filesystem::canonical(path, error);
  if (error) fail(error.value());
  sync_folder(folder_of(where));
  return made;
}

// ---------------------------------------------------------------------------
// Writing and making durable

Descriptor open_for_overwriting(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) fail(errno);
  return Descriptor(fd);
}

void write_fully(int fd, std::span<const unsigned char> bytes) {
  while (!bytes.empty()) {
    const ssize_t put = ::write(fd, bytes.data(), bytes.size());
    if (put < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (put == 0) throw Failure("failed to write whole buffer");
    bytes = bytes.subspan(static_cast<std::size_t>(put));
  }
}

bool cut_back(int fd, std::uint64_t size) noexcept { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

void sync_descriptor(int fd) {
  // A failed sync may have dropped the data it could not write: trying again
  // would answer success over lost bytes, so it is the command's failure.
  if (::fsync(fd) != 0) fail(errno);
}

void sync_folder(const std::filesystem::path& folder) { sync_descriptor(open_folder(folder).get()); }

bool something_at(const std::filesystem::path& path) {
  struct stat info{};
  return ::lstat(path.c_str(), &info) == 0;
}

void rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail(errno);
}

void remove_path_if_exists(const std::filesystem::path& path) {
  if (!something_at(path)) return;
  std::error_code error;
  std::filesystem::remove_all(path, error);  // a link is removed, never followed
  if (error) throw Failure(io_error_text(error));
}

// ---------------------------------------------------------------------------
// Files a command makes

File File::create(std::filesystem::path path) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, kPrivateFileMode);
  if (fd < 0) fail(errno);
  // Made just now, so its mode is ours to set: a umask can take bits the
  // owner needs, and a file system without modes refuses, changing nothing.
  (void)::fchmod(fd, kPrivateFileMode);
  return adopt(std::move(path), fd);
}

File File::create_document(std::filesystem::path path) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW, 0666);
  if (fd < 0) fail(errno);
  return adopt(std::move(path), fd);
}

File File::create_beside(const std::filesystem::path& target, bool document) {
  // A long name is cut so that the hidden name stays within the system's
  // limit for one name.
  const std::string stem = target.filename().native().substr(0, 120);
  std::filesystem::path hidden = folder_of(target) / ("." + stem + "-" + random_suffix() + ".partial");
  return document ? create_document(std::move(hidden)) : create(std::move(hidden));
}

File File::adopt(std::filesystem::path path, int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(path.c_str());  // just made exclusively, so it is ours
    fail(error);
  }
  return File(std::move(path), fd, info.st_dev, info.st_ino);
}

File::File(File&& other) noexcept
    : path_(std::move(other.path_)), fd_(std::move(other.fd_)), device_(other.device_), inode_(other.inode_) {}

File::~File() = default;

void File::write(std::span<const unsigned char> bytes) { write_fully(fd_.get(), bytes); }

void File::write(std::string_view text) {
  write(std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()));
}

void File::take_mode(mode_t mode) { (void)::fchmod(fd(), mode); }

void File::write_contents_of(const std::filesystem::path& source) {
  const Descriptor in = open_for_reading(source);
  copy_contents(in.get(), fd());
}

void File::sync() { sync_descriptor(fd_.get()); }

void File::close() { fd_.close(); }

void File::rename_to(const std::filesystem::path& target) {
  rename_path(path_, target);
  path_ = target;
}

void File::publish(const std::filesystem::path& target) {
  try {
    sync();
    close();
    rename_to(target);
  } catch (...) {
    remove();
    throw;
  }
  sync_folder(folder_of(target));
}

void File::write_and_publish(std::string_view text, const std::filesystem::path& target) {
  try {
    write(text);
  } catch (...) {
    remove();
    throw;
  }
  publish(target);
}

void File::remove() noexcept {
  try {
    fd_ = Descriptor();
  } catch (...) {
  }
  struct stat info{};
  if (::lstat(path_.c_str(), &info) != 0) return;
  if (S_ISREG(info.st_mode) && info.st_dev == device_ && info.st_ino == inode_) ::unlink(path_.c_str());
}

namespace {

// The checks of a copy onto `target`, in this order, with the texts the copy
// has always answered with; a link at the target is replaced like a file.
void check_copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  struct stat to{};
  const bool replacing = ::lstat(target.c_str(), &to) == 0;
  struct stat from{};
  if (::stat(source.c_str(), &from) != 0) fail(errno);
  if (!S_ISREG(from.st_mode) || (replacing && !S_ISREG(to.st_mode) && !S_ISLNK(to.st_mode))) fail(EINVAL);
  if (replacing && to.st_dev == from.st_dev && to.st_ino == from.st_ino) fail(EEXIST);
}

// A new file at `target` (`at_target`) or beside it, still open, with what
// `fill` writes; removed when that fails.
template <class Fill>
File filled(const std::filesystem::path& target, bool at_target, Fill&& fill) {
  File file = at_target ? File::create(target) : File::create_beside(target);
  try {
    fill(file);
  } catch (...) {
    file.remove();
    throw;
  }
  return file;
}

File copy_of(const std::filesystem::path& source, const std::filesystem::path& target, bool at_target) {
  check_copy(source, target);
  return filled(target, at_target, [&](File& file) { file.write_contents_of(source); });
}

}  // namespace

void copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  copy_of(source, target, false).publish(target);
}

struct FileBatch::Entry {
  File file;
  std::filesystem::path target;
  bool renamed = false;
};

FileBatch::FileBatch(const std::filesystem::path& root, bool fresh) : root_(open_folder(root)), fresh_(fresh) {
  struct stat info{};
  if (::fstat(root_.get(), &info) != 0) fail(errno);
  device_ = info.st_dev;
}

FileBatch::~FileBatch() {
  // What took its name stays, as a copy's earlier files do.
  for (Entry& entry : entries_) {
    if (!entry.renamed && entry.file.path() != entry.target) entry.file.remove();
  }
}

void FileBatch::copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  add(copy_of(source, target, fresh_), target);
}

void FileBatch::write(const std::filesystem::path& target, std::string_view text) {
  add(filled(target, fresh_, [&](File& file) { file.write(text); }), target);
}

void FileBatch::add(File file, const std::filesystem::path& target) {
  try {
    // The root's sync does not reach another file system's files.
    if (file.device() != device_) file.sync();
    file.close();  // thousands of them must not stay open
  } catch (...) {
    file.remove();
    throw;
  }
  entries_.push_back(Entry{std::move(file), target, false});
}

void FileBatch::publish() {
  if (::syncfs(root_.get()) != 0) fail(errno);
  if (entries_.empty()) return;
  std::vector<std::filesystem::path> elsewhere;
  for (const Entry& entry : entries_) {
    if (entry.file.device() != device_) elsewhere.push_back(folder_of(entry.target));
  }
  bool renamed = false;
  for (Entry& entry : entries_) {
    if (entry.file.path() != entry.target) {
      entry.file.rename_to(entry.target);
      renamed = true;
    }
    entry.renamed = true;
  }
  entries_.clear();
  if (renamed && ::syncfs(root_.get()) != 0) fail(errno);
  for (const auto& folder : elsewhere) sync_folder(folder);
}

}  // namespace vestrel
