// The export of committed outbox events to the journal file, at most once
// each, and the check of the journal that verification runs.

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <new>
#include <limits>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "audit/audit.h"
#include "audit/journal_json.h"

namespace vestrel {

using audit_detail::FileDescriptor;
using audit_detail::is_blank_line;

namespace {

constexpr std::string_view kInvalidJournalText =
    "The audit journal contains invalid data and cannot safely resume synchronization.";
constexpr std::string_view kMissingEntriesText =
    "The audit journal file is missing entries recorded by its state and cannot be repaired automatically.";
constexpr std::string_view kStateConflictText =
    "The audit journal state hash conflicts with the journal file and cannot be repaired automatically.";

// One outbox row not yet in the journal file.
struct PendingJournalEvent {
  std::int64_t id = 0;
  std::string event_key;
  std::string action;
  std::string entity_type;
  std::int64_t entity_id = 0;
  std::string summary;
  std::string before_json;
  std::string after_json;
};

PendingJournalEvent read_journal_outbox_row(const Statement& row) {
  return PendingJournalEvent{row.integer(0), row.text(1), row.text(2), row.text(3),
                             row.integer(4), row.text(5), row.text(6), row.text(7)};
}

bool path_exists(const std::filesystem::path& path) {
  std::error_code error;
  return std::filesystem::exists(path, error) && !error;
}

std::uint64_t next_sequence(std::uint64_t sequence) {
  return sequence == std::numeric_limits<std::uint64_t>::max() ? sequence : sequence + 1;
}

FileDescriptor open_for_reading(const std::filesystem::path& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) throw Failure(io_error_text(errno));
  return FileDescriptor(fd);
}

// One non-blank journal line as the chain walk needs it.
struct ChainLine {
  std::size_t number = 0;
  const std::string* error = nullptr;  // the reader's text when the line is not an entry
  std::uint64_t sequence = 0;
  std::string_view previous_hash;
  std::string_view entry_hash;
  bool hash_matches = false;
};

// A journal line is almost always an entry; only other lines need the full
// white-space test.
bool is_blank(std::string_view line) { return (line.empty() || line[0] != '{') && is_blank_line(line); }

// The text of a JSON string in written form. Hashes and keys are plain in
// practice; only an escaped one is unescaped, into `storage`.
std::string_view text_in_place(std::string_view quoted, std::string& storage) {
  if (quoted.find('\\') == std::string_view::npos) return quoted.substr(1, quoted.size() - 2);
  storage = audit_detail::written_text(quoted);
  return storage;
}

// Walks every non-blank line of the journal file in order. A line in the
// form this program writes is read and hashed directly; any other line goes
// through the general reader, so every answer and every text stays the same.
void walk_journal_chain(const std::filesystem::path& journal, const std::function<void(const ChainLine&)>& on_entry) {
  const FileDescriptor file = open_for_reading(journal);
  const audit_detail::FileStamp stamp = audit_detail::stamp_of(file.get());
  audit_detail::WrittenEntryHasher hasher;
  audit_detail::WrittenEntry written;
  std::string error;
  std::string previous_hash;
  std::string entry_hash;
  audit_detail::scan_journal_lines(file.get(), 0, stamp.size, 1, [&](const audit_detail::ScannedLine& line) {
    if (is_blank(line.text)) return;
    ChainLine chain;
    chain.number = line.number;
    if (read_written_entry(line.text, written)) {
      chain.sequence = written.sequence;
      chain.previous_hash = text_in_place(written.previous_hash, previous_hash);
      chain.entry_hash = text_in_place(written.entry_hash, entry_hash);
      chain.hash_matches = hasher.matches(written);
      on_entry(chain);
      return;
    }
    AuditJournalEntry entry;
    try {
      entry = parse_journal_entry(line.text);
    } catch (const Failure& failure) {
      error = failure.text();
      chain.error = &error;
      on_entry(chain);
      return;
    }
    chain.sequence = entry.sequence;
    chain.previous_hash = entry.previous_hash;
    chain.entry_hash = entry.entry_hash;
    chain.hash_matches = entry.entry_hash == journal_entry_hash(entry);
    on_entry(chain);
  });
}

// Zeroed memory for a large table, in pages the kernel may back with huge
// pages: filling the table then costs one fault per 2 MiB instead of one per
// 4 KiB, and on a busy machine those faults were a good part of reading a
// long journal.
template <typename T>
class ZeroedTable {
 public:
  ZeroedTable() = default;
  explicit ZeroedTable(std::size_t size) : size_(size) {
    if (size == 0) return;
    mapped_ = size * sizeof(T) + kHugePage;
    void* memory = ::mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) throw std::bad_alloc();
    mapping_ = memory;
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
    if (mapping_ != nullptr) ::munmap(mapping_, mapped_);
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
 public:
  // Room for `count` keys before the table first grows; only while empty.
  void reserve(std::size_t count) {
    if (used_ > 0) return;
    // Fresh pages are dear, so the table is filled up to three quarters.
    const std::size_t size = std::max<std::size_t>(1024, count / 3 * 4 + 4);
    if (size > slots_.size()) slots_ = ZeroedTable<Uuid>(size);
  }

  void insert(std::string_view key) {
    if (const auto uuid = uuid_of(key)) {
      if (uuid->high == 0 && uuid->low == 0) {
        holds_zero_ = true;
        return;
      }
      if (4 * (used_ + 1) > 3 * slots_.size()) grow();
      if (place(*uuid)) ++used_;
      return;
    }
    others_.emplace(key);
  }

  bool contains(std::string_view key) const {
    if (const auto uuid = uuid_of(key)) {
      if (uuid->high == 0 && uuid->low == 0) return holds_zero_;
      if (slots_.empty()) return false;
      for (std::size_t at = slot_of(*uuid);; at = next_slot(at)) {
        if (slots_[at] == *uuid) return true;
        if (slots_[at] == Uuid{}) return false;
      }
    }
    return others_.contains(std::string(key));
  }

 private:
  struct Uuid {
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    bool operator==(const Uuid&) const = default;
  };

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

// What this process has read of one journal file: the event keys found and
// where the reading stopped, with the file's stamp at that moment. The next
// search reads only what was appended since; a file changed in any other
// way (another size, inode, modification or change time) is read whole again.
struct JournalIndex {
  audit_detail::FileStamp stamp;
  std::uint64_t read_bytes = 0;  // whole lines only: a last line without its line feed is read again
  std::size_t read_lines = 0;
  // The reader's text of the first non-blank line that is not an entry. The
  // search ends there, so keys after it are not kept.
  std::optional<std::string> first_unreadable;
  EventKeys event_keys;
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
    builder_ = std::thread([this, journal] {
      const std::lock_guard<std::mutex> index_hold(mutex_);
      const std::string name = journal.string();
      try {
        if (path_exists(journal)) search(name, journal, std::string());
      } catch (...) {
        // A journal that cannot be read is read again, and its failure
        // reported, by the export that needs it.
        indexes_.erase(name);
      }
    });
  }

  // Whether an entry with this event key is in the journal file: the answer,
  // and the failure texts, of reading the whole file line by line and
  // stopping at the first entry with the key.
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
  void note_append(const std::filesystem::path& journal, const audit_detail::AppendStamps& stamps) {
    const std::lock_guard<std::mutex> hold(mutex_);
    const auto found = indexes_.find(journal.string());
    if (found == indexes_.end()) return;
    if (found->second.stamp == stamps.before) {
      found->second.stamp = stamps.after;
    } else {
      indexes_.erase(found);
    }
  }

  void forget(const std::filesystem::path& journal) {
    const std::lock_guard<std::mutex> hold(mutex_);
    indexes_.erase(journal.string());
  }

 private:
  bool search(const std::string& name, const std::filesystem::path& journal, const std::string& event_key) {
    const FileDescriptor file = open_for_reading(journal);
    const audit_detail::FileStamp stamp = audit_detail::stamp_of(file.get());
    auto found = indexes_.find(name);
    if (found == indexes_.end() || found->second.stamp != stamp || found->second.read_bytes > stamp.size) {
      if (indexes_.size() >= kMostFiles) indexes_.clear();
      found = indexes_.insert_or_assign(name, JournalIndex{}).first;
    }
    JournalIndex& index = found->second;
    index.stamp = stamp;

    // The last line without a line feed is judged now but not kept: a later
    // append may still complete it.
    std::optional<bool> open_line_holds;
    std::optional<std::string> open_line_error;
    audit_detail::WrittenEntry written;
    std::string unescaped;
    // Journal lines this program writes are about 500 bytes long.
    if (index.read_bytes == 0) index.event_keys.reserve(static_cast<std::size_t>(stamp.size / 512));
    audit_detail::scan_journal_lines(
        file.get(), index.read_bytes, stamp.size, index.read_lines + 1, [&](const audit_detail::ScannedLine& line) {
          if (!line.terminated) {
            if (is_blank(line.text)) return;
            try {
              open_line_holds = event_key_of(line.text, written, unescaped) == std::optional<std::string_view>(event_key);
            } catch (const Failure& failure) {
              open_line_error = failure.text();
            }
            return;
          }
          index.read_bytes = line.end_offset;
          index.read_lines = line.number;
          if (index.first_unreadable || is_blank(line.text)) return;
          try {
            if (const auto key = event_key_of(line.text, written, unescaped)) index.event_keys.insert(*key);
          } catch (const Failure& failure) {
            index.first_unreadable = failure.text();
          }
        });

    if (index.event_keys.contains(event_key)) return true;
    if (index.first_unreadable) throw Failure(*index.first_unreadable);
    if (open_line_error) throw Failure(*open_line_error);
    return open_line_holds.value_or(false);
  }

  // The event key of a journal line, kept in `storage` unless it can be
  // read in place; throws the reader's text for a line that is not an entry.
  static std::optional<std::string_view> event_key_of(std::string_view line, audit_detail::WrittenEntry& written,
                                                      std::string& storage) {
    if (read_written_entry(line, written)) {
      if (!written.event_key) return std::nullopt;
      return text_in_place(*written.event_key, storage);
    }
    std::optional<std::string> key = parse_journal_entry(line).event_key;
    if (!key) return std::nullopt;
    storage = std::move(*key);
    return storage;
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

// The event is in the file already: an earlier export wrote it but did not
// get to move the state or mark the row. Moves the state up to the file's
// last entry when the whole chain is intact; refuses anything it cannot
// reconcile safely.
void reconcile_with_journal(const std::filesystem::path& folder) {
  std::uint64_t expected_sequence = 1;
  std::string previous_hash;
  std::uint64_t last_sequence = 0;
  // The first fault is kept while the rest of the file is still read: bytes
  // that are not UTF-8 anywhere in it make the whole file unreadable first.
  std::optional<std::string> fault;
  walk_journal_chain(folder / kJournalFileName, [&](const ChainLine& line) {
    if (fault) return;
    if (line.error) {
      fault = *line.error;
    } else if (line.sequence != expected_sequence || line.previous_hash != previous_hash || !line.hash_matches) {
      fault = std::string(kInvalidJournalText);
    }
    expected_sequence = next_sequence(line.sequence);
    previous_hash = line.entry_hash;
    last_sequence = line.sequence;
  });
  if (fault) throw Failure(*fault);
  const std::string& last_hash = previous_hash;

  const AuditJournalStateSnapshot state = read_journal_state(folder);
  if (state.sequence > last_sequence) throw Failure(std::string(kMissingEntriesText));
  if (state.sequence == last_sequence) {
    if (state.last_hash != last_hash) throw Failure(std::string(kStateConflictText));
    return;
  }
  write_journal_state(folder, AuditJournalStateSnapshot{last_sequence, last_hash});
}

}  // namespace

void export_pending_audit_events(Connection& connection, const std::filesystem::path& journal_dir) {
  // Every pending row is read before the first file write, so no statement
  // stays open across the appends.
  const std::vector<PendingJournalEvent> pending = connection.query(
      "SELECT id, event_key, action, entity_type, entity_id, summary, before_json, after_json "
      "FROM audit_journal_outbox WHERE exported_at IS NULL ORDER BY id ASC",
      read_journal_outbox_row);

  const auto journal = journal_dir / kJournalFileName;
  JournalIndexes& indexes = JournalIndexes::instance();
  for (const auto& event : pending) {
    if (indexes.holds_event(journal, event.event_key)) {
      reconcile_with_journal(journal_dir);
    } else {
      try {
        indexes.note_append(journal, audit_detail::append_journal_entry_stamped(
                                         journal_dir, event.action, event.entity_type, event.entity_id,
                                         event.summary, event.before_json, event.after_json, event.event_key));
      } catch (...) {
        // A failed append may have left or cut back bytes of its own.
        indexes.forget(journal);
        throw;
      }
    }
    connection.execute("UPDATE audit_journal_outbox SET exported_at = CURRENT_TIMESTAMP WHERE id = ?1 AND exported_at IS NULL",
                       event.id);
  }
}

void prepare_journal_search(const std::filesystem::path& journal_dir) {
  JournalIndexes::instance().prepare(journal_dir / kJournalFileName);
}

JournalCheck check_audit_journal(const std::filesystem::path& folder) {
  JournalCheck check;
  const AuditJournalStateSnapshot state = read_journal_state(folder);
  check.state_sequence = state.sequence;
  check.state_last_hash = state.last_hash;

  const auto journal = folder / kJournalFileName;
  if (!path_exists(journal)) {
    if (state.sequence != 0 || !state.last_hash.empty()) {
      check.problems.emplace_back("Journal file is missing, but journal state expects entries.");
    }
    return check;
  }

  std::uint64_t expected_sequence = 1;
  std::string previous_hash;
  std::uint64_t last_sequence = 0;
  walk_journal_chain(journal, [&](const ChainLine& line) {
    const std::string number = std::to_string(line.number);
    if (line.error) {
      check.problems.push_back("Line " + number + " is not valid journal JSON: " + *line.error);
      return;
    }
    if (line.sequence != expected_sequence) {
      check.problems.push_back("Line " + number + " has sequence " + std::to_string(line.sequence) +
                               ", but expected " + std::to_string(expected_sequence) + ".");
    }
    if (line.previous_hash != previous_hash) {
      check.problems.push_back("Line " + number + " has an invalid previous hash link.");
    }
    if (!line.hash_matches) check.problems.push_back("Line " + number + " hash does not match its contents.");
    previous_hash = line.entry_hash;
    last_sequence = line.sequence;
    expected_sequence = next_sequence(line.sequence);
  });
  const std::string& last_hash = previous_hash;

  if (state.sequence != last_sequence) {
    check.problems.push_back("Journal state sequence is " + std::to_string(state.sequence) +
                             ", but the last journal entry is " + std::to_string(last_sequence) + ".");
  }
  if (state.last_hash != last_hash) {
    check.problems.emplace_back("Journal state last hash does not match the last journal entry hash.");
  }
  check.total_entries = last_sequence;
  check.last_sequence = last_sequence;
  check.last_hash = last_hash;
  return check;
}

}  // namespace vestrel
