// Every date that a transaction or a weekly batch stores is a real calendar
// date written YYYY-MM-DD, and a closed period stays closed even when its
// close row cannot be read.
#include <functional>

#include "disbursements/disbursements.h"
#include "periods/periods.h"
#include "receipts/receipts.h"
#include "support/ledger.h"

namespace vestrel::testing {
namespace {

// Dates whose year and month the closed-period guard can read but which name
// no day of the calendar, or not in the stored form.
const std::vector<std::string> kNotCalendarDates = {
    "2025-00-01", "2024-02-30", "2023-02-29", "2024-13-01",  "2024/05/17", "2024-05",
    "2024-05-01T10:00", "20240501", "2024-05-32", "2024-04-31", "+202-05-01", "2024-05-1",
};

// One way of storing a date per command family: `arrange` puts in the row a
// correction needs, `store` runs the command as the Admin with `date` and
// lets its failure through.
struct Family {
  const char* name;
  std::function<void(Ledger&)> arrange;
  std::function<void(Ledger&, const std::string& date)> store;
};

void nothing_to_arrange(Ledger&) {}

std::int64_t newest(Ledger& book, const std::string& table) { return book.count("SELECT MAX(id) FROM " + table); }

const std::vector<Family>& families() {
  static const std::vector<Family> all = {
      {"create_donation", nothing_to_arrange,
       [](Ledger& b, const std::string& date) {
         create_donation(NewDonationInput{date, 1, std::nullopt, "General", "Bank", 900, ""}, b.admin, b.db,
                         b.sessions, b.journal);
       }},
      {"update_donation", [](Ledger& b) { b.give("2020-02-01", "General", 1, 100); },
       [](Ledger& b, const std::string& date) {
         update_donation(UpdateDonationInput{newest(b, "donations"), date, 1, std::nullopt, "General", "Bank", 900, ""},
                         b.admin, b.db, b.sessions, b.journal);
       }},
      {"create_weekly_batch", nothing_to_arrange,
       [](Ledger& b, const std::string& date) {
         create_weekly_batch(NewWeeklyBatchInput{"Week", date, "2026-03-14", "", ""}, b.admin, b.db, b.sessions,
                             b.journal);
       }},
      {"create_expense", nothing_to_arrange,
       [](Ledger& b, const std::string& date) {
         create_expense(NewExpenseInput{date, "Power Co", "General", "Bank", 900, "", "", ""}, b.admin, b.db,
                        b.sessions, b.journal);
       }},
      {"update_expense",
       [](Ledger& b) {
         b.exec("INSERT INTO expenses (expense_date, payee, fund, fund_id, account, account_id, amount_cents) "
                "VALUES ('2020-02-01', 'Old', 'General', 1, 'Bank', 1, 100)");
       },
       [](Ledger& b, const std::string& date) {
         update_expense(UpdateExpenseInput{newest(b, "expenses"), date, "Power Co", "General", "Bank", 900, "", "", ""},
                        b.admin, b.db, b.sessions, b.journal);
       }},
      {"create_internal_transfer", nothing_to_arrange,
       [](Ledger& b, const std::string& date) {
         create_internal_transfer(NewInternalTransferInput{date, "General", "Missions", "Bank", "Bank", 900, "", ""},
                                  b.admin, b.db, b.sessions, b.journal);
       }},
      {"update_internal_transfer",
       [](Ledger& b) {
         b.exec("INSERT INTO internal_transfers (transfer_date, from_fund, from_fund_id, to_fund, to_fund_id, "
                "from_account, from_account_id, to_account, to_account_id, amount_cents) VALUES ('2020-02-01', "
                "'General', 1, 'Missions', 2, 'Bank', 1, 'Bank', 1, 100)");
       },
       [](Ledger& b, const std::string& date) {
         update_internal_transfer(UpdateInternalTransferInput{newest(b, "internal_transfers"), date, "General",
                                                              "Missions", "Bank", "Bank", 900, "", ""},
                                  b.admin, b.db, b.sessions, b.journal);
       }},
      {"create_conference_remittance", nothing_to_arrange,
       [](Ledger& b, const std::string& date) {
         create_conference_remittance(NewConferenceRemittanceInput{date, "Missions", "Bank", 900, "Conference", "", ""},
                                      b.admin, b.db, b.sessions, b.journal);
       }},
      {"create_conference_remittance_batch", nothing_to_arrange,
       [](Ledger& b, const std::string& date) {
         create_conference_remittance_batch(
             NewConferenceRemittanceBatchInput{date, "Bank", "Conference", "", "", {{"Missions", 900, ""}}}, b.admin,
             b.db, b.sessions, b.journal);
       }},
  };
  return all;
}

TEST(StoredDates, EveryCommandFamilyRefusesADateThatIsNoCalendarDate) {
  for (const Family& family : families()) {
    SCOPED_TRACE(family.name);
    Ledger book;
    book.give("2020-01-01", "General", 1, 100000);
    book.give("2020-01-01", "Missions", 2, 100000);
    family.arrange(book);
    for (const std::string& date : kNotCalendarDates) {
      const std::string before = book.fingerprint();
      EXPECT_EQ(failure_of([&] { family.store(book, date); }), "Invalid date.") << date;
      EXPECT_EQ(book.fingerprint(), before) << date;
    }
    // A leap day is a real date; the date is trimmed before it is checked.
    EXPECT_EQ(failure_of([&] { family.store(book, " 2024-02-29 "); }), "");
  }
}

TEST(StoredDates, TheGuardsOwnTextsKeepTheirPlace) {
  Ledger book;
  book.close_year(2024);
  const auto create = [&](const std::string& date) {
    return failure_of([&] {
      create_donation(NewDonationInput{date, 1, std::nullopt, "General", "Bank", 900, ""}, book.admin, book.db,
                      book.sessions, book.journal);
    });
  };
  EXPECT_EQ(create("abcd-ef"), "Invalid year.");
  EXPECT_EQ(create("2024-1-5"), "Invalid month.");
  EXPECT_EQ(create("2024"), "Invalid date.");
  // A date of the closed year that names no day is refused as a date: the
  // calendar check comes before the close rows are read.
  EXPECT_EQ(create("2024-02-30"), "Invalid date.");
  EXPECT_EQ(create("2024-02-29"), "This year is closed. Reopen the year before changing transactions.");
  EXPECT_EQ(book.audit_rows(), 0);
}

TEST(StoredDates, AClosedYearCannotBeChangedThroughAMonthZero) {
  Ledger book;
  book.give("2024-12-10", "General", 1, 5000);
  for (int month = 1; month <= 12; ++month) book.close_month(2024, month);
  book.close_year(2024);

  EXPECT_EQ(failure_of([&] {
              create_donation(NewDonationInput{"2025-00-01", 1, std::nullopt, "General", "Bank", 900, ""}, book.admin,
                              book.db, book.sessions, book.journal);
            }),
            "Invalid date.");

  auto connection = book.db.lock();
  const AnnualSummary year = build_annual_summary(*connection, 2024);
  EXPECT_EQ(year.total_income_cents, 5000);
  const MonthlySummary december = build_monthly_summary(*connection, 2024, 12);
  EXPECT_EQ(december.total_income_cents, 5000);
  EXPECT_EQ(december.close_status, "closed");
}

TEST(StoredDates, AMonthWhoseCloseRowCannotBeReadRefusesWithTheDatabasesText) {
  Ledger book;
  book.give("2026-03-01", "General", 1, 5000);
  // The row says closed, but not as text: the read of its status fails.
  book.exec("INSERT INTO monthly_closes (year, month, status) VALUES (2026, 3, CAST('closed' AS BLOB))");
  std::string expected;
  {
    auto connection = book.db.lock();
    expected = failure_of([&] { monthly_close_status(*connection, 2026, 3); });
  }
  ASSERT_EQ(expected, "Invalid column type Blob at index: 0, name: status");
  for (const Family& family : families()) family.arrange(book);
  const std::string before = book.fingerprint();
  for (const Family& family : families()) {
    EXPECT_EQ(failure_of([&] { family.store(book, "2026-03-10"); }), expected) << family.name;
  }
  EXPECT_EQ(book.fingerprint(), before);
}

}  // namespace
}  // namespace vestrel::testing
