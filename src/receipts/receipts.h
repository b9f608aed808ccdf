// Receipts: donations and the weekly donation batches they are counted in.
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

// The posted donations with their donor's current name, newest date first,
// then highest id first. Voided donations and donations whose donor row is
// missing are left out. All or nothing: a row that cannot be read fails the
// whole list.
std::vector<Donation> load_donations(Connection& connection);

// Every weekly batch with the total of its posted donations and the counted
// total minus that total, latest week start first, then highest id first.
std::vector<WeeklyBatch> load_weekly_batches(Connection& connection);

// Commands `list_donations` and `list_weekly_batches`: any signed-in role.
std::vector<Donation> list_donations(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions);
std::vector<WeeklyBatch> list_weekly_batches(const std::string& session_token, DatabaseHandle& db,
                                             SessionStore& sessions);

}  // namespace vestrel
