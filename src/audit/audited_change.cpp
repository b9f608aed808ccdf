// Audited changes: the change, its audit row and its outbox event in one
// savepoint, then the export of the outbox to the journal file.

#include <cerrno>
#include <cstring>
#include <nlohmann/json.hpp>

#include "audit/audit.h"
#include "audit/internal.h"

namespace vestrel {

AuditJournalEvent new_audit_journal_event(std::string_view action, std::string_view entity_type,
                                          std::int64_t entity_id, std::string_view summary,
                                          std::string_view before_json, std::string_view after_json) {
  // A summary may name a stored row whose text an older program left
  // ill-formed; the journal file is UTF-8 throughout, and one such line would
  // make the whole file unreadable.
  return AuditJournalEvent{new_uuid_v4(),            std::string(action),      std::string(entity_type), entity_id,
                           well_formed_utf8(summary), std::string(before_json), std::string(after_json)};
}

void insert_journal_outbox(Connection& connection, const AuditJournalEvent& event) {
  connection.execute(
      "INSERT INTO audit_journal_outbox (event_key, action, entity_type, entity_id, summary, before_json, "
      "after_json) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
      event.event_key, event.action, event.entity_type, event.entity_id, event.summary, event.before_json,
      event.after_json);
}

void insert_audit_log(Connection& connection, std::string_view action, std::string_view entity_type,
                      std::int64_t entity_id, std::string_view given_summary, std::string_view before_json,
                      std::string_view after_json) {
  const std::string summary = well_formed_utf8(given_summary);
  // Only the snapshot columns that the change fills are named; the others
  // keep their default ''.
  if (before_json.empty() && after_json.empty()) {
    connection.execute("INSERT INTO audit_logs (action, entity_type, entity_id, summary) VALUES (?1, ?2, ?3, ?4)",
                       action, entity_type, entity_id, summary);
  } else if (before_json.empty()) {
    connection.execute(
        "INSERT INTO audit_logs (action, entity_type, entity_id, summary, after_json) VALUES (?1, ?2, ?3, ?4, ?5)",
        action, entity_type, entity_id, summary, after_json);
  } else {
    connection.execute(
        "INSERT INTO audit_logs (action, entity_type, entity_id, summary, before_json, after_json) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        action, entity_type, entity_id, summary, before_json, after_json);
  }
}

void with_audit_savepoint(Connection& connection, const std::function<void()>& body) {
  // Opened outside any transaction, the savepoint begins one; its release
  // commits the change, the audit row and the event together.
  connection.exec("SAVEPOINT recoverable_audit_mutation");
  try {
    body();
    connection.exec("RELEASE SAVEPOINT recoverable_audit_mutation");
  } catch (...) {
    try {
      connection.exec(
          "ROLLBACK TO SAVEPOINT recoverable_audit_mutation;\n"
          "RELEASE SAVEPOINT recoverable_audit_mutation;");
    } catch (...) {
      // The first error is the one the caller reports.
    }
    throw;
  }
}

void prepare_audited_changes(Connection& connection) {
  try {
    audit_detail::fetch_entry_hash();
  } catch (const std::bad_alloc&) {
    // The export that needs the hash fetches it again and reports this.
  }
  // The right edge of each table: a new row's id is the highest.
  for (const std::string_view sql : {"SELECT max(id) FROM audit_logs", "SELECT max(id) FROM audit_journal_outbox"}) {
    try {
      connection.query_one(sql, [](const Statement&) { return 0; });
    } catch (const DbError&) {
      // Only a warm-up: the change that needs these pages reports the failure.
    }
  }
}

AuditRecord run_audited_change(Connection& connection, AuditJournalLock& journal,
                               const std::function<AuditRecord()>& change, std::string_view export_warning) {
  AuditRecord record;
  with_audit_savepoint(connection, [&] {
    record = change();
    insert_audit_log(connection, record.action, record.entity_type, record.entity_id, record.summary,
                     record.before_json, record.after_json);
    insert_journal_outbox(connection,
                          new_audit_journal_event(record.action, record.entity_type, record.entity_id,
                                                  record.summary, record.event_before_json.value_or(record.before_json),
                                                  record.event_after_json.value_or(record.after_json)));
  });
  sync_audit_journal_or_warn(connection, journal, export_warning);
  return record;
}

void record_audit_event(Connection& connection, AuditJournalLock& journal, std::string_view action,
                        std::string_view entity_type, std::int64_t entity_id, std::string_view summary) {
  run_audited_change(connection, journal, [&] {
    AuditRecord record;
    record.action = action;
    record.entity_type = entity_type;
    record.entity_id = entity_id;
    record.summary = summary;
    return record;
  });
}

std::string audit_snapshot(const nlohmann::json& object) {
  if (!object.is_object()) throw Failure("An audit snapshot must be a JSON object.");
  try {
    // The library's object keeps its keys sorted by byte value, so a snapshot
    // assembled in any order is written in ascending key order. Bad bytes
    // become U+FFFD, one for each maximal ill-formed piece: the library's
    // replacement is exactly well_formed_utf8's (a test holds them equal), so
    // a snapshot shows a bad name as the lists do, and a row with such a name
    // can still be changed and repaired.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  } catch (const nlohmann::json::exception& error) {
    throw Failure(error.what());
  }
}

void sync_audit_journal(Connection& connection, AuditJournalLock& journal) {
  auto folder = journal.lock();
  export_pending_audit_events(connection, *folder);
}

bool sync_audit_journal_or_warn(Connection& connection, AuditJournalLock& journal, std::string_view warning) {
  // Whatever stops the export, the caller's work stands (a change is
  // committed by now), its events wait in the outbox for the next export,
  // and that export takes up where this one stopped.
  return run_benign_step(warning, [&] { sync_audit_journal(connection, journal); });
}

}  // namespace vestrel
