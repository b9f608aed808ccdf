// The two commands of the audit log screen.

#include "audit/audit.h"
#include "audit/internal.h"

namespace vestrel {

// Both commands check the session before they lock the database. Verification first exports
// pending outbox events, then judges the file; a failed export or a folder without these books'
// journal ends it with an exception, not a report.
JournalIntegrityReport verify_audit_journal_integrity(const std::string& session_token, DatabaseHandle& db,
                                                      SessionStore& sessions, AuditJournalLock& journal) {
  require_admin(session_token, sessions);
  auto connection = db.lock();
  // The journal is brought as far as the database allows before it is judged.
  sync_audit_journal(*connection, journal);
  // Locked only now because the sync above takes and releases this lock itself; the connection,
  // held throughout, comes first in both.
  auto folder = journal.lock();
  const std::int64_t checked_at = now_unix();
  JournalCheck check = audit_detail::check_books_journal(*connection, *folder);

  JournalIntegrityReport report;
  // Asked before the moves below empty parts of the check.
  report.is_valid = check.is_valid();
  report.total_entries = check.total_entries;
  report.last_sequence = check.last_sequence;
  report.last_hash = std::move(check.last_hash);
  report.state_sequence = check.state_sequence;
  report.state_last_hash = std::move(check.state_last_hash);
  report.checked_at_unix = static_cast<std::uint64_t>(checked_at);
  report.problems = std::move(check.problems);
  return report;
}

std::vector<AuditLog> list_audit_logs(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return connection->query(
      "SELECT id, action, entity_type, entity_id, summary, before_json, after_json, created_at FROM audit_logs "
      "ORDER BY id DESC LIMIT 200",
      [](const Statement& row) {
        // Columns are read by position, so this order must follow the SELECT list: 0 is id, 3 is
        // entity_id.
        return AuditLog{row.integer(0), row.text(1), row.text(2), row.integer(3),
                        row.text(4),    row.text(5), row.text(6), row.text(7)};
      });
}

}  // namespace vestrel
