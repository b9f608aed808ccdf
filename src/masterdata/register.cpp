// The steps the fund and account registers share.
#include "masterdata/register.h"

namespace vestrel::masterdata {
namespace {

// Checks a register's names and switches its rows between active and inactive, with an audit
// record for each switch. Table names and refusal texts come from the Register passed in, so the
// same SQL serves whichever register calls. set_state reads the row, tests the refusals and only
// then opens the audited change, so a refused or needless switch writes nothing.
std::string name_status_snapshot(const std::string& name, bool is_active) {
  nlohmann::json object = nlohmann::json::object();
  object["name"] = name;
  object["status"] = status_text(is_active);
  return audit_snapshot(object);
}

// Leaves `id` itself out, so 0 means that archiving it would leave no active row. The table name
// is joined into the text because SQL parameters cannot stand for identifiers.
std::int64_t other_active_rows(Connection& connection, const std::string& table, std::int64_t id) {
  return connection.query_one(
      "SELECT COUNT(*) FROM " + table + " WHERE is_active = 1 AND id != ?1",
      [](const Statement& row) { return row.integer(0); }, id);
}

}  // namespace

const char* status_text(bool is_active) { return is_active ? "Active" : "Inactive"; }

std::string required_name(const Register& kind, std::string_view name) {
  std::string trimmed = trim_text(name);
  if (trimmed.empty()) throw Failure(std::string(kind.name_required_text));
  return trimmed;
}

void ensure_unique_name(Connection& connection, const Register& kind, std::string_view name,
                        std::optional<std::int64_t> excluded_id) {
  const std::string trimmed = trim_text(name);
  // On creation ?2 is null, and the IS NULL test is needed: `id != NULL` is never true, so no
  // clash would be found. Renaming row 7 from "Building" to "BUILDING" passes, unless another row
  // holds that name.
  const std::int64_t count = connection.query_one(
      "SELECT COUNT(*) FROM " + std::string(kind.table) +
          " WHERE lower(name) = lower(?1) AND (?2 IS NULL OR id != ?2)",
      [](const Statement& row) { return row.integer(0); }, trimmed, excluded_id);
  if (count > 0) throw Failure(std::string(kind.name_taken_text));
}

AuditRecord audit_record(const Register& kind, std::string_view action, std::int64_t id, std::string_view done,
                         const std::string& name) {
  AuditRecord record;
  record.action = std::string(action);
  record.entity_type = std::string(kind.entity_type);
  record.entity_id = id;
  record.summary = std::string(kind.noun) + " " + std::string(done) + ": " + name;
  return record;
}

bool set_state(Connection& connection, AuditJournalLock& journal, const Register& kind, std::int64_t id,
               bool is_active) {
  const std::string table(kind.table);
  struct Stored {
    std::string name;
    bool is_active = false;
    bool is_kept = false;
  };
  // The third column is selected only when the register names a flag, so `row.integer(2)` must
  // stay behind this test.
  const bool has_kept_flag = !kind.kept_flag.empty();
  const Stored stored = read_by_id(
      connection, kind,
      "SELECT name, is_active" + (has_kept_flag ? ", " + std::string(kind.kept_flag) : "") + " FROM " + table +
          " WHERE id = ?1",
      id, [&](const Statement& row) {
        return Stored{row.text(0), row.integer(1) == 1, has_kept_flag && row.integer(2) == 1};
      });
  if (is_active) {
    ensure_unique_name(connection, kind, stored.name, id);
  } else {
    // Kept rows are refused whatever their state.
    if (stored.is_kept) throw Failure(std::string(kind.kept_text));
  }
  if (stored.is_active == is_active) return false;
  // Past the state test above, a row to be archived is known to be active; one already inactive
  // has answered false.
  if (!is_active && other_active_rows(connection, table, id) == 0) throw Failure(std::string(kind.last_active_text));

  run_audited_change(connection, journal, [&] {
    connection.execute("UPDATE " + table + " SET is_active = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2",
                       is_active, id);
    AuditRecord record = is_active ? audit_record(kind, "reactivate", id, "reactivated", stored.name)
                                   : audit_record(kind, "archive", id, "archived", stored.name);
    // The early return guarantees that the stored state was the opposite of `is_active`, so its
    // negation is the true earlier state.
    record.before_json = name_status_snapshot(stored.name, !is_active);
    record.after_json = name_status_snapshot(stored.name, is_active);
    return record;
  });
  return true;
}

}  // namespace vestrel::masterdata
