// A signed-in book with helpers that write money rows straight into the
// tables, so balances, closes and reports can be tested before (and apart
// from) the commands that record transactions.
#pragma once

#include <optional>
#include <string>

#include "periods/periods.h"
#include "support/book.h"

namespace vestrel::testing {

// Each insert that returns an id reads it through the connection that made the insert, while still
// holding it, so the id belongs to that row. The helpers run no close or balance check, which lets
// a test put money into a closed month.
class Ledger : public Book {
 public:
  // The returned fund is built from the arguments and the new id, not read back from the table.
  ActiveFund add_fund(const std::string& name, const std::string& scope = "local") {
    auto connection = db.lock();
    connection->execute("INSERT INTO funds (name, fund_scope) VALUES (?1, ?2)", name, scope);
    return ActiveFund{connection->last_insert_rowid(), name, scope};
  }
  // The opening amount goes into the row only; the returned value carries just id and name.
  ActiveAccount add_account(const std::string& name, std::int64_t opening_cents = 0) {
    auto connection = db.lock();
    connection->execute("INSERT INTO accounts (name, opening_balance_cents) VALUES (?1, ?2)", name, opening_cents);
    return ActiveAccount{connection->last_insert_rowid(), name};
  }
  std::int64_t add_donor(const std::string& name, const std::string& email = "", const std::string& phone = "") {
    auto connection = db.lock();
    connection->execute("INSERT INTO donors (name, email, phone) VALUES (?1, ?2, ?3)", name, email, phone);
    return connection->last_insert_rowid();
  }

  // A fund or account as a row refers to it: by id, or (an older row) by the
  // stored name alone.
  struct Ref {
    std::optional<std::int64_t> id;
    // Written to the row in both forms, so a row that refers by id still carries the name.
    std::string name;
  };
  static Ref ref(const ActiveFund& fund) { return {fund.id, fund.name}; }
  static Ref ref(const ActiveAccount& account) { return {account.id, account.name}; }
  static Ref by_name(const std::string& name) { return {std::nullopt, name}; }

  // Cents are given as a positive number, and the table decides the direction: 500 here raises
  // fund and account, while 500 in expense lowers them. Pass "voided" as status for a row that
  // balances should skip.
  std::int64_t donation(const std::string& date, const Ref& fund, const Ref& account, std::int64_t cents,
                        const std::string& status = "posted", std::optional<std::int64_t> donor = std::nullopt,
                        const std::string& reference = "") {
    // The donor must be settled before the lock is taken, because adding one takes the lock
    // itself.
    if (!donor) donor = default_donor();
    auto connection = db.lock();
    connection->execute(
        "INSERT INTO donations (donation_date, donor_id, fund, fund_id, account, account_id, amount_cents, "
        "reference, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        date, *donor, fund.name, fund.id, account.name, account.id, cents, reference, status);
    return connection->last_insert_rowid();
  }
  std::int64_t expense(const std::string& date, const Ref& fund, const Ref& account, std::int64_t cents,
                       const std::string& status = "posted") {
    auto connection = db.lock();
    connection->execute(
        "INSERT INTO expenses (expense_date, payee, fund, fund_id, account, account_id, amount_cents, status) "
        "VALUES (?1, 'Payee', ?2, ?3, ?4, ?5, ?6, ?7)",
        date, fund.name, fund.id, account.name, account.id, cents, status);
    return connection->last_insert_rowid();
  }
  // One amount applies to both the fund pair and the account pair, and nothing here requires the
  // two sides to differ.
  std::int64_t transfer(const std::string& date, const Ref& from_fund, const Ref& to_fund, const Ref& from_account,
                        const Ref& to_account, std::int64_t cents, const std::string& status = "posted") {
    auto connection = db.lock();
    connection->execute(
        "INSERT INTO internal_transfers (transfer_date, from_fund, from_fund_id, to_fund, to_fund_id, from_account, "
        "from_account_id, to_account, to_account_id, amount_cents, status) "
        "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
        date, from_fund.name, from_fund.id, to_fund.name, to_fund.id, from_account.name, from_account.id,
        to_account.name, to_account.id, cents, status);
    return connection->last_insert_rowid();
  }
  std::int64_t remittance(const std::string& date, const Ref& fund, const Ref& account, std::int64_t cents,
                          const std::string& status = "posted") {
    auto connection = db.lock();
    connection->execute(
        "INSERT INTO conference_remittances (remittance_date, fund, fund_id, account, account_id, amount_cents, "
        "status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        date, fund.name, fund.id, account.name, account.id, cents, status);
    return connection->last_insert_rowid();
  }
  // The status is stored as given, so tests can plant values such as "Closed". No notes or closing
  // time are set and no audit entry is written. This is a plain insert; to change a status later,
  // tests run an UPDATE.
  void close_row(std::int64_t year, std::int64_t month, const std::string& status) {
    db.lock()->execute("INSERT INTO monthly_closes (year, month, status) VALUES (?1, ?2, ?3)", year, month, status);
  }
  void year_row(std::int64_t year, const std::string& status) {
    db.lock()->execute("INSERT INTO annual_closes (year, status) VALUES (?1, ?2)", year, status);
  }

 private:
  // Created by the first donation that names no donor and reused after that, so a test without
  // such a donation gains no extra donor row.
  std::int64_t default_donor() {
    if (!donor_) donor_ = add_donor("Default Donor");
    return *donor_;
  }
  std::optional<std::int64_t> donor_;
};

}  // namespace vestrel::testing
