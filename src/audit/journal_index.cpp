// The index of the journal file's event keys: read once, then only as the
// file grows, so that an export can ask whether an event is in the file
// without reading it all again. A long file is read by several threads, each
// a stretch of whole lines, and their findings are put together in file order.

#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "audit/audit.h"
#include "audit/internal.h"
#include "audit/journal_json.h"

namespace vestrel::audit_detail {

namespace {

// Zeroed memory for a table; a large one in pages the kernel may back with
// huge pages: filling the table then costs one fault per 2 MiB instead of one
// per 4 KiB, and on a busy machine those faults were a good part of reading a
// long journal.
template <typename T>
class ZeroedTable {
 public:
  ZeroedTable() = default;
  explicit ZeroedTable(std::size_t size) : size_(size) {
    if (size == 0) return;
    const std::size_t bytes = size * sizeof(T);
    // A table smaller than one huge page could never be backed by one. It
    // is taken from the heap, which the heap step has grown at start-up:
    // under a tight address-space limit that growth leaves too little room
    // for a mapping of its own. Only when the heap cannot give it is it
    // mapped, as it is, without the padding that aligns a large one.
    const bool huge = bytes >= kHugePage;
    if (!huge) {
      if (void* memory = std::calloc(size, sizeof(T))) {
        items_ = static_cast<T*>(memory);
        return;
      }
    }
    mapped_ = huge ? bytes + kHugePage : bytes;
    void* memory = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    mapping_ = memory;
    if (!huge) {
      items_ = static_cast<T*>(memory);
      return;
    }
    const auto start = reinterpret_cast<std::uintptr_t>(memory);
    const auto aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    // Only advice: without huge pages the table is the same, only slower.
    ::madvise(reinterpret_cast<void*>(aligned), mapped_ - (aligned - start), MADV_HUGEPAGE);
    items_ = reinterpret_cast<T*>(aligned);
  }
  ZeroedTable(ZeroedTable&& other) noexcept { swap(other); }
  ZeroedTable& operator=(ZeroedTable&& other) noexcept {
    ZeroedTable taken(std::move(other));
    swap(taken);
    return *this;
  }
  ZeroedTable(const ZeroedTable&) = delete;
  ZeroedTable& operator=(const ZeroedTable&) = delete;
  ~ZeroedTable() {
    if (mapping_ != nullptr) {
      ::munmap(mapping_, mapped_);
    } else {
      std::free(items_);  // from the heap, or none
    }
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t at) { return items_[at]; }
  const T& operator[](std::size_t at) const { return items_[at]; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + size_; }

 private:
  static constexpr std::size_t kHugePage = std::size_t{2} << 20;
  void swap(ZeroedTable& other) noexcept {
    std::swap(mapping_, other.mapping_);
    std::swap(mapped_, other.mapped_);
    std::swap(items_, other.items_);
    std::swap(size_, other.size_);
  }
  void* mapping_ = nullptr;
  std::size_t mapped_ = 0;
  T* items_ = nullptr;
  std::size_t size_ = 0;
};

// The event keys read from a journal file. A key is a random UUID in its
// lower-case form almost always; those are kept as 128-bit numbers in one
// open table, so that reading a long journal costs no allocation per line.
// Any other key is kept as it is.
class EventKeys {
  struct Uuid {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const Uuid&) const = default;
  };

 public:
  // Keys gathered apart from the table, by the reader of one stretch of the
  // file, to be added to it later.
  class Batch {
   public:
    void insert(std::string_view key) {
      if (const auto uuid = uuid_of(key)) {
        uuids_.push_back(*uuid);
      } else {
        others_.emplace_back(key);
      }
    }

   private:
    friend class EventKeys;
    std::vector<Uuid> uuids_;
    std::vector<std::string> others_;
  };

  // Room for `count` keys before the table first grows; only while empty.
  void reserve(std::size_t count) {
    if (used_ > 0) return;
    // Fresh pages are dear, so the table is filled up to three quarters.
    const std::size_t size = std::max<std::size_t>(1024, count / 3 * 4 + 4);
    if (size > slots_.size()) slots_ = ZeroedTable<Uuid>(size);
  }

  void insert(std::string_view key) {
    if (const auto uuid = uuid_of(key)) {
      insert(*uuid);
    } else {
      others_.emplace(key);
    }
  }

  void insert(const Batch& batch) {
    // The slots of random keys are far apart: each is fetched a few keys
    // ahead, so that the waits for memory overlap.
    constexpr std::size_t kAhead = 8;
    const std::vector<Uuid>& uuids = batch.uuids_;
    for (std::size_t i = 0; i < uuids.size(); ++i) {
      if (i + kAhead < uuids.size() && !slots_.empty()) __builtin_prefetch(&slots_[slot_of(uuids[i + kAhead])], 1);
      insert(uuids[i]);
    }
    for (const std::string& key : batch.others_) others_.insert(key);
  }

  bool contains(std::string_view key) const {
    if (const auto uuid = uuid_of(key)) {
      if (*uuid == Uuid{}) return holds_zero_;
      if (slots_.empty()) return false;
      for (std::size_t at = slot_of(*uuid);; at = next_slot(at)) {
        if (slots_[at] == *uuid) return true;
        if (slots_[at] == Uuid{}) return false;
      }
    }
    return others_.contains(std::string(key));
  }

 private:
  // The number of a key written as 8-4-4-4-12 lower-case hex digits; no
  // number for any other key, so that each number stands for one text.
  static std::optional<Uuid> uuid_of(std::string_view key) {
    if (key.size() != 36) return std::nullopt;
    Uuid uuid;
    int digits = 0;
    for (std::size_t i = 0; i < key.size(); ++i) {
      const char c = key[i];
      if (i == 8 || i == 13 || i == 18 || i == 23) {
        if (c != '-') return std::nullopt;
        continue;
      }
      std::uint64_t value;
      if (c >= '0' && c <= '9') {
        value = static_cast<std::uint64_t>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        value = static_cast<std::uint64_t>(c - 'a' + 10);
      } else {
        return std::nullopt;
      }
      std::uint64_t& half = digits < 16 ? uuid.high : uuid.low;
      half = (half << 4) | value;
      ++digits;
    }
    return uuid;
  }

  void insert(const Uuid& uuid) {
    if (uuid == Uuid{}) {
      holds_zero_ = true;
      return;
    }
    if (4 * (used_ + 1) > 3 * slots_.size()) grow();
    if (place(uuid)) ++used_;
  }

  std::size_t slot_of(const Uuid& uuid) const {
    std::uint64_t mixed = (uuid.high ^ (uuid.low * 0x9e3779b97f4a7c15ULL)) * 0xbf58476d1ce4e5b9ULL;
    mixed ^= mixed >> 31;
    return static_cast<std::size_t>(mixed % slots_.size());
  }

  std::size_t next_slot(std::size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }

  // Whether the number was new.
  bool place(const Uuid& uuid) {
    for (std::size_t at = slot_of(uuid);; at = next_slot(at)) {
      if (slots_[at] == uuid) return false;
      if (slots_[at] == Uuid{}) {
        slots_[at] = uuid;
        return true;
      }
    }
  }

  void grow() {
    const ZeroedTable<Uuid> old = std::exchange(slots_, ZeroedTable<Uuid>(slots_.empty() ? 1024 : 2 * slots_.size()));
    for (const Uuid& uuid : old) {
      if (uuid != Uuid{}) place(uuid);
    }
  }

  ZeroedTable<Uuid> slots_;  // never more than three quarters full; zero marks a free slot
  std::size_t used_ = 0;
  bool holds_zero_ = false;
  std::unordered_set<std::string> others_;
};

// The sequence and hash of the last entry a reading met, by which an export
// tells whether the file ends where its state does.
struct LastEntry {
  bool met = false;
  std::uint64_t sequence = 0;
  std::string entry_hash;
};

// The event key of a journal line, kept in `storage` unless it can be read in
// place; throws the reader's text for a line that is not an entry. With
// `last`, the line's sequence and hash go there.
std::optional<std::string_view> event_key_of(std::string_view line, WrittenEntry& written, std::string& storage,
                                             LastEntry* last = nullptr) {
  if (read_written_entry(line, written)) {
    if (last != nullptr) {
      last->met = true;
      last->sequence = written.sequence;
      const std::string_view hash = text_in_place(written.entry_hash, last->entry_hash);
      if (hash.data() != last->entry_hash.data()) last->entry_hash.assign(hash);
    }
    if (!written.event_key) return std::nullopt;
    return text_in_place(*written.event_key, storage);
  }
  AuditJournalEntry entry = parse_journal_entry(line);
  if (last != nullptr) {
    last->met = true;
    last->sequence = entry.sequence;
    last->entry_hash = std::move(entry.entry_hash);
  }
  if (!entry.event_key) return std::nullopt;
  storage = std::move(*entry.event_key);
  return storage;
}

// Below this a stretch is not worth a thread of its own: reading 4 MiB of
// journal takes several milliseconds, starting a thread well under one.
constexpr std::uint64_t kLeastPieceBytes = std::uint64_t{4} << 20;
// More readers than this gain little, as they then wait for memory.
constexpr unsigned kMostReaders = 8;

std::atomic<std::uint64_t> least_piece_bytes{kLeastPieceBytes};
std::atomic<unsigned> most_readers{0};  // none set: one per usable processor, up to kMostReaders

// The processors this process may run on, which may be fewer than the
// machine has.
unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
  return std::max(1u, std::thread::hardware_concurrency());
}

// The offset just past the first line feed at or after `at`, if one comes
// before `to` and the file can be read there.
std::optional<std::uint64_t> next_line_start(int fd, std::uint64_t at, std::uint64_t to) {
  char block[16384];
  while (at < to) {
    const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, to - at));
    ssize_t got;
    do {
      got = ::pread(fd, block, want, static_cast<off_t>(at));
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return std::nullopt;
    if (const void* feed = std::memchr(block, '\n', static_cast<std::size_t>(got))) {
      return at + static_cast<std::uint64_t>(static_cast<const char*>(feed) - block) + 1;
    }
    at += static_cast<std::uint64_t>(got);
  }
  return std::nullopt;
}

// What the reading of one stretch of the file found. Its line count is its
// own; the stretches before it add theirs.
struct StretchReading {
  EventKeys::Batch keys;        // unless the stretch is the whole reading, which fills the index itself
  std::size_t lines = 0;        // lines ended by a line feed
  std::uint64_t lines_end = 0;  // the offset just past the last of them
  // The reader's text of the first non-blank line that is not an entry; no
  // key after it is kept.
  std::optional<std::string> first_unreadable;
  // A line without its line feed: the file ended there while it was read.
  bool open_line = false;
  std::optional<bool> open_line_holds;
  std::optional<std::string> open_line_error;
  LastEntry last;  // of the lines ended by a line feed, before any unreadable one
  std::uint64_t entries = 0;  // the entries among those lines
  std::exception_ptr failure;  // what stopped the reading: an I/O error or bytes that are not UTF-8
  bool out_of_memory = false;  // the failure is std::bad_alloc
};

std::function<void()>& stretch_reader_hook() {
  static std::function<void()> hook;
  return hook;
}

// Reads the bytes [from, to) line by line into `keys` (unless `keep_keys` is
// false: the file has an unreadable line before), and judges a last line
// without its line feed against `event_key`. Never throws: a failure is kept
// in `reading`, to be reported only if no stretch before fails first.
template <class Keys>
void read_stretch(int fd, std::uint64_t from, std::uint64_t to, bool keep_keys, const std::string& event_key,
                  Keys& keys, StretchReading& reading, bool on_own_thread) {
  try {
    if (on_own_thread) {
      if (const auto& hook = stretch_reader_hook()) hook();
    }
    WrittenEntry written;
    std::string unescaped;
    scan_journal_lines(fd, from, to, 1, [&](const ScannedLine& line) {
      if (!line.terminated) {
        // Judged now but not kept: a later append may still complete it.
        reading.open_line = true;
        if (is_blank_journal_line(line.text)) return;
        try {
          reading.open_line_holds =
              event_key_of(line.text, written, unescaped) == std::optional<std::string_view>(event_key);
        } catch (const Failure& failure) {
          reading.open_line_error = failure.text();
        }
        return;
      }
      reading.lines = line.number;
      reading.lines_end = line.end_offset;
      if (!keep_keys || reading.first_unreadable || is_blank_journal_line(line.text)) return;
      try {
        const auto key = event_key_of(line.text, written, unescaped, &reading.last);
        ++reading.entries;
        if (key) keys.insert(*key);
      } catch (const Failure& failure) {
        reading.first_unreadable = failure.text();
      }
    });
  } catch (const std::bad_alloc&) {
    reading.failure = std::current_exception();
    reading.out_of_memory = true;
  } catch (...) {
    reading.failure = std::current_exception();
  }
}

// What this process has read of one journal file: the event keys found and
// where the reading stopped, with the file's stamp at that moment. The next
// search reads only what was appended since; a file changed in any other
// way (another size, inode, modification or change time) is read whole again.
struct JournalIndex {
  FileStamp stamp;
  std::uint64_t read_bytes = 0;  // whole lines only: a last line without its line feed is read again
  std::size_t read_lines = 0;
  // The reader's text of the first non-blank line that is not an entry. The
  // search ends there, so keys after it are not kept.
  std::optional<std::string> first_unreadable;
  EventKeys event_keys;
  // The last entry of the lines read (before any unreadable one), how many
  // entries they hold, and whether a line without its line feed followed
  // them when last read.
  LastEntry last;
  std::uint64_t entries = 0;
  bool open_line = false;
};

// The indexes of the journal files this process has searched, by path. A
// process normally has one journal; a few are kept for tests and restores.
class JournalIndexes {
 public:
  static JournalIndexes& instance() {
    static JournalIndexes indexes;
    return indexes;
  }

  JournalIndexes() = default;
  JournalIndexes(const JournalIndexes&) = delete;
  JournalIndexes& operator=(const JournalIndexes&) = delete;
  ~JournalIndexes() { join_builder(); }

  // Reads the file's keys on a thread of its own, so that the first export
  // after start-up finds them read instead of reading the whole journal on
  // the window's main thread. An export that comes first waits for the
  // reading (or does it itself); the answers are the same either way, since
  // every search still checks the file's stamp.
  void prepare(const std::filesystem::path& journal) {
    const std::lock_guard<std::mutex> hold(builder_mutex_);
    join_builder();
    try {
      builder_ = std::thread([this, journal] {
        const std::lock_guard<std::mutex> index_hold(mutex_);
        try {
          if (path_exists(journal)) search(journal.native(), journal, std::string());
        } catch (...) {
          // A journal that cannot be read (or no memory to read it) is read
          // again, and its failure reported, by the export that needs it.
          indexes_.erase(journal.native());
        }
      });
    } catch (const std::exception&) {
      // No thread to be had (or no memory to start one): the first export
      // reads the keys itself.
    }
  }

  bool holds_event(const std::filesystem::path& journal, const std::string& event_key) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const std::string name = journal.string();
    if (!path_exists(journal)) {
      indexes_.erase(name);
      return false;
    }
    try {
      return search(name, journal, event_key);
    } catch (...) {
      // Whatever was half read is of no use to the next search.
      indexes_.erase(name);
      throw;
    }
  }

  // Records this process's own append: when the file was as last read just
  // before the write, the new bytes are the appended line, read next time.
  void note_append(const std::filesystem::path& journal, const AppendStamps& stamps) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = indexes_.find(journal.native());
    if (found == indexes_.end()) return;
    if (found->second.stamp == stamps.before) {
      found->second.stamp = stamps.after;
    } else {
      indexes_.erase(found);
    }
  }

  bool ends_at(const std::filesystem::path& journal, const AuditJournalStateSnapshot& state) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = indexes_.find(journal.native());
    const bool empty_state = state.sequence == 0 && state.last_hash.empty();
    if (found == indexes_.end()) return empty_state;  // no file
    const JournalIndex& index = found->second;
    if (index.open_line || index.first_unreadable) return false;
    if (!index.last.met) return empty_state;
    // As many entries as the last one's sequence: a copy of an earlier line
    // that stale bytes left after the state's own (which it may be) is not
    // taken for the file's end.
    return index.last.sequence == state.sequence && index.last.entry_hash == state.last_hash &&
           index.entries == index.last.sequence;
  }

  // Never fails for want of memory: it runs while a failed export unwinds.
  void forget(const std::filesystem::path& journal) {
    const std::lock_guard<std::mutex> hold(mutex_);
    indexes_.erase(journal.native());
  }

 private:
  bool search(const std::string& name, const std::filesystem::path& journal, const std::string& event_key) {
    const Descriptor file = open_for_reading(journal);
    const FileStamp stamp = stamp_of(file.get());
    auto found = indexes_.find(name);
    if (found == indexes_.end() || found->second.stamp != stamp || found->second.read_bytes > stamp.size) {
      if (indexes_.size() >= kMostFiles) indexes_.clear();
      found = indexes_.insert_or_assign(name, JournalIndex{}).first;
    }
    JournalIndex& index = found->second;
    index.stamp = stamp;
    // Journal lines this program writes are about 500 bytes long.
    if (index.read_bytes == 0) index.event_keys.reserve(static_cast<std::size_t>(stamp.size / 512));

    const std::vector<std::uint64_t> bounds = journal_stretch_bounds(file.get(), index.read_bytes, stamp.size);
    std::vector<StretchReading> readings(bounds.size() - 1);
    const bool keep_keys = !index.first_unreadable;
    // One reading fills the index itself. Several gather their keys apart:
    // filling the large table is the slowest part of a reading, and the one
    // that did it would finish last.
    const bool in_one_pass = readings.size() == 1;
    const auto read = [&](std::size_t i, bool on_own_thread) {
      if (in_one_pass) {
        read_stretch(file.get(), bounds[0], bounds[1], keep_keys, event_key, index.event_keys, readings[0],
                     on_own_thread);
      } else {
        read_stretch(file.get(), bounds[i], bounds[i + 1], keep_keys, event_key, readings[i].keys, readings[i],
                     on_own_thread);
      }
    };
    std::vector<std::size_t> threaded;  // the stretches read on threads of their own
    threaded.reserve(readings.size());
    {
      std::vector<std::jthread> readers;
      readers.reserve(readings.size());
      for (std::size_t i = 1; i < readings.size(); ++i) {
        try {
          readers.emplace_back(read, i, true);
          threaded.push_back(i);
        } catch (const std::exception&) {
          read(i, false);  // no thread to be had (or no memory to start one): read it here
        }
      }
      read(0, false);
    }
    // A thread may start and still find no memory: it allocates from a heap
    // arena of its own, which needs fresh address space, while the calling
    // thread's heap (for a command, the one grown at start-up) may have room
    // to spare. Its stretch is read again here, from its start, as when no
    // thread could be had at all.
    for (const std::size_t i : threaded) {
      if (!readings[i].out_of_memory) continue;
      readings[i] = StretchReading{};
      read(i, false);
    }

    // The stretches in file order give what one reading from the start
    // would: its first failure, its first unreadable line and the keys
    // before that line, its line count, and the line left open at the end.
    std::optional<bool> open_line_holds;
    std::optional<std::string> open_line_error;
    index.open_line = false;
    for (std::size_t i = 0; i < readings.size(); ++i) {
      StretchReading& reading = readings[i];
      if (reading.failure) std::rethrow_exception(reading.failure);
      if (!in_one_pass && !index.first_unreadable) index.event_keys.insert(reading.keys);
      if (!index.first_unreadable && reading.last.met) index.last = std::move(reading.last);
      if (!index.first_unreadable) index.entries += reading.entries;
      if (!index.first_unreadable) index.first_unreadable = std::move(reading.first_unreadable);
      if (reading.lines > 0) {
        index.read_lines += reading.lines;
        index.read_bytes = reading.lines_end;
      }
      if (reading.open_line) {
        // The end of the file, also where it ended early while being read.
        index.open_line = true;
        open_line_holds = reading.open_line_holds;
        open_line_error = std::move(reading.open_line_error);
        break;
      }
    }

    if (index.event_keys.contains(event_key)) return true;
    if (index.first_unreadable) throw Failure(*index.first_unreadable);
    if (open_line_error) throw Failure(*open_line_error);
    return open_line_holds.value_or(false);
  }

  void join_builder() {
    if (builder_.joinable()) builder_.join();
  }

  static constexpr std::size_t kMostFiles = 8;
  std::mutex mutex_;
  std::unordered_map<std::string, JournalIndex> indexes_;
  std::mutex builder_mutex_;
  std::thread builder_;
};

}  // namespace

bool journal_holds_event(const std::filesystem::path& journal, const std::string& event_key) {
  return JournalIndexes::instance().holds_event(journal, event_key);
}

void note_journal_append(const std::filesystem::path& journal, const AppendStamps& stamps) {
  JournalIndexes::instance().note_append(journal, stamps);
}

void forget_journal_index(const std::filesystem::path& journal) { JournalIndexes::instance().forget(journal); }

bool journal_ends_at(const std::filesystem::path& journal, const AuditJournalStateSnapshot& state) {
  return JournalIndexes::instance().ends_at(journal, state);
}

// A file that cannot be read where it would be cut is cut less; its reading
// then fails in file order.
std::vector<std::uint64_t> journal_stretch_bounds(int fd, std::uint64_t from, std::uint64_t to) {
  const JournalSplit split = journal_split();
  const std::uint64_t length = to - from;
  const std::uint64_t pieces = std::clamp<std::uint64_t>(length / std::max<std::uint64_t>(1, split.least_piece_bytes),
                                                         1, std::max(1u, split.most_readers));
  std::vector<std::uint64_t> bounds{from};
  for (std::uint64_t i = 1; i < pieces; ++i) {
    const std::uint64_t cut = from + length / pieces * i;
    if (cut < bounds.back()) continue;  // a line longer than a stretch
    const auto start = next_line_start(fd, cut, to);
    if (!start || *start >= to) break;
    bounds.push_back(*start);
  }
  bounds.push_back(to);
  return bounds;
}

JournalSplit journal_split() {
  const unsigned readers = most_readers.load();
  return JournalSplit{least_piece_bytes.load(), readers != 0 ? readers : std::min(usable_processors(), kMostReaders)};
}

void set_journal_split(JournalSplit split) {
  least_piece_bytes.store(split.least_piece_bytes);
  most_readers.store(split.most_readers);
}

void set_stretch_reader_hook(std::function<void()> hook) { stretch_reader_hook() = std::move(hook); }

}  // namespace vestrel::audit_detail

namespace vestrel {

void prepare_journal_search(const std::filesystem::path& journal_dir) {
  audit_detail::JournalIndexes::instance().prepare(journal_dir / kJournalFileName);
}

}  // namespace vestrel
