// The export of committed outbox events to the journal file, at most once
// each, and the check of the journal that verification runs.

#include <limits>

#include "audit/audit.h"
#include "audit/journal_json.h"

namespace vestrel {

using audit_detail::is_blank_line;
using audit_detail::read_whole_file;
using audit_detail::split_journal_lines;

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

// Whether an entry with this event key is already in the journal file.
bool journal_holds_event(const std::filesystem::path& journal, const std::string& event_key) {
  if (!path_exists(journal)) return false;
  const std::string content = read_whole_file(journal);
  for (const auto& line : split_journal_lines(content)) {
    if (is_blank_line(line.text)) continue;
    const AuditJournalEntry entry = parse_journal_entry(line.text);
    if (entry.event_key && *entry.event_key == event_key) return true;
  }
  return false;
}

// The event is in the file already: an earlier export wrote it but did not
// get to move the state or mark the row. Moves the state up to the file's
// last entry when the whole chain is intact; refuses anything it cannot
// reconcile safely.
void reconcile_with_journal(const std::filesystem::path& folder) {
  const std::string content = read_whole_file(folder / kJournalFileName);
  std::uint64_t expected_sequence = 1;
  std::string previous_hash;
  std::uint64_t last_sequence = 0;
  std::string last_hash;
  for (const auto& line : split_journal_lines(content)) {
    if (is_blank_line(line.text)) continue;
    const AuditJournalEntry entry = parse_journal_entry(line.text);
    if (entry.sequence != expected_sequence || entry.previous_hash != previous_hash ||
        entry.entry_hash != journal_entry_hash(entry)) {
      throw Failure(std::string(kInvalidJournalText));
    }
    expected_sequence = next_sequence(entry.sequence);
    previous_hash = entry.entry_hash;
    last_hash = entry.entry_hash;
    last_sequence = entry.sequence;
  }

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
  for (const auto& event : pending) {
    if (journal_holds_event(journal, event.event_key)) {
      reconcile_with_journal(journal_dir);
    } else {
      append_journal_entry(journal_dir, event.action, event.entity_type, event.entity_id, event.summary,
                           event.before_json, event.after_json, event.event_key);
    }
    connection.execute("UPDATE audit_journal_outbox SET exported_at = CURRENT_TIMESTAMP WHERE id = ?1 AND exported_at IS NULL",
                       event.id);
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

  const std::string content = read_whole_file(journal);
  std::uint64_t expected_sequence = 1;
  std::string previous_hash;
  std::uint64_t last_sequence = 0;
  std::string last_hash;
  for (const auto& line : split_journal_lines(content)) {
    if (is_blank_line(line.text)) continue;
    const std::string number = std::to_string(line.number);
    AuditJournalEntry entry;
    try {
      entry = parse_journal_entry(line.text);
    } catch (const Failure& error) {
      check.problems.push_back("Line " + number + " is not valid journal JSON: " + error.text());
      continue;
    }
    if (entry.sequence != expected_sequence) {
      check.problems.push_back("Line " + number + " has sequence " + std::to_string(entry.sequence) +
                               ", but expected " + std::to_string(expected_sequence) + ".");
    }
    if (entry.previous_hash != previous_hash) {
      check.problems.push_back("Line " + number + " has an invalid previous hash link.");
    }
    if (entry.entry_hash != journal_entry_hash(entry)) {
      check.problems.push_back("Line " + number + " hash does not match its contents.");
    }
    previous_hash = entry.entry_hash;
    last_hash = entry.entry_hash;
    last_sequence = entry.sequence;
    expected_sequence = next_sequence(entry.sequence);
  }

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
