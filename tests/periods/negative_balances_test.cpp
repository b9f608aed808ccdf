/*
 * Checks which funds and accounts are listed as below zero on a given day, and that a database
 * error reaches the caller instead of an incomplete list. The two fixture helpers lock the book's
 * database for one call and turn the answer into JSON text, so a single string comparison covers
 * order, names and amounts.
 */
#include <gtest/gtest.h>

#include "periods/ledger_fixture.h"

namespace vestrel::testing {
namespace {

class NegativeBalances : public ::testing::Test {
 protected:
  Ledger book;
  std::string funds(const std::string& date) {
    auto connection = book.db.lock();
    return records::write_json(negative_fund_balances(*connection, date));
  }
  std::string accounts(const std::string& date) {
    auto connection = book.db.lock();
    return records::write_json(negative_account_balances(*connection, date));
  }
};

TEST_F(NegativeBalances, ListsActiveRowsBelowZeroInNameOrder) {
  EXPECT_EQ(funds("2024-01-01"), "[]");
  EXPECT_EQ(accounts("2024-01-01"), "[]");

  // Added out of name order. A byte-wise sort would give Alpha, Gamma, beta; the expected list has
  // beta in the middle, so letter case must not count.
  ActiveFund beta = book.add_fund("beta");
  ActiveFund alpha = book.add_fund("Alpha");
  ActiveFund gamma = book.add_fund("Gamma");
  ActiveFund zero = book.add_fund("Zero");
  ActiveFund archived = book.add_fund("Archived");
  ActiveAccount owed = book.add_account("Owed", -150);
  ActiveAccount checking = book.add_account("Checking", 100000);
  auto ch = Ledger::ref(checking);
  // Leaves the four funds at -5 and takes only 20 from Checking, which stays above zero and out of
  // the list.
  for (const ActiveFund& fund : {beta, alpha, gamma, archived}) book.expense("2024-01-01", Ledger::ref(fund), ch, 5);
  book.expense("2024-01-02", Ledger::ref(zero), ch, 1);  // negative only the day after
  // Archived stands at -5 like the others, so only the flag keeps it out.
  book.exec("UPDATE funds SET is_active = 0 WHERE name = 'Archived'");

  EXPECT_EQ(funds("2024-01-01"),
            R"([{"name":"Alpha","balanceCents":-5},{"name":"beta","balanceCents":-5},)"
            R"({"name":"Gamma","balanceCents":-5}])");
  EXPECT_EQ(accounts("2024-01-01"), R"([{"name":"Owed","balanceCents":-150}])");
  // Lifts Alpha from -5 to 150 and Owed from -150 to 5, so one gift takes a row off both lists.
  book.donation("2024-01-01", Ledger::ref(alpha), Ledger::ref(owed), 155);
  EXPECT_EQ(funds("2024-01-01"), R"([{"name":"beta","balanceCents":-5},{"name":"Gamma","balanceCents":-5}])");
  EXPECT_EQ(accounts("2024-01-01"), "[]");
}

TEST_F(NegativeBalances, AFailingBalanceEndsTheListing) {
  book.add_fund("General");
  book.add_account("Checking");
  book.exec("DROP TABLE conference_remittances");
  // Locked once here and kept for both calls, which therefore go to the functions directly and not
  // through the fixture helpers, as those lock again.
  auto connection = book.db.lock();
  EXPECT_EQ(failure_of([&] { negative_fund_balances(*connection, "2024-01-01"); }),
            "no such table: conference_remittances");
  EXPECT_EQ(failure_of([&] { negative_account_balances(*connection, "2024-01-01"); }),
            "no such table: conference_remittances");
}

}  // namespace
}  // namespace vestrel::testing
