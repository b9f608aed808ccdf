// The frame's own commands: saving a text file (the front-end's CSV exports),
// printing the calling window and quitting.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <span>

#include "access/access.h"
#include "app/frame.h"
#include "audit/audit.h"
#include "backup/backup.h"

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

void write_all(int fd, std::string_view contents) {
  write_fully(fd, std::span(reinterpret_cast<const unsigned char*>(contents.data()), contents.size()));
}

// Entity types of the exports that the screens record; an audited save of
// anything else would put a made-up entry into the hash-chained journal.
constexpr std::string_view kExportEntityTypes[] = {"audit_log", "conference_report", "monthly_board_report"};

bool is_recordable_export(std::string_view action, std::string_view entity_type, std::string_view summary) {
  return action == "export" &&
         std::find(std::begin(kExportEntityTypes), std::end(kExportEntityTypes), entity_type) !=
             std::end(kExportEntityTypes) &&
         summary.find_first_of("\r\n") == std::string_view::npos;  // one line, so no row can be smuggled in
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
    Descriptor device = open_for_overwriting(target);
    write_all(device.get(), contents);
    device.close();
    return;
  }

  // It becomes the saved document: its mode is the umask's, as any editor's
  // file is, or that of the file it replaces.
  File temporary = File::create_beside(target, true);
  if (exists) temporary.take_mode(existing.st_mode & 07777);
  try {
    temporary.write_and_publish(contents, target);
  } catch (...) {
    // Failed after it took its name (its folder's sync): the answer says the
    // file was not saved, so nothing under its name may pass for it.
    temporary.remove();
    throw;
  }
}

void save_text_file(const std::string& path, const std::string& contents, const std::string& session_token,
                    const std::optional<std::string>& audit_action,
                    const std::optional<std::string>& audit_entity_type, std::optional<std::int64_t> audit_entity_id,
                    const std::optional<std::string>& audit_summary, Host& app, DatabaseHandle& db,
                    SessionStore& sessions, AuditJournalLock& journal) {
  // Any signed-in user may save.
  validate_session(session_token, sessions);

  if (trim_white_space(path).empty()) throw Failure("No file path selected.");
  const std::filesystem::path target = path_argument(path);
  // Any user may save, a Viewer too: a file landing among the books (the
  // database itself, say) would change them past every guard.
  if (backup::is_inside_data_folder(target, app.app_data_dir())) {
    throw Failure("Choose a folder outside the application data folder.");
  }

  // The export is audited only when the front-end describes it completely.
  const auto given = [](const std::optional<std::string>& text) {
    return text.has_value() && !trim_white_space(*text).empty();
  };
  const bool audited = given(audit_action) && given(audit_entity_type) && given(audit_summary);
  // Any signed-in user may save, so the audit row it leaves may only say what
  // happened: one of the screens' exports was saved. Anything else would let
  // a caller put an entry of its own making into the hash-chained journal.
  if (audited && !is_recordable_export(trim_white_space(*audit_action), trim_white_space(*audit_entity_type),
                                       trim_white_space(*audit_summary))) {
    throw Failure("Only an export can be recorded with a saved file.");
  }

  replace_file_contents(target, contents);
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
