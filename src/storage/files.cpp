// The one way the program makes a folder of the books and writes, reads,
// renames, removes and copies their files: private whatever the umask, never
// through a link, durable where a command answers done, and each failure
// named by the system call that failed. (The standard library's folder
// creation names a file standing in the way "Not a directory", and its copy
// names any failed write "Input/output error".)
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <algorithm>
#include <atomic>
#include <cerrno>

#include "storage/internal.h"
#include "storage/storage.h"

namespace vestrel {

namespace {

std::function<void(int, const char*)> removal_hook;
std::function<void(const char*)> open_hook;
std::atomic<std::size_t> helpers_run{0};

[[noreturn]] void fail(int error) { throw Failure(io_error_text(error)); }

// What stands at `path` with `mode` when it is no file.
std::optional<NotAFile> described(const std::filesystem::path& path, mode_t mode);

// A name that leads nowhere because a link the user put on its way does is
// that link's sentence, which says what to mend; else the call's own text.
[[noreturn]] void fail_at(const std::filesystem::path& path, int error) {
  if (error == ENOENT || error == ENOTDIR || error == ELOOP || error == EEXIST) {
    if (const auto link = unreachable_link(path)) throw Failure(unreachable_link_text(*link));
  }
  fail(error);
}

// Where the link at `link` leads, absolute, as the user would look for it.
std::filesystem::path target_of(const std::filesystem::path& link) {
  std::error_code error;
  const std::filesystem::path target = std::filesystem::read_symlink(link, error);
  if (error) return {};
  if (target.is_absolute()) return target.lexically_normal();
  return (std::filesystem::absolute(link, error).parent_path() / target).lexically_normal();
}

// What lookups answer where a name leads nowhere.
bool leads_nowhere(int error) { return error == ENOENT || error == ENOTDIR || error == ELOOP; }

int open_retrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// Whether the caller has just looked at the name and found a file there (a
// copy checks its source first), so that the look need not be made again.
enum class Look { to_make, made };

// Opens the file at `path` with `flags` (no O_CREAT), answering the
// descriptor, or -1 with errno set where the open fails. What is no file is
// refused with its sentence, looked at before it is opened; one put there
// after that look is opened without waiting (a pipe answers at once) and
// refused as soon as its descriptor shows it, before a byte is read or
// written. `info` is what the descriptor leads to.
int open_file(const std::filesystem::path& path, int flags, struct stat& info, Look look = Look::to_make) {
  if (look == Look::to_make) {
    if (const auto found = not_a_file(path)) throw Failure(not_a_file_text(*found));
  }
  storage_detail::call_open_hook(path.c_str());
  const int fd = open_retrying(path.c_str(), flags | O_NONBLOCK);
  if (fd < 0) {
    // A pipe with no reader cannot be opened for writing without waiting.
    if (errno == ENXIO) {
      if (const auto found = not_a_file(path)) throw Failure(not_a_file_text(*found));
      errno = ENXIO;
    }
    return fd;
  }
  // A file's writes wait where they must, as any other's. Its reads need
  // no change: waiting or not is nothing to a file's reads.
  const bool writes = (flags & O_ACCMODE) != O_RDONLY;
  if (::fstat(fd, &info) != 0 || (writes && S_ISREG(info.st_mode) && ::fcntl(fd, F_SETFL, flags) != 0)) {
    const int error = errno;
    ::close(fd);
    fail(error);
  }
  if (const auto found = described(path, info.st_mode)) {
    ::close(fd);
    throw Failure(not_a_file_text(*found));
  }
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

// Copies what `in` holds to `out`; with `digest`, digesting the bytes as
// they pass.
void copy_contents(int in, int out, ContentDigest* digest = nullptr) {
  unsigned char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      fail(errno);
    }
    if (got == 0) return;
    const std::span<const unsigned char> piece(buffer, static_cast<std::size_t>(got));
    write_fully(out, piece);
    if (digest) digest->add(piece);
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

void ContentDigest::Free::operator()(XXH3_state_s* state) const noexcept { XXH3_freeState(state); }

namespace {

// A fresh streaming state of the library's, or bad_alloc.
XXH3_state_t* new_hash_state() {
  XXH3_state_t* hash = XXH3_createState();
  if (hash == nullptr) throw std::bad_alloc();
  return hash;
}

}  // namespace

ContentDigest::ContentDigest(const ContentDigest& other) : size_(other.size_) {
  if (!other.state_) return;
  state_.reset(new_hash_state());
  XXH3_copyState(state_.get(), other.state_.get());
}

ContentDigest& ContentDigest::operator=(const ContentDigest& other) {
  if (this != &other) *this = ContentDigest(other);
  return *this;
}

void ContentDigest::add(std::span<const unsigned char> bytes) {
  if (!state_) {
    state_.reset(new_hash_state());
    XXH3_64bits_reset(state_.get());
  }
  XXH3_64bits_update(state_.get(), bytes.data(), bytes.size());
  size_ += bytes.size();
}

std::uint64_t ContentDigest::value() const {
  return state_ ? XXH3_64bits_digest(state_.get()) : XXH3_64bits(nullptr, 0);
}

std::optional<UnreachableLink> unreachable_link(const std::filesystem::path& path) {
  // From the name up: the first entry that is there tells. A link there that
  // leads nowhere is the one; anything else means no link is to blame.
  for (std::filesystem::path at = path; !at.empty();) {
    struct stat info{};
    if (::lstat(at.c_str(), &info) == 0) {
      if (!S_ISLNK(info.st_mode)) return std::nullopt;
      struct stat far{};
      if (::stat(at.c_str(), &far) == 0) return std::nullopt;
      const int error = errno;
      if (!leads_nowhere(error)) return std::nullopt;
      return UnreachableLink{at, target_of(at), error == ELOOP};
    }
    if (!leads_nowhere(errno)) return std::nullopt;
    std::filesystem::path parent = at.parent_path();
    if (parent == at) break;
    at = std::move(parent);
  }
  return std::nullopt;
}

namespace {

std::optional<NotAFile> described(const std::filesystem::path& path, mode_t mode) {
  if (S_ISREG(mode)) return std::nullopt;
  NotAFile found{path, {}, NotAFile::Kind::device};
  if (S_ISDIR(mode)) found.kind = NotAFile::Kind::folder;
  if (S_ISFIFO(mode)) found.kind = NotAFile::Kind::named_pipe;
  if (S_ISSOCK(mode)) found.kind = NotAFile::Kind::socket;
  struct stat own{};
  if (::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode)) found.link_target = target_of(path);
  return found;
}

std::string_view kind_text(NotAFile::Kind kind) {
  switch (kind) {
    case NotAFile::Kind::folder:
      return "a folder";
    case NotAFile::Kind::named_pipe:
      return "a named pipe";
    case NotAFile::Kind::socket:
      return "a socket";
    case NotAFile::Kind::device:
      break;
  }
  return "a device";
}

}  // namespace

std::optional<NotAFile> not_a_file(const std::filesystem::path& path) {
  struct stat info{};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  return described(path, info.st_mode);
}

std::string not_a_file_text(const NotAFile& found) {
  const std::string what = std::string(kind_text(found.kind)) + ", not a file";
  if (!found.link_target.empty()) {
    return found.path.string() + " is a link to " + found.link_target.string() + ", which is " + what +
           ": mend the link.";
  }
  return found.path.string() + " is " + what + ": move it away.";
}

std::string unreachable_link_text(const UnreachableLink& link) {
  if (link.loop) {
    return link.link.string() + " is a link to " + link.target.string() +
           ", which leads round in a loop and so to nothing. Mend the link.";
  }
  return link.link.string() + " is a link to " + link.target.string() +
         ", which cannot be reached. Connect the drive it is on, or mend the link.";
}

std::string unreachable_link_spanish_text(const UnreachableLink& link) {
  if (link.loop) {
    return link.link.string() + " es un enlace a " + link.target.string() +
           ", que da vueltas en un bucle y no lleva a nada. Repare el enlace.";
  }
  return link.link.string() + " es un enlace a " + link.target.string() +
         ", al que no se puede llegar. Conecte la unidad en la que está, o repare el enlace.";
}

std::optional<std::filesystem::path> link_target(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return std::nullopt;
  return target_of(path);
}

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
  // A link at its name that leads nowhere stays as it is: mkdir never
  // follows one, so nothing was made where it leads.
  if (error != 0) fail_at(folder, error);
  // A folder whose entry in its parent is lost takes everything in it along.
  if (made) sync_folder(folder_of(folder));
}

bool create_own_folder(const std::filesystem::path& folder, std::string_view refusal) {
  if (folder.empty()) fail(EINVAL);
  bool made = false;
  const int error = make_folder(folder, made);
  if (made) {
    try {
      sync_folder(folder_of(folder));
    } catch (const Failure&) {
      // Empty and unanswered for: left, it would pass for what the command
      // failed to make.
      (void)::rmdir(folder.c_str());
      throw;
    }
    return true;
  }
  if (error != 0 && error != EEXIST) fail(error);
  // Something was there: taken only when it is a real folder of this
  // account's or of the owner of the folder it stands in, who could rename
  // it anyway (a drive that shows one owner for every file shows both the
  // same). Another account's folder in a shared folder is refused.
  struct stat info{};
  if (::lstat(folder.c_str(), &info) != 0) fail(errno);
  if (S_ISLNK(info.st_mode)) throw Failure(std::string(refusal));
  if (!S_ISDIR(info.st_mode)) fail(EEXIST);
  if (info.st_uid == ::geteuid()) return false;
  struct stat parent{};
  if (::stat(folder_of(folder).c_str(), &parent) != 0) fail(errno);
  if (info.st_uid != parent.st_uid) throw Failure(std::string(refusal));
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
  struct stat info{};
  const int fd = open_file(path, O_RDONLY, info);
  if (fd < 0) fail_at(path, errno);
  return Descriptor(fd);
}

Descriptor open_for_reading_after_look(const std::filesystem::path& path, struct stat* info) {
  struct stat opened{};
  const int fd = open_file(path, O_RDONLY, opened, Look::made);
  if (fd < 0) fail_at(path, errno);
  if (info) *info = opened;
  return Descriptor(fd);
}

Descriptor open_folder(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) fail_at(path, errno);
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

namespace {

// The new file must not vanish with its entry in the folder it was made in,
// which is another one where a link leads there.
void sync_folder_made_in(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::path where = std::filesystem::canonical(path, error);
  if (error) fail(error.value());
  sync_folder(folder_of(where));
}

}  // namespace

Descriptor open_for_appending(const std::filesystem::path& path) {
  // The books' own folder is the user's: a link they put there is theirs,
  // and is written through as the file it leads to.
  struct stat info{};
  int fd = open_file(path, O_WRONLY | O_APPEND, info);
  if (fd >= 0) {
    Descriptor found(fd);
    // An empty file may be one whose making was stopped before its folder
    // was synced. Its own folder's later syncs cover its name, but not
    // where a link leads it elsewhere: once its first bytes are written
    // there, a power cut would take them with the name.
    if (info.st_size == 0) sync_folder_made_in(path);
    return found;
  }
  if (errno != ENOENT) fail_at(path, errno);
  // Missing: made at its own name only. A link there that leads to no file
  // leads to a drive not plugged in, or to a name the user has lost: a file
  // made where it leads (under an empty mount point) would take lines that
  // belong in the journal on the drive, so the link is refused with its
  // sentence and the event stays pending until the link leads somewhere.
  // O_EXCL never follows a link.
  fd = open_retrying(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL, kPrivateFileMode);
  if (fd < 0) fail_at(path, errno);
  Descriptor made(fd);
  // A umask can take bits the owner needs.
  (void)::fchmod(fd, kPrivateFileMode);
  sync_folder_made_in(path);
  return made;
}

// ---------------------------------------------------------------------------
// Writing and making durable

Descriptor open_for_overwriting(const std::filesystem::path& path) {
  const int fd = open_retrying(path.c_str(), O_WRONLY | O_TRUNC);
  if (fd < 0) fail(errno);
  return Descriptor(fd);
}

Descriptor open_for_writing_at(const std::filesystem::path& path, std::uint64_t offset) {
  struct stat info{};
  const int fd = open_file(path, O_WRONLY, info);
  if (fd < 0) fail(errno);
  Descriptor file(fd);
  if (::lseek(fd, static_cast<off_t>(offset), SEEK_SET) < 0) fail(errno);
  return file;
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

void sync_folder_descriptor(int fd) {
  if (::fsync(fd) != 0 && !cannot_sync_folders(errno)) fail(errno);
}

void sync_folder(const std::filesystem::path& folder) { sync_folder_descriptor(open_folder(folder).get()); }

bool something_at(const std::filesystem::path& path) {
  struct stat info{};
  if (::lstat(path.c_str(), &info) == 0) return true;
  // Only a name that leads nowhere is "nothing there"; a path that cannot be
  // looked at (no permission, an I/O error) may hide anything.
  if (errno == ENOENT || errno == ENOTDIR) return false;
  fail(errno);
}

void rename_path(const std::filesystem::path& from, const std::filesystem::path& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) fail(errno);
}

namespace {

// A folder's listing, closed when it goes out of scope.
struct Listing {
  DIR* dir;
  ~Listing() { ::closedir(dir); }
};

void remove_folder_contents(int folder);

// Removes what stands at `name` in the open folder `parent` (AT_FDCWD: a
// path): a folder with everything in it, anything else by its name alone (a
// link, never what it leads to). Nothing there, as something_at sees it, and
// what is gone meanwhile are no failure.
void remove_entry(int parent, const char* name) {
  struct stat info{};
  if (::fstatat(parent, name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return;
    fail(errno);
  }
  if (S_ISDIR(info.st_mode)) {
    if (removal_hook) removal_hook(parent, name);
    // Opened without following, so that a link put in its place meanwhile
    // fails the removal instead of leading it elsewhere.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) fail(errno);
    remove_folder_contents(fd);
  }
  if (::unlinkat(parent, name, S_ISDIR(info.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) fail(errno);
}

// Empties the open folder `folder` (taken over and closed). Its names are
// read whole before any goes, so that the listing never runs over its own
// removals.
void remove_folder_contents(int folder) {
  DIR* dir = ::fdopendir(folder);
  if (dir == nullptr) {
    const int error = errno;
    ::close(folder);
    fail(error);
  }
  const Listing listing{dir};
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    const dirent* entry = ::readdir(listing.dir);
    if (entry == nullptr) break;
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  if (errno != 0) fail(errno);
  for (const std::string& name : names) remove_entry(::dirfd(listing.dir), name.c_str());
}

}  // namespace

void remove_path_if_exists(const std::filesystem::path& path) { remove_entry(AT_FDCWD, path.c_str()); }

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

void File::write_contents_of(const std::filesystem::path& source, ContentDigest* digest) {
  const Descriptor in = open_for_reading(source);
  copy_contents(in.get(), fd(), digest);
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

File copy_of(const std::filesystem::path& source, const std::filesystem::path& target, bool at_target,
             CopiedFile* digest = nullptr) {
  check_copy(source, target);
  return filled(target, at_target, [&](File& file) {
    // check_copy has just looked at the source.
    const Descriptor in = open_for_reading_after_look(source);
    copy_contents(in.get(), file.fd(), digest ? &digest->digest : nullptr);
    if (!digest) return;
    struct stat info{};
    if (::fstat(file.fd(), &info) != 0) fail(errno);
    digest->target = target;
    digest->device = info.st_dev;
    digest->inode = info.st_ino;
    digest->modified = info.st_mtim;
  });
}

}  // namespace

void copy_file_replacing(const std::filesystem::path& source, const std::filesystem::path& target) {
  copy_of(source, target, false).publish(target);
}

struct FileBatch::Entry {
  File file;
  std::filesystem::path target;
};

namespace {

// What publish syncs: a regular file, or a folder (whose sync the file
// system may be unable to make: see cannot_sync_folders).
struct SyncTarget {
  std::filesystem::path path;
  bool folder = false;
};

// Starts writing the data of the regular file at `path` to the disk, so that
// its sync later waits for little. Only a head start: a file that cannot be
// opened here fails at its sync, and a file system without the call answers
// an error that costs nothing else.
void start_write_back_at(const std::filesystem::path& path) noexcept {
  const int fd = open_retrying(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return;
  (void)::sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  ::close(fd);
}

// Syncs the file or folder through a descriptor of its own; 0 or the failing
// call's error. A file is never reached through a link; a folder is opened as
// open_folder opens it.
int sync_at(const SyncTarget& target) noexcept {
  const int flags = target.folder ? O_RDONLY | O_DIRECTORY : O_RDONLY | O_NOFOLLOW | O_NONBLOCK;
  const int fd = open_retrying(target.path.c_str(), flags);
  if (fd < 0) return errno;
  int error = ::fsync(fd) == 0 ? 0 : errno;
  if (target.folder && cannot_sync_folders(error)) error = 0;
  ::close(fd);
  return error;
}

// A journaling file system commits syncs that arrive together as one, where
// one after the other each waits for a commit of its own: on a disk whose
// sync takes 10 ms, a local backup of 20 logos synced one by one took three
// times as long as one sync of the whole file system did. So from two on,
// the syncs run on threads, one each up to this many, so that many files
// keep the disk busy too.
constexpr std::size_t kSyncThreads = 32;

// A helper's stack. Its work is a few system calls, and a small stack is
// quick to make and is kept for the next helper: the C library keeps the
// stacks of ended threads up to a total size, which holds few of the default
// 8 MiB, and making 20 threads with the default stack took about 5 ms on an
// 8-processor virtual machine, about 1 ms with this one.
constexpr std::size_t kHelperStackBytes = 256 * 1024;

template <class Work>
void* run_work(void* work) {
  helpers_run.fetch_add(1, std::memory_order_relaxed);
  (*static_cast<const Work*>(work))();
  return nullptr;
}

// Runs `work` on this thread and on as many helpers as `count` pieces of work
// can keep busy, up to kSyncThreads in all. Each helper only saves time: one
// that cannot start leaves its share to the others and to this thread.
template <class Work>
void run_together(std::size_t count, const Work& work) {
  pthread_t helpers[kSyncThreads];
  std::size_t started = 0;
  pthread_attr_t attributes;
  if (count > 1 && ::pthread_attr_init(&attributes) == 0) {
    // A size refused leaves the default one.
    (void)::pthread_attr_setstacksize(&attributes, kHelperStackBytes);
    void* const shared = const_cast<void*>(static_cast<const void*>(&work));
    const std::size_t wanted = std::min(count, kSyncThreads) - 1;
    while (started < wanted && ::pthread_create(&helpers[started], &attributes, run_work<Work>, shared) == 0) {
      ++started;
    }
    ::pthread_attr_destroy(&attributes);
  }
  work();
  for (std::size_t i = 0; i < started; ++i) ::pthread_join(helpers[i], nullptr);
}

// Syncs every target together; the first failure, by its call's text. The
// write-backs of all the files are started first, so that the disk takes
// their data together and a sync seldom finds its file's data still in
// memory, to be written and waited for on its own. Started one by one as
// each file was written, the same starts took longer than the copy itself
// (20,000 logos).
void sync_together(const std::vector<SyncTarget>& targets) {
  std::atomic<std::size_t> next_start{0};
  std::atomic<std::size_t> next{0};
  std::atomic<int> failed{0};
  const auto work = [&]() noexcept {
    for (std::size_t i = next_start++; i < targets.size() && failed.load() == 0; i = next_start++) {
      if (!targets[i].folder) start_write_back_at(targets[i].path);
    }
    for (std::size_t i = next++; i < targets.size() && failed.load() == 0; i = next++) {
      if (const int error = sync_at(targets[i]); error != 0) {
        int none = 0;
        failed.compare_exchange_strong(none, error);
      }
    }
  };
  run_together(targets.size(), work);
  if (failed.load() != 0) fail(failed.load());
}

// The regular files and the folders under `root` (itself among the folders),
// links neither followed nor counted, and folders where another file system
// is mounted walked like any other: everything under the root is the
// command's own. Each entry's kind comes with the listing, where the file
// system gives it, and is not looked up again.
void gather_tree(const std::filesystem::path& root, std::vector<SyncTarget>& files,
                 std::vector<SyncTarget>& folders) {
  folders.push_back({root, true});
  std::error_code error;
  std::filesystem::recursive_directory_iterator walk(root, error);
  if (error) throw Failure(io_error_text(error));
  const auto fail_on = [&error] {
    if (error) throw Failure(io_error_text(error));
  };
  for (const std::filesystem::recursive_directory_iterator end; walk != end; walk.increment(error)) {
    fail_on();
    // Asked first: the two questions after it would follow a link.
    const bool link = walk->is_symlink(error);
    fail_on();
    if (link) continue;
    const bool folder = walk->is_directory(error);
    fail_on();
    if (folder) {
      folders.push_back({walk->path(), true});
      continue;
    }
    const bool file = walk->is_regular_file(error);
    fail_on();
    if (file) files.push_back({walk->path(), false});
  }
  fail_on();
}

}  // namespace

FileBatch::FileBatch(const std::filesystem::path& root, bool fresh) : root_(root), fresh_(fresh) {
  struct stat info{};
  if (::stat(root.c_str(), &info) != 0) fail(errno);
  if (!S_ISDIR(info.st_mode)) fail(ENOTDIR);
}

FileBatch::~FileBatch() {
  // Only files not published are still held: each goes, at its hidden name
  // or, in a fresh folder, at its own. (What publish renamed stays, as a
  // copy's earlier files do.)
  for (Entry& entry : entries_) entry.file.remove();
}

void FileBatch::copy(const std::filesystem::path& source, const std::filesystem::path& target) {
  if (!digest_) return add(copy_of(source, target, fresh_), target);
  CopiedFile digest;
  add(copy_of(source, target, fresh_, &digest), target);
  copied_.push_back(std::move(digest));
}

void FileBatch::write(const std::filesystem::path& target, std::string_view text) {
  add(filled(target, fresh_, [&](File& file) { file.write(text); }), target);
}

void FileBatch::add(File file, const std::filesystem::path& target) {
  try {
    // Synced at publish, by the walk of the root, which reaches every file
    // under it (a folder mounted there included).
    file.close();  // thousands of them must not stay open
  } catch (...) {
    file.remove();
    throw;
  }
  entries_.push_back(Entry{std::move(file), target});
}

void FileBatch::publish() {
  // Everything under the root is the command's own: its new folder, its
  // staging, or its reused backup folder. Each file is synced before any
  // takes its name, and each folder after the renames, so no other
  // program's unsaved data is waited for.
  std::vector<SyncTarget> files, folders;
  gather_tree(root_, files, folders);
  const bool renames = std::any_of(entries_.begin(), entries_.end(),
                                   [](const Entry& entry) { return entry.file.path() != entry.target; });
  if (!renames) {
    // Every file already has its name (a fresh folder's, or no file at
    // all): the folders' syncs need not wait for the files', and all go
    // together.
    files.insert(files.end(), folders.begin(), folders.end());
    sync_together(files);
    entries_.clear();
    return;
  }
  sync_together(files);
  std::vector<Entry> entries = std::move(entries_);
  entries_.clear();
  try {
    for (Entry& entry : entries) {
      if (entry.file.path() != entry.target) entry.file.rename_to(entry.target);
    }
  } catch (...) {
    // What has not taken its name is removed, as the batch promises.
    for (Entry& entry : entries) {
      if (entry.file.path() != entry.target) entry.file.remove();
    }
    throw;
  }
  sync_together(folders);
}

namespace storage_detail {

std::size_t sync_helpers_run() { return helpers_run.load(); }

void set_removal_hook(std::function<void(int parent, const char* name)> hook) { removal_hook = std::move(hook); }

void set_open_hook(std::function<void(const char* path)> hook) { open_hook = std::move(hook); }

void call_open_hook(const char* path) {
  if (open_hook) open_hook(path);
}

}  // namespace storage_detail

}  // namespace vestrel
