// Receipts: donations and the weekly donation batches they are counted in.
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
#include "records/records.h"
#include "records/requests.h"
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

// The donor, donation and batch lists that the donation commands answer,
// read whole in this order.
DonationLists load_donation_lists(Connection& connection);

// The same lists written as JSON, byte for byte write_json of
// load_donation_lists, from a cache kept beside the connection: outside a
// transaction only the rows changed since the cache was last in step are
// read again (the engine notes them), and the answer is put together from
// each row's text written once. Whatever the notes cannot vouch for has the
// lists read whole. Failures as load_donation_lists.
records::Written<DonationLists> written_donation_lists(Connection& connection);

// Sign-in reads the three lists whole anyway; it hands them to the cache so
// that the first write after it is answered from the cache, and its own
// answer takes the lists' texts from the cache instead of writing them a
// second time. Made before the first of the three is read, on the locked
// connection.
class DonationListsSeed {
 public:
  explicit DonationListsSeed(Connection& connection);
  void hold(const std::vector<Donor>& donors, const std::vector<Donation>& donations,
            const std::vector<WeeklyBatch>& batches);

  // Whether the cache holds the lists handed to hold(), each row's text
  // written (it may refuse them, or not be used on this connection).
  bool held() const { return held_; }
  // Only while held() and the connection stays locked: what append_json
  // writes for each list, put together from the rows' texts, and the bytes
  // of the three together.
  void append_donors(std::string& out) const;
  void append_donations(std::string& out) const;
  void append_weekly_batches(std::string& out) const;
  std::size_t held_text_bytes() const;

 private:
  Connection& connection_;
  bool started_ = false;
  bool held_ = false;
};

// Commands `list_donations` and `list_weekly_batches`: any signed-in role.
std::vector<Donation> list_donations(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions);
std::vector<WeeklyBatch> list_weekly_batches(const std::string& session_token, DatabaseHandle& db,
                                             SessionStore& sessions);

// ---------------------------------------------------------------------------
// Reads that the donation and batch commands build on (caller holds `db`)

inline constexpr std::string_view kWeeklyBatchNotFoundText = "Weekly batch was not found.";
inline constexpr std::string_view kWeeklyBatchClosedText =
    "This weekly batch is closed. Reopen it before making donation changes.";
inline constexpr std::string_view kDonationNotEditableText = "Donation was not found or is not editable.";
inline constexpr std::string_view kDonationNotVoidableText = "Donation was not found or is already voided.";
inline constexpr std::string_view kDonationFundErrorText = "Donation fund was not found or is inactive.";
inline constexpr std::string_view kDonationAccountErrorText = "Donation account was not found or is inactive.";

// The stored date of posted donation `id`; the engine's error (or "Query
// returned no rows") for anything else, voided donations included.
std::string posted_donation_date(Connection& connection, std::int64_t id);
// The audit snapshot of posted donation `id` as stored; failures as above.
std::string read_posted_donation(Connection& connection, std::int64_t id);
// Passes when `id` is a posted donation whose batch (if any) is not closed;
// otherwise kDonationNotEditableText or the batch texts of ensure_batch_open.
void ensure_donation_editable(Connection& connection, std::int64_t id);
// The donation snapshot: the seven values as given, compact, keys sorted.
std::string donation_audit_json(std::string_view date, std::int64_t donor_id, std::optional<std::int64_t> batch_id,
                                std::string_view fund, std::string_view account, std::int64_t amount_cents,
                                std::string_view reference);

// Passes for no batch or a batch that is not closed; kWeeklyBatchNotFoundText
// for a missing batch (or any read failure), kWeeklyBatchClosedText for a
// closed one.
void ensure_batch_open(Connection& connection, std::optional<std::int64_t> batch_id);
// The sum of the posted donations of a batch (0 for none); throws DbError.
std::int64_t batch_registered_total(Connection& connection, std::int64_t batch_id);

// ---------------------------------------------------------------------------
// Donation commands: Admin or Treasurer; each change is one audited change,
// then the journal export; they answer donors, donations and batches.

DonationLists create_donation(const NewDonationInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal);
DonationLists update_donation(const UpdateDonationInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal);
DonationLists void_donation(const VoidDonationInput& input, const std::string& session_token, DatabaseHandle& db,
                            SessionStore& sessions, AuditJournalLock& journal);
// The same commands answering the lists' text from written_donation_lists:
// what the command table runs.
records::Written<DonationLists> create_donation_written(const NewDonationInput& input,
                                                        const std::string& session_token, DatabaseHandle& db,
                                                        SessionStore& sessions, AuditJournalLock& journal);
records::Written<DonationLists> update_donation_written(const UpdateDonationInput& input,
                                                        const std::string& session_token, DatabaseHandle& db,
                                                        SessionStore& sessions, AuditJournalLock& journal);
records::Written<DonationLists> void_donation_written(const VoidDonationInput& input, const std::string& session_token,
                                                      DatabaseHandle& db, SessionStore& sessions,
                                                      AuditJournalLock& journal);

// Their database parts (caller holds `db` and has run every check).
// `input` texts untrimmed; `fund` and `account` are the looked-up rows.
std::int64_t apply_create_donation(Connection& connection, AuditJournalLock& journal, const NewDonationInput& input,
                                   const ActiveFund& fund, const ActiveAccount& account);
void apply_update_donation(Connection& connection, AuditJournalLock& journal, const UpdateDonationInput& input,
                           const ActiveFund& fund, const ActiveAccount& account, const std::string& before_json);
void apply_void_donation(Connection& connection, AuditJournalLock& journal, std::int64_t id,
                         std::string_view reason, const std::string& before_json);

// ---------------------------------------------------------------------------
// Weekly batch commands: Admin or Treasurer; they answer all batches.

std::vector<WeeklyBatch> create_weekly_batch(const NewWeeklyBatchInput& input, const std::string& session_token,
                                             DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);
std::vector<WeeklyBatch> close_weekly_batch(const CloseWeeklyBatchInput& input, const std::string& session_token,
                                            DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);
std::vector<WeeklyBatch> reopen_weekly_batch(const ReopenWeeklyBatchInput& input, const std::string& session_token,
                                             DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);

// Their database parts; texts untrimmed (trimmed inside). Create returns the
// new batch id.
std::int64_t apply_create_weekly_batch(Connection& connection, AuditJournalLock& journal,
                                       const NewWeeklyBatchInput& input);
void apply_close_weekly_batch(Connection& connection, AuditJournalLock& journal, std::int64_t id,
                              std::int64_t counted_total_cents, std::string_view notes, const std::string& title,
                              std::int64_t registered_total_cents);
void apply_reopen_weekly_batch(Connection& connection, AuditJournalLock& journal, std::int64_t id,
                               std::string_view reason, const std::string& title);

}  // namespace vestrel
