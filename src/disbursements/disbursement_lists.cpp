// The read side of disbursements: the lists of expenses, internal transfers,
// conference remittances and remittance batches.
#include <unordered_map>
#include <utility>

#include "disbursements/disbursements.h"

namespace vestrel {
namespace {

constexpr std::string_view kRemittanceColumns =
    "SELECT id, remittance_date, fund, fund_id, account, account_id, amount_cents, recipient, reference, notes, "
    "status ";

ConferenceRemittance read_remittance_row(const Statement& row) {
  ConferenceRemittance remittance;
  remittance.id = row.integer(0);
  remittance.date = row.text(1);
  remittance.fund = row.text(2);
  remittance.fund_id = row.optional_integer(3);
  remittance.account = row.text(4);
  remittance.account_id = row.optional_integer(5);
  remittance.amount_cents = row.integer(6);
  remittance.recipient = row.text(7);
  remittance.reference = row.text(8);
  remittance.notes = row.text(9);
  remittance.status = row.text(10);
  return remittance;
}

}  // namespace

std::vector<Expense> load_expenses(Connection& connection) {
  return connection.query(
      "SELECT id, expense_date, payee, fund, fund_id, account, account_id, amount_cents, category, reference, notes "
      "FROM expenses WHERE status = 'posted' ORDER BY expense_date DESC, id DESC",
      [](const Statement& row) {
        Expense expense;
        expense.id = row.integer(0);
        expense.date = row.text(1);
        expense.payee = row.text(2);
        expense.fund = row.text(3);
        expense.fund_id = row.optional_integer(4);
        expense.account = row.text(5);
        expense.account_id = row.optional_integer(6);
        expense.amount_cents = row.integer(7);
        expense.category = row.text(8);
        expense.reference = row.text(9);
        expense.notes = row.text(10);
        return expense;
      });
}

std::vector<InternalTransfer> load_internal_transfers(Connection& connection) {
  return connection.query(
      "SELECT id, transfer_date, from_fund, from_fund_id, to_fund, to_fund_id, from_account, from_account_id, "
      "to_account, to_account_id, amount_cents, reference, notes "
      "FROM internal_transfers WHERE status = 'posted' ORDER BY transfer_date DESC, id DESC",
      [](const Statement& row) {
        InternalTransfer transfer;
        transfer.id = row.integer(0);
        transfer.date = row.text(1);
        transfer.from_fund = row.text(2);
        transfer.from_fund_id = row.optional_integer(3);
        transfer.to_fund = row.text(4);
        transfer.to_fund_id = row.optional_integer(5);
        transfer.from_account = row.text(6);
        transfer.from_account_id = row.optional_integer(7);
        transfer.to_account = row.text(8);
        transfer.to_account_id = row.optional_integer(9);
        transfer.amount_cents = row.integer(10);
        transfer.reference = row.text(11);
        transfer.notes = row.text(12);
        return transfer;
      });
}

std::vector<ConferenceRemittance> load_conference_remittances(Connection& connection) {
  return connection.query(std::string(kRemittanceColumns) +
                              "FROM conference_remittances WHERE status = 'posted' "
                              "ORDER BY remittance_date DESC, id DESC",
                          read_remittance_row);
}

std::vector<ConferenceRemittanceBatch> load_remittance_batches(Connection& connection) {
  std::vector<ConferenceRemittanceBatch> batches = connection.query(
      "SELECT id, remittance_date, account, account_id, total_cents, recipient, reference, notes, status "
      "FROM conference_remittance_batches WHERE status = 'posted' ORDER BY remittance_date DESC, id DESC",
      [](const Statement& row) {
        ConferenceRemittanceBatch batch;
        batch.id = row.integer(0);
        batch.date = row.text(1);
        batch.account = row.text(2);
        batch.account_id = row.optional_integer(3);
        batch.total_cents = row.integer(4);
        batch.recipient = row.text(5);
        batch.reference = row.text(6);
        batch.notes = row.text(7);
        batch.status = row.text(8);
        return batch;
      });
  if (batches.empty()) return batches;

  // The posted lines of every batch come from one statement in (batch, id)
  // order and are handed out to their batches, instead of one query per
  // batch; each batch still receives exactly its posted lines, lowest id first.
  std::unordered_map<std::int64_t, std::size_t> index_of;
  index_of.reserve(batches.size());
  for (std::size_t i = 0; i < batches.size(); ++i) index_of.emplace(batches[i].id, i);
  Statement lines = connection.prepare(std::string(kRemittanceColumns) +
                                       ", batch_id FROM conference_remittances "
                                       "WHERE status = 'posted' AND batch_id IN "
                                       "(SELECT id FROM conference_remittance_batches WHERE status = 'posted') "
                                       "ORDER BY batch_id ASC, id ASC");
  while (lines.step()) {
    const auto found = index_of.find(lines.integer(11));
    if (found == index_of.end()) continue;
    batches[found->second].lines.push_back(read_remittance_row(lines));
  }
  return batches;
}

std::vector<Expense> list_expenses(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return load_expenses(*connection);
}

std::vector<InternalTransfer> list_internal_transfers(const std::string& session_token, DatabaseHandle& db,
                                                      SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return load_internal_transfers(*connection);
}

std::vector<ConferenceRemittance> list_conference_remittances(const std::string& session_token, DatabaseHandle& db,
                                                              SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return load_conference_remittances(*connection);
}

std::vector<ConferenceRemittanceBatch> list_conference_remittance_batches(const std::string& session_token,
                                                                         DatabaseHandle& db, SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return load_remittance_batches(*connection);
}

}  // namespace vestrel
