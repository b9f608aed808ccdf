// Recording, correcting and voiding donations. Every change is one audited
// change (the row, its audit row and its journal event together), exported
// to the journal afterwards, and answered with the donor, donation and batch
// lists that the Donations screen shows.
#include <algorithm>
#include <array>

#include <nlohmann/json.hpp>

#include "audit/audit.h"
#include "periods/periods.h"
#include "receipts/receipts.h"

namespace vestrel {
namespace {

constexpr std::string_view kAmountRequiredText = "Amount must be greater than zero.";
constexpr std::string_view kVoidReasonRequiredText = "A reason is required to void a donation.";
constexpr std::string_view kDonationTooLargeText = "Amount is too large.";

// Runs `step`; any ordinary failure is reported as `text` instead.
template <class Step>
auto replacing_failure(std::string_view text, Step&& step) -> decltype(step()) {
  try {
    return step();
  } catch (const Failure&) {
    throw Failure(std::string(text));
  }
}

struct LookedUp {
  ActiveFund fund;
  ActiveAccount account;
};

// Every donation sum the program takes (per donor, fund, account, batch,
// month, year) is part of the sum of all posted donations. Keeping that sum
// inside the 64-bit range keeps every list, balance and report readable; a
// sum past it would make the engine refuse those queries, the sign-in
// snapshot included.
//
// Summing every donation on every write would cost a pass over the table, so
// the sum is first bounded from the amount index and the id range: no more
// rows than ids, none larger than the largest amount. When that bound and the
// new amount fit with room to spare, no sum of the engine can overflow and the
// write is allowed, as the exact sum would allow it. Only otherwise is the
// sum taken; so it is when an extreme amount is not a whole number (a row
// stored as text or as a real) or there are no donations.
void ensure_donation_total_in_range(Connection& connection, std::int64_t amount_cents,
                                    std::optional<std::int64_t> replaced_id) {
  __extension__ typedef unsigned __int128 WideCents;
  const auto bounds = connection.query(
      "SELECT least, most, first_id, last_id FROM (SELECT (SELECT MIN(amount_cents) FROM donations) AS least, "
      "(SELECT MAX(amount_cents) FROM donations) AS most, (SELECT MIN(id) FROM donations) AS first_id, "
      "(SELECT MAX(id) FROM donations) AS last_id) "
      "WHERE typeof(least) = 'integer' AND typeof(most) = 'integer' AND typeof(first_id) = 'integer'",
      [](const Statement& row) {
        return std::array<std::int64_t, 4>{row.integer(0), row.integer(1), row.integer(2), row.integer(3)};
      });
  const auto magnitude = [](std::int64_t value) {
    return value < 0 ? WideCents{0} - static_cast<WideCents>(value) : static_cast<WideCents>(value);
  };
  if (!bounds.empty()) {
    const auto& [least, most, first_id, last_id] = bounds.front();
    const WideCents rows =
        static_cast<WideCents>(static_cast<std::uint64_t>(last_id) - static_cast<std::uint64_t>(first_id)) + 1;
    // Half the range: far from the edge, where a sum of reals could round.
    if (rows * std::max(magnitude(least), magnitude(most)) + magnitude(amount_cents) <= WideCents{INT64_MAX / 2}) return;
  }
  const std::int64_t others = connection.query_one(
      "SELECT COALESCE(SUM(amount_cents), 0) FROM donations WHERE status = 'posted' AND id IS NOT ?1",
      [](const Statement& row) { return row.integer(0); }, replaced_id);
  std::int64_t total = 0;
  if (__builtin_add_overflow(others, amount_cents, &total)) throw Failure(std::string(kDonationTooLargeText));
}

LookedUp look_up_fund_and_account(Connection& connection, const std::string& fund, const std::string& account) {
  LookedUp found;
  found.fund = replacing_failure(kDonationFundErrorText, [&] { return find_active_fund(connection, fund); });
  found.account =
      replacing_failure(kDonationAccountErrorText, [&] { return find_active_account(connection, account); });
  return found;
}

}  // namespace

// ---------------------------------------------------------------------------
// Reads

std::string posted_donation_date(Connection& connection, std::int64_t id) {
  return connection.query_one("SELECT donation_date FROM donations WHERE id = ?1 AND status = 'posted'",
                              [](const Statement& row) { return row.text(0); }, id);
}

std::string read_posted_donation(Connection& connection, std::int64_t id) {
  return connection.query_one(
      "SELECT donation_date, donor_id, weekly_batch_id, fund, account, amount_cents, reference "
      "FROM donations WHERE id = ?1 AND status = 'posted'",
      [](const Statement& row) {
        return donation_audit_json(row.text(0), row.integer(1), row.optional_integer(2), row.text(3), row.text(4),
                                   row.integer(5), row.text(6));
      },
      id);
}

void ensure_donation_editable(Connection& connection, std::int64_t id) {
  const std::optional<std::int64_t> batch_id = replacing_failure(kDonationNotEditableText, [&] {
    return connection.query_one("SELECT weekly_batch_id FROM donations WHERE id = ?1 AND status = 'posted'",
                                [](const Statement& row) { return row.optional_integer(0); }, id);
  });
  ensure_batch_open(connection, batch_id);
}

std::string donation_audit_json(std::string_view date, std::int64_t donor_id, std::optional<std::int64_t> batch_id,
                                std::string_view fund, std::string_view account, std::int64_t amount_cents,
                                std::string_view reference) {
  nlohmann::json snapshot = nlohmann::json::object();
  snapshot["account"] = account;
  snapshot["amountCents"] = amount_cents;
  snapshot["date"] = date;
  snapshot["donorId"] = donor_id;
  snapshot["fund"] = fund;
  snapshot["reference"] = reference;
  snapshot["weeklyBatchId"] = batch_id ? nlohmann::json(*batch_id) : nlohmann::json(nullptr);
  return audit_snapshot(snapshot);
}

// ---------------------------------------------------------------------------
// Database parts

std::int64_t apply_create_donation(Connection& connection, AuditJournalLock& journal, const NewDonationInput& input,
                                   const ActiveFund& fund, const ActiveAccount& account) {
  const std::string date = trim_text(input.date);
  const std::string reference = trim_text(input.reference);
  const AuditRecord record = run_audited_change(connection, journal, [&] {
    connection.execute(
        "INSERT INTO donations (donation_date, donor_id, weekly_batch_id, fund, fund_id, account, account_id, "
        "amount_cents, reference) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)",
        date, input.donor_id, input.weekly_batch_id, fund.name, fund.id, account.name, account.id,
        input.amount_cents, reference);
    AuditRecord change;
    change.action = "create";
    change.entity_type = "donation";
    change.entity_id = connection.last_insert_rowid();
    change.summary = "Donation created: " + std::to_string(input.amount_cents);
    change.after_json = donation_audit_json(date, input.donor_id, input.weekly_batch_id, trim_text(input.fund),
                                            trim_text(input.account), input.amount_cents, reference);
    return change;
  });
  return record.entity_id;
}

void apply_update_donation(Connection& connection, AuditJournalLock& journal, const UpdateDonationInput& input,
                           const ActiveFund& fund, const ActiveAccount& account, const std::string& before_json) {
  const std::string date = trim_text(input.date);
  const std::string reference = trim_text(input.reference);
  run_audited_change(connection, journal, [&] {
    // The posted row was found under the same lock, so the count is not
    // examined.
    connection.execute(
        "UPDATE donations SET donation_date = ?1, donor_id = ?2, weekly_batch_id = ?3, fund = ?4, fund_id = ?5, "
        "account = ?6, account_id = ?7, amount_cents = ?8, reference = ?9 WHERE id = ?10 AND status = 'posted'",
        date, input.donor_id, input.weekly_batch_id, fund.name, fund.id, account.name, account.id,
        input.amount_cents, reference, input.id);
    AuditRecord change;
    change.action = "update";
    change.entity_type = "donation";
    change.entity_id = input.id;
    change.summary = "Donation corrected/edited";
    change.before_json = before_json;
    change.after_json = donation_audit_json(date, input.donor_id, input.weekly_batch_id, trim_text(input.fund),
                                            trim_text(input.account), input.amount_cents, reference);
    return change;
  });
}

void apply_void_donation(Connection& connection, AuditJournalLock& journal, std::int64_t id,
                         std::string_view reason, const std::string& before_json) {
  const std::string trimmed = trim_text(reason);
  run_audited_change(connection, journal, [&] {
    connection.execute("UPDATE donations SET status = 'voided', void_reason = ?1 WHERE id = ?2 AND status = 'posted'",
                       trimmed, id);
    AuditRecord change;
    change.action = "void";
    change.entity_type = "donation";
    change.entity_id = id;
    change.summary = "Donation voided: " + trimmed;
    change.before_json = before_json;
    change.after_json = audit_snapshot({{"reason", trimmed}, {"status", "voided"}});
    return change;
  });
}

// ---------------------------------------------------------------------------
// Commands

namespace {

// The commands' bodies, answering with what `load` reads once the change is
// committed: the lists themselves, or their written text.
template <class Load>
auto create_donation_then(const NewDonationInput& input, const std::string& session_token, DatabaseHandle& db,
                          SessionStore& sessions, AuditJournalLock& journal, Load load) {
  require_admin_or_treasurer(session_token, sessions);
  if (input.amount_cents < 1) throw Failure(std::string(kAmountRequiredText));
  auto connection = db.lock();
  ensure_new_date_open(*connection, trim_text(input.date));
  const LookedUp found = look_up_fund_and_account(*connection, trim_text(input.fund), trim_text(input.account));
  ensure_batch_open(*connection, input.weekly_batch_id);
  ensure_donation_total_in_range(*connection, input.amount_cents, std::nullopt);
  apply_create_donation(*connection, journal, input, found.fund, found.account);
  return reload_after_commit(*connection, load);
}

template <class Load>
auto update_donation_then(const UpdateDonationInput& input, const std::string& session_token, DatabaseHandle& db,
                          SessionStore& sessions, AuditJournalLock& journal, Load load) {
  require_admin_or_treasurer(session_token, sessions);
  if (input.amount_cents < 1) throw Failure(std::string(kAmountRequiredText));
  auto connection = db.lock();
  ensure_new_date_open(*connection, trim_text(input.date));
  // Neither the batch the donation is in now nor the one it moves to may be
  // closed.
  ensure_donation_editable(*connection, input.id);
  ensure_batch_open(*connection, input.weekly_batch_id);
  const std::string stored_date =
      replacing_failure(kDonationNotEditableText, [&] { return posted_donation_date(*connection, input.id); });
  ensure_period_open(*connection, stored_date);
  const LookedUp found = look_up_fund_and_account(*connection, trim_text(input.fund), trim_text(input.account));
  const std::string before_json =
      replacing_failure(kDonationNotEditableText, [&] { return read_posted_donation(*connection, input.id); });
  ensure_donation_total_in_range(*connection, input.amount_cents, input.id);
  apply_update_donation(*connection, journal, input, found.fund, found.account, before_json);
  return reload_after_commit(*connection, load);
}

template <class Load>
auto void_donation_then(const VoidDonationInput& input, const std::string& session_token, DatabaseHandle& db,
                        SessionStore& sessions, AuditJournalLock& journal, Load load) {
  require_admin_or_treasurer(session_token, sessions);
  if (trim_text(input.reason).empty()) throw Failure(std::string(kVoidReasonRequiredText));
  auto connection = db.lock();
  const std::string stored_date =
      replacing_failure(kDonationNotVoidableText, [&] { return posted_donation_date(*connection, input.id); });
  ensure_period_open(*connection, stored_date);
  ensure_donation_editable(*connection, input.id);
  const std::string before_json =
      replacing_failure(kDonationNotVoidableText, [&] { return read_posted_donation(*connection, input.id); });
  apply_void_donation(*connection, journal, input.id, input.reason, before_json);
  return reload_after_commit(*connection, load);
}

}  // namespace

DonationLists create_donation(const NewDonationInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal) {
  return create_donation_then(input, session_token, db, sessions, journal, load_donation_lists);
}

DonationLists update_donation(const UpdateDonationInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal) {
  return update_donation_then(input, session_token, db, sessions, journal, load_donation_lists);
}

DonationLists void_donation(const VoidDonationInput& input, const std::string& session_token, DatabaseHandle& db,
                            SessionStore& sessions, AuditJournalLock& journal) {
  return void_donation_then(input, session_token, db, sessions, journal, load_donation_lists);
}

records::Written<DonationLists> create_donation_written(const NewDonationInput& input,
                                                        const std::string& session_token, DatabaseHandle& db,
                                                        SessionStore& sessions, AuditJournalLock& journal) {
  return create_donation_then(input, session_token, db, sessions, journal, written_donation_lists);
}

records::Written<DonationLists> update_donation_written(const UpdateDonationInput& input,
                                                        const std::string& session_token, DatabaseHandle& db,
                                                        SessionStore& sessions, AuditJournalLock& journal) {
  return update_donation_then(input, session_token, db, sessions, journal, written_donation_lists);
}

records::Written<DonationLists> void_donation_written(const VoidDonationInput& input, const std::string& session_token,
                                                      DatabaseHandle& db, SessionStore& sessions,
                                                      AuditJournalLock& journal) {
  return void_donation_then(input, session_token, db, sessions, journal, written_donation_lists);
}

}  // namespace vestrel
