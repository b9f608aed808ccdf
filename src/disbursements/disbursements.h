// Disbursements: expenses, internal transfers, conference remittances and
// conference remittance batches.
//
// Every operation reports an ordinary refusal by throwing Failure with the
// text the user sees (DbError for the database engine's errors). Loaders take
// the connection that the caller has locked and take no lock of their own.
#pragma once

#include <string>
#include <vector>

#include "access/access.h"
#include "records/results.h"
#include "storage/storage.h"

namespace vestrel {

// The posted rows of each kind, newest date first, then highest id first.
// Each loader is all or nothing: a row that cannot be read fails the list.
std::vector<Expense> load_expenses(Connection& connection);
std::vector<InternalTransfer> load_internal_transfers(Connection& connection);
// Single remittances and the lines of posted batches together.
std::vector<ConferenceRemittance> load_conference_remittances(Connection& connection);
// The posted batches, each with its posted lines in id order.
std::vector<ConferenceRemittanceBatch> load_remittance_batches(Connection& connection);

// The list commands: any signed-in role.
std::vector<Expense> list_expenses(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions);
std::vector<InternalTransfer> list_internal_transfers(const std::string& session_token, DatabaseHandle& db,
                                                      SessionStore& sessions);
std::vector<ConferenceRemittance> list_conference_remittances(const std::string& session_token, DatabaseHandle& db,
                                                              SessionStore& sessions);
std::vector<ConferenceRemittanceBatch> list_conference_remittance_batches(const std::string& session_token,
                                                                         DatabaseHandle& db, SessionStore& sessions);

}  // namespace vestrel
