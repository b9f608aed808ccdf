// Recording, correcting and voiding donations.
#include <functional>
#include <limits>

#include "receipts/receipts.h"
#include "support/ledger.h"

namespace vestrel::testing {
namespace {

// Runs the commands that create, update and void donations, mostly by taking the acceptable input
// of gift() or correction() and spoiling it in one or two places. A refusal is judged by its text,
// and in the case tables also by a fingerprint of the book taken before and after. A success is
// judged by the lists it returns, the audit text with its before and after snapshots, and the
// number of journal lines. The last tests cover sums at the edge of the 64-bit range and the
// helpers that read a single donation.
NewDonationInput gift(std::int64_t cents = 2500) {
  NewDonationInput input;
  input.date = " 2026-03-08 ";
  input.donor_id = 1;
  input.fund = " General ";
  input.account = "Bank ";
  input.amount_cents = cents;
  input.reference = "  chk 12 ";
  return input;
}

// The new date lies in March while the gifts corrected in the period and batch tests are stored in
// February, so closing one month tests one date at a time. The batch is left unset, which takes
// the gift out of any batch it was in.
UpdateDonationInput correction(std::int64_t id) {
  UpdateDonationInput input;
  input.id = id;
  input.date = "2026-03-09";
  input.donor_id = 1;
  input.fund = "Missions";
  input.account = "Cash";
  input.amount_cents = 3000;
  input.reference = "";
  return input;
}

// Writes the row by plain SQL, so a batch can start out closed and no audit row or journal line is
// added to the counts the tests check. The id is assigned by the database, and the largest one is
// the row just inserted.
std::int64_t new_batch(Ledger& book, const std::string& start, const std::string& status = "open") {
  book.exec("INSERT INTO weekly_donation_batches (title, week_start_date, week_end_date, status) VALUES ('W', '" +
            start + "', '" + start + "', '" + status + "')");
  return book.count("SELECT MAX(id) FROM weekly_donation_batches");
}

TEST(CreateDonation, RefusalsInCheckOrderLeaveTheBookAlone) {
  struct Case {
    const char* name;
    // Takes everything by reference, so a case can change the book, the input, the token or
    // several of them.
    std::function<void(Ledger&, NewDonationInput&, std::string&)> arrange;
    std::string expected;
  };
  // Where a case spoils two things, the expected text shows which is checked first: session before
  // amount, amount before date, closed month before fund, fund before account. The missing donor
  // has no check text of its own; the insert itself fails on the foreign key, and that too must
  // leave the book unchanged.
  const std::vector<Case> cases = {
      {"expired session before the amount",
       [](Ledger&, NewDonationInput& in, std::string& token) { token = ""; in.amount_cents = 0; },
       std::string(kSessionExpiredText)},
      {"viewer", [](Ledger& b, NewDonationInput&, std::string& token) { token = b.viewer; },
       std::string(kAdminOrTreasurerRequiredText)},
      {"zero amount before the date", [](Ledger&, NewDonationInput& in, std::string&) { in.amount_cents = 0; in.date = ""; },
       "Amount must be greater than zero."},
      {"negative amount", [](Ledger&, NewDonationInput& in, std::string&) { in.amount_cents = -5; },
       "Amount must be greater than zero."},
      {"unreadable date", [](Ledger&, NewDonationInput& in, std::string&) { in.date = "  "; }, "Invalid date."},
      {"closed month before the fund",
       [](Ledger& b, NewDonationInput& in, std::string&) { b.close_month(2026, 3); in.fund = "nope"; },
       "This month is closed. Reopen the month before changing transactions."},
      {"closed year", [](Ledger& b, NewDonationInput&, std::string&) { b.close_year(2026); },
       "This year is closed. Reopen the year before changing transactions."},
      {"fund in other letter case before the account",
       [](Ledger&, NewDonationInput& in, std::string&) { in.fund = "general"; in.account = "nope"; },
       "Donation fund was not found or is inactive."},
      {"archived fund", [](Ledger&, NewDonationInput& in, std::string&) { in.fund = "Closed Fund"; },
       "Donation fund was not found or is inactive."},
      {"archived account", [](Ledger&, NewDonationInput& in, std::string&) { in.account = "Old Box"; },
       "Donation account was not found or is inactive."},
      {"missing batch", [](Ledger&, NewDonationInput& in, std::string&) { in.weekly_batch_id = 999; },
       "Weekly batch was not found."},
      {"closed batch",
       [](Ledger& b, NewDonationInput& in, std::string&) { in.weekly_batch_id = new_batch(b, "2026-03-08", "closed"); },
       "This weekly batch is closed. Reopen it before making donation changes."},
      {"donor without a row", [](Ledger&, NewDonationInput& in, std::string&) { in.donor_id = 99; },
       "FOREIGN KEY constraint failed"},
  };
  for (const Case& c : cases) {
    // A fresh book for each case, or a month closed by one would refuse the cases after it.
    Ledger book;
    NewDonationInput input = gift();
    std::string token = book.treasurer;
    c.arrange(book, input, token);
    // Taken after arrange, which may itself close a period or add a batch; only the command's own
    // effect is compared.
    const std::string before = book.fingerprint();
    EXPECT_EQ(failure_of([&] { create_donation(input, token, book.db, book.sessions, book.journal); }), c.expected)
        << c.name;
    EXPECT_EQ(book.fingerprint(), before) << c.name;
    EXPECT_EQ(book.journal_lines(), 0) << c.name;
  }
}

TEST(CreateDonation, StoresTrimmedValuesAuditsAndAnswersTheThreeLists) {
  Ledger book;
  const std::int64_t batch = new_batch(book, "2026-03-08");
  NewDonationInput input = gift();
  input.weekly_batch_id = batch;
  input.donor_id = 2;  // an archived donor may still give
  const DonationLists lists = create_donation(input, book.admin, book.db, book.sessions, book.journal);
  ASSERT_EQ(lists.donations.size(), 1u);
  const Donation& d = lists.donations[0];
  EXPECT_EQ(d.date, "2026-03-08");
  EXPECT_EQ(d.fund, "General");
  // The trimmed name is looked up, and the row keeps the id found beside the name.
  EXPECT_EQ(d.fund_id, std::optional<std::int64_t>(1));
  EXPECT_EQ(d.account_id, std::optional<std::int64_t>(1));
  EXPECT_EQ(d.reference, "chk 12");
  EXPECT_EQ(d.donor, "Ben");
  EXPECT_EQ(lists.donors.size(), 2u);
  ASSERT_EQ(lists.weekly_batches.size(), 1u);
  EXPECT_EQ(lists.weekly_batches[0].total_cents, 2500);
  const std::string after =
      R"({"account":"Bank","amountCents":2500,"date":"2026-03-08","donorId":2,"fund":"General","reference":"chk 12",)"
      R"("weeklyBatchId":)" +
      std::to_string(batch) + "}";
  EXPECT_EQ(book.last_audit(), "create|donation|" + std::to_string(d.id) + "|Donation created: 2500||" + after);
  EXPECT_EQ(book.last_event(), book.last_audit());
  EXPECT_EQ(book.journal_lines(), 1);
}

TEST(UpdateDonation, ChecksBothDatesAndBothBatchesInOrder) {
  struct Case {
    const char* name;
    std::function<void(Ledger&, UpdateDonationInput&)> arrange;
    std::string expected;
  };
  // The stored gift is dated 2026-02-20 and the correction 2026-03-09. Id 99 with March closed
  // reports the period, so the new date is checked before the row is looked up; id 99 with a zero
  // amount shows the same for the amount. Closing February instead catches the stored date, so a
  // gift cannot be moved out of a closed month.
  const std::vector<Case> cases = {
      {"missing id with a closed new date reports the period",
       [](Ledger& b, UpdateDonationInput& in) { in.id = 99; b.close_month(2026, 3); },
       "This month is closed. Reopen the month before changing transactions."},
      {"missing id", [](Ledger&, UpdateDonationInput& in) { in.id = 99; }, "Donation was not found or is not editable."},
      {"voided donation",
       [](Ledger& b, UpdateDonationInput&) { b.exec("UPDATE donations SET status = 'voided'"); },
       "Donation was not found or is not editable."},
      {"stored date in a closed month",
       [](Ledger& b, UpdateDonationInput&) { b.close_month(2026, 2); },
       "This month is closed. Reopen the month before changing transactions."},
      {"current batch closed, whatever the new batch",
       [](Ledger& b, UpdateDonationInput&) {
         // The correction names no batch, so the closed one can be found only through the stored
         // row.
         const std::int64_t batch = new_batch(b, "2026-02-01", "closed");
         b.exec("UPDATE donations SET weekly_batch_id = " + std::to_string(batch));
       },
       "This weekly batch is closed. Reopen it before making donation changes."},
      {"moving into a closed batch",
       [](Ledger& b, UpdateDonationInput& in) { in.weekly_batch_id = new_batch(b, "2026-03-01", "closed"); },
       "This weekly batch is closed. Reopen it before making donation changes."},
      {"archived account", [](Ledger&, UpdateDonationInput& in) { in.account = "Old Box"; },
       "Donation account was not found or is inactive."},
      {"zero amount", [](Ledger&, UpdateDonationInput& in) { in.amount_cents = 0; in.id = 99; },
       "Amount must be greater than zero."},
  };
  for (const Case& c : cases) {
    Ledger book;
    book.give("2026-02-20", "General", 1, 1000);
    UpdateDonationInput input = correction(1);
    c.arrange(book, input);
    const std::string before = book.fingerprint();
    EXPECT_EQ(failure_of([&] { update_donation(input, book.admin, book.db, book.sessions, book.journal); }),
              c.expected)
        << c.name;
    EXPECT_EQ(book.fingerprint(), before) << c.name;
  }
}

TEST(UpdateDonation, RewritesTheRowWithBeforeAndAfterSnapshots) {
  Ledger book;
  const std::int64_t batch = new_batch(book, "2026-02-15");
  book.give("2026-02-20", "General", 1, 1000);
  book.exec("UPDATE donations SET weekly_batch_id = " + std::to_string(batch));
  // Leaving an open batch for no batch at all is allowed.
  const DonationLists lists = update_donation(correction(1), book.treasurer, book.db, book.sessions, book.journal);
  ASSERT_EQ(lists.donations.size(), 1u);
  EXPECT_EQ(lists.donations[0].fund, "Missions");
  EXPECT_EQ(lists.donations[0].amount_cents, 3000);
  EXPECT_FALSE(lists.donations[0].weekly_batch_id.has_value());
  // The batch lists are read after the change, so the 1000 has already left the total.
  EXPECT_EQ(lists.weekly_batches[0].total_cents, 0);
  // Before is the stored row and after is the corrected one; a gift without a batch is written as
  // null, not left out.
  EXPECT_EQ(book.last_audit(),
            "update|donation|1|Donation corrected/edited|"
            R"({"account":"Bank","amountCents":1000,"date":"2026-02-20","donorId":1,"fund":"General","reference":"",)"
            R"("weeklyBatchId":)" + std::to_string(batch) + "}|" +
            R"({"account":"Cash","amountCents":3000,"date":"2026-03-09","donorId":1,"fund":"Missions","reference":"",)"
            R"("weeklyBatchId":null})");
  EXPECT_EQ(book.last_event(), book.last_audit());
  EXPECT_EQ(book.journal_lines(), 1);
}

TEST(VoidDonation, RefusalsThenVoidLeavesTheListsAndTotals) {
  Ledger book;
  const std::int64_t batch = new_batch(book, "2026-03-01");
  book.give("2026-03-02", "General", 1, 1500);
  book.exec("UPDATE donations SET weekly_batch_id = " + std::to_string(batch));
  const auto void_it = [&](std::int64_t id, const std::string& reason) {
    return failure_of([&] { void_donation({id, reason}, book.admin, book.db, book.sessions, book.journal); });
  };
  // Id 99 does not exist, so the blank reason is checked before the lookup.
  EXPECT_EQ(void_it(99, "  "), "A reason is required to void a donation.");
  EXPECT_EQ(void_it(99, "dup"), "Donation was not found or is already voided.");
  book.exec("UPDATE weekly_donation_batches SET status = 'closed'");
  EXPECT_EQ(void_it(1, "dup"), "This weekly batch is closed. Reopen it before making donation changes.");
  book.exec("UPDATE weekly_donation_batches SET status = 'open'");
  // The batch is open again by now, so the refusal below comes from the month alone.
  book.close_month(2026, 3);
  EXPECT_EQ(void_it(1, "dup"), "This month is closed. Reopen the month before changing transactions.");
  book.exec("DELETE FROM monthly_closes");
  EXPECT_EQ(book.audit_rows(), 0);

  const DonationLists lists = void_donation({1, "  entered twice "}, book.admin, book.db, book.sessions, book.journal);
  // The voided row drops out of the list and the batch total but stays in the table, with its
  // status and trimmed reason.
  EXPECT_TRUE(lists.donations.empty());
  EXPECT_EQ(lists.weekly_batches[0].total_cents, 0);
  EXPECT_EQ(book.text("SELECT status || ':' || void_reason FROM donations WHERE id = 1"), "voided:entered twice");
  // The before snapshot is the whole gift, while after holds just the two fields that voiding
  // sets.
  EXPECT_EQ(book.last_audit(),
            "void|donation|1|Donation voided: entered twice|"
            R"({"account":"Bank","amountCents":1500,"date":"2026-03-02","donorId":1,"fund":"General","reference":"",)"
            R"("weeklyBatchId":)" + std::to_string(batch) + R"(}|{"reason":"entered twice","status":"voided"})");
  EXPECT_EQ(book.journal_lines(), 1);
  // A voided gift is refused like a missing one, for a second void and for a correction, so
  // voiding is final for both commands.
  EXPECT_EQ(void_it(1, "again"), "Donation was not found or is already voided.");
  EXPECT_EQ(failure_of([&] { update_donation(correction(1), book.admin, book.db, book.sessions, book.journal); }),
            "Donation was not found or is not editable.");
}

// A sum of donations past the 64-bit range would make every list and balance
// that adds them up fail, the sign-in snapshot included.
TEST(CreateDonation, RefusesAnAmountThatWouldOverflowTheSumOfDonations) {
  Ledger book;
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  // Leaves room for exactly 10 more cents; the 11 tried next would make the sum max + 1.
  create_donation(gift(max - 10), book.admin, book.db, book.sessions, book.journal);
  const std::string before = book.fingerprint();
  EXPECT_EQ(failure_of([&] { create_donation(gift(11), book.admin, book.db, book.sessions, book.journal); }),
            "Amount is too large.");
  EXPECT_EQ(book.fingerprint(), before);
  // Correcting the large gift counts it only once.
  UpdateDonationInput same = correction(1);
  // The check has to leave out the row being corrected: without its old amount the sum is exactly
  // max, with it the sum would be far past the range.
  same.amount_cents = max;
  same.fund = "General";
  EXPECT_NO_THROW(update_donation(same, book.admin, book.db, book.sessions, book.journal));
  auto connection = book.db.lock();
  EXPECT_EQ(load_donors(*connection)[0].year_total_cents, max);
  EXPECT_EQ(load_donations(*connection).size(), 1u);
}

// The check bounds the sum before it takes it; it refuses exactly where the
// sum of the posted donations and the new amount passes the range, whatever
// the voided rows hold.
TEST(CreateDonation, RefusesExactlyWhereTheSumOfDonationsPassesTheRange) {
  const std::int64_t max = std::numeric_limits<std::int64_t>::max();
  struct Case {
    std::vector<std::pair<std::int64_t, const char*>> stored;  // amount, status
    std::int64_t amount;
    bool refused;
  };
  // The maximum is odd, so max / 2 rounds down and two halves make max - 1: adding 1 just fits and
  // adding 2 does not. In the mixed case the posted rows and the new amount give max / 2 + 5 + max
  // / 2 - 4 = max, which fits because the voided half is not counted. Three fives leave room for
  // max - 15, and max - 14 is one too many.
  const Case cases[] = {
      {{}, max, false},
      {{{max - 10, "voided"}}, 100, false},
      {{{max - 10, "posted"}}, 10, false},
      {{{max - 10, "posted"}}, 11, true},
      {{{max / 2, "posted"}, {max / 2, "posted"}}, 1, false},
      {{{max / 2, "posted"}, {max / 2, "posted"}}, 2, true},
      {{{max / 2, "posted"}, {max / 2, "voided"}, {5, "posted"}}, max / 2 - 4, false},
      {{{5, "posted"}, {5, "posted"}, {5, "posted"}}, max - 15, false},
      {{{5, "posted"}, {5, "posted"}, {5, "posted"}}, max - 14, true},
  };
  Ledger book;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.amount);
    // The book is shared by all cases, so this also removes the gift that an accepted case stored.
    book.exec("DELETE FROM donations");
    // Inserted directly, so that a row can be voided from the start and does not pass through the
    // check under test.
    for (const auto& [cents, status] : c.stored) {
      book.db.lock()->execute(
          "INSERT INTO donations (donation_date, donor_id, fund, account, amount_cents, status) "
          "VALUES ('2026-01-05', 1, 'General', 'Bank', ?1, ?2)",
          cents, status);
    }
    const std::string failure =
        failure_of([&] { create_donation(gift(c.amount), book.admin, book.db, book.sessions, book.journal); });
    EXPECT_EQ(failure, c.refused ? "Amount is too large." : "");
  }
}

TEST(DonationReads, SnapshotShapeAndEditableGuard) {
  // Quotes inside a value are escaped, and an absent batch becomes null.
  EXPECT_EQ(donation_audit_json("2026-01-01", 3, std::nullopt, "F \"q\"", "A", 5, ""),
            R"({"account":"A","amountCents":5,"date":"2026-01-01","donorId":3,"fund":"F \"q\"","reference":"",)"
            R"("weeklyBatchId":null})");
  Ledger book;
  book.give("2026-01-05", "General", 1, 100);
  auto connection = book.db.lock();
  EXPECT_NO_THROW(ensure_donation_editable(*connection, 1));
  EXPECT_EQ(failure_of([&] { ensure_donation_editable(*connection, 2); }),
            "Donation was not found or is not editable.");
  // This read has no refusal text of its own: for an id without a row the query's failure comes
  // through, unlike the guard above.
  EXPECT_EQ(failure_of([&] { posted_donation_date(*connection, 2); }), "Query returned no rows");
  EXPECT_EQ(posted_donation_date(*connection, 1), "2026-01-05");
}

}  // namespace
}  // namespace vestrel::testing
