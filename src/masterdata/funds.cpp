// Funds: the register, its look-up by name, scope changes, archiving and
// reactivation.
#include <nlohmann/json.hpp>

#include "masterdata/masterdata.h"
#include "masterdata/register.h"
#include "records/records.h"

namespace vestrel {
namespace {

// As for accounts, the values are matched by position. Funds fill two more members: the column
// that marks a default fund, and the message for refusing to archive one.
constexpr masterdata::Register kFunds{
    "funds",
    "fund",
    "Fund",
    "Fund name is required.",
    "Fund was not found.",
    kFundNotFoundOrInactiveText,
    "Another fund already uses this name.",
    "At least one active fund is required.",
    "is_default",
    "Default funds cannot be archived.",
};

}  // namespace

// Never fails: text other than the two listed scopes becomes local, empty text included. The match
// is exact after trimming, so " custom " gives custom but "Custom" gives local.
std::string normalize_fund_scope(std::string_view scope) {
  const std::string trimmed = trim_text(scope);
  if (trimmed == "custom" || trimmed == "conference") return trimmed;
  return "local";
}

// Ties the shared name check to the funds register, which code outside this file cannot reach.
void ensure_unique_fund_name(Connection& connection, std::string_view name,
                             std::optional<std::int64_t> excluded_id) {
  masterdata::ensure_unique_name(connection, kFunds, name, excluded_id);
}

// Reads the scope as well as the id and name, so a caller that has looked up a fund needs no
// second query for it. The three positions in the reader must follow the column list.
ActiveFund find_active_fund(Connection& connection, std::string_view name) {
  return masterdata::find_active(connection, kFunds, "id, name, fund_scope", name, [](const Statement& row) {
    return ActiveFund{row.integer(0), row.text(1), row.text(2)};
  });
}

// The column order must match what the Fund reader expects, with the status text last. The list
// holds archived funds too, marked Inactive, since no condition filters them out.
std::vector<Fund> load_funds(Connection& connection) {
  return connection.query(
      "SELECT id, name, description, is_default, fund_scope, "
      "CASE WHEN is_active = 1 THEN 'Active' ELSE 'Inactive' END FROM funds ORDER BY name COLLATE NOCASE",
      records::read_row<Fund>);
}

std::vector<Fund> list_funds(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_funds);
}

// Cleans the description and scope here and leaves the name to the shared command, whose callback
// receives the name to store.
std::vector<Fund> create_fund(const NewFundInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal) {
  const std::string description = trim_text(input.description);
  // The scope is optional in this input. Leaving it out gives local, the same result as sending a
  // scope that is not recognised.
  const std::string scope = input.fund_scope ? normalize_fund_scope(*input.fund_scope) : std::string("local");
  return masterdata::create_command(
      kFunds, load_funds, input.name, session_token, db, sessions, journal,
      [&](Connection& connection, const std::string& name) {
        // The 0 is written into the statement for is_default, so a fund made by this command never
        // starts as a default fund, and the input has no say in it.
        connection.execute("INSERT INTO funds (name, description, is_default, fund_scope) VALUES (?1, ?2, 0, ?3)",
                           name, description, scope);
        nlohmann::json after = nlohmann::json::object();
        after["description"] = description;
        after["fundScope"] = scope;
        after["name"] = name;
        return after;
      });
}

// Works like update_account: the first callback fills the stored row, and the later snapshot
// depends on it. The scope is not optional here, so blank text is stored as local and replaces a
// custom or conference scope.
std::vector<Fund> update_fund(const UpdateFundInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal) {
  const std::string description = trim_text(input.description);
  const std::string scope = normalize_fund_scope(input.fund_scope);
  struct StoredFund {
    std::string name, description, fund_scope;
    bool is_active = false;
  };
  // Outlives the callbacks that capture it by reference. It must be declared before the snapshot
  // lambda, which reads its active flag.
  StoredFund stored;
  // Only the active flag comes from the stored row, because this command does not write it. Name,
  // description and scope are passed in, so one lambda serves for both the old and the new values.
  const auto snapshot = [&](const std::string& n, const std::string& d, const std::string& s) {
    nlohmann::json object = nlohmann::json::object();
    object["description"] = d;
    object["fundScope"] = s;
    object["name"] = n;
    object["status"] = masterdata::status_text(stored.is_active);
    return audit_snapshot(object);
  };
  return masterdata::update_command(
      kFunds, load_funds, input.id, input.name, session_token, db, sessions, journal,
      [&](Connection& connection) {
        stored = masterdata::read_by_id(
            connection, kFunds, "SELECT name, description, fund_scope, is_active FROM funds WHERE id = ?1", input.id,
            [](const Statement& row) {
              // The active flag is column 3, and only the value 1 counts as active.
              return StoredFund{row.text(0), row.text(1), row.text(2), row.integer(3) == 1};
            });
        return snapshot(stored.name, stored.description, stored.fund_scope);
      },
      [&](Connection& connection, const std::string& name) {
        // Leaves is_default and is_active alone, so editing a fund neither archives it nor changes
        // whether it is a default fund.
        return connection.execute(
            "UPDATE funds SET name = ?1, description = ?2, fund_scope = ?3, updated_at = CURRENT_TIMESTAMP "
            "WHERE id = ?4",
            name, description, scope, input.id);
      },
      [&](const std::string& name) { return snapshot(name, description, scope); });
}

// Changes the scope and nothing else, so it needs no name check and runs the steps itself instead
// of using the shared update command. That makes the order its own duty: role check, lock, read of
// the old row, audited change, reload.
std::vector<Fund> update_fund_scope(const UpdateFundScopeInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  auto guard = db.lock();
  Connection& connection = *guard;
  // Read under the lock and before the UPDATE, because the old scope is gone afterwards. The name
  // is needed for the audit summary and for both snapshots, as the input is used here only for its
  // id and scope.
  const auto stored = masterdata::read_by_id(
      connection, kFunds, "SELECT name, fund_scope FROM funds WHERE id = ?1", input.id,
      [](const Statement& row) { return std::pair<std::string, std::string>(row.text(0), row.text(1)); });
  const std::string& stored_name = stored.first;
  const std::string& stored_scope = stored.second;
  const std::string scope = normalize_fund_scope(input.fund_scope);

  // Holds just the name and scope, fewer keys than the snapshots of update_fund. The name is the
  // stored one on both sides, so only the scope can differ.
  const auto snapshot = [&](const std::string& s) {
    nlohmann::json object = nlohmann::json::object();
    object["fundScope"] = s;
    object["name"] = stored_name;
    return audit_snapshot(object);
  };
  run_audited_change(connection, journal, [&] {
    // Runs even when the new scope equals the stored one. The audit record then has equal before
    // and after snapshots, and updated_at still moves.
    connection.execute("UPDATE funds SET fund_scope = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", scope,
                       input.id);
    AuditRecord record = masterdata::audit_record(kFunds, "update", input.id, "destination updated", stored_name);
    record.before_json = snapshot(stored_scope);
    record.after_json = snapshot(scope);
    return record;
  });
  return reload_after_commit(connection, load_funds);
}

// Passes false as the wanted active state. The default-fund column and its refusal text reach the
// shared command through kFunds, so the rule needs no code here.
std::vector<Fund> archive_fund(std::int64_t fund_id, const std::string& session_token, DatabaseHandle& db,
                               SessionStore& sessions, AuditJournalLock& journal) {
  return masterdata::state_command(kFunds, load_funds, fund_id, false, session_token, db, sessions, journal);
}

// The same call as archive_fund with the wanted state turned to true.
std::vector<Fund> reactivate_fund(std::int64_t fund_id, const std::string& session_token, DatabaseHandle& db,
                                  SessionStore& sessions, AuditJournalLock& journal) {
  return masterdata::state_command(kFunds, load_funds, fund_id, true, session_token, db, sessions, journal);
}

}  // namespace vestrel
