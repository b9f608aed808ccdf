// The export of committed outbox events to the journal file, at most once
// each, and the check of the journal that verification runs.

#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "audit/audit.h"
#include "audit/internal.h"
#include "audit/journal_json.h"

namespace vestrel {

using audit_detail::JournalReading;

namespace {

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

// What a whole reading of the journal answers where a reader of the file
// as text would stop: bytes that are not UTF-8 anywhere in it make the whole
// file unreadable first; then whatever stopped the reading.
void throw_if_unreadable_as_text(const JournalReading& reading) {
  if (reading.not_utf8) throw Failure(std::string(audit_detail::kInvalidUtf8Text));
  if (reading.failure) std::rethrow_exception(reading.failure);
}

// The event is in the file already: an earlier export wrote it but did not
// get to move the state durably or mark the row. Writes the state of the
// file's last entry afresh when the whole chain is intact; refuses anything
// it cannot reconcile safely. Answers the state it wrote.
AuditJournalStateSnapshot reconcile_with_journal(const std::filesystem::path& folder,
                                                 const std::optional<AuditJournalStateSnapshot>& state,
                                                 const std::exception_ptr& unreadable_state,
                                                 const JournalReading& reading) {
  const auto journal = folder / kJournalFileName;
  if (!reading.found) (void)open_for_reading(journal);  // gone meanwhile: its own text
  // The state names only lines that were synced. Where its entry ends is
  // needed from the walk; a state that cannot be read is answered after the
  // journal's own faults.
  throw_if_unreadable_as_text(reading);
  if (reading.first_fault) throw Failure(*reading.first_fault);
  if (unreadable_state) std::rethrow_exception(unreadable_state);
  const std::uint64_t last_sequence = reading.last_sequence;
  const std::string& last_hash = reading.last_hash;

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
    const std::uint64_t state_end = state->sequence == 0 ? 0 : reading.state_sequence_end;
    audit_detail::note_journal_append(journal,
                                      audit_detail::write_journal_again(journal, state_end, reading.last_end));
  }
  // A state that already names the last entry may be one whose sync failed:
  // in place, but not on the disk for good, and a later sync of its folder
  // may answer success without it. Written again, it is.
  AuditJournalStateSnapshot written{last_sequence, last_hash};
  write_journal_state(folder, written);
  return written;
}

// The journal file settled after its state's entry, and the pending events
// whose lines it counted there.
struct SettledTail {
  AuditJournalStateSnapshot state;
  std::unordered_set<std::string> counted;
};

// Why the settling left the file as it was.
enum class Unsettled { nothing_to_vouch_for, holds_written_events };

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
// where what it would cut holds an event the books count as exported and
// the file does not hold before (a copy of an earlier line is cut).
std::optional<SettledTail> settle_journal_tail(Connection& connection, const std::filesystem::path& folder,
                                               const AuditJournalStateSnapshot& state, const JournalReading& reading,
                                               Unsettled& why) {
  why = Unsettled::nothing_to_vouch_for;
  const auto journal = folder / kJournalFileName;
  if (!reading.found || (state.sequence == 0 && !state.last_hash.empty())) return std::nullopt;
  if (reading.failure) std::rethrow_exception(reading.failure);
  const JournalReading::Tail& tail = reading.tail;
  if (!tail.trusted || !tail.past_state) return std::nullopt;
  for (const std::string& key : tail.cut_keys) {
    const bool exported = connection.query_one(
        "SELECT COUNT(*) FROM audit_journal_outbox WHERE event_key = ?1 AND exported_at IS NOT NULL",
        [](const Statement& row) { return row.integer(0) != 0; }, key);
    if (exported) {
      why = Unsettled::holds_written_events;
      return std::nullopt;
    }
  }

  if (tail.counted_end < reading.size || tail.lacks_feed || tail.counted_end > tail.state_end) {
    try {
      (void)audit_detail::write_journal_again(
          journal, tail.state_end, tail.counted_end,
          tail.lacks_feed ? audit_detail::JournalEnding::CutAndFed : audit_detail::JournalEnding::Cut);
    } catch (...) {
      audit_detail::forget_journal_index(journal);
      throw;
    }
  }
  audit_detail::forget_journal_index(journal);
  // Written afresh even when it names the same entry: a state whose sync
  // failed becomes durable.
  write_journal_state(folder, tail.end);
  return SettledTail{tail.end, tail.counted};
}

std::function<void()>& export_hook() {
  static std::function<void()> hook;
  return hook;
}

// Every pending row, read before the first file write, so that no statement
// stays open across the appends; and, when there are any, the row marked
// last, read while the first statement still holds the engine's read lock
// (one lock for both, as for one query).
void read_pending(Connection& connection, std::vector<PendingJournalEvent>& pending,
                  audit_detail::NewestWritten& newest) {
  Statement rows = connection.prepare(
      "SELECT id, event_key, action, entity_type, entity_id, summary, before_json, after_json "
      "FROM audit_journal_outbox WHERE exported_at IS NULL ORDER BY id ASC");
  if (!rows.step()) return;
  pending.push_back(read_journal_outbox_row(rows));
  newest = audit_detail::newest_written(connection);
  while (rows.step()) pending.push_back(read_journal_outbox_row(rows));
}

// A link on the journal's way that leads nowhere is its sentence, in the
// books' language: nothing is made where it leads.
void refuse_unreachable_link(Connection& connection, const std::filesystem::path& journal) {
  if (const auto link = unreachable_link(journal)) {
    throw JournalOutOfReach(audit_detail::unreachable_journal_text(connection, *link));
  }
}

void export_pending(Connection& connection, const std::filesystem::path& journal_dir) {
  if (const auto& hook = export_hook()) hook();
  std::vector<PendingJournalEvent> pending;
  audit_detail::NewestWritten newest;
  read_pending(connection, pending, newest);
  if (pending.empty()) return;

  const auto journal = journal_dir / kJournalFileName;
  // What the books know of their journal: where it ends, as the row marked
  // last says, moved on with each mark below.
  std::optional<audit_detail::BooksJournal> books;
  if (newest.end) books = audit_detail::BooksJournal{newest.end, std::nullopt};
  std::optional<SettledTail> settled;
  std::optional<JournalReading> first_reading;
  // The entry the file ends with as the export goes on (the state read,
  // settled or reconciled, then each appended entry); each event is marked
  // with it.
  std::optional<AuditJournalStateSnapshot> current;
  for (std::size_t i = 0; i < pending.size(); ++i) {
    const PendingJournalEvent& event = pending[i];
    bool holds = false;
    std::optional<AuditJournalStateSnapshot> state;
    std::exception_ptr unreadable_state;
    // Whether the first append may follow the state's entry.
    bool appends_after_state = true;
    if (i == 0) {
      // The search and the state read that every export makes tell whether
      // the file ends where its state does, and the row marked last whether
      // that is where the books left it; only a file that does not (or that
      // holds the event, or cannot be searched) is read further, once.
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
        unreadable_state = std::current_exception();
      }
      const bool ends_at_state = state && audit_detail::journal_ends_at(journal, *state);
      const bool plain = ends_at_state && !search_failure && !holds;
      if (!(plain && books && books->end == *state)) {
        refuse_unreachable_link(connection, journal);
        if (!books) books = audit_detail::books_journal(connection, newest);
        // Books an earlier version kept, whose newest event the file holds
        // and ends after: the state is where they left it.
        if (plain && !books->end && books->newest_written_key &&
            audit_detail::journal_holds_event(journal, *books->newest_written_key)) {
          books->end = state;
        }
      }
      if (!(plain && books->end == *state)) {
        std::unordered_set<std::string_view> pending_keys;
        for (const auto& each : pending) pending_keys.insert(each.event_key);
        audit_detail::ReadingContext context;
        context.state = state;
        context.pending = &pending_keys;
        context.books_end = books->end;
        context.newest_written_key = books->newest_written_key;
        context.tell_stale_copies = true;
        first_reading = audit_detail::read_journal(journal, context);
        if (first_reading->failure) std::rethrow_exception(search_failure ? search_failure : first_reading->failure);
        const audit_detail::JournalVerdict verdict = audit_detail::judge_journal(connection, *first_reading, *books);
        if (verdict.found != audit_detail::JournalFound::the_books) {
          throw JournalOutOfReach(
              audit_detail::out_of_reach_text(connection, journal_dir, verdict.found, verdict.lacking));
        }
        if (!books->end) books->end = state;
        // An append follows the state's entry only where that is where the
        // books left their journal: a crash before a mark leaves the state
        // on a line of theirs still pending, which is found or counted.
        appends_after_state = books->end == state;
        if (state && (search_failure || holds || !ends_at_state)) {
          Unsettled why = Unsettled::nothing_to_vouch_for;
          settled = settle_journal_tail(connection, journal_dir, *state, *first_reading, why);
          if (why == Unsettled::holds_written_events) appends_after_state = false;
        }
        if (!settled && search_failure) std::rethrow_exception(search_failure);
      }
      if (settled) state = settled->state;
      current = state;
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
      if (i == 0) {
        current = reconcile_with_journal(journal_dir, state, unreadable_state, *first_reading);
      } else {
        std::optional<AuditJournalStateSnapshot> now;
        std::exception_ptr unreadable;
        try {
          now = read_journal_state(journal_dir);
        } catch (const Failure&) {
          unreadable = std::current_exception();
        }
        audit_detail::ReadingContext context;
        context.state = now;
        current = reconcile_with_journal(journal_dir, now, unreadable, audit_detail::read_journal(journal, context));
      }
    } else if (!holds) {
      if (state && !appends_after_state) {
        // Written after it, the entry would leave the chain these books
        // left, or break it for good.
        throw JournalOutOfReach(audit_detail::disagreeing_state_text(
            connection, journal_dir, *state, books->end.value_or(AuditJournalStateSnapshot{})));
      }
      try {
        const audit_detail::AppendStamps stamps = audit_detail::append_journal_entry_stamped(
            journal_dir, event.action, event.entity_type, event.entity_id, event.summary, event.before_json,
            event.after_json, event.event_key, state ? &*state : nullptr);
        audit_detail::note_journal_append(journal, stamps);
        current = stamps.end;
      } catch (const Failure&) {
        // A failed append may have left or cut back bytes of its own.
        audit_detail::forget_journal_index(journal);
        refuse_unreachable_link(connection, journal);
        throw;
      } catch (...) {
        audit_detail::forget_journal_index(journal);
        throw;
      }
    }
    connection.execute(
        "UPDATE audit_journal_outbox SET exported_at = CURRENT_TIMESTAMP, journal_sequence = ?2, journal_hash = ?3 "
        "WHERE id = ?1 AND exported_at IS NULL",
        event.id, static_cast<std::int64_t>(current->sequence), current->last_hash);
  }
}

}  // namespace

void audit_detail::set_export_hook(std::function<void()> hook) { export_hook() = std::move(hook); }

void export_pending_audit_events(Connection& connection, const std::filesystem::path& journal_dir) {
  try {
    export_pending(connection, journal_dir);
    audit_detail::note_journal_reach(journal_dir, std::nullopt);
  } catch (const JournalOutOfReach& refusal) {
    audit_detail::note_journal_reach(journal_dir, refusal.text());
    throw;
  } catch (const Failure&) {
    audit_detail::note_journal_reach(journal_dir, std::nullopt);
    throw;
  } catch (const std::exception& error) {
    audit_detail::note_journal_reach(journal_dir, std::nullopt);
    // Whatever stops an export (memory or a thread that cannot be had, as
    // much as a full disk) leaves the outbox, the file and its state as the
    // next export takes them up: an event written but not yet marked is
    // found in the file and reconciled. So it is a failure like the others,
    // with its own text, and no fault of the locks held meanwhile.
    throw Failure(error.what());
  }
}

namespace {

// Verification's report of the journal as one reading found it.
JournalCheck check_of(const AuditJournalStateSnapshot& state, const JournalReading& reading) {
  JournalCheck check;
  check.state_sequence = state.sequence;
  check.state_last_hash = state.last_hash;
  if (!reading.found) {
    if (state.sequence != 0 || !state.last_hash.empty()) {
      check.problems.emplace_back("Journal file is missing, but journal state expects entries.");
    }
    return check;
  }
  throw_if_unreadable_as_text(reading);
  check.problems = reading.problems;
  if (state.sequence != reading.last_sequence) {
    check.problems.push_back("Journal state sequence is " + std::to_string(state.sequence) +
                             ", but the last journal entry is " + std::to_string(reading.last_sequence) + ".");
  }
  if (state.last_hash != reading.last_hash) {
    check.problems.emplace_back("Journal state last hash does not match the last journal entry hash.");
  }
  check.total_entries = reading.last_sequence;
  check.last_sequence = reading.last_sequence;
  check.last_hash = reading.last_hash;
  return check;
}

}  // namespace

JournalCheck check_audit_journal(const std::filesystem::path& folder) {
  const AuditJournalStateSnapshot state = read_journal_state(folder);
  audit_detail::ReadingContext context;
  context.state = state;
  return check_of(state, audit_detail::read_journal(folder / kJournalFileName, context));
}

JournalCheck audit_detail::check_books_journal(Connection& connection, const std::filesystem::path& folder) {
  const auto journal = folder / kJournalFileName;
  refuse_unreachable_link(connection, journal);
  const AuditJournalStateSnapshot state = read_journal_state(folder);
  const BooksJournal books = books_journal(connection, newest_written(connection));
  ReadingContext context;
  context.state = state;
  context.books_end = books.end;
  context.newest_written_key = books.newest_written_key;
  const JournalReading reading = read_journal(journal, context);
  JournalCheck check = check_of(state, reading);
  const JournalVerdict verdict = judge_journal(connection, reading, books);
  if (verdict.found != JournalFound::the_books) {
    throw JournalOutOfReach(out_of_reach_text(connection, folder, verdict.found, verdict.lacking));
  }
  return check;
}

}  // namespace vestrel
