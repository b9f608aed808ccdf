// Creating, closing and reopening weekly donation batches.
#include "receipts/receipts.h"
#include "support/ledger.h"

namespace vestrel::testing {
namespace {

// Runs the commands that create, close and reopen weekly batches, then two batch guards, each test
// on its own Ledger. A command gets its input, a session token and the ledger's database, sessions
// and journal; failure_of turns a refusal into its text and a success into an empty string.
// Refusals come first, with the audit count showing that they wrote no row, and then a success is
// read back through the returned list, the audit text and the journal. week() pads its values with
// spaces so that trimming shows.
NewWeeklyBatchInput week(const std::string& title = "  Week 10  ") {
  return NewWeeklyBatchInput{title, " 2026-03-08 ", "2026-03-01", "", " "};
}

TEST(CreateWeeklyBatch, ChecksInOrderThenStoresTrimmed) {
  Ledger book;
  const auto create = [&](NewWeeklyBatchInput input, const std::string& token) {
    return failure_of([&] { create_weekly_batch(input, token, book.db, book.sessions, book.journal); });
  };
  EXPECT_EQ(create(week(), book.viewer), kAdminOrTreasurerRequiredText);
  // The dates are blank here too, so this answer shows that the title is checked before them.
  EXPECT_EQ(create({" ", "", "", "", ""}, book.admin), "Batch title is required.");
  EXPECT_EQ(create({"T", " ", " ", "", ""}, book.admin), "Week start and end dates are required.");
  EXPECT_EQ(create({"T", "2026-03-08", "", "", ""}, book.admin), "Week start and end dates are required.");
  book.close_month(2026, 3);
  // Both dates of week() fall in March 2026, so closing that month refuses the batch whichever of
  // them is looked at.
  EXPECT_EQ(create(week(), book.admin), "This month is closed. Reopen the month before changing transactions.");
  book.exec("DELETE FROM monthly_closes");
  EXPECT_EQ(book.audit_rows(), 0);

  // The end date may lie before the start; deposit date and notes may be empty.
  const auto batches = create_weekly_batch(week(), book.treasurer, book.db, book.sessions, book.journal);
  ASSERT_EQ(batches.size(), 1u);
  EXPECT_EQ(batches[0].title, "Week 10");
  EXPECT_EQ(batches[0].week_start_date, "2026-03-08");
  EXPECT_EQ(batches[0].status, "open");
  EXPECT_EQ(batches[0].difference_cents, 0);
  // The audit text joins action, entity, id, summary, before and after with bars; a new batch has
  // nothing before it, hence the two bars in a row. The JSON keys stand in alphabetical order.
  EXPECT_EQ(book.last_audit(),
            "create|weekly_batch|" + std::to_string(batches[0].id) + "|Weekly batch created: Week 10||" +
                R"({"depositDate":"","notes":"","title":"Week 10","weekEndDate":"2026-03-01","weekStartDate":"2026-03-08"})");
  EXPECT_EQ(book.last_event(), book.last_audit());
  EXPECT_EQ(book.journal_lines(), 1);
}

TEST(CloseAndReopenWeeklyBatch, CountedTotalsNotesAndStates) {
  Ledger book;
  const std::int64_t id =
      create_weekly_batch(week("Week 10"), book.admin, book.db, book.sessions, book.journal)[0].id;
  book.give("2026-03-08", "General", 1, 12500);
  book.give("2026-03-08", "General", 1, 999);
  // The voided gift stays in the batch but out of its registered total, which is therefore 12500
  // and not 13499.
  book.exec("UPDATE donations SET weekly_batch_id = " + std::to_string(id) + ";"
            "UPDATE donations SET status = 'voided' WHERE amount_cents = 999");
  const auto close = [&](std::int64_t batch, std::int64_t counted, const std::string& notes = "") {
    return failure_of([&] { close_weekly_batch({batch, counted, notes}, book.admin, book.db, book.sessions, book.journal); });
  };
  const auto reopen = [&](std::int64_t batch, const std::string& reason) {
    return failure_of([&] { reopen_weekly_batch({batch, reason}, book.admin, book.db, book.sessions, book.journal); });
  };
  // Batch 999 does not exist, yet the negative count is reported, so the count is checked before
  // the lookup.
  EXPECT_EQ(close(999, -1), "Counted total cannot be negative.");
  EXPECT_EQ(close(999, 0, ""), "Weekly batch was not found.");
  // A note of spaces counts as no note; 12000 against 12500 needs a real one.
  EXPECT_EQ(close(id, 12000, "   "), "A closing note is required when counted total does not match registered total.");
  EXPECT_EQ(reopen(999, " "), "A reason is required to reopen a weekly batch.");
  EXPECT_EQ(reopen(id, "why"), "Only closed weekly batches can be reopened.");
  book.close_month(2026, 3);
  // The count equals the total, so no note is asked for and the closed month is what refuses.
  EXPECT_EQ(close(id, 12500, ""), "This month is closed. Reopen the month before changing transactions.");
  book.exec("DELETE FROM monthly_closes");
  EXPECT_EQ(book.audit_rows(), 1);

  EXPECT_EQ(close(id, 12000, " short by five "), "");
  auto batches = load_weekly_batches(*book.db.lock());
  EXPECT_EQ(batches[0].status, "closed");
  // The difference is counted minus registered, 12000 - 12500 = -500, so a shortfall is negative.
  EXPECT_EQ(batches[0].difference_cents, -500);
  EXPECT_FALSE(batches[0].closed_at.empty());
  EXPECT_EQ(batches[0].close_notes, "short by five");
  EXPECT_EQ(book.last_audit(), "close|weekly_batch|" + std::to_string(id) + "|Weekly batch closed: Week 10||" +
                                   R"({"countedTotalCents":12000,"differenceCents":-500,"id":)" + std::to_string(id) +
                                   R"(,"notes":"short by five","registeredTotalCents":12500,"status":"closed","title":"Week 10"})");
  EXPECT_EQ(close(id, 12500, ""), "This weekly batch is already closed.");

  // Closed, the batch protects its donations.
  NewDonationInput gift{"2026-03-08", 1, id, "General", "Bank", 100, ""};
  EXPECT_EQ(failure_of([&] { create_donation(gift, book.admin, book.db, book.sessions, book.journal); }),
            "This weekly batch is closed. Reopen it before making donation changes.");

  const auto reopened = reopen_weekly_batch({id, "  recount "}, book.treasurer, book.db, book.sessions, book.journal);
  EXPECT_EQ(reopened[0].status, "open");
  EXPECT_EQ(reopened[0].closed_at, "");
  // Reopening clears the closing time but keeps the count and the note of the last close.
  EXPECT_EQ(reopened[0].counted_total_cents, 12000);
  EXPECT_EQ(reopened[0].close_notes, "short by five");
  EXPECT_EQ(book.text("SELECT reopened_reason FROM weekly_donation_batches"), "recount");
  EXPECT_EQ(book.last_audit(), "reopen|weekly_batch|" + std::to_string(id) + "|Weekly batch reopened: Week 10||" +
                                   R"({"id":)" + std::to_string(id) + R"(,"reason":"recount","status":"open","title":"Week 10"})");
  // Equal totals need no note.
  EXPECT_EQ(close(id, 12500, ""), "");
  // One row each for the create, the close, the reopen and the second close; the refusals in
  // between added none.
  EXPECT_EQ(book.audit_rows(), 4);
  EXPECT_EQ(book.journal_lines(), 4);
}

TEST(BatchGuards, OpenBatchAndRegisteredTotal) {
  Ledger book;
  auto connection = book.db.lock();
  connection->exec(
      "INSERT INTO weekly_donation_batches (id, title, week_start_date, week_end_date, status) VALUES "
      "(1, 'a', '2026-01-01', '2026-01-07', 'open'), (2, 'b', '2026-01-08', '2026-01-14', 'closed')");
  EXPECT_NO_THROW(ensure_batch_open(*connection, std::nullopt));
  EXPECT_NO_THROW(ensure_batch_open(*connection, 1));
  EXPECT_EQ(failure_of([&] { ensure_batch_open(*connection, 2); }),
            "This weekly batch is closed. Reopen it before making donation changes.");
  EXPECT_EQ(failure_of([&] { ensure_batch_open(*connection, 3); }), "Weekly batch was not found.");
  // A batch without donations totals 0 instead of failing on an empty sum.
  EXPECT_EQ(batch_registered_total(*connection, 1), 0);
}

}  // namespace
}  // namespace vestrel::testing
