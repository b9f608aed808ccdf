// The audit trail: audited changes, the audit log and the hash-chained journal.
//
// Every change to the books runs as one audited change: its own statements, one
// `audit_logs` row and one `audit_journal_outbox` event, committed together
// inside SAVEPOINT recoverable_audit_mutation, or none of them. Once
// committed, the pending events are exported to the journal file
// `audit-journal.jsonl` beside the database, whose entries are chained by
// SHA-256 hashes, with the last sequence and hash kept in `journal-state.json`.
//
// Every function here reports an ordinary failure by throwing vestrel::Failure
// with the message text (DbError for the database engine's errors).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access.h"
#include "records/results.h"
#include "storage/storage.h"

namespace vestrel {

// The state object `journal`: the path of the journal folder behind the lock
// that serialises every journal-file write.
using AuditJournalLock = Guarded<std::filesystem::path>;

inline constexpr std::string_view kAuditSavepointName = "recoverable_audit_mutation";
inline constexpr std::string_view kJournalFileName = "audit-journal.jsonl";
inline constexpr std::string_view kJournalStateFileName = "journal-state.json";

// Warning logged (target `app_lib`, followed by the export's error text) when
// the export after a committed change fails; the change still succeeds.
inline constexpr std::string_view kJournalSyncPendingWarning =
    "Audit journal synchronization remains pending after a committed accounting change: ";
// Warning logged by start-up when the export of events left pending fails.
inline constexpr std::string_view kJournalRecoveryPendingWarning =
    "Audit journal has committed events pending recovery: ";

// The export's refusal of a journal folder that does not hold these books'
// journal where they left it: a link on its way that leads nowhere, a folder
// that holds nothing (a drive's mount point with the drive away), an older
// copy, another journal, or a state that names another end. Nothing is made
// or written there, the events stay pending, and the text is one sentence in
// the books' language: where the journal was looked for, what was found there
// and what to do.
class JournalOutOfReach : public Failure {
 public:
  using Failure::Failure;
};

// ---------------------------------------------------------------------------
// Audited changes

// One change on its way into the outbox table.
struct AuditJournalEvent {
  std::string event_key;
  std::string action;
  std::string entity_type;
  std::int64_t entity_id = 0;
  std::string summary;
  std::string before_json;
  std::string after_json;
};

// The event with a fresh event key and copies of the given values.
AuditJournalEvent new_audit_journal_event(std::string_view action, std::string_view entity_type,
                                          std::int64_t entity_id, std::string_view summary,
                                          std::string_view before_json, std::string_view after_json);

// Inserts the event as one pending row of `audit_journal_outbox`.
void insert_journal_outbox(Connection& connection, const AuditJournalEvent& event);

// Inserts one `audit_logs` row; an empty snapshot text leaves its column ''.
void insert_audit_log(Connection& connection, std::string_view action, std::string_view entity_type,
                      std::int64_t entity_id, std::string_view summary, std::string_view before_json = {},
                      std::string_view after_json = {});

// What one audited change records: its audit row and, unless the event
// snapshots are set, an event with the same values.
struct AuditRecord {
  std::string action;
  std::string entity_type;
  std::int64_t entity_id = 0;
  std::string summary;
  std::string before_json;  // '' when the row has no before snapshot
  std::string after_json;   // '' when the row has no after snapshot
  // Set only for a change whose journal event carries other snapshots than
  // its audit row.
  std::optional<std::string> event_before_json;
  std::optional<std::string> event_after_json;
};

// Runs `body` inside SAVEPOINT recoverable_audit_mutation: released (and so
// committed, when no transaction was open) when it returns, rolled back and
// released when anything throws; the first error goes on unchanged.
void with_audit_savepoint(Connection& connection, const std::function<void()>& body);

// The whole audited change. Inside the savepoint: `change` runs the command's
// own statements and returns its record; then the `audit_logs` row and the
// outbox event are inserted. After the release, the journal is exported; a
// failed export only logs `export_warning` followed by its text. The caller
// holds the `db` lock and passes the connection inside it. Returns the record
// (so the caller learns the id it chose).
AuditRecord run_audited_change(Connection& connection, AuditJournalLock& journal,
                               const std::function<AuditRecord()>& change,
                               std::string_view export_warning = kJournalSyncPendingWarning);

// The audit-only change: an audit row with both snapshots '' and its event,
// then the export. The caller has trimmed the texts and holds the `db` lock.
void record_audit_event(Connection& connection, AuditJournalLock& journal, std::string_view action,
                        std::string_view entity_type, std::int64_t entity_id, std::string_view summary);

// Loads the list or lists a command answers with once its change is
// committed, under the same lock. The change stays stored whatever happens
// here, so a failed load must not read like a refusal (the user would enter
// the change a second time): it fails with kSavedButNotReloadedText followed
// by the load's text, a Failure's or any other standard exception's (no
// memory for the lists, say). The load only reads, so such a failure is no
// fault of the lock either.
inline constexpr std::string_view kSavedButNotReloadedText =
    "The change was saved, but the list could not be reloaded: ";
template <class Load>
auto reload_after_commit(Connection& connection, Load&& load) -> decltype(load(connection)) {
  try {
    return load(connection);
  } catch (const Failure& error) {
    throw Failure(std::string(kSavedButNotReloadedText) + error.text());
  } catch (const std::exception& error) {
    throw Failure(std::string(kSavedButNotReloadedText) + error.what());
  }
}

// A snapshot for an audit row: the object written compactly with its keys in
// ascending byte order; text that is not valid UTF-8 (old rows may hold it) is
// written with U+FFFD in place of the bad bytes, as the lists show it. Throws
// Failure when `object` is not a JSON object.
std::string audit_snapshot(const nlohmann::json& object);

// ---------------------------------------------------------------------------
// Journal export

// Exports the pending outbox events under the `journal` lock (a poisoned lock
// fails with its text). The caller holds the `db` lock. Throws Failure.
void sync_audit_journal(Connection& connection, AuditJournalLock& journal);

// The same for callers whose own work must not fail because of the export:
// a benign step (run_benign_step), so any failure, whatever its type, is
// logged as `warning` followed by its text (kUnknownFailureText for an
// exception with none), target `app_lib`, and the guards it unwound are no
// fault of the caller. Returns whether the export succeeded.
bool sync_audit_journal_or_warn(Connection& connection, AuditJournalLock& journal,
                                std::string_view warning = kJournalSyncPendingWarning);

// Appends audit events committed but not yet written to the journal file.
// Throws Failure with the error text; any other standard exception that stops
// it (no memory, no thread) becomes a Failure with its what() text, since
// the next export takes up where this one stopped.
void export_pending_audit_events(Connection& connection, const std::filesystem::path& journal_dir);

// Starts reading the journal file's event keys in the background, so that
// the first export after start-up does not read the whole file on the
// caller's thread. Changes no answer of the export.
void prepare_journal_search(const std::filesystem::path& journal_dir);

// Has what every audited change needs first ready before the first one: the
// last pages of the audit tables, which each change appends to, in the
// connection's cache, and the journal's hash fetched and used once. Reads
// and writes nothing else; a failure is left to the change that meets it.
void prepare_audited_changes(Connection& connection);

// ---------------------------------------------------------------------------
// Journal file and hash chain

// One line of the journal file.
struct AuditJournalEntry {
  std::uint64_t sequence = 0;
  std::uint64_t created_at_unix = 0;
  std::string action;
  std::string entity_type;
  std::int64_t entity_id = 0;
  std::string summary;
  std::string before_json;
  std::string after_json;
  std::string previous_hash;
  std::string entry_hash;
  std::optional<std::string> event_key;
};

// Content of the state file: the last entry written (0 and '' when none).
struct AuditJournalStateSnapshot {
  std::uint64_t sequence = 0;
  std::string last_hash;
  bool operator==(const AuditJournalStateSnapshot&) const = default;
};

// SHA-256 (64 lower-case hex digits) of the entry's fields except entry_hash,
// written as a compact JSON object with its keys in ascending byte order.
std::string journal_entry_hash(const AuditJournalEntry& entry);

// The entry as one journal line (its fixed key order), without the line feed.
std::string journal_entry_line(const AuditJournalEntry& entry);

// Reads one journal line. Throws Failure with the JSON reader's text for
// anything but one entry (a repeated member included).
AuditJournalEntry parse_journal_entry(std::string_view line);

// Appends one entry for the given change to `folder`/audit-journal.jsonl,
// chained to the state, flushes it and moves the state forward. Takes no lock:
// the caller serialises the writes (the `journal` lock, or a folder not yet
// live). Throws Failure.
void append_journal_entry(const std::filesystem::path& folder, std::string_view action,
                          std::string_view entity_type, std::int64_t entity_id, std::string_view summary,
                          std::string_view before_json, std::string_view after_json,
                          const std::optional<std::string>& event_key);

// Reads `folder`/journal-state.json; a missing file reads as 0 and ''.
AuditJournalStateSnapshot read_journal_state(const std::filesystem::path& folder);
// Reads a state file's text, as read_journal_state reads the file.
AuditJournalStateSnapshot parse_journal_state(std::string_view text);

// The entry that appending a change to a journal whose state is `state`
// makes: the next sequence, chained to the state's hash, at the time now.
AuditJournalEntry next_journal_entry(const AuditJournalStateSnapshot& state, std::string_view action,
                                     std::string_view entity_type, std::int64_t entity_id, std::string_view summary,
                                     std::string_view before_json, std::string_view after_json,
                                     const std::optional<std::string>& event_key);
// Appends such an entry to `folder`/audit-journal.jsonl as append_journal_entry
// does, once the state there is found to be the one it was made after
// (otherwise a Failure, and nothing is written).
void append_made_journal_entry(const std::filesystem::path& folder, const AuditJournalEntry& entry);
// Records in the books that their journal ends with `end`: an entry written
// there without an event of theirs (a restore's own, appended to the journal
// staged with them). Part of the caller's transaction, if one is open.
void record_journal_end(Connection& connection, const AuditJournalStateSnapshot& end);

// Replaces `folder`/journal-state.json whole, through a flushed temporary file
// and a rename.
void write_journal_state(const std::filesystem::path& folder, const AuditJournalStateSnapshot& snapshot);

// ---------------------------------------------------------------------------
// Verification and listing

// What a check of the journal folder finds (the command's report without the
// time of the check).
struct JournalCheck {
  std::uint64_t total_entries = 0;
  std::uint64_t last_sequence = 0;
  std::string last_hash;
  std::uint64_t state_sequence = 0;
  std::string state_last_hash;
  std::vector<std::string> problems;
  bool is_valid() const { return problems.empty(); }
};

// Re-reads the journal file and state in `folder` and reports every problem
// found. Throws Failure only when the state or the file cannot be read at all.
JournalCheck check_audit_journal(const std::filesystem::path& folder);

// verify_audit_journal_integrity: Admin only; exports the pending events
// (a failure is the command's failure), then checks the journal under the
// `journal` lock. Problems inside the journal are in the report, not failures.
JournalIntegrityReport verify_audit_journal_integrity(const std::string& session_token, DatabaseHandle& db,
                                                      SessionStore& sessions, AuditJournalLock& journal);

// get_audit_journal_status: any signed-in user; whether the latest export
// could write to the journal (false while the journal is out of reach or not
// these books', with that export's sentence). Only then is the export tried
// again first, under the `db` and `journal` locks, so that the answer turns
// once the journal is back; otherwise no file is read.
AuditJournalStatus get_audit_journal_status(const std::string& session_token, DatabaseHandle& db,
                                            SessionStore& sessions, AuditJournalLock& journal);

// Refuses (JournalOutOfReach, its sentence) unless the journal folder holds
// these books' journal, as a backup must before it carries it: the latest
// export's refusal, a link that leads nowhere, or a journal that is not
// theirs. Takes the `journal` lock; the caller holds `db`. Reads the end of
// the journal file, and the whole file only when that end is not the books'.
void require_books_journal(Connection& connection, AuditJournalLock& journal);

// Whether the church profile keeps the books in Spanish ("Spanish", as the
// front-end reads it); false when that cannot be read.
bool books_kept_in_spanish(Connection& connection);

// The sentence of a link on the journal's way that leads nowhere, in the
// books' language.
std::string journal_link_text(Connection& connection, const UnreachableLink& link);

// list_audit_logs: any signed-in user; the newest 200 audit rows, newest first.
std::vector<AuditLog> list_audit_logs(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions);

}  // namespace vestrel
