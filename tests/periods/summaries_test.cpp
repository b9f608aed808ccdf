#include <gtest/gtest.h>

#include <climits>

#include "periods/ledger_fixture.h"

namespace vestrel::testing {
namespace {

class Summaries : public ::testing::Test {
 protected:
  Ledger book;
  ActiveFund general = book.add_fund("general");
  ActiveFund building = book.add_fund("Building");
  ActiveAccount checking = book.add_account("Checking");
  ActiveAccount cash = book.add_account("Cash");

  MonthlySummary monthly(std::int64_t year, std::int64_t month, const std::string* token = nullptr) {
    MonthlySummaryInput input;
    input.year = year;
    input.month = month;
    return get_monthly_summary(input, token ? *token : book.viewer, book.db, book.sessions);
  }
  AnnualSummary annual(std::int64_t year) {
    AnnualSummaryInput input;
    input.year = year;
    return get_annual_summary(input, book.viewer, book.db, book.sessions);
  }
};

TEST_F(Summaries, EmptyMonthAndRefusals) {
  MonthlySummary summary = monthly(2025, 3);
  EXPECT_EQ(records::write_json(summary),
            R"({"year":2025,"month":3,"totalIncomeCents":0,"totalExpenseCents":0,"netCents":0,)"
            R"("closeStatus":"open","closeNotes":"","closedAt":"","byFund":[],"byAccount":[],)"
            R"("boardSummary":"For 03/2025, recorded income totals $0.00, recorded expenses total $0.00, )"
            R"(and net activity is $0.00."})");
  EXPECT_EQ(failure_of([&] { monthly(2025, 13); }), "Month must be between 1 and 12.");
  EXPECT_EQ(failure_of([&] { monthly(2025, 0); }), "Month must be between 1 and 12.");
  const std::string expired = "gone";
  EXPECT_EQ(failure_of([&] { monthly(2025, 3, &expired); }), "Session expired. Please sign in again.");
}

TEST_F(Summaries, MonthCountsPostedRowsInsideItsBoundsOnly) {
  auto g = Ledger::ref(general), b = Ledger::ref(building), ch = Ledger::ref(checking), ca = Ledger::ref(cash);
  book.donation("2025-03-01", g, ch, 100000);
  book.donation("2025-03-31", b, ca, 23450);
  book.donation("2025-03-15", Ledger::by_name("general"), ch, 5);  // older row without an id
  book.donation("2025-03-15", g, ch, 999, "voided");
  book.donation("2025-04-01", g, ch, 777);                         // next month
  book.donation("2025-02-28", g, ch, 888);                         // previous month
  book.expense("2025-03-10", g, ch, 200000);
  book.expense("2025-03-10", g, ch, 55, "voided");
  book.transfer("2025-03-10", g, b, ch, ca, 4000);                 // neither income nor expense
  book.remittance("2025-03-10", g, ch, 3000);
  // The fund was renamed after the gifts: its current name is shown.
  book.exec("UPDATE funds SET name = 'General Fund' WHERE name = 'general'");

  MonthlySummary summary = monthly(2025, 3);
  EXPECT_EQ(summary.total_income_cents, 123455);
  EXPECT_EQ(summary.total_expense_cents, 200000);
  EXPECT_EQ(summary.net_cents, -76545);
  const auto id = [](std::int64_t value) { return std::to_string(value); };
  EXPECT_EQ(records::write_json(summary.by_fund),
            R"([{"id":)" + id(building.id) + R"(,"name":"Building","totalCents":23450},)"
            R"({"id":null,"name":"general","totalCents":5},)"
            R"({"id":)" + id(general.id) + R"(,"name":"General Fund","totalCents":100000}])");
  EXPECT_EQ(records::write_json(summary.by_account),
            R"([{"id":)" + id(cash.id) + R"(,"name":"Cash","totalCents":23450},)"
            R"({"id":)" + id(checking.id) + R"(,"name":"Checking","totalCents":100005}])");
  EXPECT_EQ(summary.board_summary,
            "For 03/2025, recorded income totals $1234.55, recorded expenses total $2000.00, and net activity is "
            "$-765.45.");
}

TEST_F(Summaries, MonthShowsItsCloseState) {
  book.close_row(2024, 12, "closed");
  book.exec("UPDATE monthly_closes SET notes = 'done', closed_at = '2025-01-02 10:00:00'");
  book.close_row(2024, 11, "reopened");
  MonthlySummary closed = monthly(2024, 12);
  EXPECT_EQ(closed.close_status + "|" + closed.close_notes + "|" + closed.closed_at, "closed|done|2025-01-02 10:00:00");
  MonthlySummary reopened = monthly(2024, 11);
  EXPECT_EQ(reopened.close_status + "|" + reopened.closed_at, "reopened|");
  // December runs up to January 1 of the next year.
  book.donation("2024-12-31", Ledger::ref(general), Ledger::ref(checking), 10);
  book.donation("2025-01-01", Ledger::ref(general), Ledger::ref(checking), 20);
  EXPECT_EQ(monthly(2024, 12).total_income_cents, 10);
  // A close table that cannot be read leaves the summary open, not failing.
  book.exec("DROP TABLE board_reports; DROP TABLE monthly_closes;");
  EXPECT_EQ(monthly(2024, 12).close_status, "open");
}

TEST_F(Summaries, EngineFailureOfATotalFailsTheSummary) {
  book.exec("DROP TABLE expenses");
  EXPECT_EQ(failure_of([&] { monthly(2025, 3); }), "no such table: expenses");
}

TEST_F(Summaries, SentenceAmountsStayExactBeyondADouble) {
  book.donation("2025-03-01", Ledger::ref(general), Ledger::ref(checking), 9007199254740993);  // 2^53 + 1
  EXPECT_EQ(monthly(2025, 3).board_summary,
            "For 03/2025, recorded income totals $90071992547409.93, recorded expenses total $0.00, and net "
            "activity is $90071992547409.93.");
}

TEST_F(Summaries, EmptyYear) {
  AnnualSummary summary = annual(2025);
  EXPECT_EQ(summary.by_month.size(), 12u);
  EXPECT_EQ(records::write_json(summary.by_month[0]), R"({"id":null,"name":"2025-01","totalCents":0})");
  EXPECT_EQ(summary.by_month[11].name, "2025-12");
  EXPECT_EQ(summary.unclosed_months, (std::vector<std::int64_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  EXPECT_EQ(summary.close_status, "open");
  EXPECT_TRUE(summary.by_fund.empty() && summary.by_account.empty());
  EXPECT_TRUE(summary.negative_funds.empty() && summary.negative_accounts.empty());
  EXPECT_EQ(summary.board_summary,
            "For 2025, recorded income totals $0.00, recorded expenses total $0.00, and net activity is $0.00.");
}

TEST_F(Summaries, YearAddsUpAndShowsWhatBlocksItsClose) {
  auto g = Ledger::ref(general), b = Ledger::ref(building), ch = Ledger::ref(checking), ca = Ledger::ref(cash);
  book.donation("2025-01-01", g, ch, 100000);
  book.donation("2025-06-15", b, ca, 23450);
  book.donation("2026-01-01", g, ch, 5);
  book.expense("2025-12-31", b, ch, 10000);
  book.expense("2024-12-31", g, ca, 30000);  // an earlier year counts toward the balances
  book.expense("2026-01-01", g, ch, 999999);  // later: not on December 31
  book.close_row(2025, 2, "closed");
  book.close_row(2025, 3, "reopened");
  book.year_row(2025, "reopened");
  book.exec("UPDATE annual_closes SET notes = 'Audit adjustment'");
  book.exec("UPDATE accounts SET is_active = 0 WHERE name = 'Cash'");  // archived: never listed

  AnnualSummary summary = annual(2025);
  EXPECT_EQ(summary.total_income_cents, 123450);
  EXPECT_EQ(summary.total_expense_cents, 10000);
  EXPECT_EQ(summary.net_cents, 113450);
  std::int64_t months = 0;
  for (const SummaryTotal& month : summary.by_month) months += month.total_cents;
  EXPECT_EQ(months, summary.net_cents);
  EXPECT_EQ(summary.by_month[0].total_cents, 100000);
  EXPECT_EQ(summary.by_month[11].total_cents, -10000);
  EXPECT_EQ(summary.unclosed_months, (std::vector<std::int64_t>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Building: 23450 - 10000 > 0; general: 100000 - 30000 > 0; Checking:
  // 100000 - 10000 > 0. Nothing is negative on December 31 ...
  EXPECT_TRUE(summary.negative_funds.empty());
  EXPECT_TRUE(summary.negative_accounts.empty());
  EXPECT_EQ(summary.close_status + "|" + summary.close_notes + "|" + summary.closed_at, "reopened|Audit adjustment|");
  EXPECT_EQ(summary.board_summary,
            "For 2025, recorded income totals $1234.50, recorded expenses total $100.00, and net activity is "
            "$1134.50.");

  // ... until a back-dated expense makes a fund and an account negative.
  book.expense("2025-12-30", g, ch, 170001);
  summary = annual(2025);
  EXPECT_EQ(records::write_json(summary.negative_funds), R"([{"name":"general","balanceCents":-100001}])");
  EXPECT_EQ(records::write_json(summary.negative_accounts), R"([{"name":"Checking","balanceCents":-80001}])");
  EXPECT_EQ(summary.board_summary,
            "For 2025, recorded income totals $1234.50, recorded expenses total $1800.01, and net activity is "
            "$-565.51.");
}

TEST_F(Summaries, YearBelowOneThousandIsPaddedInDatesAndNames) {
  book.donation("0987-01-01", Ledger::ref(general), Ledger::ref(checking), 100);
  book.donation("0988-01-01", Ledger::ref(general), Ledger::ref(checking), 100);
  book.expense("0987-12-31", Ledger::ref(general), Ledger::ref(checking), 150);
  AnnualSummary summary = annual(987);
  EXPECT_EQ(summary.total_income_cents, 100);
  EXPECT_EQ(summary.by_month[0].name, "0987-01");
  EXPECT_EQ(records::write_json(summary.negative_funds), R"([{"name":"general","balanceCents":-50}])");
  EXPECT_EQ(summary.board_summary.rfind("For 987, ", 0), 0u);
  EXPECT_EQ(failure_of([&] { annual(INT64_MAX); }), "Year is out of range.");
}

}  // namespace
}  // namespace vestrel::testing
