/*
 * Checks the monthly and annual summaries: which rows count, how names and amounts are shown, what
 * blocks a year's close, and which errors end the answer. Small books with figures worked out by
 * hand come first. A large generated book then compares the annual command with
 * reference::annual_by_month, which asks one query per figure, and the last test compares how the
 * two fail on sums beyond 64 bits. Tests write rows through the shared book and ask through the
 * fixture's helpers.
 */
#include <gtest/gtest.h>

#include <climits>
#include <random>

#include "periods/internal.h"
#include "periods/ledger_fixture.h"
#include "periods/per_row_reference.h"

namespace vestrel::testing {
namespace {

class Summaries : public ::testing::Test {
 protected:
  // Declared before the funds and accounts, whose initialisers call it; members are initialised in
  // the order of declaration.
  Ledger book;
  ActiveFund general = book.add_fund("general");
  ActiveFund building = book.add_fund("Building");
  ActiveAccount checking = book.add_account("Checking");
  ActiveAccount cash = book.add_account("Cash");

  // A null token means the book's viewer. The pointer is only read during the call, so a local
  // string in the test will do.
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
  // A month without a close row reads as open, with empty notes and an empty closing time, and its
  // lists are empty and not null.
  EXPECT_EQ(records::write_json(summary),
            R"({"year":2025,"month":3,"totalIncomeCents":0,"totalExpenseCents":0,"netCents":0,)"
            R"("closeStatus":"open","closeNotes":"","closedAt":"","byFund":[],"byAccount":[],)"
            R"("boardSummary":"For 03/2025, recorded income totals $0.00, recorded expenses total $0.00, )"
            R"(and net activity is $0.00."})");
  // 13 and 0 are the nearest values outside the range on either side.
  EXPECT_EQ(failure_of([&] { monthly(2025, 13); }), "Month must be between 1 and 12.");
  EXPECT_EQ(failure_of([&] { monthly(2025, 0); }), "Month must be between 1 and 12.");
  // The month is valid here, so the refusal can come only from the token, which no session has.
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
  // 100000 + 23450 + 5. The voided gift and those of February 28 and April 1 are left out.
  EXPECT_EQ(summary.total_income_cents, 123455);
  EXPECT_EQ(summary.total_expense_cents, 200000);
  // 123455 - 200000. If the transfer of 4000 or the remittance of 3000 counted as an expense, the
  // figure would be lower.
  EXPECT_EQ(summary.net_cents, -76545);
  const auto id = [](std::int64_t value) { return std::to_string(value); };
  // The gift without an id keeps its stored name and its own entry, while the linked one shows the
  // new name. Sorting ignores case, and "general" comes before "General Fund" because it is the
  // beginning of it.
  EXPECT_EQ(records::write_json(summary.by_fund),
            R"([{"id":)" + id(building.id) + R"(,"name":"Building","totalCents":23450},)"
            R"({"id":null,"name":"general","totalCents":5},)"
            R"({"id":)" + id(general.id) + R"(,"name":"General Fund","totalCents":100000}])");
  // Both Checking gifts carry the account's id, so they share one entry of 100005, although one of
  // them has no fund id.
  EXPECT_EQ(records::write_json(summary.by_account),
            R"([{"id":)" + id(cash.id) + R"(,"name":"Cash","totalCents":23450},)"
            R"({"id":)" + id(checking.id) + R"(,"name":"Checking","totalCents":100005}])");
  // The minus sign stands after the dollar sign, because the amount is formatted with its sign and
  // then placed behind it.
  EXPECT_EQ(summary.board_summary,
            "For 03/2025, recorded income totals $1234.55, recorded expenses total $2000.00, and net activity is "
            "$-765.45.");
}

TEST_F(Summaries, MonthShowsItsCloseState) {
  book.close_row(2024, 12, "closed");
  // Has no WHERE clause, so it must run before the November row is added, or that row would get
  // the same notes and time.
  book.exec("UPDATE monthly_closes SET notes = 'done', closed_at = '2025-01-02 10:00:00'");
  book.close_row(2024, 11, "reopened");
  MonthlySummary closed = monthly(2024, 12);
  EXPECT_EQ(closed.close_status + "|" + closed.close_notes + "|" + closed.closed_at, "closed|done|2025-01-02 10:00:00");
  MonthlySummary reopened = monthly(2024, 11);
  EXPECT_EQ(reopened.close_status + "|" + reopened.closed_at, "reopened|");
  // December runs up to January 1 of the next year.
  book.donation("2024-12-31", Ledger::ref(general), Ledger::ref(checking), 10);
  // One day past the end of December: only the 10 may count, not 30.
  book.donation("2025-01-01", Ledger::ref(general), Ledger::ref(checking), 20);
  EXPECT_EQ(monthly(2024, 12).total_income_cents, 10);
  // A close table that cannot be read leaves the summary open, not failing.
  book.exec("DROP TABLE board_reports; DROP TABLE monthly_closes;");
  // This tolerance is for the close table only; a missing table that feeds a total fails the
  // summary, as the next test shows.
  EXPECT_EQ(monthly(2024, 12).close_status, "open");
}

TEST_F(Summaries, EngineFailureOfATotalFailsTheSummary) {
  book.exec("DROP TABLE expenses");
  // The engine's own message must reach the caller. A summary with zero expenses would look like a
  // real answer.
  EXPECT_EQ(failure_of([&] { monthly(2025, 3); }), "no such table: expenses");
}

TEST_F(Summaries, SentenceAmountsStayExactBeyondADouble) {
  book.donation("2025-03-01", Ledger::ref(general), Ledger::ref(checking), 9007199254740993);  // 2^53 + 1
  // A double cannot hold this amount and would round it to 9007199254740992, so the sentence would
  // end in .92 and not .93. The amount must be formatted with integers.
  EXPECT_EQ(monthly(2025, 3).board_summary,
            "For 03/2025, recorded income totals $90071992547409.93, recorded expenses total $0.00, and net "
            "activity is $90071992547409.93.");
}

TEST_F(Summaries, EmptyYear) {
  AnnualSummary summary = annual(2025);
  // The twelve months are there even when nothing was recorded, so index and month number stay in
  // step.
  EXPECT_EQ(summary.by_month.size(), 12u);
  EXPECT_EQ(records::write_json(summary.by_month[0]), R"({"id":null,"name":"2025-01","totalCents":0})");
  EXPECT_EQ(summary.by_month[11].name, "2025-12");
  // A month without a close row counts as not closed.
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
  // Reopened is not closed: only February leaves the list of unclosed months below.
  book.close_row(2025, 3, "reopened");
  book.year_row(2025, "reopened");
  book.exec("UPDATE annual_closes SET notes = 'Audit adjustment'");
  book.exec("UPDATE accounts SET is_active = 0 WHERE name = 'Cash'");  // archived: never listed

  AnnualSummary summary = annual(2025);
  // 100000 + 23450; the gift of January 1, 2026 belongs to the next year.
  EXPECT_EQ(summary.total_income_cents, 123450);
  EXPECT_EQ(summary.total_expense_cents, 10000);
  EXPECT_EQ(summary.net_cents, 113450);
  std::int64_t months = 0;
  for (const SummaryTotal& month : summary.by_month) months += month.total_cents;
  // The year's total and the months are separate figures that must agree: 100000 in January, 23450
  // in June and -10000 in December make 113450.
  EXPECT_EQ(months, summary.net_cents);
  EXPECT_EQ(summary.by_month[0].total_cents, 100000);
  EXPECT_EQ(summary.by_month[11].total_cents, -10000);
  EXPECT_EQ(summary.unclosed_months, (std::vector<std::int64_t>{1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}));
  // Building: 23450 - 10000 > 0; general: 100000 - 30000 > 0; Checking:
  // 100000 - 10000 > 0. Nothing is negative on December 31 ...
  EXPECT_TRUE(summary.negative_funds.empty());
  // Cash stands at 23450 - 30000 = -6550 and is missing only because it is archived.
  EXPECT_TRUE(summary.negative_accounts.empty());
  EXPECT_EQ(summary.close_status + "|" + summary.close_notes + "|" + summary.closed_at, "reopened|Audit adjustment|");
  EXPECT_EQ(summary.board_summary,
            "For 2025, recorded income totals $1234.50, recorded expenses total $100.00, and net activity is "
            "$1134.50.");

  // ... until a back-dated expense makes a fund and an account negative.
  book.expense("2025-12-30", g, ch, 170001);
  // The expense falls on December 30, so the day's balances must count it: general is 100000 -
  // 30000 - 170001 = -100001, and Checking is 100000 - 10000 - 170001 = -80001.
  summary = annual(2025);
  EXPECT_EQ(records::write_json(summary.negative_funds), R"([{"name":"general","balanceCents":-100001}])");
  EXPECT_EQ(records::write_json(summary.negative_accounts), R"([{"name":"Checking","balanceCents":-80001}])");
  // The expenses are now 10000 + 170001 = 180001, and 123450 - 180001 = -56551.
  EXPECT_EQ(summary.board_summary,
            "For 2025, recorded income totals $1234.50, recorded expenses total $1800.01, and net activity is "
            "$-565.51.");
}

TEST_F(Summaries, YearBelowOneThousandIsPaddedInDatesAndNames) {
  book.donation("0987-01-01", Ledger::ref(general), Ledger::ref(checking), 100);
  book.donation("0988-01-01", Ledger::ref(general), Ledger::ref(checking), 100);
  book.expense("0987-12-31", Ledger::ref(general), Ledger::ref(checking), 150);
  // Dates compare as text, so the bounds must read 0987 and 0988; an unpadded 987 would sort after
  // both and find nothing.
  AnnualSummary summary = annual(987);
  EXPECT_EQ(summary.total_income_cents, 100);
  EXPECT_EQ(summary.by_month[0].name, "0987-01");
  // 100 - 150 on December 31, 987. The gift of January 1, 988 comes a day too late to lift it.
  EXPECT_EQ(records::write_json(summary.negative_funds), R"([{"name":"general","balanceCents":-50}])");
  // The search may match only at position 0, so this tests the beginning of the sentence, where
  // the year is not padded.
  EXPECT_EQ(summary.board_summary.rfind("For 987, ", 0), 0u);
  // For this year the next one cannot be computed, as year + 1 does not fit in 64 bits. The
  // command must refuse it with a message.
  EXPECT_EQ(failure_of([&] { annual(INT64_MAX); }), "Year is out of range.");
}

// Compares two annual summaries figure by figure, so a failure names the field that differs. The
// close status, notes and closing time are not compared. The assertion on the number of months
// returns only from this function; the calling test goes on.
void expect_same_figures(const AnnualSummary& actual, const AnnualSummary& expected) {
  EXPECT_EQ(actual.total_income_cents, expected.total_income_cents);
  EXPECT_EQ(actual.total_expense_cents, expected.total_expense_cents);
  EXPECT_EQ(actual.net_cents, expected.net_cents);
  EXPECT_EQ(records::write_json(actual.by_fund), records::write_json(expected.by_fund));
  EXPECT_EQ(records::write_json(actual.by_account), records::write_json(expected.by_account));
  ASSERT_EQ(actual.by_month.size(), 12u);
  for (std::size_t month = 0; month < 12; ++month) {
    EXPECT_EQ(records::write_json(actual.by_month[month]), records::write_json(expected.by_month[month]))
        << "month " << month + 1;
  }
  EXPECT_EQ(actual.unclosed_months, expected.unclosed_months);
  EXPECT_EQ(records::write_json(actual.negative_funds), records::write_json(expected.negative_funds));
  EXPECT_EQ(records::write_json(actual.negative_accounts), records::write_json(expected.negative_accounts));
  // The sentence is built anew from the expected figures and not taken from the expected summary,
  // so its wording is checked as well as its amounts.
  EXPECT_EQ(actual.board_summary, "For " + std::to_string(expected.year) + ", recorded income totals $" +
                                      periods::sentence_amount(expected.total_income_cents) +
                                      ", recorded expenses total $" +
                                      periods::sentence_amount(expected.total_expense_cents) +
                                      ", and net activity is $" + periods::sentence_amount(expected.net_cents) + ".");
}

// A generated book of three years with what older and odder books hold:
// rows that name their fund or account only, renamed and archived funds and
// accounts, voided rows, dates on month edges and date texts that are not
// dates at all, and funds and accounts below zero.
TEST_F(Summaries, YearFromOnePassPerTableEqualsTheMonthByMonthFigures) {
  ActiveFund missions = book.add_fund("Missions", "conference");
  ActiveFund old_fund = book.add_fund("Old roof");
  ActiveAccount savings = book.add_account("Savings", 150000);
  ActiveAccount box = book.add_account("Cash box", 2000);
  // The by-name "Building" starts out equal to a real fund's name, "missions" differs from one in
  // case only, and "Retired" has none. A gift by name must stay apart from the linked ones in all
  // three cases.
  const std::vector<Ledger::Ref> funds = {Ledger::ref(general),    Ledger::ref(building),  Ledger::ref(missions),
                                          Ledger::ref(old_fund),   Ledger::by_name("Building"),
                                          Ledger::by_name("Retired"), Ledger::by_name("missions")};
  const std::vector<Ledger::Ref> accounts = {Ledger::ref(checking), Ledger::ref(cash), Ledger::ref(savings),
                                             Ledger::ref(box), Ledger::by_name("Cash"), Ledger::by_name("Vault")};
  // Texts that test where a date falls in text order. 2024-05 lies after 2024-04-30 and before
  // 2024-05-01. 2024/05/17 and 20240501 sort after 2024-12-31, because the slash and the digits
  // come after the hyphen, yet before 2025-01-01.
  const std::vector<std::string> odd_dates = {"2024-05",    "2024/05/17", "2024-12-31x", "2024-13-01", "2024-00-10",
                                              "2024-02-30", "2025-01-01", "2023-12-31",  "2024-01-01", "2024-12-31",
                                              "2024-06-30", "2024-07-01", "20240501",    "2024-1-5",   ""};
  std::mt19937 random(12);
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  const auto date = [&]() -> std::string {
    if (pick(8) == 0) return odd_dates[pick(odd_dates.size())];
    char text[16];
    // The day goes up to 31 in all months, so texts such as 2023-02-31 can turn up as well.
    std::snprintf(text, sizeof text, "%04zu-%02zu-%02zu", 2023 + pick(3), 1 + pick(12), 1 + pick(31));
    return text;
  };
  const auto status = [&] { return pick(10) == 0 ? std::string("voided") : std::string("posted"); };
  book.exec("BEGIN");
  for (int i = 0; i < 900; ++i) {
    book.donation(date(), funds[pick(funds.size())], accounts[pick(accounts.size())],
                  1 + static_cast<std::int64_t>(pick(90000)), status());
  }
  for (int i = 0; i < 400; ++i) {
    book.expense(date(), funds[pick(funds.size())], accounts[pick(accounts.size())],
                 1 + static_cast<std::int64_t>(pick(150000)), status());
  }
  for (int i = 0; i < 120; ++i) {
    // Source and target are drawn independently and may be the same, in which case money moves
    // from a fund or account to itself.
    book.transfer(date(), funds[pick(funds.size())], funds[pick(funds.size())], accounts[pick(accounts.size())],
                  accounts[pick(accounts.size())], 1 + static_cast<std::int64_t>(pick(200000)), status());
    book.remittance(date(), funds[pick(funds.size())], accounts[pick(accounts.size())],
                    1 + static_cast<std::int64_t>(pick(50000)), status());
  }
  // The first and the last year a date can name, with their neighbours and
  // texts that sort just outside them.
  const std::vector<std::string> edge_dates = {"0000-01-01", "0000-12-31", "0000-12-31x", "0001-01-01",
                                               "9998-12-31", "9999-01-01", "9999-12-31", "9999-12-31x",
                                               "9999/06/01", "10000-01-01", "0000-00-00", "9999-13-01"};
  // A third of the dates come from the list above; the others are ordinary days in the years 0, 1,
  // 9998 and 9999.
  const auto edge_date = [&]() -> std::string {
    if (pick(3) == 0) return edge_dates[pick(edge_dates.size())];
    char text[16];
    const std::size_t years[] = {0, 1, 9998, 9999};
    std::snprintf(text, sizeof text, "%04zu-%02zu-%02zu", years[pick(4)], 1 + pick(12), 1 + pick(28));
    return text;
  };
  for (int i = 0; i < 150; ++i) {
    book.donation(edge_date(), funds[pick(funds.size())], accounts[pick(accounts.size())],
                  1 + static_cast<std::int64_t>(pick(90000)), status());
    book.expense(edge_date(), funds[pick(funds.size())], accounts[pick(accounts.size())],
                 1 + static_cast<std::int64_t>(pick(150000)), status());
  }
  for (int i = 0; i < 20; ++i) {
    book.transfer(edge_date(), funds[pick(funds.size())], funds[pick(funds.size())], accounts[pick(accounts.size())],
                  accounts[pick(accounts.size())], 1 + static_cast<std::int64_t>(pick(200000)), status());
    book.remittance(edge_date(), funds[pick(funds.size())], accounts[pick(accounts.size())],
                    1 + static_cast<std::int64_t>(pick(50000)), status());
  }
  // April, August and December are reopened, so the closed year 2024 still has unclosed months to
  // list.
  for (int month = 1; month <= 12; ++month) book.close_row(2024, month, month % 4 == 0 ? "reopened" : "closed");
  book.year_row(2024, "closed");
  // A single closed month in the last year, so its list of unclosed months differs from that of a
  // year without close rows.
  book.close_row(9999, 3, "closed");
  book.exec("COMMIT");
  // After this the gifts by name still say "Building", which no longer matches any fund, while the
  // linked ones move to the new name.
  book.exec("UPDATE funds SET name = 'Building Fund' WHERE name = 'Building'");
  book.exec("UPDATE funds SET is_active = 0 WHERE name = 'Old roof'");
  book.exec("UPDATE accounts SET is_active = 0 WHERE name = 'Cash box'");

  // 2022 and 2026 have no generated rows of their own but must still give balances from earlier
  // ones. The last four lie at the ends of the years that four digits can write.
  const std::vector<std::int64_t> years = {2022, 2023, 2024, 2025, 2026, 0, 1, 9998, 9999};
  std::vector<std::string> answers;
  for (std::int64_t year : years) {
    // Adds the year to any failure reported inside the comparison function, which would otherwise
    // not show it.
    SCOPED_TRACE(year);
    const AnnualSummary actual = annual(year);
    // The lock is a temporary that lives to the end of this statement, so it covers the whole
    // reference call and is gone before the next annual() asks for the database.
    const AnnualSummary expected = reference::annual_by_month(*book.db.lock(), year);
    expect_same_figures(actual, expected);
    // Kept as text so that the same years can be compared again after the odd row below is added.
    answers.push_back(records::write_json(actual));
  }
  // An amount stored as text, which sums as zero, leaves the grouping to the
  // engine; the answers stay the same.
  book.db.lock()->execute(
      "INSERT INTO donations (donation_date, donor_id, fund, fund_id, account, account_id, amount_cents) "
      "SELECT '-001-01-01', donor_id, fund, fund_id, account, account_id, 'none' FROM donations LIMIT 1");
  // The added row's date begins with a hyphen, which sorts before digits, so it belongs to none of
  // these years and lies before all of them. With an amount that adds zero, it may change no
  // answer.
  for (std::size_t i = 0; i < years.size(); ++i) EXPECT_EQ(records::write_json(annual(years[i])), answers[i]);
  // Takes the text amount out again, so that the checks below run on whole numbers alone.
  book.exec("DELETE FROM donations WHERE amount_cents = 'none'");
  // The book holds what the comparison must cover.
  const AnnualSummary year = annual(2024);
  EXPECT_FALSE(year.negative_funds.empty());
  EXPECT_FALSE(year.negative_accounts.empty());
  EXPECT_EQ(year.close_status, "closed");
  // The last year's months hold rows, and its balances count earlier years.
  const AnnualSummary last = annual(9999);
  // Index 5 is June. A zero here could mean that the year was compared without any rows in it.
  EXPECT_NE(last.by_month[5].total_cents, 0);
  EXPECT_FALSE(last.negative_funds.empty());

  // Two names that sort alike apart from letter case: the engine's own order.
  book.exec("UPDATE funds SET name = 'MISSIONS' WHERE name = 'Missions'");
  book.donation("2024-03-03", Ledger::by_name("Missions"), Ledger::ref(checking), 70);
  // MISSIONS, Missions and missions are equal to a sort that ignores case, so the ORDER BY does
  // not settle their order. The expected order is therefore taken from the reference and not
  // written out.
  const AnnualSummary tied = annual(2024);
  const AnnualSummary expected = reference::annual_by_month(*book.db.lock(), 2024);
  expect_same_figures(tied, expected);
}

TEST_F(Summaries, YearSumsBeyondSixtyFourBitsFailAsTheEngineDoes) {
  auto g = Ledger::ref(general), b = Ledger::ref(building), ch = Ledger::ref(checking);
  // Each year's sums stay in range; general's balance over both years does not.
  book.donation("2023-06-01", g, ch, INT64_MAX - 10);
  // Goes to Cash and not Checking, so that only the fund's balance leaves the range: INT64_MAX -
  // 10 + 100 is 90 too many.
  book.donation("2024-06-01", g, Ledger::ref(cash), 100);
  const std::string failure = failure_of([&] { reference::annual_by_month(*book.db.lock(), 2024); });
  EXPECT_EQ(failure, "integer overflow");
  // The command must fail with the engine's text and not answer with a wrapped number.
  EXPECT_EQ(failure_of([&] { annual(2024); }), failure);
  // The balances at the end of 2023 do not include the later gift of 100, so this year must still
  // be answered in full.
  EXPECT_EQ(annual(2023).total_income_cents, INT64_MAX - 10);

  // A balance whose money in passes the range before its money out comes off.
  book.exec("DELETE FROM donations");
  // Leaves room for 807 more below the largest 64-bit number, so the gift of 5000 passes it.
  book.exec("UPDATE accounts SET opening_balance_cents = 9223372036854775000 WHERE name = 'Checking'");
  book.donation("2024-02-01", b, ch, 5000);
  book.expense("2024-02-02", b, ch, 4000);
  const std::string balance_failure = failure_of([&] { reference::annual_by_month(*book.db.lock(), 2024); });
  // The reference must fail for the comparison to mean anything. Its wording is not fixed here,
  // only that the command gives the same one.
  EXPECT_FALSE(balance_failure.empty());
  EXPECT_EQ(failure_of([&] { annual(2024); }), balance_failure);

  // A year's own income beyond the range.
  book.exec("DELETE FROM expenses");
  book.exec("UPDATE accounts SET opening_balance_cents = 0");
  // The gift of 5000 from February is still in the book, so the income of 2024 alone is now
  // INT64_MAX - 10 + 5000.
  book.donation("2024-03-01", g, ch, INT64_MAX - 10);
  EXPECT_EQ(failure_of([&] { annual(2024); }), "integer overflow");
}

}  // namespace
}  // namespace vestrel::testing
