// The note of a restore's install and the marks it knows the items by: see
// note.h.
#include "backup/note.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <thread>
#include <nlohmann/json.hpp>
#include <zlib.h>

#include "audit/audit.h"
#include "backup/internal.h"

namespace vestrel::backup {

// ---------------------------------------------------------------------------
// Marks

void WrittenFiles::add(const fs::path& path, int fd, const ContentDigest& digest) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return;  // only a shortcut: the file is read again
  files_[path.native()] =
      Written{digest, info.st_dev, info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec, std::nullopt};
}

void WrittenFiles::add(const CopiedFile& copied) {
  files_[copied.target.native()] =
      Written{copied.digest, copied.device, copied.inode, copied.modified.tv_sec, copied.modified.tv_nsec, std::nullopt};
}

namespace {

std::function<void()> aside_reading_hook;

// Digests the open file's bytes from where `digest` ends up to `end`, the
// file's size as it was just looked at, through `piece`. The size ends the
// reading, so that a small file costs one read, none of which only finds
// its end; a file found shorter ends where its bytes do, and one that grew
// since the look is digested as the look saw it, so that a later look finds
// another size. A reading that can be stopped (one aside) stops, false, once
// `stop` says so, and calls the tests' hook after each piece.
template <class Digest>
bool digest_rest(int fd, Digest& digest, std::vector<unsigned char>& piece, std::uint64_t end,
                 const std::atomic<bool>* stop = nullptr) {
  while (digest.size() < end) {
    if (stop && stop->load()) return false;
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), end - digest.size()));
    const std::size_t got = read_up_to(fd, std::span(piece.data(), want), digest.size());
    digest.add(std::span<const unsigned char>(piece.data(), got));
    if (stop && aside_reading_hook) aside_reading_hook();
    if (got < want) break;
  }
  return true;
}

bool same_file(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
         a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

}  // namespace

void WrittenFiles::digest_aside(const fs::path& path, bool ours) {
  const std::shared_ptr<std::atomic<bool>> stop = stop_;
  const auto read = [path, ours, stop]() -> std::optional<Written> {
    // Only a shortcut: whatever fails here, the mark reads the file itself.
    try {
      timespec began{};
      ::clock_gettime(CLOCK_REALTIME, &began);
      struct stat before {};
      if (::lstat(path.c_str(), &before) != 0 || !S_ISREG(before.st_mode)) return std::nullopt;
      const auto quiet = [&](const timespec& at) { return at.tv_sec + kQuietSeconds < began.tv_sec; };
      if (!ours && !(quiet(before.st_mtim) && quiet(before.st_ctim))) return std::nullopt;
      const Descriptor file = open_for_reading_after_look(path);
      std::vector<unsigned char> piece(1 << 18);
      ContentDigest digest;
      if (!digest_rest(file.get(), digest, piece, static_cast<std::uint64_t>(before.st_size), stop.get())) {
        return std::nullopt;
      }
      struct stat after {};
      if (::fstat(file.get(), &after) != 0 || !same_file(before, after)) return std::nullopt;
      return Written{digest, after.st_dev, after.st_ino, after.st_mtim.tv_sec, after.st_mtim.tv_nsec, after.st_ctim};
    } catch (...) {
      return std::nullopt;
    }
  };
  try {
    aside_[path.native()] = std::async(std::launch::async, read);
  } catch (const std::system_error&) {
    // No thread to be had: the mark reads the file itself, as without one.
    aside_.erase(path.native());
  }
}

WrittenFiles::~WrittenFiles() {
  stop_->store(true);
  for (auto& [path, reading] : aside_) {
    if (reading.valid()) reading.wait();
  }
}

void WrittenFiles::settle(const std::string& path) const {
  const auto reading = aside_.find(path);
  if (reading == aside_.end()) return;
  std::optional<Written> read = reading->second.get();
  aside_.erase(reading);
  if (read) files_[path] = *read;
}

bool WrittenFiles::about_to_grow(const fs::path& path) {
  growing_.clear();
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && find(path, info) != nullptr) {
    growing_ = path.native();
    return true;
  }
  files_.erase(path.native());
  return false;
}

void WrittenFiles::appended(const fs::path& path) {
  const bool known = growing_ == path.native();
  growing_.clear();
  const auto found = files_.find(path.native());
  if (found == files_.end()) return;
  if (!known) {
    files_.erase(found);
    return;
  }
  Written grown = found->second;
  files_.erase(found);  // unless the appended bytes are read, the file is read whole
  try {
    const Descriptor file = open_for_reading(path);
    struct stat before {};
    if (::fstat(file.get(), &before) != 0 || before.st_dev != grown.device || before.st_ino != grown.inode ||
        static_cast<std::uint64_t>(before.st_size) < grown.digest.size()) {
      return;
    }
    std::vector<unsigned char> piece(1 << 16);
    digest_rest(file.get(), grown.digest, piece, static_cast<std::uint64_t>(before.st_size));
    struct stat after {};
    if (::fstat(file.get(), &after) != 0 || static_cast<std::uint64_t>(after.st_size) != grown.digest.size() ||
        after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
      return;
    }
    grown.seconds = after.st_mtim.tv_sec;
    grown.nanoseconds = after.st_mtim.tv_nsec;
    grown.changed.reset();
    files_[path.native()] = grown;
  } catch (...) {
    // Only a shortcut: the mark reads the file itself.
  }
}

const ContentDigest* WrittenFiles::find(const fs::path& path, const struct stat& info) const {
  // Only a reading aside of this very path changes what is kept: the many
  // looks of a folder's mark share the lock, and one that waits for its
  // reading holds it alone.
  std::shared_lock<std::shared_mutex> looking(lock_);
  std::unique_lock<std::shared_mutex> settling;
  if (aside_.count(path.native()) != 0) {
    looking.unlock();
    settling = std::unique_lock<std::shared_mutex>(lock_);
    settle(path.native());
  }
  const auto found = files_.find(path.native());
  if (found == files_.end()) return nullptr;
  const Written& file = found->second;
  const bool same = file.digest.size() == static_cast<std::uint64_t>(info.st_size) && file.device == info.st_dev &&
                    file.inode == info.st_ino && file.seconds == info.st_mtim.tv_sec &&
                    file.nanoseconds == info.st_mtim.tv_nsec &&
                    (!file.changed || (file.changed->tv_sec == info.st_ctim.tv_sec &&
                                       file.changed->tv_nsec == info.st_ctim.tv_nsec));
  return same ? &file.digest : nullptr;
}

namespace {

std::string hex(std::uint64_t value, int digits) {
  char text[17];
  std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(value));
  return text;
}

// A file's bytes as version 2's notes marked them: zlib's CRC-32, kept only
// to check such a note.
class Crc32Digest {
 public:
  void add(std::span<const unsigned char> bytes) {
    crc_ = ::crc32_z(crc_, bytes.data(), bytes.size());
    size_ += bytes.size();
  }
  std::uint64_t size() const { return size_; }
  std::uint64_t value() const { return crc_; }

 private:
  uLong crc_ = 0;
  std::uint64_t size_ = 0;
};

// A file's mark after "file:" (or "f:" in a folder's): its size and digest.
std::string digest_text(const ContentDigest& digest) {
  return std::to_string(digest.size()) + ":" + hex(digest.value(), 16);
}
std::string digest_text(const Crc32Digest& digest) {
  return std::to_string(digest.size()) + ":" + hex(digest.value(), 8);
}

// Reads files for their digests, as a note of one version marks them,
// through one buffer, taken once per mark (one per thread reading).
class ContentReader {
 public:
  ContentReader(const WrittenFiles* written, int version)
      : written_(version == kNoteVersion ? written : nullptr), version_(version) {}

  // The size and digest of the regular file at `path`, which the caller
  // has just looked at.
  std::string digest_of(const fs::path& path, const struct stat& info) {
    if (std::optional<std::string> known = known_digest(path, info)) return *known;
    return read(path, static_cast<std::uint64_t>(info.st_size));
  }

  // The digest noted as the file's bytes passed, while it is still that file.
  std::optional<std::string> known_digest(const fs::path& path, const struct stat& info) const {
    if (!written_) return std::nullopt;
    const ContentDigest* known = written_->find(path, info);
    return known ? std::optional(digest_text(*known)) : std::nullopt;
  }

  // The size and digest of the bytes at `path`, read up to `size`, the
  // size its look found.
  std::string read(const fs::path& path, std::uint64_t size) {
    if (piece_.empty()) piece_.resize(1 << 18);
    const Descriptor file = open_for_reading_after_look(path);
    if (version_ == kCrcNoteVersion) return read_as<Crc32Digest>(file.get(), size);
    return read_as<ContentDigest>(file.get(), size);
  }

 private:
  template <class Digest>
  std::string read_as(int fd, std::uint64_t size) {
    Digest digest;
    digest_rest(fd, digest, piece_, size);
    return digest_text(digest);
  }

  const WrittenFiles* written_;
  int version_;
  std::vector<unsigned char> piece_;
};

// Runs `work(reader, i)` for each index below `count`, on helper threads
// besides this one where there are many (one per 512, up to seven, never
// more than the cores less one), each with a reader of its own: looking at
// and reading thousands of small logos one after another was most of a
// folder's mark. A failure is the one the first failing index gives, as
// when one thread does them all.
template <class Work>
void share_out(std::size_t count, const WrittenFiles* written, int version, const Work& work) {
  constexpr std::size_t kPerHelper = 512;
  constexpr std::size_t kMostHelpers = 7;
  const std::size_t cores = std::max(1U, std::thread::hardware_concurrency());
  const std::size_t helpers = std::min({count / kPerHelper, cores - 1, kMostHelpers});
  std::atomic<std::size_t> next{0};
  std::mutex failure_lock;
  std::size_t failed_at = count;
  std::exception_ptr failure;
  const auto do_some = [&] {
    ContentReader reader(written, version);
    for (std::size_t i = next++; i < count; i = next++) {
      try {
        work(reader, i);
      } catch (...) {
        const std::lock_guard<std::mutex> hold(failure_lock);
        if (i < failed_at) {
          failed_at = i;
          failure = std::current_exception();
        }
      }
    }
  };
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < helpers; ++i) {
    try {
      threads.emplace_back(do_some);
    } catch (const std::system_error&) {
      break;  // no thread to be had: those there do it all
    }
  }
  do_some();
  for (std::thread& thread : threads) thread.join();
  if (failure) std::rethrow_exception(failure);
}

std::string link_target(const fs::path& path) {
  std::error_code error;
  const fs::path target = fs::read_symlink(path, error);
  if (error) throw Failure(io_error_text(error));
  return target.native();
}

// One entry below a folder, by what it holds: its kind, and for a file its
// size and digest, for a link its target.
std::string entry_stamp(const fs::path& path, const struct stat& info, ContentReader& reader) {
  if (S_ISREG(info.st_mode)) return "f:" + reader.digest_of(path, info);
  if (S_ISDIR(info.st_mode)) return "d";
  if (S_ISLNK(info.st_mode)) return "l:" + link_target(path);
  return "o";
}

// An entry below the folder being marked: where it is, and its path
// relative to that folder.
struct ListedEntry {
  fs::path path;
  std::string relative;
};

// Every entry below `root / below` (links never followed), by name alone, so
// that the looks at them and their readings can be shared out: a folder is
// gone into as its listing's entry type says, or as a look says where the
// file system gives none.
void list_entries(const fs::path& root, const std::string& below, std::vector<ListedEntry>& entries) {
  const fs::path folder = below.empty() ? root : root / below;
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
  if (!listing) throw Failure(io_error_text(errno));
  std::vector<std::string> folders;
  for (errno = 0; const dirent* entry = ::readdir(listing.get()); errno = 0) {
    const std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    std::string relative = below.empty() ? name : below + "/" + name;
    bool inner = entry->d_type == DT_DIR;
    if (entry->d_type == DT_UNKNOWN) {
      struct stat info {};
      if (::fstatat(::dirfd(listing.get()), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) {
        throw Failure(io_error_text(errno));
      }
      inner = S_ISDIR(info.st_mode);
    }
    if (inner) folders.push_back(relative);
    entries.push_back({folder / name, std::move(relative)});
  }
  if (errno != 0) throw Failure(io_error_text(errno));
  for (const std::string& inner : folders) list_entries(root, inner, entries);
}

// An entry's line in its folder's mark: its relative path, then what it
// holds, as a look at it now finds it.
std::string entry_line(const ListedEntry& entry, ContentReader& reader) {
  struct stat info {};
  if (::lstat(entry.path.c_str(), &info) != 0) throw Failure(io_error_text(errno));
  return entry.relative + "\n" + entry_stamp(entry.path, info, reader);
}

// The digest of a folder's sorted lines: for this version's marks one XXH3
// over each line's length and bytes; for version 2's, one FNV-1a over each
// line and a 0xff after it.
std::string lines_digest(const std::vector<std::string>& lines, int version) {
  if (version == kCrcNoteVersion) {
    std::uint64_t hash = 1469598103934665603ULL;
    for (const std::string& line : lines) {
      for (const char byte : line) hash = (hash ^ static_cast<unsigned char>(byte)) * 1099511628211ULL;
      hash = (hash ^ 0xffU) * 1099511628211ULL;
    }
    return hex(hash, 16);
  }
  ContentDigest digest;
  for (const std::string& line : lines) {
    const std::uint64_t size = line.size();
    unsigned char length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(size >> (8 * i));
    digest.add(length);
    digest.add(std::span(reinterpret_cast<const unsigned char*>(line.data()), line.size()));
  }
  return hex(digest.value(), 16);
}

// Every entry below a folder by its relative path, in one digest, which
// keeps the note short for a folder of many logos.
std::string folder_mark(const fs::path& folder, const WrittenFiles* written, int version) {
  std::vector<ListedEntry> entries;
  list_entries(folder, "", entries);
  std::vector<std::string> lines(entries.size());
  share_out(entries.size(), written, version,
            [&](ContentReader& reader, std::size_t i) { lines[i] = entry_line(entries[i], reader); });
  std::sort(lines.begin(), lines.end());
  return "folder:" + std::to_string(lines.size()) + ":" + lines_digest(lines, version);
}

}  // namespace

std::optional<std::string> mark_at(const fs::path& path, const WrittenFiles* written, int version) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return std::nullopt;
    throw Failure(io_error_text(errno));
  }
  ContentReader reader(written, version);
  if (S_ISREG(info.st_mode)) return "file:" + reader.digest_of(path, info);
  if (S_ISDIR(info.st_mode)) return folder_mark(path, written, version);
  return entry_stamp(path, info, reader);
}

// ---------------------------------------------------------------------------
// The note

bool is_side_file(const std::string& name) { return name != kDatabaseFileName && name.starts_with(kDatabaseFileName); }

std::vector<std::string> item_names(const std::string& database_name) {
  std::vector<std::string> names = {std::string(kJournalFolderName), std::string(kLogoFolderName), database_name};
  for (const char* suffix : kSidecarSuffixes) names.push_back(database_name + suffix);
  return names;
}

fs::path staged_place(const fs::path& staging, const std::string& name, bool database) {
  if (database && !staging.filename().native().starts_with(kEarlierStagingPrefix)) {
    return staging / kStagedDatabaseName;
  }
  return staging / name;
}

std::string note_text(const InstallNote& note) {
  nlohmann::json items = nlohmann::json::array();
  for (const NoteItem& item : note.items) {
    items.push_back({{"name", item.name},
                     {"previous", item.previous ? nlohmann::json(*item.previous) : nlohmann::json(nullptr)},
                     {"installed", item.installed ? nlohmann::json(*item.installed) : nlohmann::json(nullptr)}});
  }
  return nlohmann::json{{"version", note.version},
                        {"staging", note.staging.filename().native()},
                        {"safety", note.safety.filename().native()},
                        {"items", std::move(items)}}
      .dump();
}

bool is_safety_folder_name(std::string_view name) {
  return name.size() > kSafetyPrefix.size() && name.starts_with(kSafetyPrefix) && name.find('/') == name.npos;
}

namespace {

// The seconds in a safety folder's name ("restore-safety-" kind "-" seconds
// "-" uuid), 0 when it has none.
long long seconds_of_safety(const std::string& name) {
  const std::size_t kind_end = name.find('-', kSafetyPrefix.size());
  return kind_end == std::string::npos ? 0 : std::atoll(name.c_str() + kind_end + 1);
}

// The name of the safety folder of an earlier version's staging folder,
// which shares its suffix; for this version's, a name of its own.
std::string safety_name_for(const std::string& staging) {
  std::string name(kSafetyPrefix);
  name.append(staging, staging.starts_with(kEarlierStagingPrefix) ? kEarlierStagingPrefix.size() : 1);
  return name;
}

// Whether a safety folder belongs to a staging folder: an earlier version's
// by its suffix; this version's holds the staging folder's eight digits as
// the start of its uuid.
bool belong_together(const std::string& staging, const std::string& safety) {
  if (staging.starts_with(kEarlierStagingPrefix)) return safety == safety_name_for(staging);
  std::string digits(1, '-');
  digits.append(staging, kStagingPrefix.size());
  digits.push_back('-');
  return safety.find(digits) != std::string::npos;
}

// The text of a string member, when it is one.
std::optional<std::string> text_member(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

// Whether a restore's details (its audit row's and journal entry's after
// JSON) are those of the note's restore: their safety copy is its safety
// folder, or one that belongs with its staging folder (a note that cannot be
// read names none). By the folder's own name, since the data folder may have
// been copied or moved since.
bool names_the_restore(const InstallNote& note, std::string_view after_json) {
  const nlohmann::json after = nlohmann::json::parse(after_json, nullptr, false);
  const std::optional<std::string> copy = after.is_object() ? text_member(after, "safetyCopy") : std::nullopt;
  if (!copy) return false;
  const std::string name = fs::path(*copy).filename().native();
  return is_safety_folder_name(name) &&
         (name == note.safety.filename().native() || belong_together(note.staging.filename().native(), name));
}

bool database_holds_the_restore(const InstallNote& note, const fs::path& database) {
  Connection books = Connection::open_as_it_lies(database);
  const std::vector<std::string> details =
      books.query("SELECT after_json FROM audit_logs WHERE action = 'restore' AND entity_type = 'backup'",
                  [](const Statement& row) { return row.text(0); });
  return std::any_of(details.begin(), details.end(), [&](const std::string& after) { return names_the_restore(note, after); });
}

// Reads the journal file piece by piece; only a line that names a safety
// copy is read as an entry.
bool journal_holds_the_restore(const InstallNote& note, const fs::path& journal) {
  const auto holds = [&](const std::string& line) {
    if (line.find("safetyCopy") == std::string::npos) return false;
    try {
      const AuditJournalEntry entry = parse_journal_entry(line);
      return entry.action == "restore" && names_the_restore(note, entry.after_json);
    } catch (const std::exception&) {
      return false;  // a line that is no entry holds no restore
    }
  };
  const Descriptor file = open_for_reading(journal);
  std::vector<unsigned char> piece(1 << 16);
  std::string line;
  for (std::uint64_t offset = 0;;) {
    const std::size_t got = read_up_to(file.get(), piece, offset);
    offset += got;
    for (auto at = piece.begin(), end = piece.begin() + static_cast<std::ptrdiff_t>(got); at != end;) {
      const auto feed = std::find(at, end, static_cast<unsigned char>('\n'));
      line.append(at, feed);
      if (feed == end) break;
      if (holds(line)) return true;
      line.clear();
      at = feed + 1;
    }
    if (got < piece.size()) return holds(line);
  }
}

// A mark as the note gives it: a text, or null for none.
std::optional<std::optional<std::string>> read_mark(const nlohmann::json& entry, const char* key) {
  const auto found = entry.find(key);
  if (found == entry.end() || !(found->is_null() || found->is_string())) return std::nullopt;
  if (found->is_null()) return std::optional<std::string>();
  return std::optional<std::string>(found->get<std::string>());
}

// One of the note's folder names, when it is a plain name of the kind the
// install makes.
std::optional<fs::path> note_folder(const nlohmann::json& note, const char* key,
                                    const std::function<bool(std::string_view)>& fits, const fs::path& data_dir) {
  const std::optional<std::string> name = text_member(note, key);
  if (!name || !fits(*name)) return std::nullopt;
  return data_dir / *name;
}

// The note as this version writes it, read strictly; nothing when any part
// of it is not.
std::optional<InstallNote> read_checked_note(const nlohmann::json& note, const fs::path& data_dir) {
  const auto version = note.find("version");
  if (version == note.end() || !version->is_number_integer() ||
      !marks_of_version_known(version->get<std::int64_t>())) {
    return std::nullopt;
  }
  const auto staging = note_folder(note, "staging", is_staging_folder_name, data_dir);
  const auto safety = note_folder(note, "safety", is_safety_folder_name, data_dir);
  const auto items = note.find("items");
  const std::vector<std::string> names = item_names(std::string(kDatabaseFileName));
  if (!staging || !safety || items == note.end() || !items->is_array() || items->size() != names.size()) {
    return std::nullopt;
  }
  InstallNote read{*staging, *safety, {}, true, static_cast<int>(version->get<std::int64_t>())};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const nlohmann::json& entry = (*items)[i];
    if (!entry.is_object() || text_member(entry, "name") != names[i]) return std::nullopt;
    const auto previous = read_mark(entry, "previous");
    const auto installed = read_mark(entry, "installed");
    if (!previous || !installed) return std::nullopt;
    read.items.push_back(NoteItem{names[i], *previous, *installed, std::nullopt});
  }
  return read;
}

// An earlier version's note: its folders, and for each item whether there
// was a previous one, where it says so (a flag by name, or an item whose
// previous mark or identity is given or null). Nothing when its folders are
// not plain names of a restore's.
std::optional<InstallNote> read_earlier_note(const nlohmann::json& note, const fs::path& data_dir) {
  const auto staging = note_folder(note, "staging", is_restore_staging_name, data_dir);
  const auto safety = note_folder(note, "safety", is_safety_folder_name, data_dir);
  if (!staging || !safety) return std::nullopt;
  InstallNote read{*staging, *safety, {}, false};
  const auto flags = note.find("previous");
  const auto items = note.find("items");
  for (const std::string& name : item_names(std::string(kDatabaseFileName))) {
    NoteItem item{name, std::nullopt, std::nullopt, std::nullopt};
    if (flags != note.end() && flags->is_object()) {
      const auto flag = flags->find(name);
      if (flag != flags->end() && flag->is_boolean()) item.had_previous = flag->get<bool>();
    }
    if (items != note.end() && items->is_array()) {
      for (const nlohmann::json& entry : *items) {
        if (!entry.is_object() || text_member(entry, "name") != name) continue;
        const auto previous = entry.find("previous");
        if (previous != entry.end()) item.had_previous = !previous->is_null();
      }
    }
    read.items.push_back(std::move(item));
  }
  return read;
}

// A note that cannot be read: the restore's folders found by their names in
// the data folder (a staging folder, and the newest safety folder of the
// same restore), each item's previous one unknown. Nothing when no staging
// folder is left.
std::optional<InstallNote> note_from_folder_names(const fs::path& data_dir) {
  std::vector<std::string> staging, safety;
  std::error_code error;
  for (fs::directory_iterator listing(data_dir, error), end; !error && listing != end; listing.increment(error)) {
    const std::string name = listing->path().filename().native();
    std::error_code ignored;
    if (!listing->is_directory(ignored) || listing->is_symlink(ignored)) continue;
    if (is_restore_staging_name(name)) staging.push_back(name);
    if (is_safety_folder_name(name)) safety.push_back(name);
  }
  if (staging.empty()) return std::nullopt;
  std::sort(staging.begin(), staging.end());
  std::vector<std::string> paired;
  for (const std::string& aside : safety) {
    if (std::any_of(staging.begin(), staging.end(), [&](const std::string& s) { return belong_together(s, aside); })) {
      paired.push_back(aside);
    }
  }
  const std::optional<std::string> aside = newest_safety_folder(paired);
  std::string stage = staging.front();
  if (aside) {
    stage = *std::find_if(staging.begin(), staging.end(), [&](const std::string& s) { return belong_together(s, *aside); });
  }
  // Nothing set aside yet: where the previous books go, should the restored
  // ones be kept.
  InstallNote read{data_dir / stage, data_dir / aside.value_or(safety_name_for(stage)), {}, false};
  for (const std::string& name : item_names(std::string(kDatabaseFileName))) {
    read.items.push_back(NoteItem{name, std::nullopt, std::nullopt, std::nullopt});
  }
  return read;
}

}  // namespace

std::optional<std::string> newest_safety_folder(const std::vector<std::string>& names) {
  std::optional<std::string> newest;
  for (const std::string& name : names) {
    if (!newest || std::pair(seconds_of_safety(name), name) > std::pair(seconds_of_safety(*newest), *newest)) {
      newest = name;
    }
  }
  return newest;
}

NoteReading read_note_text(std::span<const unsigned char> bytes, const fs::path& data_dir) {
  try {
    const nlohmann::json note = nlohmann::json::parse(bytes.begin(), bytes.end());
    if (note.is_object()) {
      if (auto checked = read_checked_note(note, data_dir)) return {std::move(checked), {}};
      const auto version = note.find("version");
      const bool earlier = version == note.end() || (version->is_number_integer() &&
                                                      !marks_of_version_known(version->get<std::int64_t>()));
      if (earlier) {
        if (auto read = read_earlier_note(note, data_dir)) return {std::move(read), kEarlierNoteText};
      }
    }
  } catch (const nlohmann::json::exception&) {
    // Not JSON, or not of the shapes looked for: damaged.
  }
  return {note_from_folder_names(data_dir), kDamagedNoteText};
}

bool holds_the_restore(const InstallNote& note, const fs::path& path, bool database) {
  const fs::path file = database ? path : path / std::string(kJournalFileName);
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  try {
    return database ? database_holds_the_restore(note, file) : journal_holds_the_restore(note, file);
  } catch (const std::exception&) {
    return false;  // not a database, or not readable: no sign of the restore
  }
}

NoteReading read_note(const fs::path& note_path, const fs::path& data_dir) {
  return read_note_text(read_whole_file(note_path), data_dir);
}

void set_aside_reading_hook(std::function<void()> hook) { aside_reading_hook = std::move(hook); }

}  // namespace vestrel::backup
