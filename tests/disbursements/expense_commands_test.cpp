// Recording, correcting and voiding expenses.
#include <functional>

#include "disbursements/disbursements.h"
#include "support/ledger.h"

namespace vestrel::testing {
namespace {

// The stray spaces are deliberate: tests that store this input can see that the text fields are
// trimmed and that " General" still finds its fund. The default amount is $40.00, below the
// $100.00 the tests give to the fund.
NewExpenseInput bill(std::int64_t cents = 4000) {
  return NewExpenseInput{" 2026-03-10 ", "  Power Co ", " General", "Bank", cents, " Utilities ", " inv 7 ", " march "};
}

// Differs from `bill` in date, reference and notes, so the before and after halves of an update's
// audit row can be told apart. The id is free so that a test can name an expense that does not
// exist.
UpdateExpenseInput rebill(std::int64_t id, std::int64_t cents) {
  return UpdateExpenseInput{id, "2026-03-11", "Power Co", "General", "Bank", cents, "Utilities", "", ""};
}

// Several cases break two rules at once, and the expected text then tells which check runs first.
// A zero amount wins over an empty payee, a closed year over a closed month, and a short fund over
// a short account.
TEST(CreateExpense, RefusalsInCheckOrderLeaveTheBookAlone) {
  // `arrange` may alter the book, the input or the session token before the command runs, so one
  // loop can serve role, input, period and balance refusals.
  struct Case {
    const char* name;
    std::function<void(Ledger&, NewExpenseInput&, std::string&)> arrange;
    std::string expected;
  };
  // The balance cases start from $100.00 in General. A request of 10001 cents is one cent too
  // much, and the $500.00 gift dated 2026-03-20 must not raise what is available to an expense
  // dated 2026-03-10.
  const std::vector<Case> cases = {
      {"viewer", [](Ledger& b, NewExpenseInput&, std::string& t) { t = b.viewer; },
       std::string(kAdminOrTreasurerRequiredText)},
      {"amount before payee", [](Ledger&, NewExpenseInput& in, std::string&) { in.amount_cents = 0; in.payee = ""; },
       "Amount must be greater than zero."},
      {"blank payee", [](Ledger&, NewExpenseInput& in, std::string&) { in.payee = "   "; }, "Payee is required."},
      {"short date", [](Ledger&, NewExpenseInput& in, std::string&) { in.date = "202"; }, "Invalid date."},
      {"closed year", [](Ledger& b, NewExpenseInput&, std::string&) { b.close_year(2026); b.close_month(2026, 3); },
       "This year is closed. Reopen the year before changing transactions."},
      {"fund case", [](Ledger&, NewExpenseInput& in, std::string&) { in.fund = "GENERAL"; },
       "Expense fund was not found or is inactive."},
      {"archived account", [](Ledger&, NewExpenseInput& in, std::string&) { in.account = "Old Box"; },
       "Expense account was not found or is inactive."},
      {"fund short by one cent before the account",
       [](Ledger&, NewExpenseInput& in, std::string&) { in.amount_cents = 10001; in.account = "Cash"; },
       "Insufficient expense fund balance for General. Available: $100.00. Requested: $100.01."},
      {"account short", [](Ledger&, NewExpenseInput& in, std::string&) { in.account = "Cash"; },
       "Insufficient expense account balance for Cash. Available: $0.00. Requested: $40.00."},
      {"money given later does not count",
       [](Ledger& b, NewExpenseInput& in, std::string&) { b.give("2026-03-20", "General", 1, 50000); in.amount_cents = 20000; },
       "Insufficient expense fund balance for General. Available: $100.00. Requested: $200.00."},
  };
  // A fresh book per case keeps a closed period or an extra gift from leaking into the next one.
  for (const Case& c : cases) {
    Ledger book;
    book.give("2026-03-01", "General", 1, 10000);
    NewExpenseInput input = bill();
    std::string token = book.treasurer;
    c.arrange(book, input, token);
    // Taken after `arrange`, so the closes and gifts a case sets up are not mistaken for changes
    // made by the refused command.
    const std::string before = book.fingerprint();
    EXPECT_EQ(failure_of([&] { create_expense(input, token, book.db, book.sessions, book.journal); }), c.expected)
        << c.name;
    EXPECT_EQ(book.fingerprint(), before) << c.name;
  }
}

// The request equals the balance: 10000 of 10000 cents passes, and afterwards a single cent is
// refused. This fixes the limit as "not more than available".
TEST(CreateExpense, ExactBalancePassesStoredTrimmedAndAudited) {
  Ledger book;
  book.give("2026-03-01", "General", 1, 10000);
  const auto expenses = create_expense(bill(10000), book.admin, book.db, book.sessions, book.journal);
  ASSERT_EQ(expenses.size(), 1u);
  EXPECT_EQ(expenses[0].payee, "Power Co");
  EXPECT_EQ(expenses[0].date, "2026-03-10");
  EXPECT_EQ(expenses[0].fund_id, std::optional<std::int64_t>(1));
  EXPECT_EQ(expenses[0].notes, "march");
  // The field before the JSON is empty because a create has no earlier state. The values in the
  // JSON are the trimmed ones, and its keys are in alphabetical order.
  EXPECT_EQ(book.last_audit(),
            "create|expense|1|Expense created: Power Co||"
            R"({"account":"Bank","amountCents":10000,"category":"Utilities","date":"2026-03-10","fund":"General",)"
            R"("notes":"march","payee":"Power Co","reference":"inv 7"})");
  EXPECT_EQ(book.last_event(), book.last_audit());
  EXPECT_EQ(book.journal_lines(), 1);
  // The fund is now empty on that date.
  EXPECT_EQ(failure_of([&] { create_expense(bill(1), book.admin, book.db, book.sessions, book.journal); }),
            "Insufficient expense fund balance for General. Available: $0.00. Requested: $0.01.");
}

// The fund received 10000 cents and the expense uses 8000. An update must first give those 8000
// back: the refusal of 10001 reports $100.00 available, not $20.00, and 10000 is later accepted.
TEST(UpdateExpense, LeavesItselfOutOfTheBalanceAndChecksBothDates) {
  Ledger book;
  book.give("2026-03-01", "General", 1, 10000);
  create_expense(bill(8000), book.admin, book.db, book.sessions, book.journal);
  const auto update = [&](UpdateExpenseInput input) {
    return failure_of([&] { update_expense(input, book.admin, book.db, book.sessions, book.journal); });
  };
  EXPECT_EQ(update(rebill(1, 10001)),
            "Insufficient expense fund balance for General. Available: $100.00. Requested: $100.01.");
  // The same input is sent again after March is closed and then gets the month message, so the
  // period of the new date is checked before the expense is looked up.
  EXPECT_EQ(update(rebill(99, 10)), "Expense was not found or is not editable.");
  book.close_month(2026, 3);
  EXPECT_EQ(update(rebill(99, 10)), "This month is closed. Reopen the month before changing transactions.");
  // Moving the expense out of a closed month is refused by its stored date.
  UpdateExpenseInput moved = rebill(1, 10);
  // April is open, so the refusal can come from nothing but the stored date of 2026-03-10.
  moved.date = "2026-04-01";
  EXPECT_EQ(update(moved), "This month is closed. Reopen the month before changing transactions.");
  book.exec("DELETE FROM monthly_closes");
  // The one row is from the create; the refused updates left none.
  EXPECT_EQ(book.audit_rows(), 1);

  const auto expenses = update_expense(rebill(1, 10000), book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(expenses[0].amount_cents, 10000);
  // An update's audit row holds both states: 8000 cents on 2026-03-10 before, 10000 cents on
  // 2026-03-11 after, with the reference and notes now empty.
  EXPECT_EQ(book.last_audit(),
            "update|expense|1|Expense corrected/edited|"
            R"({"account":"Bank","amountCents":8000,"category":"Utilities","date":"2026-03-10","fund":"General",)"
            R"("notes":"march","payee":"Power Co","reference":"inv 7"}|)"
            R"({"account":"Bank","amountCents":10000,"category":"Utilities","date":"2026-03-11","fund":"General",)"
            R"("notes":"","payee":"Power Co","reference":""})");
  EXPECT_EQ(book.journal_lines(), 2);
}

// The input has no date, so the closed-month check has to use the date stored with the expense.
TEST(VoidExpense, ReasonPostedRowPeriodThenGone) {
  Ledger book;
  book.give("2026-03-01", "General", 1, 10000);
  create_expense(bill(), book.admin, book.db, book.sessions, book.journal);
  // An archived fund does not stop a void.
  book.exec("UPDATE funds SET is_active = 0 WHERE id = 1");
  // Returns the refusal text, or an empty string when the void goes through.
  const auto void_it = [&](std::int64_t id, const std::string& reason) {
    return failure_of([&] { void_expense({id, reason}, book.admin, book.db, book.sessions, book.journal); });
  };
  EXPECT_EQ(void_it(1, " "), "A reason is required to void an expense.");
  EXPECT_EQ(void_it(7, "x"), "Expense was not found or is already voided.");
  book.close_month(2026, 3);
  EXPECT_EQ(void_it(1, "x"), "This month is closed. Reopen the month before changing transactions.");
  book.exec("DELETE FROM monthly_closes");
  // The padded reason is accepted and must be stored as "duplicate".
  EXPECT_EQ(void_it(1, "  duplicate "), "");
  // Voiding takes the expense out of the list but keeps its row, which the next query reads for
  // the reason.
  EXPECT_TRUE(load_expenses(*book.db.lock()).empty());
  EXPECT_EQ(book.text("SELECT void_reason FROM expenses"), "duplicate");
  EXPECT_EQ(book.last_audit(),
            "void|expense|1|Expense voided: duplicate|"
            R"({"account":"Bank","amountCents":4000,"category":"Utilities","date":"2026-03-10","fund":"General",)"
            R"("notes":"march","payee":"Power Co","reference":"inv 7"}|{"reason":"duplicate","status":"voided"})");
  // A second void gets the same answer as an unknown id and adds no journal line, so the count
  // stays at two: the create and the void.
  EXPECT_EQ(void_it(1, "x"), "Expense was not found or is already voided.");
  EXPECT_EQ(book.journal_lines(), 2);
}

}  // namespace
}  // namespace vestrel::testing
