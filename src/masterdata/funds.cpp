// Funds: the register, its look-up by name, scope changes, archiving and
// reactivation.
#include <nlohmann/json.hpp>

#include "masterdata/masterdata.h"
#include "masterdata/register.h"

namespace vestrel {
namespace {

using masterdata::name_status_snapshot;
using masterdata::status_text;

constexpr std::string_view kFundNameRequiredText = "Fund name is required.";
constexpr std::string_view kFundNotFoundText = "Fund was not found.";

}  // namespace

std::string normalize_fund_scope(std::string_view scope) {
  const std::string trimmed = trim_text(scope);
  if (trimmed == "custom" || trimmed == "conference") return trimmed;
  return "local";
}

void ensure_unique_fund_name(Connection& connection, std::string_view name,
                             std::optional<std::int64_t> excluded_id) {
  const std::string trimmed = trim_text(name);
  const std::int64_t count = connection.query_one(
      "SELECT COUNT(*) FROM funds WHERE lower(name) = lower(?1) AND (?2 IS NULL OR id != ?2)",
      [](const Statement& row) { return row.integer(0); }, trimmed, excluded_id);
  if (count > 0) throw Failure("Another fund already uses this name.");
}

ActiveFund find_active_fund(Connection& connection, std::string_view name) {
  const std::string trimmed = trim_text(name);
  try {
    Statement statement = connection.prepare("SELECT id, name, fund_scope FROM funds WHERE name = ?1 AND is_active = 1");
    statement.bind_all(trimmed);
    if (statement.step()) return ActiveFund{statement.integer(0), statement.text(1), statement.text(2)};
  } catch (const Failure&) {
    // Any failure of the look-up reads as a fund that cannot be used.
  }
  throw Failure(std::string(kFundNotFoundOrInactiveText));
}

std::vector<Fund> load_funds(Connection& connection) {
  return connection.query(
      "SELECT id, name, description, is_default, fund_scope, "
      "CASE WHEN is_active = 1 THEN 'Active' ELSE 'Inactive' END FROM funds ORDER BY name COLLATE NOCASE",
      [](const Statement& row) {
        Fund fund;
        fund.id = row.integer(0);
        fund.name = row.text(1);
        fund.description = row.text(2);
        fund.is_default = row.integer(3) == 1;
        fund.fund_scope = row.text(4);
        fund.status = row.text(5);
        return fund;
      });
}

std::vector<Fund> list_funds(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return load_funds(*connection);
}

std::vector<Fund> create_fund(const NewFundInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string name = trim_text(input.name);
  if (name.empty()) throw Failure(std::string(kFundNameRequiredText));
  const std::string description = trim_text(input.description);

  auto guard = db.lock();
  Connection& connection = *guard;
  const std::string scope = input.fund_scope ? normalize_fund_scope(*input.fund_scope) : std::string("local");
  ensure_unique_fund_name(connection, name, std::nullopt);

  run_audited_change(connection, journal, [&] {
    connection.execute("INSERT INTO funds (name, description, is_default, fund_scope) VALUES (?1, ?2, 0, ?3)", name,
                       description, scope);
    AuditRecord record;
    record.action = "create";
    record.entity_type = "fund";
    record.entity_id = connection.last_insert_rowid();
    record.summary = "Fund created: " + name;
    nlohmann::json after = nlohmann::json::object();
    after["description"] = description;
    after["fundScope"] = scope;
    after["name"] = name;
    record.after_json = audit_snapshot(after);
    return record;
  });
  return reload_after_commit(connection, load_funds);
}

std::vector<Fund> update_fund(const UpdateFundInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string name = trim_text(input.name);
  if (name.empty()) throw Failure(std::string(kFundNameRequiredText));
  const std::string description = trim_text(input.description);
  const std::string scope = normalize_fund_scope(input.fund_scope);

  auto guard = db.lock();
  Connection& connection = *guard;
  // The name check comes first: an unknown id with a clashing name gets the
  // name message.
  ensure_unique_fund_name(connection, name, input.id);

  struct StoredFund {
    std::string name, description, fund_scope;
    bool is_active;
  };
  const StoredFund stored = masterdata::read_row_or(
      connection, "SELECT name, description, fund_scope, is_active FROM funds WHERE id = ?1", input.id,
      [](const Statement& row) { return StoredFund{row.text(0), row.text(1), row.text(2), row.integer(3) == 1}; }, kFundNotFoundText);

  const auto snapshot = [&](const std::string& n, const std::string& d, const std::string& s) {
    nlohmann::json object = nlohmann::json::object();
    object["description"] = d;
    object["fundScope"] = s;
    object["name"] = n;
    object["status"] = status_text(stored.is_active);
    return audit_snapshot(object);
  };
  const std::string before = snapshot(stored.name, stored.description, stored.fund_scope);

  run_audited_change(connection, journal, [&] {
    const int changed = connection.execute(
        "UPDATE funds SET name = ?1, description = ?2, fund_scope = ?3, updated_at = CURRENT_TIMESTAMP WHERE id = ?4",
        name, description, scope, input.id);
    if (changed == 0) throw Failure(std::string(kFundNotFoundText));
    AuditRecord record;
    record.action = "update";
    record.entity_type = "fund";
    record.entity_id = input.id;
    record.summary = "Fund updated: " + name;
    record.before_json = before;
    record.after_json = snapshot(name, description, scope);
    return record;
  });
  return reload_after_commit(connection, load_funds);
}

std::vector<Fund> update_fund_scope(const UpdateFundScopeInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  auto guard = db.lock();
  Connection& connection = *guard;
  const auto stored = masterdata::read_row_or(
      connection, "SELECT name, fund_scope FROM funds WHERE id = ?1", input.id,
      [](const Statement& row) { return std::pair<std::string, std::string>(row.text(0), row.text(1)); }, kFundNotFoundText);
  const std::string& stored_name = stored.first;
  const std::string& stored_scope = stored.second;
  const std::string scope = normalize_fund_scope(input.fund_scope);

  const auto snapshot = [&](const std::string& s) {
    nlohmann::json object = nlohmann::json::object();
    object["fundScope"] = s;
    object["name"] = stored_name;
    return audit_snapshot(object);
  };
  run_audited_change(connection, journal, [&] {
    connection.execute("UPDATE funds SET fund_scope = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", scope,
                       input.id);
    AuditRecord record;
    record.action = "update";
    record.entity_type = "fund";
    record.entity_id = input.id;
    record.summary = "Fund destination updated: " + stored_name;
    record.before_json = snapshot(stored_scope);
    record.after_json = snapshot(scope);
    return record;
  });
  return reload_after_commit(connection, load_funds);
}

std::vector<Fund> archive_fund(std::int64_t fund_id, const std::string& session_token, DatabaseHandle& db,
                               SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  auto guard = db.lock();
  Connection& connection = *guard;
  struct StoredFund {
    std::string name;
    bool is_default;
    bool is_active;
  };
  const StoredFund stored = masterdata::read_row_or(
      connection, "SELECT name, is_default, is_active FROM funds WHERE id = ?1", fund_id,
      [](const Statement& row) { return StoredFund{row.text(0), row.integer(1) == 1, row.integer(2) == 1}; }, kFundNotFoundText);
  // Default funds are refused whatever their state.
  if (stored.is_default) throw Failure("Default funds cannot be archived.");
  if (!stored.is_active) return load_funds(connection);

  const std::int64_t other_active = connection.query_one(
      "SELECT COUNT(*) FROM funds WHERE is_active = 1 AND id != ?1", [](const Statement& row) { return row.integer(0); },
      fund_id);
  if (other_active == 0) throw Failure("At least one active fund is required.");

  run_audited_change(connection, journal, [&] {
    connection.execute("UPDATE funds SET is_active = 0, updated_at = CURRENT_TIMESTAMP WHERE id = ?1", fund_id);
    AuditRecord record;
    record.action = "archive";
    record.entity_type = "fund";
    record.entity_id = fund_id;
    record.summary = "Fund archived: " + stored.name;
    record.before_json = name_status_snapshot(stored.name, true);
    record.after_json = name_status_snapshot(stored.name, false);
    return record;
  });
  return reload_after_commit(connection, load_funds);
}

std::vector<Fund> reactivate_fund(std::int64_t fund_id, const std::string& session_token, DatabaseHandle& db,
                                  SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  auto guard = db.lock();
  Connection& connection = *guard;
  const auto stored_row = masterdata::read_row_or(
      connection, "SELECT name, is_active FROM funds WHERE id = ?1", fund_id,
      [](const Statement& row) { return std::pair<std::string, bool>(row.text(0), row.integer(1) == 1); }, kFundNotFoundText);
  const std::string& stored_name = stored_row.first;
  const bool is_active = stored_row.second;
  // Checked before the state, so an active fund whose name clashes is refused too.
  ensure_unique_fund_name(connection, stored_name, fund_id);
  if (is_active) return load_funds(connection);

  run_audited_change(connection, journal, [&] {
    connection.execute("UPDATE funds SET is_active = 1, updated_at = CURRENT_TIMESTAMP WHERE id = ?1", fund_id);
    AuditRecord record;
    record.action = "reactivate";
    record.entity_type = "fund";
    record.entity_id = fund_id;
    record.summary = "Fund reactivated: " + stored_name;
    record.before_json = name_status_snapshot(stored_name, false);
    record.after_json = name_status_snapshot(stored_name, true);
    return record;
  });
  return reload_after_commit(connection, load_funds);
}

}  // namespace vestrel
