// The donation and weekly batch lists.
#include "receipts/receipts.h"
#include "support/book.h"

namespace vestrel::testing {
namespace {

// Row 4 has the latest date but is voided, so it is left out. The others come by date descending,
// and rows 1 and 2, which share 2026-01-05, come with the higher id first: 5, 2, 1, 3.
TEST(DonationList, PostedRowsNewestFirstWithTheirDonor) {
  Book book;
  EXPECT_TRUE(list_donations(book.viewer, book.db, book.sessions).empty());
  // Ben is renamed after his donations are stored, so the expected "Benjamin" shows that the
  // donor's name is looked up when the list is read.
  book.exec(
      "INSERT INTO donors (id, name) VALUES (1, 'Ana'), (2, 'Ben');"
      "INSERT INTO weekly_donation_batches (id, title, week_start_date, week_end_date) "
      "VALUES (7, 'Week 1', '2026-01-04', '2026-01-10');"
      // ids 1..5: same date twice, an older date, a voided row, an old row with names only.
      "INSERT INTO donations (id, donation_date, donor_id, weekly_batch_id, fund, fund_id, account, account_id, "
      "amount_cents, reference, status) VALUES "
      "(1, '2026-01-05', 1, 7, 'General', NULL, 'Bank', NULL, 100, 'r1', 'posted'),"
      "(2, '2026-01-05', 2, NULL, 'General', NULL, 'Bank', NULL, 200, '', 'posted'),"
      "(3, '2025-12-31', 1, NULL, 'General', NULL, 'Bank', NULL, 300, '', 'posted'),"
      "(4, '2026-02-01', 1, NULL, 'General', NULL, 'Bank', NULL, 400, '', 'voided'),"
      "(5, '2026-01-31', 2, NULL, 'Old name', NULL, 'Cash', NULL, 500, '', 'posted');"
      "UPDATE donors SET name = 'Benjamin' WHERE id = 2;");
  const auto donations = list_donations(book.viewer, book.db, book.sessions);
  std::vector<std::int64_t> ids;
  for (const Donation& d : donations) ids.push_back(d.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{5, 2, 1, 3}));
  EXPECT_EQ(donations[0].donor, "Benjamin");
  // Row 5 holds a fund name but a NULL fund_id, which must arrive as no value and not as 0.
  EXPECT_FALSE(donations[0].fund_id.has_value());
  EXPECT_EQ(donations[2].weekly_batch_id, std::optional<std::int64_t>(7));
  // The exact text pins the key names and their order, and shows that an unset id is written as
  // null instead of being left out.
  EXPECT_EQ(records::write_json(donations[2]),
            R"({"id":1,"date":"2026-01-05","donorId":1,"weeklyBatchId":7,"donor":"Ana","fund":"General",)"
            R"("fundId":null,"account":"Bank","accountId":null,"amountCents":100,"reference":"r1"})");
  EXPECT_EQ(failure_of([&] { list_donations("", book.db, book.sessions); }), std::string(kSessionExpiredText));
}

// A batch's total sums its posted donations only, and the difference is the counted total less
// that sum: 12000 - 12500 = -500 for "Closed short". An open batch is treated alike, so "Open"
// gives 0 - 12500 = -12500.
TEST(WeeklyBatchList, TotalsDifferencesAndOrder) {
  Book book;
  EXPECT_TRUE(list_weekly_batches(book.viewer, book.db, book.sessions).empty());
  // Batches 2 and 3 share a week, so they settle the order of a tie: higher id first. Batch 4 has
  // no donations at all and must still be listed, with a total of 0.
  book.exec(
      "INSERT INTO donors (id, name) VALUES (1, 'Ana');"
      "INSERT INTO weekly_donation_batches (id, title, week_start_date, week_end_date, status, counted_total_cents, "
      "close_notes, closed_at) VALUES "
      "(1, 'Open', '2026-01-04', '2026-01-10', 'open', 0, '', NULL),"
      "(2, 'Closed short', '2026-01-11', '2026-01-17', 'closed', 12000, 'short', '2026-01-18 10:00:00'),"
      "(3, 'Voided only', '2026-01-11', '2026-01-17', 'open', 0, '', NULL),"
      "(4, 'Empty', '2025-12-28', '2026-01-03', 'open', 0, '', NULL);"
      "INSERT INTO donations (donation_date, donor_id, weekly_batch_id, fund, account, amount_cents, status) VALUES "
      "('2026-01-05', 1, 1, 'G', 'B', 10000, 'posted'), ('2026-01-06', 1, 1, 'G', 'B', 2500, 'posted'),"
      "('2026-01-12', 1, 2, 'G', 'B', 12500, 'posted'), ('2026-01-12', 1, 2, 'G', 'B', 999, 'voided'),"
      "('2026-01-12', 1, 3, 'G', 'B', 700, 'voided');");
  const auto batches = list_weekly_batches(book.viewer, book.db, book.sessions);
  std::vector<std::string> seen;
  for (const WeeklyBatch& b : batches) {
    // One string per batch lets a single comparison check order and values together. A NULL
    // closed_at adds nothing between its slashes.
    seen.push_back(b.title + ":" + std::to_string(b.total_cents) + "/" + std::to_string(b.counted_total_cents) + "/" +
                   std::to_string(b.difference_cents) + "/" + b.closed_at + "/" + b.close_notes);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Voided only:0/0/0//", "Closed short:12500/12000/-500/2026-01-18 10:00:00/short",
                                            "Open:12500/0/-12500//", "Empty:0/0/0//"}));
}

}  // namespace
}  // namespace vestrel::testing
