// The export of committed outbox events to the journal file, at most once
// each, and the check of the journal that verification runs.

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "audit/audit.h"
#include "audit/internal.h"
#include "audit/journal_json.h"

namespace vestrel {

using audit_detail::is_blank_journal_line;
using audit_detail::path_exists;
using audit_detail::text_in_place;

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

std::uint64_t next_sequence(std::uint64_t sequence) {
  return sequence == std::numeric_limits<std::uint64_t>::max() ? sequence : sequence + 1;
}

// One non-blank journal line as the chain walk needs it.
struct ChainLine {
  std::size_t number = 0;
  std::uint64_t end_offset = 0;  // just past the line and its line feed
  const std::string* error = nullptr;  // the reader's text when the line is not an entry
  std::uint64_t sequence = 0;
  std::string_view previous_hash;
  std::string_view entry_hash;
  std::optional<std::string_view> event_key;
  bool hash_matches = false;
};

// Reads journal lines as the chain walk needs them. A line in the form this
// program writes is read and hashed directly; any other line goes through
// the general reader, so every answer and every text stays the same. What a
// line's texts view lasts until the next line is read.
class ChainReader {
 public:
  void read(std::string_view text, ChainLine& chain) {
    if (read_written_entry(text, written_)) {
      chain.sequence = written_.sequence;
      chain.previous_hash = text_in_place(written_.previous_hash, previous_hash_);
      chain.entry_hash = text_in_place(written_.entry_hash, entry_hash_);
      chain.event_key.reset();
      if (written_.event_key) chain.event_key = text_in_place(*written_.event_key, event_key_);
      chain.hash_matches = hasher_.matches(written_);
      return;
    }
    try {
      entry_ = parse_journal_entry(text);
    } catch (const Failure& failure) {
      error_ = failure.text();
      chain.error = &error_;
      return;
    }
    chain.sequence = entry_.sequence;
    chain.previous_hash = entry_.previous_hash;
    chain.entry_hash = entry_.entry_hash;
    chain.event_key.reset();
    if (entry_.event_key) chain.event_key = *entry_.event_key;
    chain.hash_matches = entry_.entry_hash == journal_entry_hash(entry_);
  }

 private:
  audit_detail::WrittenEntryHasher hasher_;
  audit_detail::WrittenEntry written_;
  AuditJournalEntry entry_;
  std::string error_;
  std::string previous_hash_;
  std::string entry_hash_;
  std::string event_key_;
};

// Walks every non-blank line of the journal file in order.
void walk_journal_chain(const std::filesystem::path& journal, const std::function<void(const ChainLine&)>& on_entry) {
  const Descriptor file = open_for_reading(journal);
  const audit_detail::FileStamp stamp = audit_detail::stamp_of(file.get());
  ChainReader reader;
  audit_detail::scan_journal_lines(file.get(), 0, stamp.size, 1, [&](const audit_detail::ScannedLine& line) {
    if (is_blank_journal_line(line.text)) return;
    ChainLine chain;
    chain.number = line.number;
    chain.end_offset = line.end_offset;
    reader.read(line.text, chain);
    on_entry(chain);
  });
}

// Hands each line of the open file to `on_line` (its bytes without the line
// feed, where it ends, and whether a line feed ended it) until it answers
// false. Unlike scan_journal_lines it judges nothing, so that bytes that are
// not UTF-8 in a torn end stop no reading of the lines before them.
void for_each_raw_line(int fd, std::uint64_t size,
                       const std::function<bool(std::string_view, std::uint64_t, bool)>& on_line) {
  constexpr std::size_t kBlock = 1 << 20;
  std::vector<unsigned char> block(kBlock);
  std::string line;
  std::uint64_t at = 0;
  while (at < size) {
    const std::size_t got = read_up_to(fd, std::span(block.data(), static_cast<std::size_t>(
                                                                       std::min<std::uint64_t>(kBlock, size - at))),
                                       at);
    if (got == 0) break;  // the file is shorter than it was
    const std::string_view bytes(reinterpret_cast<const char*>(block.data()), got);
    std::size_t start = 0;
    for (std::size_t feed = bytes.find('\n'); feed != std::string_view::npos; feed = bytes.find('\n', start)) {
      line.append(bytes.substr(start, feed - start));
      if (!on_line(line, at + feed + 1, true)) return;
      line.clear();
      start = feed + 1;
    }
    line.append(bytes.substr(start));
    at += got;
  }
  if (!line.empty()) (void)on_line(line, at, false);
}

// The event is in the file already: an earlier export wrote it but did not
// get to move the state durably or mark the row. Writes the state of the
// file's last entry afresh when the whole chain is intact; refuses anything
// it cannot reconcile safely.
void reconcile_with_journal(const std::filesystem::path& folder) {
  // The state names only lines that were synced. Where its entry ends is
  // needed from the walk; a state that cannot be read is answered after the
  // journal's own faults.
  std::optional<AuditJournalStateSnapshot> state;
  std::exception_ptr unreadable_state;
  try {
    state = read_journal_state(folder);
  } catch (const Failure&) {
    unreadable_state = std::current_exception();
  }
  std::uint64_t expected_sequence = 1;
  std::string previous_hash;
  std::uint64_t last_sequence = 0;
  std::uint64_t state_end = 0;
  std::uint64_t last_end = 0;
  // The first fault is kept while the rest of the file is still read: bytes
  // that are not UTF-8 anywhere in it make the whole file unreadable first.
  std::optional<std::string> fault;
  const auto journal = folder / kJournalFileName;
  walk_journal_chain(journal, [&](const ChainLine& line) {
    if (fault) return;
    if (line.error) {
      fault = *line.error;
    } else if (line.sequence != expected_sequence || line.previous_hash != previous_hash || !line.hash_matches) {
      fault = std::string(kInvalidJournalText);
    }
    expected_sequence = next_sequence(line.sequence);
    previous_hash = line.entry_hash;
    last_sequence = line.sequence;
    last_end = line.end_offset;
    if (state && line.sequence == state->sequence) state_end = line.end_offset;
  });
  if (fault) throw Failure(*fault);
  if (unreadable_state) std::rethrow_exception(unreadable_state);
  const std::string& last_hash = previous_hash;

  if (state->sequence > last_sequence) throw Failure(std::string(kMissingEntriesText));
  if (state->sequence == last_sequence && state->last_hash != last_hash) {
    throw Failure(std::string(kStateConflictText));
  }
  // The lines after the state's entry may never have reached the disk: the
  // program may have been killed before their sync, or their sync failed and
  // so did cutting them back, and a failed sync may have dropped their pages
  // (a sync now would answer success over them). They are written again and
  // synced before the state names them.
  if (state->sequence < last_sequence) {
    audit_detail::note_journal_append(journal, audit_detail::write_journal_again(journal, state_end, last_end));
  }
  // A state that already names the last entry may be one whose sync failed:
  // in place, but not on the disk for good, and a later sync of its folder
  // may answer success without it. Written again, it is.
  write_journal_state(folder, AuditJournalStateSnapshot{last_sequence, last_hash});
}

// The journal file settled after its state's entry, and the pending events
// whose lines it counted there.
struct SettledTail {
  AuditJournalStateSnapshot state;
  std::unordered_set<std::string> counted;
};

// Lines after the state's entry were never acknowledged: a power cut while
// they were unsynced may have torn one at a page, or left bytes of another
// file there. One counts only when it is whole: a line feed ends it (or only
// that is missing, and it is given it), it is an entry that follows the
// chain from the state's, and its event is pending. The file is cut back to
// the end of the last line that counts, the lines that count are written
// again where they stand, all of it synced, and then the state names the
// last of them. Answers nothing, and touches nothing, where it cannot
// vouch for the bytes up to the state's entry (they are never cut: their
// damage is the export's and the check's to report, as it always was), or
// where what it would cut holds an event the books count as exported.
std::optional<SettledTail> settle_journal_tail(Connection& connection, const std::filesystem::path& folder,
                                               const AuditJournalStateSnapshot& state,
                                               const std::vector<PendingJournalEvent>& pending) {
  const auto journal = folder / kJournalFileName;
  if (!path_exists(journal) || (state.sequence == 0 && !state.last_hash.empty())) return std::nullopt;
  std::unordered_set<std::string_view> pending_keys;
  for (const auto& event : pending) pending_keys.insert(event.event_key);

  SettledTail settled{state, {}};
  bool trusted = true;
  bool past_state = state.sequence == 0;
  bool counting = true;
  std::uint64_t state_end = 0;
  std::uint64_t counted_end = 0;
  bool lacks_feed = false;
  std::uint64_t expected_sequence = 1;
  std::string previous_hash;
  std::vector<std::string> cut_keys;
  ChainReader reader;
  const Descriptor file = open_for_reading(journal);
  const std::uint64_t size = audit_detail::stamp_of(file.get()).size;
  for_each_raw_line(file.get(), size, [&](std::string_view text, std::uint64_t end, bool terminated) {
    const bool readable = is_valid_utf8(text);
    if (terminated && text.ends_with('\r')) text.remove_suffix(1);
    const bool blank = readable && is_blank_journal_line(text);
    ChainLine line;
    if (readable && !blank) reader.read(text, line);
    const bool entry = readable && !blank && line.error == nullptr;
    const bool follows = entry && line.sequence == expected_sequence && line.previous_hash == previous_hash &&
                         line.hash_matches;
    const auto take = [&] {
      expected_sequence = next_sequence(line.sequence);
      previous_hash = line.entry_hash;
      counted_end = end;
      lacks_feed = !terminated;
    };
    if (!past_state) {
      if (blank) return true;
      if (!follows || (line.sequence == state.sequence && line.entry_hash != state.last_hash)) {
        trusted = false;
        return false;
      }
      take();
      if (line.sequence == state.sequence) {
        past_state = true;
        state_end = end;
      }
      return true;
    }
    if (counting && follows && line.event_key && pending_keys.contains(*line.event_key) &&
        settled.counted.emplace(*line.event_key).second) {
      take();
      settled.state = AuditJournalStateSnapshot{line.sequence, previous_hash};
      return true;
    }
    counting = false;
    if (entry && line.event_key) cut_keys.emplace_back(*line.event_key);
    return true;
  });
  if (!trusted || !past_state) return std::nullopt;
  for (const std::string& key : cut_keys) {
    const bool exported = connection.query_one(
        "SELECT COUNT(*) FROM audit_journal_outbox WHERE event_key = ?1 AND exported_at IS NOT NULL",
        [](const Statement& row) { return row.integer(0) != 0; }, key);
    if (exported) return std::nullopt;
  }

  if (counted_end < size || lacks_feed || counted_end > state_end) {
    try {
      (void)audit_detail::write_journal_again(
          journal, state_end, counted_end,
          lacks_feed ? audit_detail::JournalEnding::CutAndFed : audit_detail::JournalEnding::Cut);
    } catch (...) {
      audit_detail::forget_journal_index(journal);
      throw;
    }
  }
  audit_detail::forget_journal_index(journal);
  // Written afresh even when it names the same entry: a state whose sync
  // failed becomes durable.
  write_journal_state(folder, settled.state);
  return settled;
}

std::function<void()>& export_hook() {
  static std::function<void()> hook;
  return hook;
}

void export_pending(Connection& connection, const std::filesystem::path& journal_dir) {
  if (const auto& hook = export_hook()) hook();
  // Every pending row is read before the first file write, so no statement
  // stays open across the appends.
  const std::vector<PendingJournalEvent> pending = connection.query(
      "SELECT id, event_key, action, entity_type, entity_id, summary, before_json, after_json "
      "FROM audit_journal_outbox WHERE exported_at IS NULL ORDER BY id ASC",
      read_journal_outbox_row);

  const auto journal = journal_dir / kJournalFileName;
  std::optional<SettledTail> settled;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const PendingJournalEvent& event = pending[i];
    bool holds = false;
    std::optional<AuditJournalStateSnapshot> state;
    if (i == 0) {
      // The search and the state read that every export makes tell whether
      // the file ends where its state does; only a file that does not (or
      // that holds the event, or cannot be searched) is looked at further.
      std::exception_ptr search_failure;
      try {
        holds = audit_detail::journal_holds_event(journal, event.event_key);
      } catch (const Failure&) {
        search_failure = std::current_exception();
      }
      try {
        state = read_journal_state(journal_dir);
      } catch (const Failure&) {
        // Answered as it always was: by the reconciling or the append.
      }
      if (state && (search_failure || holds || !audit_detail::journal_ends_at(journal, *state))) {
        settled = settle_journal_tail(connection, journal_dir, *state, pending);
        if (settled) state = settled->state;
      }
      if (!settled && search_failure) std::rethrow_exception(search_failure);
    }
    if (settled) {
      // The file now ends, durable, with the entry the state names: an event
      // found in it that was not counted now is before that entry.
      holds = settled->counted.contains(event.event_key) ||
              audit_detail::journal_holds_event(journal, event.event_key);
    } else if (i > 0) {
      holds = audit_detail::journal_holds_event(journal, event.event_key);
    }
    if (holds && !settled) {
      reconcile_with_journal(journal_dir);
    } else if (!holds) {
      try {
        audit_detail::note_journal_append(
            journal, audit_detail::append_journal_entry_stamped(journal_dir, event.action, event.entity_type,
                                                                event.entity_id, event.summary, event.before_json,
                                                                event.after_json, event.event_key,
                                                                state ? &*state : nullptr));
      } catch (...) {
        // A failed append may have left or cut back bytes of its own.
        audit_detail::forget_journal_index(journal);
        throw;
      }
    }
    connection.execute("UPDATE audit_journal_outbox SET exported_at = CURRENT_TIMESTAMP WHERE id = ?1 AND exported_at IS NULL",
                       event.id);
  }
}

}  // namespace

void audit_detail::set_export_hook(std::function<void()> hook) { export_hook() = std::move(hook); }

void export_pending_audit_events(Connection& connection, const std::filesystem::path& journal_dir) {
  try {
    export_pending(connection, journal_dir);
  } catch (const Failure&) {
    throw;
  } catch (const std::exception& error) {
    // Whatever stops an export (memory or a thread that cannot be had, as
    // much as a full disk) leaves the outbox, the file and its state as the
    // next export takes them up: an event written but not yet marked is
    // found in the file and reconciled. So it is a failure like the others,
    // with its own text, and no fault of the locks held meanwhile.
    throw Failure(error.what());
  }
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
