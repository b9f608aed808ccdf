// Accounts: the places where the church's money sits, and their look-up by name.
#include <nlohmann/json.hpp>

#include "masterdata/masterdata.h"
#include "masterdata/register.h"

namespace vestrel {
namespace {

using masterdata::name_status_snapshot;
using masterdata::status_text;

constexpr std::string_view kAccountNameRequiredText = "Account name is required.";
constexpr std::string_view kAccountNotFoundText = "Account was not found.";

Account read_account_row(const Statement& row) {
  Account account;
  account.id = row.integer(0);
  account.name = row.text(1);
  account.account_type = row.text(2);
  account.opening_balance_cents = row.integer(3);
  account.status = row.text(4);
  account.description = row.text(5);
  return account;
}

}  // namespace

std::string normalize_account_type(std::string_view account_type) {
  const std::string trimmed = trim_text(account_type);
  if (trimmed == "Cash" || trimmed == "Savings" || trimmed == "Other" || trimmed == "External") return trimmed;
  return "Checking";
}

void ensure_unique_account_name(Connection& connection, std::string_view name,
                                std::optional<std::int64_t> excluded_id) {
  const std::string trimmed = trim_text(name);
  const std::int64_t count = connection.query_one(
      "SELECT COUNT(*) FROM accounts WHERE lower(name) = lower(?1) AND (?2 IS NULL OR id != ?2)",
      [](const Statement& row) { return row.integer(0); }, trimmed, excluded_id);
  if (count > 0) throw Failure("Another account already uses this name.");
}

ActiveAccount find_active_account(Connection& connection, std::string_view name) {
  const std::string trimmed = trim_text(name);
  try {
    Statement statement = connection.prepare("SELECT id, name FROM accounts WHERE name = ?1 AND is_active = 1");
    statement.bind_all(trimmed);
    if (statement.step()) return ActiveAccount{statement.integer(0), statement.text(1)};
  } catch (const Failure&) {
    // Any failure of the look-up reads as an account that cannot be used.
  }
  throw Failure(std::string(kAccountNotFoundOrInactiveText));
}

std::vector<Account> load_accounts(Connection& connection) {
  return connection.query(
      "SELECT id, name, account_type, opening_balance_cents, "
      "CASE WHEN is_active = 1 THEN 'Active' ELSE 'Inactive' END, description FROM accounts "
      "ORDER BY name COLLATE NOCASE",
      read_account_row);
}

std::vector<Account> list_accounts(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return load_accounts(*connection);
}

std::vector<Account> create_account(const NewAccountInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string name = trim_text(input.name);
  if (name.empty()) throw Failure(std::string(kAccountNameRequiredText));
  const std::string description = trim_text(input.description);

  auto guard = db.lock();
  Connection& connection = *guard;
  const std::string account_type = normalize_account_type(input.account_type);
  ensure_unique_account_name(connection, name, std::nullopt);

  run_audited_change(connection, journal, [&] {
    // The opening balance is stored as sent: zero and negative values included.
    connection.execute(
        "INSERT INTO accounts (name, account_type, opening_balance_cents, description) VALUES (?1, ?2, ?3, ?4)", name,
        account_type, input.opening_balance_cents, description);
    AuditRecord record;
    record.action = "create";
    record.entity_type = "account";
    record.entity_id = connection.last_insert_rowid();
    record.summary = "Account created: " + name;
    nlohmann::json after = nlohmann::json::object();
    after["accountType"] = account_type;
    after["description"] = description;
    after["name"] = name;
    after["openingBalanceCents"] = input.opening_balance_cents;
    record.after_json = audit_snapshot(after);
    return record;
  });
  return reload_after_commit(connection, load_accounts);
}

std::vector<Account> update_account(const UpdateAccountInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string name = trim_text(input.name);
  if (name.empty()) throw Failure(std::string(kAccountNameRequiredText));
  const std::string account_type = normalize_account_type(input.account_type);
  const std::string description = trim_text(input.description);

  auto guard = db.lock();
  Connection& connection = *guard;
  // The name check comes first: an unknown id with a clashing name gets the
  // name message.
  ensure_unique_account_name(connection, name, input.id);

  struct StoredAccount {
    std::string name, account_type;
    std::int64_t opening_balance_cents;
    std::string description;
    bool is_active;
  };
  const StoredAccount stored = masterdata::read_row_or(
      connection,
      "SELECT name, account_type, opening_balance_cents, description, is_active FROM accounts WHERE id = ?1",
      input.id, [](const Statement& row) {
        return StoredAccount{row.text(0), row.text(1), row.integer(2), row.text(3), row.integer(4) == 1};
      }, kAccountNotFoundText);

  const auto snapshot = [&](const std::string& n, const std::string& t, const std::string& d) {
    nlohmann::json object = nlohmann::json::object();
    object["accountType"] = t;
    object["description"] = d;
    object["name"] = n;
    object["openingBalanceCents"] = stored.opening_balance_cents;
    object["status"] = status_text(stored.is_active);
    return audit_snapshot(object);
  };
  const std::string before = snapshot(stored.name, stored.account_type, stored.description);

  run_audited_change(connection, journal, [&] {
    const int changed = connection.execute(
        "UPDATE accounts SET name = ?1, account_type = ?2, description = ?3, updated_at = CURRENT_TIMESTAMP "
        "WHERE id = ?4",
        name, account_type, description, input.id);
    if (changed == 0) throw Failure(std::string(kAccountNotFoundText));
    AuditRecord record;
    record.action = "update";
    record.entity_type = "account";
    record.entity_id = input.id;
    record.summary = "Account updated: " + name;
    record.before_json = before;
    record.after_json = snapshot(name, account_type, description);
    return record;
  });
  return reload_after_commit(connection, load_accounts);
}

std::vector<Account> archive_account(std::int64_t account_id, const std::string& session_token, DatabaseHandle& db,
                                     SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  auto guard = db.lock();
  Connection& connection = *guard;
  const auto stored = masterdata::read_row_or(
      connection, "SELECT name, is_active FROM accounts WHERE id = ?1", account_id,
      [](const Statement& row) { return std::pair<std::string, bool>(row.text(0), row.integer(1) == 1); }, kAccountNotFoundText);
  const std::string& stored_name = stored.first;
  if (!stored.second) return load_accounts(connection);

  const std::int64_t other_active = connection.query_one(
      "SELECT COUNT(*) FROM accounts WHERE is_active = 1 AND id != ?1",
      [](const Statement& row) { return row.integer(0); }, account_id);
  if (other_active == 0) throw Failure("At least one active account is required.");

  run_audited_change(connection, journal, [&] {
    connection.execute("UPDATE accounts SET is_active = 0, updated_at = CURRENT_TIMESTAMP WHERE id = ?1", account_id);
    AuditRecord record;
    record.action = "archive";
    record.entity_type = "account";
    record.entity_id = account_id;
    record.summary = "Account archived: " + stored_name;
    record.before_json = name_status_snapshot(stored_name, true);
    record.after_json = name_status_snapshot(stored_name, false);
    return record;
  });
  return reload_after_commit(connection, load_accounts);
}

std::vector<Account> reactivate_account(std::int64_t account_id, const std::string& session_token,
                                        DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  auto guard = db.lock();
  Connection& connection = *guard;
  const auto stored = masterdata::read_row_or(
      connection, "SELECT name, is_active FROM accounts WHERE id = ?1", account_id,
      [](const Statement& row) { return std::pair<std::string, bool>(row.text(0), row.integer(1) == 1); }, kAccountNotFoundText);
  const std::string& stored_name = stored.first;
  // Checked before the state, so an active account whose name clashes is refused too.
  ensure_unique_account_name(connection, stored_name, account_id);
  if (stored.second) return load_accounts(connection);

  run_audited_change(connection, journal, [&] {
    connection.execute("UPDATE accounts SET is_active = 1, updated_at = CURRENT_TIMESTAMP WHERE id = ?1", account_id);
    AuditRecord record;
    record.action = "reactivate";
    record.entity_type = "account";
    record.entity_id = account_id;
    record.summary = "Account reactivated: " + stored_name;
    record.before_json = name_status_snapshot(stored_name, false);
    record.after_json = name_status_snapshot(stored_name, true);
    return record;
  });
  return reload_after_commit(connection, load_accounts);
}

}  // namespace vestrel
