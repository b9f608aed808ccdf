/*
 * Checks the conference report for a month and the yearly donor statements, both asked through
 * their commands with a viewer's session. A test writes rows into the fixture's book, changes
 * funds or donors afterwards, and then compares the answer, which shows what is read from the
 * current tables and what is kept in the gift itself. Refused input arrives as an exception whose
 * text is compared.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "periods/ledger_fixture.h"

namespace vestrel::testing {
namespace {

class Reports : public ::testing::Test {
 protected:
  // Must stay the first member. Members are initialised in the order they are declared, and the
  // funds and the account below are created by calls on the book.
  Ledger book;
  ActiveFund tithe = book.add_fund("Tithe", "conference");
  ActiveFund missions = book.add_fund("missions", "conference");
  ActiveFund local = book.add_fund("Local", "local");
  ActiveAccount checking = book.add_account("Checking");

  // Lets a refusal pass through as an exception, so tests can wrap the call in failure_of.
  ConferenceReport conference(std::int64_t year, std::int64_t month) {
    MonthlySummaryInput input;
    input.year = year;
    input.month = month;
    return get_conference_report(input, book.viewer, book.db, book.sessions);
  }
  // Passes the language on as written, since trimming and choosing it belong to the command under
  // test. Without a donor the statements of all donors are asked for.
  std::vector<DonorStatement> statements(std::int64_t year, const std::string& language,
                                         std::optional<std::int64_t> donor = std::nullopt) {
    AnnualStatementsInput input;
    input.year = year;
    input.language = language;
    input.donor_id = donor;
    return get_annual_donor_statements(input, book.viewer, book.db, book.sessions);
  }
};

TEST_F(Reports, ConferenceReportGroupsConferenceFundsOnly) {
  // A month without gifts gives a report with a zero total and an empty list, not a failure.
  EXPECT_EQ(records::write_json(conference(2025, 3)),
            R"({"year":2025,"month":3,"totalCents":0,"byFund":[],)"
            R"("summary":"For 03/2025, conference-designated funds total $0.00."})");

  auto ch = Ledger::ref(checking);
  book.donation("2025-03-01", Ledger::ref(tithe), ch, 5000);
  book.donation("2025-03-31", Ledger::ref(missions), ch, 2000);
  book.donation("2025-03-15", Ledger::by_name("missions"), ch, 550);   // older row, exact name
  book.donation("2025-03-15", Ledger::by_name("Missions"), ch, 111);   // case differs: matches nothing
  book.donation("2025-03-15", Ledger::ref(local), ch, 7000);            // local fund
  book.donation("2025-03-15", Ledger::ref(tithe), ch, 900, "voided");
  book.donation("2025-04-01", Ledger::ref(tithe), ch, 800);             // next month
  // Archived and renamed after its gifts were entered: the fund must still count, under its new
  // name.
  book.exec("UPDATE funds SET is_active = 0, name = 'Tithe (old)' WHERE name = 'Tithe'");

  ConferenceReport report = conference(2025, 3);
  // 5000 + 2000 + 550. The 111, the local 7000, the voided 900 and April's 800 stay out.
  EXPECT_EQ(report.total_cents, 7550);
  // Rows linked by id and older rows carrying the exact name are two entries
  // of one name; their order between themselves is not defined.
  ASSERT_EQ(report.by_fund.size(), 3u);
  std::vector<std::string> entries;
  for (const SummaryTotal& entry : report.by_fund) entries.push_back(records::write_json(entry));
  // Sorts only the two entries named missions and leaves the third in place, so the test still
  // fixes that Tithe (old) comes last. As text the entry with a number sorts before the one with
  // null, because digits come before letters.
  std::sort(entries.begin(), entries.begin() + 2);
  // The last string uses the delimiter x because its text contains a closing bracket followed by a
  // quote, which would end a plain raw string early.
  EXPECT_EQ(entries, (std::vector<std::string>{
                         R"({"id":)" + std::to_string(missions.id) + R"(,"name":"missions","totalCents":2000})",
                         R"({"id":null,"name":"missions","totalCents":550})",
                         R"({"id":)" + std::to_string(tithe.id) + R"x(,"name":"Tithe (old)","totalCents":5000})x"}));
  EXPECT_EQ(report.summary, "For 03/2025, conference-designated funds total $75.50.");

  // The scope is read when the report is made, for past months too.
  book.exec("UPDATE funds SET fund_scope = 'local' WHERE name = 'missions'");
  // The change of scope takes out both missions entries, 2000 linked and 550 by name, and leaves
  // Tithe's 5000.
  EXPECT_EQ(conference(2025, 3).total_cents, 5000);
  EXPECT_EQ(failure_of([&] { conference(2025, 13); }), "Month must be between 1 and 12.");
}

TEST_F(Reports, StatementYearAndLanguage) {
  // Gives 2025 a statement to read the language from. Without it the list would be empty and the
  // Spanish cases could not be told apart.
  book.donation("2025-05-05", Ledger::ref(tithe), Ledger::ref(checking), 100);
  struct Case {
    std::int64_t year;
    std::string language;
    std::string expected;  // the language, or the refusal
  };
  // Surrounding spaces and tabs are ignored, but the spelling must be exact: "spanish" in lower
  // case and "ES" fall back to English, as does an empty text. The bytes C3 B1 are the UTF-8 form
  // of the letter ñ.
  for (const Case& c : std::vector<Case>{
           {1899, "English", "Enter a valid statement year."},
           {2201, "English", "Enter a valid statement year."},
           {1900, "English", "English"},
           {2200, "English", "English"},
           {2025, "  Spanish \t", "Spanish"},
           {2025, "Espa\xC3\xB1ol", "Spanish"},
           {2025, "spanish", "English"},
           {2025, "ES", "English"},
           {2025, "", "English"},
       }) {
    std::string got;
    try {
      std::vector<DonorStatement> list = statements(c.year, c.language);
      // 1900 and 2200 have no gifts, so their lists are empty and count as English here. Those two
      // cases prove only that the year is accepted.
      got = list.empty() ? "English" : list[0].language;
    } catch (const Failure& failure) {
      got = failure.text();
    }
    EXPECT_EQ(got, c.expected) << c.year << " " << c.language;
  }
  AnnualStatementsInput input;
  input.year = 1800;
  // Both the year and the session are invalid. The session message must win, so the session is
  // checked before the input.
  EXPECT_EQ(failure_of([&] { get_annual_donor_statements(input, "", book.db, book.sessions); }),
            "Session expired. Please sign in again.");
}

TEST_F(Reports, StatementsListPostedGiftsOfTheYearPerDonor) {
  const std::int64_t zoe = book.add_donor("zoe", "zoe@example.org", "555-1");
  const std::int64_t adam = book.add_donor("Adam", "adam@example.org", "555-2");
  const std::int64_t nobody = book.add_donor("Nobody");
  auto t = Ledger::ref(tithe), ch = Ledger::ref(checking);
  // Entered latest first, so the order of entry cannot pass for the order by date. The two gifts
  // of January 1 must keep the order in which they were entered.
  book.donation("2025-12-31", t, ch, 300, "posted", zoe, "late");
  book.donation("2025-01-01", t, ch, 100, "posted", zoe, "first");
  book.donation("2025-01-01", Ledger::ref(local), ch, 200, "posted", zoe, "second");
  book.donation("2025-06-01", t, ch, 999, "voided", zoe);
  book.donation("2024-12-31", t, ch, 50, "posted", adam);
  book.donation("2026-01-01", t, ch, 60, "posted", adam);
  book.donation("2025-07-04", t, ch, 700, "posted", adam, "July");
  book.donation("2025-07-04", t, ch, 800, "voided", nobody);
  book.exec("UPDATE donors SET is_active = 0 WHERE name = 'Adam'");  // archived donors still get statements
  book.exec("UPDATE funds SET name = 'Renamed' WHERE name = 'Tithe'");

  std::vector<DonorStatement> all = statements(2025, "English");
  ASSERT_EQ(all.size(), 2u);
  // Of Adam's three gifts only July's lies in 2025; the others fall one day outside on either
  // side. The line still says Tithe although the fund is now called Renamed, because the name
  // comes from the gift.
  EXPECT_EQ(records::write_json(all[0]),
            R"({"donorId":)" + std::to_string(adam) +
                R"(,"donorName":"Adam","donorEmail":"adam@example.org","donorPhone":"555-2","language":"English",)"
                R"("year":2025,"totalCents":700,"donations":[{"date":"2025-07-04","fund":"Tithe","amountCents":700,)"
                R"("reference":"July"}]})");
  EXPECT_EQ(all[1].donor_name, "zoe");
  // 300 + 100 + 200; the voided 999 is left out of both the total and the lines.
  EXPECT_EQ(all[1].total_cents, 600);
  ASSERT_EQ(all[1].donations.size(), 3u);
  EXPECT_EQ(all[1].donations[0].reference, "first");
  EXPECT_EQ(all[1].donations[1].reference, "second");
  EXPECT_EQ(all[1].donations[2].reference, "late");

  EXPECT_EQ(statements(2025, "English", zoe).size(), 1u);
  // A donor with voided gifts only and an id that belongs to no donor both give an empty list and
  // not a failure.
  EXPECT_TRUE(statements(2025, "English", nobody).empty());
  EXPECT_TRUE(statements(2025, "English", 424242).empty());
}

}  // namespace
}  // namespace vestrel::testing
