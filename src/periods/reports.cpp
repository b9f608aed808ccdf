// The conference report (a month's donations to conference-scope funds) and
// the annual donor statements.
#include <string>
#include <unordered_map>

#include "periods/internal.h"
#include "periods/periods.h"

namespace vestrel {

namespace {

constexpr std::string_view kConferenceSql =
    "SELECT donations.fund_id, COALESCE(funds.name, donations.fund) AS fund_name, "
    "COALESCE(SUM(donations.amount_cents), 0)\n"
    "FROM donations\n"
    "INNER JOIN funds ON funds.id = donations.fund_id OR (donations.fund_id IS NULL AND funds.name = "
    "donations.fund)\n"
    "WHERE donations.status = 'posted'\n"
    "AND donations.donation_date >= ?1\n"
    "AND donations.donation_date < ?2\n"
    "AND funds.fund_scope = 'conference'\n"
    "GROUP BY donations.fund_id, fund_name\n"
    "ORDER BY fund_name COLLATE NOCASE";

// The donors who gave in the year, with their totals: the year's donations
// are summed per donor before the join, so no donor costs a pass of its own.
// Donors enter the sort in id order, which settles names that differ in letter
// case alone.
constexpr std::string_view kStatementDonorsSql =
    "SELECT donors.id, donors.name, donors.email, donors.phone, given.total_cents\n"
    "FROM (SELECT donor_id, SUM(amount_cents) AS total_cents FROM donations\n"
    "WHERE status = 'posted' AND donation_date BETWEEN ?1 AND ?2 AND (?3 IS NULL OR donor_id = ?3)\n"
    "GROUP BY donor_id) AS given\n"
    "INNER JOIN donors ON donors.id = given.donor_id\n"
    "WHERE given.total_cents > 0\n"
    "ORDER BY donors.name COLLATE NOCASE";

// Every gift of the year of every donor asked for, in one pass. A donor id
// that is not stored as an integer matches no donor, as in the join above.
constexpr std::string_view kStatementLinesSql =
    "SELECT donor_id, donation_date, fund, amount_cents, reference FROM donations "
    "WHERE status = 'posted' AND donation_date BETWEEN ?1 AND ?2 AND (?3 IS NULL OR donor_id = ?3) "
    "AND typeof(donor_id) = 'integer' ORDER BY donor_id ASC, donation_date ASC, id ASC";

std::string statement_language(std::string_view requested) {
  const std::string trimmed = trim_text(requested);
  return trimmed == "Spanish" || trimmed == "Espa\xC3\xB1ol" ? "Spanish" : "English";
}

}  // namespace

ConferenceReport get_conference_report(const MonthlySummaryInput& input, const std::string& session_token,
                                       DatabaseHandle& db, SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto guard = db.lock();
  Connection& connection = *guard;
  const MonthBounds bounds = month_bounds(input.year, input.month);

  ConferenceReport report;
  report.year = input.year;
  report.month = input.month;
  report.by_fund = connection.query(
      kConferenceSql,
      [](const Statement& row) { return SummaryTotal{row.optional_integer(0), row.text(1), row.integer(2)}; },
      bounds.first_day, bounds.next_first_day);
  for (const SummaryTotal& entry : report.by_fund) {
    // Each group's sum fits; several of them together need not.
    if (__builtin_add_overflow(report.total_cents, entry.total_cents, &report.total_cents)) {
      throw Failure("integer overflow");
    }
  }
  report.summary = "For " + periods::padded_month(input.month) + "/" + std::to_string(input.year) +
                   ", conference-designated funds total $" + periods::sentence_amount(report.total_cents) + ".";
  return report;
}

std::vector<DonorStatement> get_annual_donor_statements(const AnnualStatementsInput& input,
                                                        const std::string& session_token, DatabaseHandle& db,
                                                        SessionStore& sessions) {
  validate_session(session_token, sessions);
  if (input.year < 1900 || input.year > 2200) throw Failure("Enter a valid statement year.");
  const std::string language = statement_language(input.language);
  auto guard = db.lock();
  Connection& connection = *guard;
  const std::string first_day = std::to_string(input.year) + "-01-01";
  const std::string last_day = std::to_string(input.year) + "-12-31";

  std::vector<DonorStatement> statements = connection.query(
      kStatementDonorsSql,
      [&](const Statement& row) {
        DonorStatement statement;
        statement.donor_id = row.integer(0);
        statement.donor_name = row.text(1);
        statement.donor_email = row.text(2);
        statement.donor_phone = row.text(3);
        statement.total_cents = row.integer(4);
        statement.language = language;
        statement.year = input.year;
        return statement;
      },
      first_day, last_day, input.donor_id);
  if (statements.empty()) return statements;
  std::unordered_map<std::int64_t, DonorStatement*> by_donor;
  for (DonorStatement& statement : statements) by_donor.emplace(statement.donor_id, &statement);
  Statement lines = connection.prepare(kStatementLinesSql);
  lines.bind_all(first_day, last_day, input.donor_id);
  while (lines.step()) {
    const auto found = by_donor.find(lines.integer(0));
    if (found == by_donor.end()) continue;
    found->second->donations.push_back(
        DonorStatementLine{lines.text(1), lines.text(2), lines.integer(3), lines.text(4)});
  }
  return statements;
}

}  // namespace vestrel
