/*
 * Checks how money is written, how fund and account balances are summed up to a date, and how the
 * guards refuse a request larger than the balance. The balance tests share a fixture that books
 * rows straight into a Ledger and then asks for a figure or calls a guard on the locked
 * connection. Amounts are whole cents throughout. Refusals are compared as text through
 * failure_of, where an empty string means that nothing was thrown.
 */
#include <gtest/gtest.h>

#include <climits>

#include "periods/ledger_fixture.h"

namespace vestrel::testing {
namespace {

TEST(FormatMoney, WritesSignDollarsAndTwoDigitCents) {
  struct Case {
    std::int64_t cents;
    const char* text;
  };
  // INT64_MIN has no positive counterpart in 64 bits, so a formatter that simply negated the
  // amount would overflow on it. The other cases pin the sign before the dollar sign, the padded
  // cents (5 gives "$0.05") and the lack of thousands separators.
  for (const Case& c : {Case{0, "$0.00"}, Case{5, "$0.05"}, Case{-5, "-$0.05"}, Case{45, "$0.45"},
                        Case{100, "$1.00"}, Case{123456, "$1234.56"}, Case{-150, "-$1.50"},
                        Case{100000000, "$1000000.00"}, Case{INT64_MIN, "-$92233720368547758.08"},
                        Case{INT64_MAX, "$92233720368547758.07"}}) {
    EXPECT_EQ(format_money(c.cents), c.text) << c.cents;
  }
}

// GoogleTest builds a new fixture for each test, so rows never carry over. The book must stay the
// first member, because the initializers of the funds and accounts below it already use it.
class Balances : public ::testing::Test {
 protected:
  Ledger book;
  ActiveFund general = book.add_fund("General");
  ActiveFund missions = book.add_fund("Missions");
  // The opening balance of 10000 cents is part of every Checking figure expected below; funds have
  // no such starting amount.
  ActiveAccount checking = book.add_account("Checking", 10000);
  ActiveAccount cash = book.add_account("Cash", 0);

  // Holds the connection for this one call only. Tests that need their own lock call this before
  // taking it and then hand the guards that connection directly.
  std::int64_t fund_balance(const ActiveFund& fund, const std::string& date,
                            std::optional<std::int64_t> excluded = std::nullopt) {
    auto connection = book.db.lock();
    return fund_balance_as_of(*connection, fund, date, excluded);
  }
  std::int64_t account_balance(const ActiveAccount& account, const std::string& date,
                               std::optional<std::int64_t> excluded = std::nullopt) {
    auto connection = book.db.lock();
    return account_balance_as_of(*connection, account, date, excluded);
  }
};

TEST_F(Balances, EmptyBooksGiveZeroAndTheOpeningBalance) {
  EXPECT_EQ(fund_balance(general, "2024-01-01"), 0);
  EXPECT_EQ(account_balance(checking, "2024-01-01"), 10000);
  // A fund that matches no row at all is simply empty.
  EXPECT_EQ(fund_balance(ActiveFund{999, "Nowhere", "local"}, "2024-01-01"), 0);
}

// The date is inclusive and voided rows count nowhere. General on 10 March is 5000 - 1200 - 1000 -
// 400 = 2400; one day later the 700 joins in and makes 3100.
TEST_F(Balances, SumsPostedRowsOnOrBeforeTheDate) {
  auto g = Ledger::ref(general), m = Ledger::ref(missions);
  auto ch = Ledger::ref(checking), ca = Ledger::ref(cash);
  book.donation("2024-03-10", g, ch, 5000);
  book.donation("2024-03-11", g, ch, 700);                // after the date
  book.donation("2024-03-01", g, ch, 900, "voided");      // voided
  book.expense("2024-03-05", g, ch, 1200);
  book.expense("2024-03-05", g, ch, 300, "voided");
  book.transfer("2024-03-06", g, m, ch, ca, 1000);        // fund and account move
  // Missions gives and receives the same 250, so its balance stays at 1000, while the money still
  // leaves Checking and reaches Cash.
  book.transfer("2024-03-07", m, m, ch, ca, 250);         // within one fund
  book.remittance("2024-03-08", g, ch, 400);
  book.remittance("2024-03-08", g, ch, 50, "voided");

  EXPECT_EQ(fund_balance(general, "2024-03-10"), 5000 - 1200 - 1000 - 400);
  EXPECT_EQ(fund_balance(missions, "2024-03-10"), 1000);
  EXPECT_EQ(fund_balance(general, "2024-03-11"), 5000 + 700 - 1200 - 1000 - 400);
  // Only the voided donation of 1 March is this early, so nothing is left to count.
  EXPECT_EQ(fund_balance(general, "2024-03-04"), 0);
  EXPECT_EQ(account_balance(checking, "2024-03-10"), 10000 + 5000 - 1200 - 1000 - 250 - 400);
  EXPECT_EQ(account_balance(cash, "2024-03-10"), 1250);
}

TEST_F(Balances, OlderRowsMatchByExactNameOnlyWithoutAnId) {
  auto ch = Ledger::ref(checking);
  book.donation("2024-01-01", Ledger::by_name("General"), ch, 100);
  book.donation("2024-01-01", Ledger::by_name("general"), ch, 20);           // letter case differs
  // The id outranks the name: this row belongs to Missions although its text says General. All
  // three donations still reach Checking, which gives the 123 below.
  book.donation("2024-01-01", Ledger::Ref{missions.id, "General"}, ch, 3);   // another fund's id
  EXPECT_EQ(fund_balance(general, "2024-12-31"), 100);
  // Booked after the General figure was read, so that expectation stays at 100. Here it is the
  // account that has a name and no id.
  book.expense("2024-01-02", Ledger::ref(general), Ledger::by_name("Checking"), 40);
  EXPECT_EQ(account_balance(checking, "2024-12-31"), 10000 + 123 - 40);
}

TEST_F(Balances, ExcludedExpenseIsLeftOutOfTheExpensesOnly) {
  auto g = Ledger::ref(general), ch = Ledger::ref(checking);
  book.donation("2024-01-01", g, ch, 5000);
  std::int64_t edited = book.expense("2024-01-02", g, ch, 800);
  std::int64_t other = book.expense("2024-01-02", Ledger::ref(missions), ch, 100);
  EXPECT_EQ(fund_balance(general, "2024-01-31"), 4200);
  // Leaving out the 800 brings General back from 4200 to 5000, as if the expense had never been
  // booked.
  EXPECT_EQ(fund_balance(general, "2024-01-31", edited), 5000);
  EXPECT_EQ(fund_balance(general, "2024-01-31", other), 4200);   // another fund's expense
  EXPECT_EQ(fund_balance(general, "2024-01-31", 999999), 4200);  // no such expense
  // Both expenses were paid from Checking, so leaving one out still subtracts the other 100 and
  // gives 14900.
  EXPECT_EQ(account_balance(checking, "2024-01-31", edited), 10000 + 5000 - 100);
}

TEST_F(Balances, InactiveOrUnknownAccountIsRefused) {
  // The cash value was filled while the account was active, so the refusal has to come from the
  // stored row and not from what the caller passes in. An unknown fund, by contrast, just gives
  // zero.
  book.exec("UPDATE accounts SET is_active = 0 WHERE name = 'Cash'");
  EXPECT_EQ(failure_of([&] { account_balance(cash, "2024-01-01"); }), "Account was not found or is inactive.");
  EXPECT_EQ(failure_of([&] { account_balance(ActiveAccount{999, "Ghost"}, "2024-01-01"); }),
            "Account was not found or is inactive.");
}

TEST_F(Balances, EngineFailureOfASumIsPassedOn) {
  // No remittance was ever booked, yet the sum still reads that table. The engine's message must
  // come through unchanged, and the missing part must not count as zero.
  book.exec("DROP TABLE conference_remittances");
  EXPECT_EQ(failure_of([&] { fund_balance(general, "2024-01-01"); }), "no such table: conference_remittances");
}

TEST_F(Balances, DifferenceBeyondSixtyFourBitsIsRefusedNotWrapped) {
  auto g = Ledger::ref(general), ch = Ledger::ref(checking);
  book.donation("2024-01-01", g, ch, INT64_MAX);
  // General takes in INT64_MAX twice and nothing goes out. Wrapped to 64 bits, that total would
  // read -2, a believable but false balance, so an error is expected.
  book.transfer("2024-01-01", Ledger::ref(missions), g, ch, ch, INT64_MAX);
  EXPECT_EQ(failure_of([&] { fund_balance(general, "2024-01-01"); }), "Balance is out of range.");
}

TEST_F(Balances, MoneyInPastTheLimitIsFineWhenTheBalanceEndsInRange) {
  auto g = Ledger::ref(general), m = Ledger::ref(missions), ch = Ledger::ref(checking);
  // General takes in INT64_MAX + 100 before 500 go out again; Checking starts
  // from its 10000 opening balance.
  book.donation("2024-01-01", g, ch, INT64_MAX);
  // Both sides use Checking, so the 100 cancels out there and only moves between the funds.
  book.transfer("2024-01-01", m, g, ch, ch, 100);
  book.remittance("2024-01-01", g, ch, 500);
  book.expense("2024-01-01", m, ch, 20000);
  // General ends at INT64_MAX + 100 - 500. Checking ends at 10000 + INT64_MAX - 500 - 20000, which
  // is INT64_MAX - 10500. Only the final figure has to fit, so a range check after each addition
  // would wrongly refuse both.
  const std::int64_t general_balance = INT64_MAX - 400;
  const std::int64_t checking_balance = INT64_MAX - 10500;
  EXPECT_EQ(fund_balance(general, "2024-01-01"), general_balance);
  EXPECT_EQ(account_balance(checking, "2024-01-01"), checking_balance);
  auto connection = book.db.lock();
  // The guards must accept a request for the entire balance, which also shows that they cope with
  // the large intermediate sum.
  EXPECT_EQ(failure_of([&] { ensure_fund_balance(*connection, general, "2024-01-01", general_balance); }), "");
  EXPECT_EQ(failure_of([&] { ensure_source_fund_balance(*connection, general, "2024-01-01", general_balance, std::nullopt); }), "");
  EXPECT_EQ(failure_of([&] { ensure_account_balance(*connection, checking, "2024-01-01", checking_balance); }), "");
  EXPECT_EQ(failure_of([&] { ensure_source_account_balance(*connection, checking, "2024-01-01", checking_balance, std::nullopt); }), "");
}

// ---------------------------------------------------------------------------
// Guards

TEST_F(Balances, GuardsPassAtTheBalanceAndRefuseOneCentAbove) {
  auto g = Ledger::ref(general), ch = Ledger::ref(checking);
  book.donation("2024-02-01", g, ch, 12550);
  // Checking holds 10000 + 12550 = 22550; General holds 12550.
  struct Case {
    const char* name;
    // Gives all six guards one shape, connection and requested cents. The lambdas hide that the
    // plain fund and account guards take no excluded id, while the other four do.
    std::function<void(Connection&, std::int64_t)> guard;
    std::int64_t balance;
    std::string lead;
    std::string who;
  };
  const std::vector<Case> cases = {
      {"expense fund", [&](Connection& c, std::int64_t r) { ensure_expense_fund_balance(c, general, "2024-02-01", r, std::nullopt); }, 12550, "Insufficient expense fund balance for ", "General"},
      {"expense account", [&](Connection& c, std::int64_t r) { ensure_expense_account_balance(c, checking, "2024-02-01", r, std::nullopt); }, 22550, "Insufficient expense account balance for ", "Checking"},
      {"source fund", [&](Connection& c, std::int64_t r) { ensure_source_fund_balance(c, general, "2024-02-01", r, std::nullopt); }, 12550, "Insufficient source fund balance for ", "General"},
      {"source account", [&](Connection& c, std::int64_t r) { ensure_source_account_balance(c, checking, "2024-02-01", r, std::nullopt); }, 22550, "Insufficient source account balance for ", "Checking"},
      {"fund", [&](Connection& c, std::int64_t r) { ensure_fund_balance(c, general, "2024-02-01", r); }, 12550, "Insufficient fund balance for ", "General"},
      {"account", [&](Connection& c, std::int64_t r) { ensure_account_balance(c, checking, "2024-02-01", r); }, 22550, "Insufficient account balance for ", "Checking"},
  };
  for (const Case& c : cases) {
    // The lock lasts for one pass of the loop, so it is released before the next case asks for it.
    auto connection = book.db.lock();
    EXPECT_EQ(failure_of([&] { c.guard(*connection, c.balance); }), "") << c.name;
    // One cent more is refused with both amounts in the text. For General, 12550 passes and 12551
    // reports "Available: $125.50. Requested: $125.51."
    EXPECT_EQ(failure_of([&] { c.guard(*connection, c.balance + 1); }),
              c.lead + c.who + ". Available: " + format_money(c.balance) + ". Requested: " +
                  format_money(c.balance + 1) + ".")
        << c.name;
  }
}

TEST_F(Balances, GuardMessagesShowNegativeAndSmallBalances) {
  auto g = Ledger::ref(general), ch = Ledger::ref(checking);
  book.donation("2024-01-01", g, ch, 45);
  {
    // The inner block ends this lock before the next expense is booked and before the connection
    // is locked again below.
    auto connection = book.db.lock();
    EXPECT_EQ(failure_of([&] { ensure_fund_balance(*connection, general, "2024-01-01", 20000); }),
              "Insufficient fund balance for General. Available: $0.45. Requested: $200.00.");
  }
  // The fixture books this without a balance guard, so General drops to 45 - 365 = -320 cents. The
  // message must then show "-$3.20", and even one cent is refused.
  book.expense("2024-01-02", g, ch, 365);
  auto connection = book.db.lock();
  EXPECT_EQ(failure_of([&] { ensure_expense_fund_balance(*connection, general, "2024-01-03", 1, std::nullopt); }),
            "Insufficient expense fund balance for General. Available: -$3.20. Requested: $0.01.");
}

TEST_F(Balances, MoneyAfterTheDateIsNotAvailable) {
  auto g = Ledger::ref(general), ch = Ledger::ref(checking);
  book.donation("2024-05-10", g, ch, 5000);
  auto connection = book.db.lock();
  // The donation arrives one day after the date asked about, so even 100 cents are refused; on the
  // day itself the same request passes.
  EXPECT_NE(failure_of([&] { ensure_expense_fund_balance(*connection, general, "2024-05-09", 100, std::nullopt); }),
            "");
  EXPECT_EQ(failure_of([&] { ensure_expense_fund_balance(*connection, general, "2024-05-10", 100, std::nullopt); }),
            "");
}

TEST_F(Balances, EditedExpenseIsCheckedWithoutItself) {
  auto g = Ledger::ref(general), ch = Ledger::ref(checking);
  book.donation("2024-01-01", g, ch, 1000);
  std::int64_t edited = book.expense("2024-01-02", g, ch, 1000);
  auto connection = book.db.lock();
  // The expense has already used up the 1000, so saving it again at the same amount works only
  // when it is left out of the sum. Without the excluded id, a single cent is refused.
  EXPECT_EQ(failure_of([&] { ensure_expense_fund_balance(*connection, general, "2024-01-02", 1000, edited); }), "");
  EXPECT_NE(failure_of([&] { ensure_expense_fund_balance(*connection, general, "2024-01-02", 1, std::nullopt); }),
            "");
}

TEST_F(Balances, EditedTransferCountsNeitherInNorOut) {
  auto g = Ledger::ref(general), m = Ledger::ref(missions), ch = Ledger::ref(checking), ca = Ledger::ref(cash);
  book.donation("2024-01-01", g, ch, 300);
  // Missions received 1000 from General earlier... through the transfer being edited.
  book.donation("2024-01-01", m, ch, 1000);
  // The edited transfer takes 1000 from Missions and Checking and brings it to General and Cash,
  // so leaving it out must undo both directions.
  std::int64_t edited = book.transfer("2024-01-02", m, g, ch, ca, 1000);
  auto connection = book.db.lock();
  // General holds 1300 with the transfer counted, 300 without it.
  EXPECT_EQ(failure_of([&] { ensure_source_fund_balance(*connection, general, "2024-01-03", 1300, std::nullopt); }),
            "");
  // The same 1300 that passed above now fails: the incoming 1000 belongs to the transfer under
  // edit and must not pay for its new version.
  EXPECT_EQ(failure_of([&] { ensure_source_fund_balance(*connection, general, "2024-01-03", 1300, edited); }),
            "Insufficient source fund balance for General. Available: $3.00. Requested: $13.00.");
  // Missions: 0 with the transfer counted, 1000 without it.
  EXPECT_EQ(failure_of([&] { ensure_source_fund_balance(*connection, missions, "2024-01-03", 1000, edited); }), "");
  // Cash: 1000 counted, 0 without.
  EXPECT_EQ(failure_of([&] { ensure_source_account_balance(*connection, cash, "2024-01-03", 1, edited); }),
            "Insufficient source account balance for Cash. Available: $0.00. Requested: $0.01.");
}

TEST_F(Balances, AccountGuardsRefuseAnArchivedAccount) {
  book.exec("UPDATE accounts SET is_active = 0 WHERE name = 'Cash'");
  auto connection = book.db.lock();
  // The unary plus turns each lambda into a plain function pointer. Without it the three would
  // have different types and could not share one braced list.
  for (auto guard : {+[](Connection& c, const ActiveAccount& a) { ensure_account_balance(c, a, "2024-01-01", 1); },
                     +[](Connection& c, const ActiveAccount& a) { ensure_source_account_balance(c, a, "2024-01-01", 1, std::nullopt); },
                     +[](Connection& c, const ActiveAccount& a) { ensure_expense_account_balance(c, a, "2024-01-01", 1, std::nullopt); }}) {
    // Cash is also empty, so the one cent would be refused for lack of money as well. This text
    // shows that the account's state is checked before its balance.
    EXPECT_EQ(failure_of([&] { guard(*connection, cash); }), "Account was not found or is inactive.");
  }
}

}  // namespace
}  // namespace vestrel::testing
