// Creating and correcting internal transfers.
#include <functional>

#include "disbursements/disbursements.h"
#include "support/ledger.h"

namespace vestrel::testing {
namespace {

// Tests how internal transfers between funds and accounts are created and corrected. The table
// spoils one valid transfer in various ways and checks that the expected refusal comes first and
// the book stays unchanged. The second test creates the transfer and then corrects it, where the
// rules differ: its own amount must not count against the balance, and both its old and its new
// month must be open. The audit text of the creation returns as the state before in that of the
// correction.
NewInternalTransferInput move(std::int64_t cents = 8000) {
  return NewInternalTransferInput{" 2026-03-10", " General ", "Missions", "Bank", "Bank", cents, " r ", ""};
}

// Differs from the created transfer in its date, clears the reference "r" and fills in the notes,
// so a correction that left any of these fields alone would show in the audit text.
UpdateInternalTransferInput remove_to(std::int64_t id, std::int64_t cents) {
  return UpdateInternalTransferInput{id, "2026-03-12", "General", "Missions", "Bank", "Bank", cents, "", " n "};
}

TEST(CreateInternalTransfer, RefusalsInCheckOrderLeaveTheBookAlone) {
  struct Case {
    const char* name;
    std::function<void(Ledger&, NewInternalTransferInput&)> arrange;
    std::string expected;
  };
  // Order is shown by cases with two faults, such as a closed month together with an unknown fund.
  // Account names match by case, so "bank" is not found. In the last case General stays General,
  // and its 10000 covers the 8000, but the money leaves Cash, which holds nothing.
  const std::vector<Case> cases = {
      {"amount before date", [](Ledger&, NewInternalTransferInput& in) { in.amount_cents = 0; in.date = ""; },
       "Amount must be greater than zero."},
      {"date before names", [](Ledger&, NewInternalTransferInput& in) { in.date = " "; in.to_fund = ""; },
       "Transfer date is required."},
      {"a blank name", [](Ledger&, NewInternalTransferInput& in) { in.to_account = "  "; },
       "Choose the source and destination fund/account."},
      {"same fund and account once trimmed",
       [](Ledger&, NewInternalTransferInput& in) { in.to_fund = "General"; },
       "Source and destination cannot be the same."},
      {"closed month before the look-ups",
       [](Ledger& b, NewInternalTransferInput& in) { b.close_month(2026, 3); in.from_fund = "nope"; },
       "This month is closed. Reopen the month before changing transactions."},
      {"source fund first",
       [](Ledger&, NewInternalTransferInput& in) { in.from_fund = "nope"; in.to_account = "nope"; },
       "Source fund was not found or is inactive."},
      {"destination fund", [](Ledger&, NewInternalTransferInput& in) { in.to_fund = "Closed Fund"; },
       "Destination fund was not found or is inactive."},
      {"source account", [](Ledger&, NewInternalTransferInput& in) { in.from_account = "Old Box"; },
       "Source account was not found or is inactive."},
      {"destination account", [](Ledger&, NewInternalTransferInput& in) { in.to_account = "bank"; },
       "Destination account was not found or is inactive."},
      {"source fund short",
       [](Ledger&, NewInternalTransferInput& in) { in.amount_cents = 10001; },
       "Insufficient source fund balance for General. Available: $100.00. Requested: $100.01."},
      {"one fund between accounts still needs the source account",
       [](Ledger&, NewInternalTransferInput& in) { in.from_account = "Cash"; in.to_fund = "General"; },
       "Insufficient source account balance for Cash. Available: $0.00. Requested: $80.00."},
  };
  for (const Case& c : cases) {
    Ledger book;
    book.give("2026-03-01", "General", 1, 10000);
    // 8000 of General's 10000 passes every check, so a refusal is due to what the case changes.
    NewInternalTransferInput input = move();
    c.arrange(book, input);
    const std::string before = book.fingerprint();
    EXPECT_EQ(failure_of([&] { create_internal_transfer(input, book.admin, book.db, book.sessions, book.journal); }),
              c.expected)
        << c.name;
    EXPECT_EQ(book.fingerprint(), before) << c.name;
  }
}

TEST(InternalTransfer, CreateThenCorrectWithoutCountingItself) {
  Ledger book;
  book.give("2026-03-01", "General", 1, 10000);
  auto transfers = create_internal_transfer(move(), book.treasurer, book.db, book.sessions, book.journal);
  ASSERT_EQ(transfers.size(), 1u);
  EXPECT_EQ(transfers[0].from_fund, "General");
  EXPECT_EQ(transfers[0].to_fund_id, std::optional<std::int64_t>(2));
  EXPECT_EQ(transfers[0].reference, "r");
  // Used twice: as the state after the creation and as the state before the correction.
  const std::string created =
      R"({"amountCents":8000,"date":"2026-03-10","fromAccount":"Bank","fromFund":"General","notes":"",)"
      R"("reference":"r","toAccount":"Bank","toFund":"Missions"})";
  EXPECT_EQ(book.last_audit(), "create|internal_transfer|1|Internal transfer created: General to Missions||" + created);
  EXPECT_EQ(book.last_event(), book.last_audit());

  // The fund held $100.00 before the $80.00 transfer; without it, $90.00 fits.
  const auto update = [&](UpdateInternalTransferInput input) {
    return failure_of([&] { update_internal_transfer(input, book.admin, book.db, book.sessions, book.journal); });
  };
  // General has 2000 left after the transfer, yet the text says $100.00 is available: the
  // transfer's own 8000 is added back first. 10001 is thus the smallest amount refused.
  EXPECT_EQ(update(remove_to(1, 10001)),
            "Insufficient source fund balance for General. Available: $100.00. Requested: $100.01.");
  EXPECT_EQ(update(remove_to(9, 100)), "Internal transfer was not found or is not editable.");
  book.close_month(2026, 3);
  // Moves the transfer from March to April. It is refused once with March closed and once with
  // April closed, so both the stored date and the new one are checked; otherwise a correction
  // could change a closed month by taking an entry out of it.
  UpdateInternalTransferInput later = remove_to(1, 100);
  later.date = "2026-04-02";
  EXPECT_EQ(update(later), "This month is closed. Reopen the month before changing transactions.");
  book.exec("DELETE FROM monthly_closes");
  book.close_month(2026, 4);
  EXPECT_EQ(update(later), "This month is closed. Reopen the month before changing transactions.");
  book.exec("DELETE FROM monthly_closes");
  // Still the creation's row alone, as none of the refused corrections left a trace.
  EXPECT_EQ(book.audit_rows(), 1);

  transfers = update_internal_transfer(remove_to(1, 9000), book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(transfers[0].amount_cents, 9000);
  EXPECT_EQ(transfers[0].notes, "n");
  // The id is still 1, so the correction rewrites the same transfer instead of adding another. The
  // record holds both full states, not just the changed fields.
  EXPECT_EQ(book.last_audit(),
            "update|internal_transfer|1|Internal transfer updated: General to Missions|" + created + "|" +
                R"({"amountCents":9000,"date":"2026-03-12","fromAccount":"Bank","fromFund":"General","notes":"n",)"
                R"("reference":"","toAccount":"Bank","toFund":"Missions"})");
  // One event for the creation and one for the correction.
  EXPECT_EQ(book.journal_lines(), 2);
}

}  // namespace
}  // namespace vestrel::testing
