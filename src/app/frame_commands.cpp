// The frame's own commands: saving a text file (the front-end's CSV exports),
// printing the calling window and quitting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "access/access.h"
#include "app/frame.h"
#include "audit/audit.h"

namespace vestrel::app {

namespace {

// Byte length of the white-space character that `text` starts with, or 0.
std::size_t white_space_prefix(std::string_view text) {
  if (text.empty()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(0);
  if (first == ' ' || (first >= 0x09 && first <= 0x0d)) return 1;
  if (text.size() >= 2 && first == 0xc2 && (byte(1) == 0x85 || byte(1) == 0xa0)) return 2;
  if (text.size() < 3) return 0;
  const unsigned char second = byte(1);
  const unsigned char third = byte(2);
  if (first == 0xe1 && second == 0x9a && third == 0x80) return 3;  // U+1680
  if (first == 0xe2 && second == 0x80 &&
      ((third >= 0x80 && third <= 0x8a) || third == 0xa8 || third == 0xa9 || third == 0xaf)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (first == 0xe2 && second == 0x81 && third == 0x9f) return 3;  // U+205F
  if (first == 0xe3 && second == 0x80 && third == 0x80) return 3;  // U+3000
  return 0;
}

std::size_t white_space_suffix(std::string_view text) {
  for (std::size_t length = 1; length <= 3 && length <= text.size(); ++length) {
    if (white_space_prefix(text.substr(text.size() - length)) == length) return length;
  }
  return 0;
}

[[noreturn]] void fail_with_errno(int error) { throw Failure(io_error_text(error)); }

// Writes every byte, going on after short writes and interruptions.
void write_all(int fd, std::string_view contents) {
  while (!contents.empty()) {
    const ssize_t written = ::write(fd, contents.data(), contents.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      fail_with_errno(errno);
    }
    contents.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Removes the temporary file unless it has taken the target's place.
class TemporaryFile {
 public:
  TemporaryFile(std::filesystem::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }
  void close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail_with_errno(errno);
  }
  void keep() { path_.clear(); }

 private:
  std::filesystem::path path_;
  int fd_;
};

TemporaryFile create_temporary_beside(const std::filesystem::path& target) {
  const std::filesystem::path folder = target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
  // A long name is cut so that the temporary name stays within the system's
  // limit for one name.
  const std::string stem = target.filename().string().substr(0, 120);
  std::random_device random;
  int last_error = EEXIST;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::filesystem::path candidate =
        folder / ("." + stem + ".saving-" + std::to_string(random()) + ".tmp");
    const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return TemporaryFile(candidate, fd);
    last_error = errno;
    if (last_error != EEXIST) break;
  }
  fail_with_errno(last_error);
}

}  // namespace

std::string_view trim_white_space(std::string_view text) {
  while (const std::size_t length = white_space_prefix(text)) text.remove_prefix(length);
  while (const std::size_t length = white_space_suffix(text)) text.remove_suffix(length);
  return text;
}

void replace_file_contents(const std::filesystem::path& path, std::string_view contents) {
  // A link is followed, as opening the file for writing would: the file it
  // names gets the new contents and the link stays.
  std::filesystem::path target = path;
  std::error_code ignored;
  if (std::filesystem::is_symlink(path, ignored)) {
    std::error_code error;
    auto resolved = std::filesystem::canonical(path, error);
    if (!error) target = std::move(resolved);
  }

  struct stat existing{};
  const bool exists = ::stat(target.c_str(), &existing) == 0;
  if (exists && S_ISDIR(existing.st_mode)) fail_with_errno(EISDIR);
  if (exists && !S_ISREG(existing.st_mode)) {
    // A device or a pipe is written to, never replaced.
    const int fd = ::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) fail_with_errno(errno);
    TemporaryFile special({}, fd);
    write_all(fd, contents);
    special.close();
    return;
  }

  TemporaryFile temporary = create_temporary_beside(target);
  // The replacement keeps the permissions of the file it replaces.
  if (exists) (void)::fchmod(temporary.fd(), existing.st_mode & 07777);
  write_all(temporary.fd(), contents);
  if (::fsync(temporary.fd()) != 0) fail_with_errno(errno);
  temporary.close();
  if (::rename(temporary.path().c_str(), target.c_str()) != 0) fail_with_errno(errno);
  temporary.keep();
}

void save_text_file(const std::string& path, const std::string& contents, const std::string& session_token,
                    const std::optional<std::string>& audit_action,
                    const std::optional<std::string>& audit_entity_type, std::optional<std::int64_t> audit_entity_id,
                    const std::optional<std::string>& audit_summary, DatabaseHandle& db, SessionStore& sessions,
                    AuditJournalLock& journal) {
  // Any signed-in user may save.
  validate_session(session_token, sessions);

  if (trim_white_space(path).empty()) throw Failure("No file path selected.");
  // The system would take only the part before a NUL byte as the file name
  // and write a file the user never named.
  if (path.find('\0') != std::string::npos) throw Failure(io_error_text(EINVAL));

  // The export is audited only when the front-end describes it completely.
  const auto given = [](const std::optional<std::string>& text) {
    return text.has_value() && !trim_white_space(*text).empty();
  };
  const bool audited = given(audit_action) && given(audit_entity_type) && given(audit_summary);
  // Any signed-in user may save, so the audit row it leaves may only say what
  // happened: a file was exported. Any other action would let a caller put
  // an entry of its own making into the hash-chained journal.
  if (audited && trim_white_space(*audit_action) != "export") {
    throw Failure("Only an export can be recorded with a saved file.");
  }

  replace_file_contents(std::filesystem::path(path), contents);
  if (!audited) return;
  const std::string action(trim_white_space(*audit_action));
  const std::string entity_type(trim_white_space(*audit_entity_type));
  const std::string summary(trim_white_space(*audit_summary));
  const std::int64_t entity_id = audit_entity_id.value_or(0);

  // The file stays written even if the audit row fails below.
  auto connection = db.lock();
  record_audit_event(*connection, journal, action, entity_type, entity_id, summary);
}

void print_current_window(Host& window) { window.print_current_window(); }

void quit_app(Host& host) { host.request_exit(0); }

}  // namespace vestrel::app
