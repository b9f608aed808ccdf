// Weekly donation batches: created per collection week, closed against the
// counted total, reopened with a reason. A closed batch protects its
// donations until it is reopened.
#include <nlohmann/json.hpp>

#include "audit/audit.h"
#include "periods/periods.h"
#include "receipts/receipts.h"

namespace vestrel {
namespace {

// Creates, closes and reopens weekly batches. Each command checks the session's role and the
// input, takes the database lock, checks the batch's stored state and its period, and then calls
// an apply_ function that writes the row and its audit record through run_audited_change. The
// apply_ functions repeat none of those checks, so a caller must have made them under the same
// lock. Each command answers with the batch list reloaded after the commit. Donation commands call
// ensure_batch_open before they write, which is how a closed batch protects its donations.
struct StoredBatch {
  std::string title;
  std::string status;
  std::string week_start_date;
};

// Any Failure from the query is reported as the not-found text, so the caller sees one message
// whatever the cause.
StoredBatch read_batch(Connection& connection, std::int64_t id) {
  try {
    return connection.query_one(
        "SELECT title, status, week_start_date FROM weekly_donation_batches WHERE id = ?1",
        [](const Statement& row) { return StoredBatch{row.text(0), row.text(1), row.text(2)}; }, id);
  } catch (const Failure&) {
    throw Failure(std::string(kWeeklyBatchNotFoundText));
  }
}

}  // namespace

// A donation without a batch passes, as there is nothing to protect. An id that matches no batch
// fails instead of passing as open.
void ensure_batch_open(Connection& connection, std::optional<std::int64_t> batch_id) {
  if (!batch_id) return;
  std::string status;
  try {
    status = connection.query_one("SELECT status FROM weekly_donation_batches WHERE id = ?1",
                                  [](const Statement& row) { return row.text(0); }, *batch_id);
  } catch (const Failure&) {
    throw Failure(std::string(kWeeklyBatchNotFoundText));
  }
  // Only the exact status "closed" blocks; any other stored status counts as open.
  if (status == "closed") throw Failure(std::string(kWeeklyBatchClosedText));
}

// Only posted donations count: posted amounts of 5000 and 2500 with a voided 1000 give 7500. SUM
// over no rows is NULL, which COALESCE turns into 0 for a batch without donations.
// load_weekly_batches sums by the same rule, so a close compares against the total the list shows.
std::int64_t batch_registered_total(Connection& connection, std::int64_t batch_id) {
  return connection.query_one(
      "SELECT COALESCE(SUM(CASE WHEN status = 'posted' THEN amount_cents ELSE 0 END), 0) FROM donations "
      "WHERE weekly_batch_id = ?1",
      [](const Statement& row) { return row.integer(0); }, batch_id);
}

// ---------------------------------------------------------------------------
// Database parts

std::int64_t apply_create_weekly_batch(Connection& connection, AuditJournalLock& journal,
                                       const NewWeeklyBatchInput& input) {
  // The command trims only to check and passes the raw input on. Trimming here gives the row and
  // the audit snapshot the same text.
  const std::string title = trim_text(input.title);
  const std::string week_start = trim_text(input.week_start_date);
  const std::string week_end = trim_text(input.week_end_date);
  const std::string deposit = trim_text(input.deposit_date);
  const std::string notes = trim_text(input.notes);
  const AuditRecord record = run_audited_change(connection, journal, [&] {
    connection.execute(
        "INSERT INTO weekly_donation_batches (title, week_start_date, week_end_date, deposit_date, notes) "
        "VALUES (?1, ?2, ?3, ?4, ?5)",
        title, week_start, week_end, deposit, notes);
    AuditRecord change;
    change.action = "create";
    change.entity_type = "weekly_batch";
    // Must be read right after the batch's INSERT: a later insert into a rowid table on this
    // connection, such as the audit row's, would replace the value.
    change.entity_id = connection.last_insert_rowid();
    change.summary = "Weekly batch created: " + title;
    change.after_json = audit_snapshot({{"depositDate", deposit},
                                        {"notes", notes},
                                        {"title", title},
                                        {"weekEndDate", week_end},
                                        {"weekStartDate", week_start}});
    return change;
  });
  return record.entity_id;
}

// The registered total and the difference go only into the audit snapshot; the row stores just the
// counted total, and the list works out the difference again from current donations. A count of
// 12000 against a registered 12500 gives -500, so a negative difference means less was counted
// than registered.
void apply_close_weekly_batch(Connection& connection, AuditJournalLock& journal, std::int64_t id,
                              std::int64_t counted_total_cents, std::string_view notes, const std::string& title,
                              std::int64_t registered_total_cents) {
  const std::string trimmed = trim_text(notes);
  // Wrapping arithmetic, as in the batch list: the two texts then agree even
  // for extreme stored totals.
  const auto difference = static_cast<std::int64_t>(static_cast<std::uint64_t>(counted_total_cents) -
                                                    static_cast<std::uint64_t>(registered_total_cents));
  run_audited_change(connection, journal, [&] {
    // The WHERE clause tests only the id, so the status check must already have been made under
    // the same lock.
    connection.execute(
        "UPDATE weekly_donation_batches SET status = 'closed', counted_total_cents = ?1, close_notes = ?2, "
        "closed_at = CURRENT_TIMESTAMP WHERE id = ?3",
        counted_total_cents, trimmed, id);
    AuditRecord change;
    change.action = "close";
    change.entity_type = "weekly_batch";
    change.entity_id = id;
    change.summary = "Weekly batch closed: " + title;
    change.after_json = audit_snapshot({{"countedTotalCents", counted_total_cents},
                                        {"differenceCents", difference},
                                        {"id", id},
                                        {"notes", trimmed},
                                        {"registeredTotalCents", registered_total_cents},
                                        {"status", "closed"},
                                        {"title", title}});
    return change;
  });
}

// Clearing closed_at makes the list show it as empty text. A later close overwrites the counted
// total and closing note but leaves reopened_reason in place.
void apply_reopen_weekly_batch(Connection& connection, AuditJournalLock& journal, std::int64_t id,
                               std::string_view reason, const std::string& title) {
  const std::string trimmed = trim_text(reason);
  run_audited_change(connection, journal, [&] {
    // The counted total and closing note of the last close stay.
    connection.execute(
        "UPDATE weekly_donation_batches SET status = 'open', reopened_reason = ?1, closed_at = NULL WHERE id = ?2",
        trimmed, id);
    AuditRecord change;
    change.action = "reopen";
    change.entity_type = "weekly_batch";
    change.entity_id = id;
    change.summary = "Weekly batch reopened: " + title;
    change.after_json = audit_snapshot({{"id", id}, {"reason", trimmed}, {"status", "open"}, {"title", title}});
    return change;
  });
}

// ---------------------------------------------------------------------------
// Commands

std::vector<WeeklyBatch> create_weekly_batch(const NewWeeklyBatchInput& input, const std::string& session_token,
                                             DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  if (trim_text(input.title).empty()) throw Failure("Batch title is required.");
  const std::string week_start = trim_text(input.week_start_date);
  if (week_start.empty() || trim_text(input.week_end_date).empty()) {
    throw Failure("Week start and end dates are required.");
  }
  // Held until the function returns, so the checks, the write and the reload see no other holder's
  // changes in between.
  auto connection = db.lock();
  // The start date alone decides the period here, and it is the date that closing and reopening
  // check again from the stored row.
  ensure_new_date_open(*connection, week_start);
  apply_create_weekly_batch(*connection, journal, input);
  return reload_after_commit(*connection, load_weekly_batches);
}

std::vector<WeeklyBatch> close_weekly_batch(const CloseWeeklyBatchInput& input, const std::string& session_token,
                                            DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  // Zero is allowed, so a batch without donations can be closed with a count of 0 and no note.
  if (input.counted_total_cents < 0) throw Failure("Counted total cannot be negative.");
  auto connection = db.lock();
  const StoredBatch batch = read_batch(*connection, input.id);
  // A second close would overwrite the counted total, the note and the closing time of the first.
  if (batch.status == "closed") throw Failure("This weekly batch is already closed.");
  ensure_period_open(*connection, batch.week_start_date);
  // Donation commands take the same database lock, so they cannot change this total between the
  // comparison and the close.
  const std::int64_t registered = batch_registered_total(*connection, input.id);
  // A difference of a single cent, either way, needs a note, and a note of blanks counts as none.
  // With 12500 registered, a count of 12500 closes without one, while 12499 does not.
  if (input.counted_total_cents != registered && trim_text(input.notes).empty()) {
    throw Failure("A closing note is required when counted total does not match registered total.");
  }
  apply_close_weekly_batch(*connection, journal, input.id, input.counted_total_cents, input.notes, batch.title,
                           registered);
  return reload_after_commit(*connection, load_weekly_batches);
}

std::vector<WeeklyBatch> reopen_weekly_batch(const ReopenWeeklyBatchInput& input, const std::string& session_token,
                                             DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  if (trim_text(input.reason).empty()) throw Failure("A reason is required to reopen a weekly batch.");
  auto connection = db.lock();
  const StoredBatch batch = read_batch(*connection, input.id);
  // The status must be exactly "closed", so a reopen reason is never written to a batch that is
  // already open.
  if (batch.status != "closed") throw Failure("Only closed weekly batches can be reopened.");
  // A batch whose week starts in a closed period stays closed, and its donations stay protected
  // with it.
  ensure_period_open(*connection, batch.week_start_date);
  apply_reopen_weekly_batch(*connection, journal, input.id, input.reason, batch.title);
  return reload_after_commit(*connection, load_weekly_batches);
}

}  // namespace vestrel
