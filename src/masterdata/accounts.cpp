// Accounts: the places where the church's money sits, and their look-up by name.
#include <nlohmann/json.hpp>

#include "masterdata/masterdata.h"
#include "masterdata/register.h"
#include "records/records.h"

namespace vestrel {
namespace {

// The table name and messages that the shared register code uses for accounts. Values are matched
// by position, so the order must follow the Register members. The last two members, which the
// funds register fills in, are left at their defaults here.
constexpr masterdata::Register kAccounts{
    "accounts",
    "account",
    "Account",
    "Account name is required.",
    "Account was not found.",
    kAccountNotFoundOrInactiveText,
    "Another account already uses this name.",
    "At least one active account is required.",
};

}  // namespace

// Never fails: text that is not one of the four listed types becomes Checking, empty text
// included. The match is exact after trimming, so " Savings " gives Savings but "savings" gives
// Checking.
std::string normalize_account_type(std::string_view account_type) {
  const std::string trimmed = trim_text(account_type);
  if (trimmed == "Cash" || trimmed == "Savings" || trimmed == "Other" || trimmed == "External") return trimmed;
  return "Checking";
}

// Lets other code use the shared name check without seeing kAccounts, which is private to this
// file.
void ensure_unique_account_name(Connection& connection, std::string_view name,
                                std::optional<std::int64_t> excluded_id) {
  masterdata::ensure_unique_name(connection, kAccounts, name, excluded_id);
}

// The column list and the reader belong together: id is column 0 and name column 1. The transfer
// commands depend on a Failure from here and replace its text with one that names the side.
ActiveAccount find_active_account(Connection& connection, std::string_view name) {
  return masterdata::find_active(connection, kAccounts, "id, name", name,
                                 [](const Statement& row) { return ActiveAccount{row.integer(0), row.text(1)}; });
}

// The column order must match what the Account reader expects. Only the value 1 counts as Active;
// anything else, NULL included, shows as Inactive. NOCASE folds ASCII letters only, so accented
// capitals and small letters sort apart.
std::vector<Account> load_accounts(Connection& connection) {
  return connection.query(
      "SELECT id, name, account_type, opening_balance_cents, "
      "CASE WHEN is_active = 1 THEN 'Active' ELSE 'Inactive' END, description FROM accounts "
      "ORDER BY name COLLATE NOCASE",
      records::read_row<Account>);
}

std::vector<Account> list_accounts(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_accounts);
}

// The name goes to the shared command as sent, and the callback uses the name handed back to it.
// The other texts are cleaned here, because the shared command never sees them.
std::vector<Account> create_account(const NewAccountInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  const std::string description = trim_text(input.description);
  const std::string account_type = normalize_account_type(input.account_type);
  return masterdata::create_command(
      kAccounts, load_accounts, input.name, session_token, db, sessions, journal,
      [&](Connection& connection, const std::string& name) {
        // The opening balance is stored as sent: zero and negative values included.
        connection.execute(
            "INSERT INTO accounts (name, account_type, opening_balance_cents, description) VALUES (?1, ?2, ?3, ?4)",
            name, account_type, input.opening_balance_cents, description);
        // This object is the callback's answer and describes the new account for the audit trail.
        // It uses the cleaned values that were just inserted, not the raw input.
        nlohmann::json after = nlohmann::json::object();
        after["accountType"] = account_type;
        after["description"] = description;
        after["name"] = name;
        after["openingBalanceCents"] = input.opening_balance_cents;
        return after;
      });
}

// Supplies three callbacks to the shared command: one reads the old row and returns its snapshot,
// one writes the new values, and one returns the snapshot after the change. They share the stored
// row, so the reading callback has to run before the last one.
std::vector<Account> update_account(const UpdateAccountInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  const std::string account_type = normalize_account_type(input.account_type);
  const std::string description = trim_text(input.description);
  // Holds more than an edit can change: the opening balance and the active flag are kept so that
  // the snapshots can show them.
  struct StoredAccount {
    std::string name, account_type;
    std::int64_t opening_balance_cents = 0;
    std::string description;
    bool is_active = false;
  };
  // Filled by the reading callback. Until then it holds a zero balance and an inactive flag, and a
  // snapshot taken that early would record those.
  StoredAccount stored;
  // Balance and status come from the stored row in both snapshots, so before and after can differ
  // only in name, type and description, the three values this command writes.
  const auto snapshot = [&](const std::string& n, const std::string& t, const std::string& d) {
    nlohmann::json object = nlohmann::json::object();
    object["accountType"] = t;
    object["description"] = d;
    object["name"] = n;
    object["openingBalanceCents"] = stored.opening_balance_cents;
    object["status"] = masterdata::status_text(stored.is_active);
    return audit_snapshot(object);
  };
  return masterdata::update_command(
      kAccounts, load_accounts, input.id, input.name, session_token, db, sessions, journal,
      [&](Connection& connection) {
        stored = masterdata::read_by_id(
            connection, kAccounts,
            "SELECT name, account_type, opening_balance_cents, description, is_active FROM accounts WHERE id = ?1",
            input.id, [](const Statement& row) {
              // The positions follow the SELECT above: the balance is column 2 and the active flag
              // column 4, where only 1 means active.
              return StoredAccount{row.text(0), row.text(1), row.integer(2), row.text(3), row.integer(4) == 1};
            });
        return snapshot(stored.name, stored.account_type, stored.description);
      },
      [&](Connection& connection, const std::string& name) {
        // The opening balance is left out on purpose of the columns set, so an edit here leaves it
        // as it was. The number of changed rows goes back to the shared command.
        return connection.execute(
            "UPDATE accounts SET name = ?1, account_type = ?2, description = ?3, updated_at = CURRENT_TIMESTAMP "
            "WHERE id = ?4",
            name, account_type, description, input.id);
      },
      [&](const std::string& name) { return snapshot(name, account_type, description); });
}

// The false is the active state wanted for the account; reactivate_account makes the same call
// with true.
std::vector<Account> archive_account(std::int64_t account_id, const std::string& session_token, DatabaseHandle& db,
                                     SessionStore& sessions, AuditJournalLock& journal) {
  return masterdata::state_command(kAccounts, load_accounts, account_id, false, session_token, db, sessions, journal);
}

std::vector<Account> reactivate_account(std::int64_t account_id, const std::string& session_token,
                                        DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  return masterdata::state_command(kAccounts, load_accounts, account_id, true, session_token, db, sessions, journal);
}

}  // namespace vestrel
