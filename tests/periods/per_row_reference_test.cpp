// The donor and batch lists, the donor statements and the summaries, as the
// commands answer them, against the queries per row, per donor and per figure
// that answered before (per_row_reference.h), on a generated book. The
// reference runs with the indexes this version added dropped, so it sees the
// schema it was written for.
#include <gtest/gtest.h>

#include <random>

#include "periods/ledger_fixture.h"
#include "periods/per_row_reference.h"

namespace vestrel::testing {
namespace {

// Dropped inside a transaction before the reference queries run. DROP INDEX is used without IF
// EXISTS, so a name listed here must exist in the schema.
constexpr const char* kAddedIndexes[] = {"idx_donations_amount"};

// One request for donor statements, with the language as a user would send it, spaces included.
// Without a donor_id it asks for all donors.
struct Asked {
  std::int64_t year;
  std::string language;
  std::optional<std::int64_t> donor_id;
};

// Every answer compared, each as its JSON text, in one order.
std::vector<std::string> reference_answers(Connection& connection, const std::vector<Asked>& statements,
                                           const std::vector<std::int64_t>& years,
                                           const std::vector<std::pair<std::int64_t, std::int64_t>>& months) {
  // The order here is donors, batches, donations, statements, years, months. It must match
  // command_answers step for step, because the test compares the two lists by index.
  std::vector<std::string> answers;
  answers.push_back(records::write_json(reference::load_donors(connection)));
  answers.push_back(records::write_json(reference::load_weekly_batches(connection)));
  // The donations, like the monthly summaries further down, have no copy in the reference
  // namespace. For these the comparison shows that the answer is the same with and without the
  // added indexes.
  answers.push_back(records::write_json(load_donations(connection)));
  for (const Asked& asked : statements) {
    // The reference takes a settled language, so the trimming is done by hand here. " Spanish " is
    // the one spelling other than English that this test asks for; a new spelling in the requests
    // needs its own case.
    const std::string language = asked.language == " Spanish " ? "Spanish" : "English";
    answers.push_back(records::write_json(
        reference::annual_donor_statements(connection, asked.year, language, asked.donor_id)));
  }
  for (std::int64_t year : years) answers.push_back(records::write_json(reference::annual_by_month(connection, year)));
  for (const auto& [year, month] : months) {
    answers.push_back(records::write_json(build_monthly_summary(connection, year, month)));
  }
  return answers;
}

// Asks the same questions in the same order through the commands, using the viewer's session and
// passing the language on untrimmed.
std::vector<std::string> command_answers(Ledger& book, const std::vector<Asked>& statements,
                                         const std::vector<std::int64_t>& years,
                                         const std::vector<std::pair<std::int64_t, std::int64_t>>& months) {
  std::vector<std::string> answers;
  answers.push_back(records::write_json(list_donors(book.viewer, book.db, book.sessions)));
  answers.push_back(records::write_json(list_weekly_batches(book.viewer, book.db, book.sessions)));
  answers.push_back(records::write_json(list_donations(book.viewer, book.db, book.sessions)));
  for (const Asked& asked : statements) {
    AnnualStatementsInput input;
    input.year = asked.year;
    input.language = asked.language;
    input.donor_id = asked.donor_id;
    answers.push_back(records::write_json(get_annual_donor_statements(input, book.viewer, book.db, book.sessions)));
  }
  for (std::int64_t year : years) {
    AnnualSummaryInput input;
    input.year = year;
    answers.push_back(records::write_json(get_annual_summary(input, book.viewer, book.db, book.sessions)));
  }
  for (const auto& [year, month] : months) {
    MonthlySummaryInput input;
    input.year = year;
    input.month = month;
    answers.push_back(records::write_json(get_monthly_summary(input, book.viewer, book.db, book.sessions)));
  }
  return answers;
}

// A book with what older and odder books hold: donors whose names differ in
// letter case alone, donors without gifts or with voided gifts only, archived
// donors, batches without donations or with voided ones only, batches that
// start on the same day, rows naming their fund or account only, renamed and
// archived funds and accounts, and dates on year edges or not dates at all.
TEST(PerRowReference, ListsStatementsAndSummariesAnswerAsTheQueriesPerRowDid) {
  Ledger book;
  const ActiveFund general = book.add_fund("General");
  const ActiveFund building = book.add_fund("building");
  const ActiveFund missions = book.add_fund("Missions", "conference");
  const ActiveFund old_fund = book.add_fund("Old roof");
  const ActiveAccount checking = book.add_account("Checking", 50000);
  const ActiveAccount cash = book.add_account("Cash");
  const ActiveAccount box = book.add_account("Cash box", 2000);
  // The last three refer by name only. "Building" and "missions" differ from real funds in letter
  // case alone, and "Retired" has no fund at all, so none of them has an id to link by.
  const std::vector<Ledger::Ref> funds = {Ledger::ref(general),         Ledger::ref(building), Ledger::ref(missions),
                                          Ledger::ref(old_fund),        Ledger::by_name("Building"),
                                          Ledger::by_name("Retired"),   Ledger::by_name("missions")};
  const std::vector<Ledger::Ref> accounts = {Ledger::ref(checking), Ledger::ref(cash), Ledger::ref(box),
                                             Ledger::by_name("Vault")};

  // SQLite's NOCASE folds ASCII letters only: Ana, ana and ANA tie, while Émile and émile do not.
  // The tied names show whether the command keeps the order that the reference gives. The empty
  // name is a sort case of its own.
  const std::vector<std::string> names = {"Ana", "ana", "Zoe",  "ANA", "Ben",   "zoe",  "Émile", "émile",
                                          "",    "Cy",  "Dora", "cy",  "Nadie", "Eve",  "Abe",   "abe"};
  std::vector<std::int64_t> donors;
  for (std::size_t i = 0; i < names.size(); ++i) {
    donors.push_back(book.add_donor(names[i], "d" + std::to_string(i) + "@example.org", std::to_string(5550100 + i)));
  }
  const std::vector<std::int64_t> giving(donors.begin(), donors.end() - 4);  // the last four give nothing

  // The fixed seed gives the same sequence of numbers on each run. The C++ standard defines the
  // output of mt19937 exactly, which it does not do for the library's distributions.
  std::mt19937 random(18);
  // Gives an index from 0 to n - 1; n must not be 0, since the remainder would then be undefined.
  const auto pick = [&](std::size_t n) { return static_cast<std::size_t>(random() % n); };
  // Texts around the year edges. 2024-12-31x sorts after 2024-12-31 but before 2025-01-01, so the
  // annual summary counts it and the statements do not. 10000-01-01 sorts before 2023-01-01
  // because text compares digit by digit.
  const std::vector<std::string> odd_dates = {"2024-01-01", "2024-12-31", "2024-12-31x", "2025-01-01", "2023-12-31",
                                              "2024/05/17", "2024-13-01", "2024-00-10",  "2024-02-30", "20240501",
                                              "",           "9999-06-01", "9999-12-31",  "0000-01-01", "10000-01-01"};
  const auto date = [&]() -> std::string {
    // About one row in six takes an odd date. The others fall in 2023 to 2025, with days up to 28
    // so that they exist in any month.
    if (pick(6) == 0) return odd_dates[pick(odd_dates.size())];
    char text[16];
    std::snprintf(text, sizeof text, "%04zu-%02zu-%02zu", 2023 + pick(3), 1 + pick(12), 1 + pick(28));
    return text;
  };
  const auto status = [&] { return pick(8) == 0 ? std::string("voided") : std::string("posted"); };

  // One transaction around the inserts; outside of one, SQLite commits after each statement.
  book.exec("BEGIN");
  for (int week = 0; week < 40; ++week) {
    char start[16], end[16];
    // Four batches a month, from January to October. Integer division makes the start days 1, 7,
    // 15 and 21: for the last, 3 * 7 / 2 * 2 is 20, plus 1. The end day is six days later.
    std::snprintf(start, sizeof start, "2024-%02d-%02d", 1 + week / 4, 1 + (week % 4) * 7 / 2 * 2);
    std::snprintf(end, sizeof end, "2024-%02d-%02d", 1 + week / 4, 7 + (week % 4) * 7 / 2 * 2);
    // Weeks 0, 9, 18, 27 and 36 share the start date 2024-03-03, so their order in the list rests
    // on the id alone.
    book.db.lock()->execute(
        "INSERT INTO weekly_donation_batches (title, week_start_date, week_end_date, status, counted_total_cents, "
        "notes) VALUES (?1, ?2, ?3, ?4, ?5, ?6)",
        "Week " + std::to_string(week), week % 9 == 0 ? std::string("2024-03-03") : std::string(start), end,
        week % 3 == 0 ? "closed" : "open", static_cast<std::int64_t>(pick(3) == 0 ? 0 : pick(400000)),
        week % 5 == 0 ? "counted twice" : "");
  }
  // Batches 31 to 40 get no donations; batch 30 gets voided ones only.
  for (int i = 0; i < 900; ++i) {
    // Two gifts in three go into one of batches 1 to 30; the others keep an empty batch_id, which
    // is stored as NULL.
    const std::int64_t batch = 1 + static_cast<std::int64_t>(pick(30));
    std::optional<std::int64_t> batch_id;
    if (pick(3) != 0) batch_id = batch;
    const Ledger::Ref& fund = funds[pick(funds.size())];
    const Ledger::Ref& account = accounts[pick(accounts.size())];
    // A reference by name has no id, so fund_id or account_id stays NULL. Gifts in batch 30 are
    // voided whatever status() would draw, so its total must come out as 0 although it has rows.
    book.db.lock()->execute(
        "INSERT INTO donations (donation_date, donor_id, weekly_batch_id, fund, fund_id, account, account_id, "
        "amount_cents, reference, status) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        date(), giving[pick(giving.size())], batch_id, fund.name, fund.id, account.name, account.id,
        1 + static_cast<std::int64_t>(pick(90000)), "ref " + std::to_string(pick(50)),
        batch_id == 30 ? std::string("voided") : status());
  }
  // A donor whose only gifts are voided.
  book.donation("2024-04-04", Ledger::ref(general), Ledger::ref(checking), 500, "voided", donors.back());
  for (int i = 0; i < 300; ++i) {
    book.expense(date(), funds[pick(funds.size())], accounts[pick(accounts.size())],
                 1 + static_cast<std::int64_t>(pick(150000)), status());
  }
  for (int i = 0; i < 60; ++i) {
    book.transfer(date(), funds[pick(funds.size())], funds[pick(funds.size())], accounts[pick(accounts.size())],
                  accounts[pick(accounts.size())], 1 + static_cast<std::int64_t>(pick(200000)), status());
    book.remittance(date(), funds[pick(funds.size())], accounts[pick(accounts.size())],
                    1 + static_cast<std::int64_t>(pick(50000)), status());
  }
  // Months 5 and 10 are reopened, so the year's summary has to list them as unclosed although the
  // year itself is marked closed.
  for (int month = 1; month <= 12; ++month) book.close_row(2024, month, month % 5 == 0 ? "reopened" : "closed");
  book.year_row(2024, "closed");
  book.exec("COMMIT");
  // The renaming comes after the inserts: linked gifts now show Building Fund, while gifts by name
  // still show the text stored with them.
  book.exec("UPDATE funds SET name = 'Building Fund' WHERE name = 'building'");
  book.exec("UPDATE funds SET is_active = 0 WHERE name = 'Old roof'");
  book.exec("UPDATE accounts SET is_active = 0 WHERE name = 'Cash box'");
  book.exec("UPDATE donors SET is_active = 0 WHERE name IN ('Ben', 'cy', 'Nadie')");

  std::vector<Asked> statements;
  // 1900 and 2200 are the first and last years a statement accepts. Only 2024 is asked in Spanish,
  // with spaces that the command has to trim.
  for (std::int64_t year : {1900, 2023, 2024, 2025, 2200}) {
    statements.push_back({year, year == 2024 ? " Spanish " : "English", std::nullopt});
  }
  // Takes in the donors without posted gifts, for whom both sides must give an empty list. The id
  // 9999 after them belongs to no donor, as the book holds far fewer.
  for (std::int64_t donor : donors) statements.push_back({2024, "English", donor});
  statements.push_back({2024, "English", 9999});
  // 2022 and 2026 have no generated rows of their own, though their balances may count earlier
  // ones. 0 and 9999 are the ends of the years that four digits can write.
  const std::vector<std::int64_t> years = {2022, 2023, 2024, 2025, 2026, 0, 9999};
  std::vector<std::pair<std::int64_t, std::int64_t>> months = {{2023, 12}, {2025, 1}, {9999, 6}, {9999, 12}};
  for (std::int64_t month = 1; month <= 12; ++month) months.emplace_back(2024, month);

  std::vector<std::string> expected;
  {
    auto connection = book.db.lock();
    // SQLite can roll back a dropped index, so the transaction lets the reference run without the
    // index and then restores it.
    connection->exec("BEGIN");
    for (const char* index : kAddedIndexes) connection->exec(std::string("DROP INDEX ") + index);
    expected = reference_answers(*connection, statements, years, months);
    // Must come before the commands run, so that they answer with the full schema. The block then
    // ends and gives up the connection.
    connection->exec("ROLLBACK");
  }
  const std::vector<std::string> actual = command_answers(book, statements, years, months);
  // An assertion that stops the test, because the loop below indexes both lists by the same
  // number.
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) EXPECT_EQ(actual[i], expected[i]) << "answer " << i;

  // The book holds what the comparison must cover.
  EXPECT_NE(expected[0].find(R"("name":"ana")"), std::string::npos);
  // Entry 0 is the donor list and entry 1 the batch list. Both must show a zero total, or the left
  // joins would go untested.
  EXPECT_NE(expected[0].find(R"("yearTotalCents":0)"), std::string::npos);
  EXPECT_NE(expected[1].find(R"("totalCents":0)"), std::string::npos);
  // Twelve donors can receive generated gifts. More than eight must have a posted one in 2024, so
  // that the grouped statements have several donors to keep apart.
  EXPECT_GT(book.count("SELECT COUNT(DISTINCT donor_id) FROM donations WHERE status = 'posted' AND "
                       "donation_date BETWEEN '2024-01-01' AND '2024-12-31'"),
            8);
}

}  // namespace
}  // namespace vestrel::testing
