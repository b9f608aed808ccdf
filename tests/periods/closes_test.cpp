/*
 * Drives the closing and reopening of months and years through the real commands and checks what
 * they refuse, store and log. The fixture's helpers turn each call into its failure text, with an
 * empty string for success, and the tests then read the tables, the audit log and the journal
 * file. Months are closed as treasurer by default, while month reopenings and year changes run as
 * admin. The order of the refusals is part of what is tested, so several cases break two rules at
 * once and expect the first one's message.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "periods/ledger_fixture.h"

namespace vestrel::testing {
namespace {

// Notes serve both directions: a close stores them as its remark, and a reopening takes them as
// its required reason.
MonthlyCloseInput month_input(std::int64_t year, std::int64_t month, const std::string& notes = "") {
  MonthlyCloseInput input;
  input.year = year;
  input.month = month;
  input.notes = notes;
  return input;
}

AnnualCloseInput year_input(std::int64_t year, const std::string& notes = "") {
  AnnualCloseInput input;
  input.year = year;
  input.notes = notes;
  return input;
}

class Closes : public ::testing::Test {
 protected:
  // Members are initialised in declaration order, so the ledger must stay above the fund and
  // account that are inserted through it.
  Ledger book;
  ActiveFund general = book.add_fund("General");
  ActiveAccount checking = book.add_account("Checking");

  // A null token means the treasurer; tests pass another one to try a viewer or an unknown
  // session.
  std::string close(std::int64_t year, std::int64_t month, const std::string& notes = "",
                    const std::string* token = nullptr) {
    return failure_of([&] {
      close_month(month_input(year, month, notes), token ? *token : book.treasurer, book.db, book.sessions,
                  book.journal);
    });
  }
  std::string reopen(std::int64_t year, std::int64_t month, const std::string& reason) {
    return failure_of([&] {
      reopen_month(month_input(year, month, reason), book.admin, book.db, book.sessions, book.journal);
    });
  }
  std::string close_y(std::int64_t year, const std::string& notes = "") {
    return failure_of([&] { close_year(year_input(year, notes), book.admin, book.db, book.sessions, book.journal); });
  }
  std::string reopen_y(std::int64_t year, const std::string& reason) {
    return failure_of(
        [&] { reopen_year(year_input(year, reason), book.admin, book.db, book.sessions, book.journal); });
  }
  void close_all_months(std::int64_t year) {
    // A failed ASSERT leaves only this helper, not the calling test, which then carries on with
    // some months still open.
    for (std::int64_t month = 1; month <= 12; ++month) ASSERT_EQ(close(year, month), "") << month;
  }
  void add_batch(const std::string& start, const std::string& end, const std::string& status) {
    book.db.lock()->execute(
        "INSERT INTO weekly_donation_batches (title, week_start_date, week_end_date, status) VALUES ('W', ?1, ?2, ?3)",
        start, end, status);
  }
  std::int64_t journal_lines() {
    // The file is opened afresh on each call, and a missing file counts as 0 lines because the
    // first read fails.
    std::ifstream file(book.dir.path() / ".audit-journal" / "audit-journal.jsonl");
    std::int64_t lines = 0;
    for (std::string line; std::getline(file, line);) ++lines;
    return lines;
  }
};

const std::string kYearClosedForMonths = "This year is closed. Reopen the year before changing monthly close status.";

TEST_F(Closes, CloseMonthChecksInOrder) {
  // Month 13 is wrong as well, but the role is checked before the input.
  EXPECT_EQ(close(2024, 13, "", &book.viewer), "Permission denied. This action requires Admin or Treasurer role.");
  const std::string unknown = "nope";
  EXPECT_EQ(close(2024, 1, "", &unknown), "Session expired. Please sign in again.");
  EXPECT_EQ(close(2024, 0), "Month must be between 1 and 12.");
  EXPECT_EQ(close(2024, 13), "Month must be between 1 and 12.");

  book.year_row(2023, "closed");
  EXPECT_EQ(close(2023, 5), kYearClosedForMonths);

  // A batch starting in February blocks February only, whatever its end.
  add_batch("2024-02-26", "2024-03-03", "open");
  // This batch starts in March and is closed, so March can be closed although the open February
  // batch runs into it.
  add_batch("2024-03-03", "2024-03-09", "closed");
  EXPECT_EQ(close(2024, 2), "This month has open weekly batches. Close all weekly batches before closing the month.");
  EXPECT_EQ(close(2024, 3), "");
  EXPECT_EQ(close(2024, 3), "This month is already closed.");

  // Negative on the last day of the month (2024-02-29 is a leap day), fund first.
  auto g = Ledger::ref(general), ch = Ledger::ref(checking);
  book.expense("2024-04-30", g, ch, 1);
  // The one cent makes both General and Checking negative, yet only the fund is named, because
  // accounts are looked at once no fund is negative.
  EXPECT_EQ(close(2024, 4), "Cannot close month because some funds have negative balances: General: -$0.01.");
  book.add_fund("building");
  book.expense("2024-04-30", Ledger::by_name("building"), Ledger::by_name("Cash"), 2500);
  // Names are sorted without regard to case: in plain byte order "General" would come before
  // "building".
  EXPECT_EQ(close(2024, 4),
            "Cannot close month because some funds have negative balances: building: -$25.00; General: -$0.01.");
  // General goes from -1 to 0 and building from -2500 to 0, both through Cash, so Checking at -1
  // is the only balance left to complain about.
  book.donation("2024-04-30", g, Ledger::by_name("Cash"), 1);
  book.donation("2024-04-30", Ledger::by_name("building"), Ledger::by_name("Cash"), 2500);
  EXPECT_EQ(close(2024, 4), "Cannot close month because some accounts have negative balances: Checking: -$0.01.");
  // The money arriving the next day does not help April; it does not harm May.
  book.donation("2024-05-01", g, ch, 1);
  EXPECT_NE(close(2024, 4), "");
  // May closes while April is still open, so months need not be closed in sequence. By the end of
  // May, Checking is back at -1 + 1 = 0.
  EXPECT_EQ(close(2024, 5), "");
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM monthly_closes WHERE year = 2024 AND month = 4"), 0);
}

TEST_F(Closes, ZeroBalanceOnTheLastDayDoesNotBlock) {
  auto g = Ledger::ref(general), ch = Ledger::ref(checking);
  // Balances run up to and including the last day: 500 - 500 = 0 on 29 February, and zero is not
  // negative.
  book.donation("2024-02-10", g, ch, 500);
  book.expense("2024-02-29", g, ch, 500);
  book.expense("2024-03-01", g, ch, 100);  // negative only in March
  EXPECT_EQ(close(2024, 2), "");
}

TEST_F(Closes, CloseReopenCloseKeepsOneRowAndAuditsEachStep) {
  // Both counts are baselines, so that the checks at the end measure only what the steps below
  // add.
  const std::int64_t audits = book.audit_rows();
  const std::int64_t lines = journal_lines();
  MonthlySummary closed = close_month(month_input(2024, 3, "  Bank statement reconciled "), book.treasurer, book.db,
                                      book.sessions, book.journal);
  EXPECT_EQ(closed.close_status, "closed");
  EXPECT_EQ(closed.close_notes, "Bank statement reconciled");
  EXPECT_FALSE(closed.closed_at.empty());
  EXPECT_EQ(book.text("SELECT after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"({"month":3,"notes":"Bank statement reconciled","status":"closed","year":2024})");
  // The entity id is year * 100 + month, so March 2024 gives 202403. The text ends in a bar
  // because before_json is an empty string; a NULL would turn the whole concatenation into NULL.
  EXPECT_EQ(book.text("SELECT summary || '|' || action || '|' || entity_type || '|' || entity_id || '|' || "
                      "before_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            "Month closed: 2024-03|close|monthly_close|202403|");

  // A reason of blanks alone counts as missing, since the text is trimmed first.
  EXPECT_EQ(reopen(2024, 3, "   "), "A reason is required to reopen a month.");
  MonthlySummary reopened =
      reopen_month(month_input(2024, 3, " Late invoice "), book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(reopened.close_status, "reopened");
  EXPECT_EQ(reopened.close_notes, "Late invoice");
  EXPECT_EQ(reopened.closed_at, "");
  // For a month the audit entry stores the text under "reason", whereas a reopened year stores it
  // under "notes".
  EXPECT_EQ(book.text("SELECT summary || '|' || after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"(Month reopened: 2024-03|{"month":3,"reason":"Late invoice","status":"reopened","year":2024})");
  EXPECT_EQ(reopen(2024, 3, "again"), "Only a closed month can be reopened.");

  // Closing again updates the existing row, and the empty notes replace "Late invoice" instead of
  // leaving it in place.
  EXPECT_EQ(close(2024, 3), "");
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM monthly_closes"), 1);
  EXPECT_EQ(book.text("SELECT status || '|' || notes || '|' || (closed_at IS NOT NULL) FROM monthly_closes"),
            "closed||1");
  // Close, reopen and close make three entries; the two refused reopenings leave none. Each
  // success also adds one journal line and one outbox row.
  EXPECT_EQ(book.audit_rows(), audits + 3);
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_logs WHERE entity_id = 202403 AND entity_type = 'monthly_close'"),
            3);
  EXPECT_EQ(journal_lines(), lines + 3);
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE entity_id = 202403"), 3);
}

TEST_F(Closes, ReopenMonthChecksInOrder) {
  // The month is out of range too, but the missing reason is reported first.
  EXPECT_EQ(reopen(2024, 13, ""), "A reason is required to reopen a month.");
  EXPECT_EQ(reopen(2024, 13, "why"), "Month must be between 1 and 12.");
  EXPECT_EQ(reopen(2024, 4, "why"), "Only a closed month can be reopened.");
  book.close_row(2024, 4, "closed");
  book.year_row(2024, "closed");
  EXPECT_EQ(reopen(2024, 4, "why"), kYearClosedForMonths);
  // The year's row is changed directly, which lifts the block without going through the year
  // command.
  book.exec("UPDATE annual_closes SET status = 'reopened'");
  EXPECT_EQ(reopen(2024, 4, "why"), "");
}

TEST_F(Closes, MonthEndTheDateFunctionCannotReadWritesNothing) {
  const std::int64_t audits = book.audit_rows();
  // The last day of a month is found as the day before the next month's first. SQLite's date
  // function covers years 0000 to 9999, so 10000-01-01 gives no result and the close stops before
  // it writes anything.
  EXPECT_EQ(close(9999, 12), "Could not determine the day before 10000-01-01.");
  EXPECT_EQ(close(-1, 6), "Could not determine the day before -001-07-01.");
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM monthly_closes"), 0);
  EXPECT_EQ(book.audit_rows(), audits);
}

TEST_F(Closes, ListsStatusesInNumericOrderForEveryRole) {
  // Rows go in out of order, and months 2 and 12 tell numeric order from text order, where "12"
  // would come before "2".
  book.close_row(2025, 1, "closed");
  book.close_row(2024, 12, "reopened");
  book.close_row(2024, 2, "closed");
  std::vector<MonthlyCloseStatus> list = list_monthly_close_statuses(book.viewer, book.db, book.sessions);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(records::write_json(list),
            R"([{"year":2024,"month":2,"status":"closed"},{"year":2024,"month":12,"status":"reopened"},)"
            R"({"year":2025,"month":1,"status":"closed"}])");
  EXPECT_EQ(failure_of([&] { list_monthly_close_statuses("", book.db, book.sessions); }),
            "Session expired. Please sign in again.");
}

TEST_F(Closes, CloseYearChecksInOrder) {
  // Months without a row are listed along with those that are not closed.
  EXPECT_EQ(close_y(2024), "Cannot close year because these months are not closed: 01, 02, 03, 04, 05, 06, 07, 08, "
                           "09, 10, 11, 12.");
  for (std::int64_t month = 1; month <= 12; ++month) book.close_row(2024, month, month == 11 ? "reopened" : "closed");
  EXPECT_EQ(close_y(2024), "Cannot close year because these months are not closed: 11.");
  book.exec("UPDATE monthly_closes SET status = 'closed'");

  auto g = Ledger::ref(general), ch = Ledger::ref(checking);
  book.expense("2025-01-01", g, ch, 7);  // negative only in the next year
  // No fund named "Old" is added here, and its -1 is not reported as a fund balance, so the check
  // goes on to Checking, which stands at -1. The 7 cents of January 2025 lie past the year's end.
  book.expense("2024-12-31", Ledger::by_name("Old"), ch, 1);
  EXPECT_EQ(close_y(2024), "Cannot close year because some accounts have negative balances: Checking: -$0.01.");
  book.expense("2024-12-31", g, Ledger::by_name("Elsewhere"), 1);
  EXPECT_EQ(close_y(2024), "Cannot close year because some funds have negative balances: General: -$0.01.");
  // General and Checking each go from -1 to +1. "Elsewhere" stays at -1 without blocking, being a
  // name with no account added for it.
  book.donation("2024-12-31", g, ch, 2);
  EXPECT_EQ(close_y(2024, " Audited "), "");
  EXPECT_EQ(close_y(2024), "This year is already closed.");
  // The year is closed already, but a viewer is turned away before that is looked at.
  EXPECT_EQ(failure_of([&] { close_year(year_input(2024), book.viewer, book.db, book.sessions, book.journal); }),
            "Permission denied. This action requires Admin or Treasurer role.");
  EXPECT_EQ(book.text("SELECT summary || '|' || action || '|' || entity_type || '|' || entity_id || '|' || "
                      "after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"(Year closed: 2024|close|annual_close|2024|{"notes":"Audited","status":"closed","year":2024})");
}

TEST_F(Closes, ReopenYearAndTheMonthsItLeavesClosed) {
  EXPECT_EQ(reopen_y(2024, "  "), "A reason is required to reopen a closed year.");
  EXPECT_EQ(reopen_y(2024, "why"), "Only a closed year can be reopened.");
  close_all_months(2024);
  // Taken after the twelve month closes, so the final +5 covers the year's close, reopening and
  // second close plus June's reopening and close.
  const std::int64_t audits = book.audit_rows();
  AnnualSummary closed = close_year(year_input(2024), book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(closed.close_status, "closed");
  EXPECT_TRUE(closed.unclosed_months.empty());
  {
    // The block releases the connection before the commands below, which are handed the database
    // itself.
    auto connection = book.db.lock();
    EXPECT_EQ(failure_of([&] { ensure_period_open(*connection, "2024-06-01"); }),
              "This year is closed. Reopen the year before changing transactions.");
  }
  // June is closed already, but the closed year is reported first.
  EXPECT_EQ(close(2024, 6), kYearClosedForMonths);
  EXPECT_EQ(reopen(2024, 6, "why"), kYearClosedForMonths);

  AnnualSummary reopened =
      reopen_year(year_input(2024, " Audit adjustment "), book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(reopened.close_status, "reopened");
  EXPECT_EQ(reopened.close_notes, "Audit adjustment");
  EXPECT_EQ(reopened.closed_at, "");
  EXPECT_EQ(book.text("SELECT summary || '|' || after_json FROM audit_logs ORDER BY id DESC LIMIT 1"),
            R"(Year reopened: 2024|{"notes":"Audit adjustment","status":"reopened","year":2024})");
  // Reopening the year leaves its months closed, so June needs a reopening of its own, and July
  // still refuses.
  EXPECT_EQ(reopen(2024, 6, "late"), "");
  {
    auto connection = book.db.lock();
    EXPECT_EQ(failure_of([&] { ensure_period_open(*connection, "2024-06-01"); }), "");
    EXPECT_EQ(failure_of([&] { ensure_period_open(*connection, "2024-07-01"); }),
              "This month is closed. Reopen the month before changing transactions.");
  }
  // June has to be closed again first, because the year accepts only twelve closed months.
  EXPECT_EQ(close(2024, 6), "");
  EXPECT_EQ(close_y(2024, "again"), "");
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM annual_closes"), 1);
  EXPECT_EQ(book.text("SELECT status || '|' || notes || '|' || (closed_at IS NOT NULL) FROM annual_closes"),
            "closed|again|1");
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_logs WHERE entity_type = 'annual_close' AND entity_id = 2024"), 3);
  EXPECT_EQ(book.audit_rows(), audits + 5);
}

TEST_F(Closes, YearBelowOneThousandIsPaddedInDatesButNotInTheSummary) {
  for (std::int64_t month = 1; month <= 12; ++month) book.close_row(987, month, "closed");
  // The date must be stored with its leading zero to fall inside the year, whose bounds are padded
  // the same way.
  book.expense("0987-12-31", Ledger::ref(general), Ledger::ref(checking), 5);
  EXPECT_EQ(close_y(987), "Cannot close year because some funds have negative balances: General: -$0.05.");
  // Voided rows drop out of the balances, so General returns to 0 and the year can close.
  book.exec("UPDATE expenses SET status = 'voided'");
  EXPECT_EQ(close_y(987), "");
  EXPECT_EQ(book.text("SELECT summary FROM audit_logs ORDER BY id DESC LIMIT 1"), "Year closed: 987");
}

TEST(JoinTexts, MonthNumbersAndNamedAmounts) {
  EXPECT_EQ(join_month_numbers({}), "");
  EXPECT_EQ(join_month_numbers({1, 2, 11}), "01, 02, 11");
  EXPECT_EQ(join_named_amounts({}), "");
  EXPECT_EQ(join_named_amounts({NamedBalance{"Building", -2500}}), "Building: -$25.00");
  EXPECT_EQ(join_named_amounts({NamedBalance{"Building", -2500}, NamedBalance{"missions", -5}}),
            "Building: -$25.00; missions: -$0.05");
  // The sign goes before the dollar sign, cents always take two digits, and thousands are not
  // separated: -123456 becomes -$1234.56.
  EXPECT_EQ(join_named_amounts({NamedBalance{"Big", -123456}}), "Big: -$1234.56");
}

}  // namespace
}  // namespace vestrel::testing
