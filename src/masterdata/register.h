// The fund and account registers work alike: named rows, unique by name
// whatever the case of their letters, looked up by name while active,
// created, renamed, archived and reactivated with an audit row each. What
// sets one apart is its Register (its table and its words), and the columns
// and snapshots that its own file gives to the steps here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "access/access.h"
#include "audit/audit.h"
#include "storage/storage.h"

namespace vestrel::masterdata {

struct Register {
  std::string_view table;                       // "funds"
  std::string_view entity_type;                 // "fund", as the audit trail names it
  std::string_view noun;                        // "Fund", as summaries begin
  std::string_view name_required_text;          // "Fund name is required."
  std::string_view not_found_text;              // "Fund was not found."
  std::string_view not_found_or_inactive_text;  // "Fund was not found or is inactive."
  std::string_view name_taken_text;             // "Another fund already uses this name."
  std::string_view last_active_text;            // "At least one active fund is required."
  // A flag column whose rows are never archived, whatever their state, and
  // the refusal; empty where every row may be archived.
  std::string_view kept_flag = {};
  std::string_view kept_text = {};
};

// "Active" or "Inactive".
const char* status_text(bool is_active);

// The trimmed name; a blank one is refused with the register's text.
std::string required_name(const Register& kind, std::string_view name);

// Names are unique among all rows, archived ones included, whatever the case
// of their ASCII letters; `excluded_id` is the row being changed.
void ensure_unique_name(Connection& connection, const Register& kind, std::string_view name,
                        std::optional<std::int64_t> excluded_id);

// An audit row of the register: "<noun> <done>: <name>".
AuditRecord audit_record(const Register& kind, std::string_view action, std::int64_t id, std::string_view done,
                         const std::string& name);

// Reads one row by id; every failure, a missing row included, reads as the
// register's not-found text.
template <class Read>
auto read_by_id(Connection& connection, const Register& kind, std::string_view sql, std::int64_t id, Read&& read) {
  try {
    return connection.query_one(sql, std::forward<Read>(read), id);
  } catch (const Failure&) {
    throw Failure(std::string(kind.not_found_text));
  }
}

// Reads the active row named `name` (trimmed) with `columns`; no such row,
// and any failure of the look-up, reads as the register's
// not-found-or-inactive text.
template <class Read>
auto find_active(Connection& connection, const Register& kind, std::string_view columns, std::string_view name,
                 Read&& read) {
  const std::string trimmed = trim_text(name);
  try {
    Statement statement = connection.prepare("SELECT " + std::string(columns) + " FROM " + std::string(kind.table) +
                                             " WHERE name = ?1 AND is_active = 1");
    statement.bind_all(trimmed);
    if (statement.step()) return read(statement);
  } catch (const Failure&) {
    // Any failure of the look-up reads as a row that cannot be used.
  }
  throw Failure(std::string(kind.not_found_or_inactive_text));
}

// Archives (`is_active` false) or reactivates one row; false when the row was
// in that state already and nothing changed. Archiving refuses a kept row
// and the last active row; reactivation checks the name first, so an active
// row whose name clashes is refused too.
bool set_state(Connection& connection, AuditJournalLock& journal, const Register& kind, std::int64_t id,
               bool is_active);

// The register commands. Each checks the role, takes the lock, makes its
// change and answers the register as `load` reads it afterwards (through
// reload_after_commit once a change is stored).

// The archive and reactivate commands.
template <class Load>
auto state_command(const Register& kind, Load& load, std::int64_t id, bool is_active,
                   const std::string& session_token, DatabaseHandle& db, SessionStore& sessions,
                   AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  auto guard = db.lock();
  if (set_state(*guard, journal, kind, id, is_active)) return reload_after_commit(*guard, load);
  return load(*guard);
}

// The create command. `insert(connection, name)` adds the row and gives
// the snapshot object of what it stored.
template <class Load, class Insert>
auto create_command(const Register& kind, Load& load, std::string_view raw_name, const std::string& session_token,
                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal, Insert&& insert) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string name = required_name(kind, raw_name);
  auto guard = db.lock();
  Connection& connection = *guard;
  ensure_unique_name(connection, kind, name, std::nullopt);
  run_audited_change(connection, journal, [&] {
    const nlohmann::json after = insert(connection, name);
    AuditRecord record = audit_record(kind, "create", connection.last_insert_rowid(), "created", name);
    record.after_json = audit_snapshot(after);
    return record;
  });
  return reload_after_commit(connection, load);
}

// The update command. `before(connection)` reads the stored row (through
// read_by_id) and gives its snapshot; `write(connection, name)` runs the
// UPDATE and gives the changed row count; `after(name)` gives the snapshot of
// the row as written.
template <class Load, class Before, class Write, class After>
auto update_command(const Register& kind, Load& load, std::int64_t id, std::string_view raw_name,
                    const std::string& session_token, DatabaseHandle& db, SessionStore& sessions,
                    AuditJournalLock& journal, Before&& before, Write&& write, After&& after) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string name = required_name(kind, raw_name);
  auto guard = db.lock();
  Connection& connection = *guard;
  // The name check comes first: an unknown id with a clashing name gets the
  // name message.
  ensure_unique_name(connection, kind, name, id);
  const std::string before_json = before(connection);
  run_audited_change(connection, journal, [&] {
    if (write(connection, name) == 0) throw Failure(std::string(kind.not_found_text));
    AuditRecord record = audit_record(kind, "update", id, "updated", name);
    record.before_json = before_json;
    record.after_json = after(name);
    return record;
  });
  return reload_after_commit(connection, load);
}

}  // namespace vestrel::masterdata
