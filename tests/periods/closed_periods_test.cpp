/*
 * Checks the rules that decide whether a date may be written to the books, from parsing the text
 * to looking up close rows. The tests put close rows into a fresh ledger, run a check on a locked
 * connection and compare the text of its failure, where an empty string means the date was let
 * through. The guard for existing dates reads only year and month, while the one for new dates
 * also demands a real calendar date. The month bounds at the end need no ledger.
 */
#include <gtest/gtest.h>

#include <climits>

#include "periods/ledger_fixture.h"

namespace vestrel::testing {
namespace {

class ClosedPeriods : public ::testing::Test {
 protected:
  Ledger book;
  // The connection is held until this returns, so tests call it before they take a connection of
  // their own.
  std::string guard(const std::string& date) {
    auto connection = book.db.lock();
    return failure_of([&] { ensure_period_open(*connection, date); });
  }
};

const std::string kYear = "This year is closed. Reopen the year before changing transactions.";
const std::string kMonth = "This month is closed. Reopen the month before changing transactions.";

TEST_F(ClosedPeriods, ReadsTheDateByteWise) {
  book.close_row(2024, 5, "closed");
  // Year 202 has a row so that "+202-05-01" shows its sign is parsed: the first four bytes read as
  // 202, and May 202 is closed.
  book.close_row(202, 5, "closed");
  struct Case {
    std::string date;
    std::string expected;
  };
  // Cuts at bytes 4 and 7 are checked first, then the year, then the month. In "2024-1-5" the
  // month bytes are "1-", hence "Invalid month." Month 13 or 00 passes, because no close row
  // matches it. The split literals stop a hex escape from swallowing the digits after it.
  for (const Case& c : std::vector<Case>{
           {"", "Invalid date."},
           {"202", "Invalid date."},
           {"2024", "Invalid date."},
           {"2024-0", "Invalid date."},
           {"202\xC3\xA9" "05-01", "Invalid date."},  // byte 4 is inside a character
           {"2024\xC3\xA9" "05", "Invalid date."},    // byte 5 is inside a character
           {"2024-\xC3\xA9" "-01", "Invalid month."}, // a whole character is not a month
           {"2024-05\x80", "Invalid date."},          // byte 7 is a continuation byte
           {"abcd-ef", "Invalid year."},
           {"+ab-05-01", "Invalid year."},
           {"20 4-05-01", "Invalid year."},
           {"2024-1-5", "Invalid month."},
           {"2024-ab-01", "Invalid month."},
           {"2024-05", kMonth},
           {"2024-05-17", kMonth},
           {"2024/05/17", kMonth},
           {"2024x05", kMonth},
           {"+202-05-01", kMonth},
           {"2024-+5-01", kMonth},
           {"2024-06-01", ""},
           {"2024-13-01", ""},
           {"2024-00-10", ""},
           {"-001-05-01", ""},
       }) {
    EXPECT_EQ(guard(c.date), c.expected) << c.date;
  }
}

TEST_F(ClosedPeriods, OnlyExactClosedBlocksAndTheYearComesFirst) {
  book.close_row(2023, 5, "reopened");
  book.close_row(2023, 6, "open");
  // The status is compared exactly, so a capital letter is enough to leave July open.
  book.close_row(2023, 7, "Closed");
  book.close_row(2023, 8, "closed");
  book.year_row(2023, "reopened");
  EXPECT_EQ(guard("2023-05-17"), "");
  EXPECT_EQ(guard("2023-06-17"), "");
  EXPECT_EQ(guard("2023-07-17"), "");
  EXPECT_EQ(guard("2023-08-17"), kMonth);  // a reopened year does not hide a closed month

  book.close_row(2024, 5, "closed");
  book.year_row(2024, "closed");
  EXPECT_EQ(guard("2024-05-17"), kYear);
  // September has no month row at all; the closed year alone refuses it.
  EXPECT_EQ(guard("2024-09-17"), kYear);
}

TEST_F(ClosedPeriods, FailingStatusReadsRefuseWithTheDatabasesText) {
  book.exec("DROP TABLE board_reports; DROP TABLE monthly_closes;");
  // With no row for 2024 the year read passes, so the month read is the one that fails. Once both
  // tables are gone, the year's error shows instead, as that read comes first.
  EXPECT_EQ(guard("2024-05-17"), "no such table: monthly_closes");
  book.exec("DROP TABLE annual_closes;");
  EXPECT_EQ(guard("2024-05-17"), "no such table: annual_closes");
  auto connection = book.db.lock();
  EXPECT_EQ(failure_of([&] { monthly_close_status(*connection, 2024, 5); }), "no such table: monthly_closes");
  EXPECT_EQ(failure_of([&] { annual_close_status(*connection, 2024); }), "no such table: annual_closes");
  // A failed read here counts every month as unclosed instead of throwing.
  EXPECT_EQ(unclosed_months(*connection, 2024).size(), 12u);
}

TEST_F(ClosedPeriods, StatusReadsAndUnclosedMonths) {
  for (std::int64_t month = 1; month <= 12; ++month) book.close_row(2024, month, month == 11 ? "reopened" : "closed");
  book.year_row(2024, "closed");
  auto connection = book.db.lock();
  EXPECT_EQ(monthly_close_status(*connection, 2024, 11), std::optional<std::string>("reopened"));
  EXPECT_EQ(monthly_close_status(*connection, 2025, 1), std::nullopt);
  EXPECT_EQ(annual_close_status(*connection, 2024), std::optional<std::string>("closed"));
  EXPECT_EQ(annual_close_status(*connection, 2025), std::nullopt);
  // A reopened month counts as unclosed, just as a month without a row does.
  EXPECT_EQ(unclosed_months(*connection, 2024), std::vector<std::int64_t>{11});
  EXPECT_EQ(unclosed_months(*connection, 2025), (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
}

TEST_F(ClosedPeriods, ADateToBeStoredMustBeACalendarDate) {
  book.year_row(2023, "closed");
  const auto new_date = [&](const std::string& date) {
    auto connection = book.db.lock();
    return failure_of([&] { ensure_new_date_open(*connection, date); });
  };
  struct Case {
    std::string date;
    std::string expected;
  };
  // Leap years follow the Gregorian rule: 2000 and 0000 divide by 400 and have a 29 February, 1900
  // does not. The closed year 2023 shows the order: its impossible 29 February gives "Invalid
  // date.", its real 28 February the year's refusal.
  for (const Case& c : std::vector<Case>{
           {"2024-02-29", ""},
           {"2000-02-29", ""},
           {"0000-02-29", ""},
           {"9999-12-31", ""},
           {"2024-01-31", ""},
           {"2024-04-30", ""},
           {"1900-02-29", "Invalid date."},
           {"2024-02-30", "Invalid date."},
           {"2024-04-31", "Invalid date."},
           {"2024-00-10", "Invalid date."},
           {"2024-13-01", "Invalid date."},
           {"2024-05-00", "Invalid date."},
           {"2024-05-32", "Invalid date."},
           {"2024/05/17", "Invalid date."},
           {"2024-05", "Invalid date."},
           {"2024-05-01T10:00", "Invalid date."},
           {"20240501", "Invalid date."},
           {"-001-05-01", "Invalid date."},
           {"2024-+5-01", "Invalid date."},
           {"2024-05-+1", "Invalid date."},
           // The guard's own texts come first, and the calendar before the close rows.
           {"abcd-ef", "Invalid year."},
           {"2024-1-5", "Invalid month."},
           {"2024", "Invalid date."},
           {"2023-02-29", "Invalid date."},
           {"2023-02-28", kYear},
       }) {
    EXPECT_EQ(new_date(c.date), c.expected) << c.date;
    // The calendar check knows nothing of closes, so a date refused only for its closed year still
    // counts as valid.
    EXPECT_EQ(is_calendar_date(c.date), c.expected.empty() || c.expected == kYear) << c.date;
  }
}

TEST(MonthBoundsTest, FirstDaysOfTheMonthAndTheNext) {
  struct Case {
    std::int64_t year, month;
    const char* first;
    const char* next;
  };
  // Years are padded to four characters with the sign included, so -1 becomes "-001". December
  // carries into the next year, and after 9999 the text grows to five digits.
  for (const Case& c : {Case{2024, 3, "2024-03-01", "2024-04-01"}, Case{2024, 12, "2024-12-01", "2025-01-01"},
                        Case{987, 1, "0987-01-01", "0987-02-01"}, Case{-1, 12, "-001-12-01", "0000-01-01"},
                        Case{9999, 12, "9999-12-01", "10000-01-01"}}) {
    MonthBounds bounds = month_bounds(c.year, c.month);
    EXPECT_EQ(bounds.first_day, c.first);
    EXPECT_EQ(bounds.next_first_day, c.next);
  }
  for (std::int64_t month : {0, 13, -1}) {
    EXPECT_EQ(failure_of([&] { month_bounds(2024, month); }), "Month must be between 1 and 12.");
  }
  // December needs the year after, which would overflow here, so the call refuses.
  EXPECT_EQ(failure_of([&] { month_bounds(INT64_MAX, 12); }), "Year is out of range.");
}

}  // namespace
}  // namespace vestrel::testing
