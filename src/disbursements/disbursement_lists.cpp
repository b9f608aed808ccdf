// The read side of disbursements: the lists of expenses, internal transfers,
// conference remittances and remittance batches.
#include <unordered_map>
#include <utility>

#include "disbursements/disbursements.h"
#include "records/records.h"

namespace vestrel {
namespace {

// Shared by the plain remittance list and the batch lines, so both hand
// `read_row<ConferenceRemittance>` the same eleven columns, 0 to 10, in the same order. The
// trailing space matters: callers append "FROM ..." directly to this text.
constexpr std::string_view kRemittanceColumns =
    "SELECT id, remittance_date, fund, fund_id, account, account_id, amount_cents, recipient, reference, notes, "
    "status ";

}  // namespace

// Only posted rows are returned, newest date first. The id breaks ties, so of two expenses on one
// date, id 9 comes before id 7 and the order is the same on every load.
std::vector<Expense> load_expenses(Connection& connection) {
  return connection.query(
      "SELECT id, expense_date, payee, fund, fund_id, account, account_id, amount_cents, category, reference, notes "
      "FROM expenses WHERE status = 'posted' ORDER BY expense_date DESC, id DESC",
      records::read_row<Expense>);
}

std::vector<InternalTransfer> load_internal_transfers(Connection& connection) {
  return connection.query(
      "SELECT id, transfer_date, from_fund, from_fund_id, to_fund, to_fund_id, from_account, from_account_id, "
      "to_account, to_account_id, amount_cents, reference, notes "
      "FROM internal_transfers WHERE status = 'posted' ORDER BY transfer_date DESC, id DESC",
      records::read_row<InternalTransfer>);
}

// There is no filter on `batch_id`, so a posted remittance that belongs to a posted batch appears
// here and again among that batch's lines; adding the two lists together would count it twice.
std::vector<ConferenceRemittance> load_conference_remittances(Connection& connection) {
  return connection.query(std::string(kRemittanceColumns) +
                              "FROM conference_remittances WHERE status = 'posted' "
                              "ORDER BY remittance_date DESC, id DESC",
                          records::read_row<ConferenceRemittance>);
}

std::vector<ConferenceRemittanceBatch> load_remittance_batches(Connection& connection) {
  std::vector<ConferenceRemittanceBatch> batches = connection.query(
      "SELECT id, remittance_date, account, account_id, total_cents, recipient, reference, notes, status "
      "FROM conference_remittance_batches WHERE status = 'posted' ORDER BY remittance_date DESC, id DESC",
      records::read_row<ConferenceRemittanceBatch>);
  // With no posted batches there is nothing to attach lines to, so the second statement is not
  // run.
  if (batches.empty()) return batches;

  // The posted lines of every batch come from one statement in (batch, id)
  // order and are handed out to their batches, instead of one query per
  // batch; each batch still receives exactly its posted lines, lowest id first.
  std::unordered_map<std::int64_t, std::size_t> index_of;
  index_of.reserve(batches.size());
  // Maps each batch id to its position in `batches`. The vector must not be reordered or shortened
  // after this, or lines would land in the wrong batch.
  for (std::size_t i = 0; i < batches.size(); ++i) index_of.emplace(batches[i].id, i);
  // `batch_id` is appended after the shared columns, so their positions stay as the row reader
  // gets them in the plain list. A remittance with a null `batch_id` fails the IN test and is left
  // out.
  Statement lines = connection.prepare(std::string(kRemittanceColumns) +
                                       ", batch_id FROM conference_remittances "
                                       "WHERE status = 'posted' AND batch_id IN "
                                       "(SELECT id FROM conference_remittance_batches WHERE status = 'posted') "
                                       "ORDER BY batch_id ASC, id ASC");
  while (lines.step()) {
    // Column 11 is `batch_id`, since the shared columns take 0 to 10; adding a column to
    // `kRemittanceColumns` shifts this number.
    const auto found = index_of.find(lines.integer(11));
    // The two statements pick posted batches independently, so a line whose batch is not in the
    // loaded list is skipped.
    if (found == index_of.end()) continue;
    // Rows arrive by ascending id within a batch, so appending alone keeps each batch's lines in
    // that order.
    batches[found->second].lines.push_back(records::read_row<ConferenceRemittance>(lines));
  }
  return batches;
}

// The loader is passed as a function, so the same query serves callers that already hold a
// connection and those that come with a session token.
std::vector<Expense> list_expenses(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_expenses);
}

std::vector<InternalTransfer> list_internal_transfers(const std::string& session_token, DatabaseHandle& db,
                                                      SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_internal_transfers);
}

std::vector<ConferenceRemittance> list_conference_remittances(const std::string& session_token, DatabaseHandle& db,
                                                              SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_conference_remittances);
}

std::vector<ConferenceRemittanceBatch> list_conference_remittance_batches(const std::string& session_token,
                                                                         DatabaseHandle& db, SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_remittance_batches);
}

}  // namespace vestrel
