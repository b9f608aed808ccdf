// A signed-in book with funds, accounts and a donor to record money against,
// shared by the receipts and disbursements tests.
//
//   funds:    General (local, id 1), Missions (conference, id 2),
//             Relief (conference, id 3), Closed Fund (archived conference, id 4)
//   accounts: Bank (Checking, opening $1000.00, id 1), Cash (opening $0, id 2),
//             Old Box (archived, id 3)
//   donors:   Ana (id 1), Ben (archived, id 2)
//
// The periods tests write their rows with a Ledger of their own
// (tests/periods/ledger_fixture.h); the two never meet in one test program.
#pragma once

#include <string>

#include "support/book.h"

namespace vestrel::testing {

class Ledger : public Book {
 public:
  Ledger() {
    exec(
        "INSERT INTO funds (id, name, fund_scope, is_active) VALUES (1, 'General', 'local', 1), "
        "(2, 'Missions', 'conference', 1), (3, 'Relief', 'conference', 1), (4, 'Closed Fund', 'conference', 0);"
        "INSERT INTO accounts (id, name, account_type, opening_balance_cents, is_active) VALUES "
        "(1, 'Bank', 'Checking', 100000, 1), (2, 'Cash', 'Cash', 0, 1), (3, 'Old Box', 'Cash', 0, 0);"
        "INSERT INTO donors (id, name, is_active) VALUES (1, 'Ana', 1), (2, 'Ben', 0);");
  }

  // A posted donation inserted straight into the table (no audit row).
  void give(const std::string& date, const std::string& fund, std::int64_t fund_id, std::int64_t cents,
            const std::string& account = "Bank", std::int64_t account_id = 1) {
    auto connection = db.lock();
    connection->execute(
        "INSERT INTO donations (donation_date, donor_id, fund, fund_id, account, account_id, amount_cents) "
        "VALUES (?1, 1, ?2, ?3, ?4, ?5, ?6)",
        date, fund, fund_id, account, account_id, cents);
  }

  void close_month(int year, int month) {
    auto connection = db.lock();
    connection->execute("INSERT INTO monthly_closes (year, month, status) VALUES (?1, ?2, 'closed')", year, month);
  }
  void close_year(int year) {
    auto connection = db.lock();
    connection->execute("INSERT INTO annual_closes (year, status) VALUES (?1, 'closed')", year);
  }

  std::int64_t journal_lines() { return testing::journal_lines(dir.path()); }

  // The newest audit row as "action|entity_type|entity_id|summary|before|after".
  std::string last_audit() {
    return text(
        "SELECT action || '|' || entity_type || '|' || entity_id || '|' || summary || '|' || before_json || '|' || "
        "after_json FROM audit_logs ORDER BY id DESC LIMIT 1");
  }
  // The newest outbox event in the same shape.
  std::string last_event() {
    return text(
        "SELECT action || '|' || entity_type || '|' || entity_id || '|' || summary || '|' || before_json || '|' || "
        "after_json FROM audit_journal_outbox ORDER BY id DESC LIMIT 1");
  }

  // Everything a refused change must leave alone.
  std::string fingerprint() {
    return std::to_string(audit_rows()) + "/" + std::to_string(count("SELECT COUNT(*) FROM audit_journal_outbox")) +
           "/" + text("SELECT COALESCE(group_concat(id || ':' || status || ':' || amount_cents), '') FROM donations") +
           "/" + text("SELECT COALESCE(group_concat(id || ':' || status || ':' || amount_cents), '') FROM expenses") +
           "/" +
           text("SELECT COALESCE(group_concat(id || ':' || status || ':' || amount_cents || ':' || transfer_date), '') "
                "FROM internal_transfers") +
           "/" +
           text("SELECT COALESCE(group_concat(id || ':' || status || ':' || amount_cents), '') FROM "
                "conference_remittances") +
           "/" +
           text("SELECT COALESCE(group_concat(id || ':' || status), '') FROM conference_remittance_batches") + "/" +
           text("SELECT COALESCE(group_concat(id || ':' || status), '') FROM weekly_donation_batches");
  }
};

}  // namespace vestrel::testing
