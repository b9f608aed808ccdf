// Disbursements: expenses, internal transfers, conference remittances and
// conference remittance batches.
//
// Every operation reports an ordinary refusal by throwing Failure with the
// text the user sees (DbError for the database engine's errors). Loaders take
// the connection that the caller has locked and take no lock of their own.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access.h"
#include "masterdata/masterdata.h"
#include "records/requests.h"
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

// ---------------------------------------------------------------------------
// Reads that the writing commands build on (caller holds `db`)

// The stored date of posted expense `id`; the engine's error (or "Query
// returned no rows") for anything else, voided expenses included.
std::string posted_expense_date(Connection& connection, std::int64_t id);
// The audit snapshot of posted expense `id` as stored; failures as above.
std::string read_posted_expense(Connection& connection, std::int64_t id);
// The expense snapshot: the eight values as given, compact, keys sorted.
std::string expense_audit_json(std::string_view date, std::string_view payee, std::string_view fund,
                               std::string_view account, std::int64_t amount_cents, std::string_view category,
                               std::string_view reference, std::string_view notes);

// One posted internal transfer as stored.
struct PostedTransfer {
  std::string date;
  std::string from_fund;
  std::string to_fund;
  std::string from_account;
  std::string to_account;
  std::int64_t amount_cents = 0;
  std::string reference;
  std::string notes;
};
// Throws the engine's error (or "Query returned no rows") unless `id` is a
// posted transfer.
PostedTransfer read_posted_transfer(Connection& connection, std::int64_t id);

// The active fund of exactly this (trimmed) name whose scope is exactly
// "conference"; else "Fund was not found or is inactive." or
// "The selected fund is not an active conference fund.".
ActiveFund ensure_conference_fund(Connection& connection, std::string_view name);
// What both remittance-writing commands say for a failed account look-up.
inline constexpr std::string_view kRemittanceAccountErrorText = "Account was not found or is inactive.";

// ---------------------------------------------------------------------------
// Writing commands: Admin or Treasurer. Each change is audited (one audit row
// and one journal event), exported to the journal and answered with the
// refreshed list(s) of its screen.

std::vector<Expense> create_expense(const NewExpenseInput& input, const std::string& session_token, DatabaseHandle& db,
                                    SessionStore& sessions, AuditJournalLock& journal);
std::vector<Expense> update_expense(const UpdateExpenseInput& input, const std::string& session_token, DatabaseHandle& db,
                                    SessionStore& sessions, AuditJournalLock& journal);
std::vector<Expense> void_expense(const VoidExpenseInput& input, const std::string& session_token, DatabaseHandle& db,
                                  SessionStore& sessions, AuditJournalLock& journal);

std::vector<InternalTransfer> create_internal_transfer(const NewInternalTransferInput& input,
                                                       const std::string& session_token, DatabaseHandle& db,
                                                       SessionStore& sessions, AuditJournalLock& journal);
std::vector<InternalTransfer> update_internal_transfer(const UpdateInternalTransferInput& input,
                                                       const std::string& session_token, DatabaseHandle& db,
                                                       SessionStore& sessions, AuditJournalLock& journal);

// One remittance without a batch (savepoint pattern).
std::vector<ConferenceRemittance> create_conference_remittance(const NewConferenceRemittanceInput& input,
                                                               const std::string& session_token, DatabaseHandle& db,
                                                               SessionStore& sessions, AuditJournalLock& journal);
// A batch and its lines, or its void, in one plain transaction. A failed
// export after the commit is logged as the warning of each.
inline constexpr std::string_view kRemittanceCreatedSyncWarning =
    "Audit journal synchronization is pending after remittance creation: ";
inline constexpr std::string_view kRemittanceVoidSyncWarning =
    "Audit journal synchronization is pending after remittance void: ";
RemittanceLists create_conference_remittance_batch(const NewConferenceRemittanceBatchInput& input,
                                                   const std::string& session_token, DatabaseHandle& db,
                                                   SessionStore& sessions, AuditJournalLock& journal);
RemittanceLists void_conference_remittance_batch(const VoidConferenceRemittanceBatchInput& input,
                                                 const std::string& session_token, DatabaseHandle& db,
                                                 SessionStore& sessions, AuditJournalLock& journal);

}  // namespace vestrel
