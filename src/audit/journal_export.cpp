// The export of committed outbox events to the journal file, at most once
// each, and the check of the journal that verification runs.

#include <cstdint>
#include <exception>
#include <functional>
#include <limits>
#include <optional>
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
  bool hash_matches = false;
};

// Walks every non-blank line of the journal file in order. A line in the
// form this program writes is read and hashed directly; any other line goes
// through the general reader, so every answer and every text stays the same.
void walk_journal_chain(const std::filesystem::path& journal, const std::function<void(const ChainLine&)>& on_entry) {
  const Descriptor file = open_for_reading(journal);
  const audit_detail::FileStamp stamp = audit_detail::stamp_of(file.get());
  audit_detail::WrittenEntryHasher hasher;
  audit_detail::WrittenEntry written;
  std::string error;
  std::string previous_hash;
  std::string entry_hash;
  audit_detail::scan_journal_lines(file.get(), 0, stamp.size, 1, [&](const audit_detail::ScannedLine& line) {
    if (is_blank_journal_line(line.text)) return;
    ChainLine chain;
    chain.number = line.number;
    chain.end_offset = line.end_offset;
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
  for (const auto& event : pending) {
    if (audit_detail::journal_holds_event(journal, event.event_key)) {
      reconcile_with_journal(journal_dir);
    } else {
      try {
        audit_detail::note_journal_append(
            journal, audit_detail::append_journal_entry_stamped(journal_dir, event.action, event.entity_type,
                                                                event.entity_id, event.summary, event.before_json,
                                                                event.after_json, event.event_key));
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
