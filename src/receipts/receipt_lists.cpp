// The read side of receipts: the donation list and the weekly batch list.
#include <cstdint>

#include "receipts/receipts.h"
#include "records/records.h"

namespace vestrel {

std::vector<Donation> load_donations(Connection& connection) {
  // Old rows may carry only the fund and account names; their ids read as null.
  return connection.query(
      "SELECT donations.id, donations.donation_date, donations.donor_id, donations.weekly_batch_id, donors.name, "
      "donations.fund, donations.fund_id, donations.account, donations.account_id, donations.amount_cents, "
      "donations.reference "
      "FROM donations INNER JOIN donors ON donors.id = donations.donor_id "
      "WHERE donations.status = 'posted' "
      "ORDER BY donations.donation_date DESC, donations.id DESC",
      records::read_row<Donation>);
}

std::vector<WeeklyBatch> load_weekly_batches(Connection& connection) {
  // The LEFT JOIN keeps batches without donations, and only posted donations
  // add to a batch's total. The donations are summed per batch in one pass
  // before the join.
  return connection.query(
      "SELECT weekly_donation_batches.id, weekly_donation_batches.title, weekly_donation_batches.week_start_date, "
      "weekly_donation_batches.week_end_date, weekly_donation_batches.deposit_date, weekly_donation_batches.status, "
      "weekly_donation_batches.notes, "
      "COALESCE(weekly_donation_batches.counted_total_cents, 0) AS counted_total_cents, "
      "COALESCE(weekly_donation_batches.closed_at, '') AS closed_at, "
      "COALESCE(weekly_donation_batches.close_notes, '') AS close_notes, "
      "COALESCE(given.total_cents, 0) AS total_cents "
      "FROM weekly_donation_batches LEFT JOIN ("
      "SELECT weekly_batch_id, SUM(CASE WHEN status = 'posted' THEN amount_cents ELSE 0 END) AS total_cents "
      "FROM donations WHERE weekly_batch_id IS NOT NULL GROUP BY weekly_batch_id) AS given "
      "ON given.weekly_batch_id = weekly_donation_batches.id "
      "ORDER BY weekly_donation_batches.week_start_date DESC, weekly_donation_batches.id DESC",
      // Read by hand: the grouped total comes last, after the columns that
      // follow it among the members, and the difference is no column.
      [](const Statement& row) {
        WeeklyBatch batch;
        batch.id = row.integer(0);
        batch.title = row.text(1);
        batch.week_start_date = row.text(2);
        batch.week_end_date = row.text(3);
        batch.deposit_date = row.text(4);
        batch.status = row.text(5);
        batch.notes = row.text(6);
        batch.counted_total_cents = row.integer(7);
        batch.closed_at = row.text(8);
        batch.close_notes = row.text(9);
        batch.total_cents = row.integer(10);
        // Computed in unsigned arithmetic so that extreme stored values wrap
        // instead of overflowing.
        batch.difference_cents = static_cast<std::int64_t>(static_cast<std::uint64_t>(batch.counted_total_cents) -
                                                           static_cast<std::uint64_t>(batch.total_cents));
        return batch;
      });
}

std::vector<Donation> list_donations(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_donations);
}

std::vector<WeeklyBatch> list_weekly_batches(const std::string& session_token, DatabaseHandle& db,
                                             SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_weekly_batches);
}

}  // namespace vestrel
