// Monthly and annual summaries: income (posted donations) against expenses
// (posted expenses) over a period, the period's close state, the income by
// fund and by account, and the sentence for the board. Transfers and
// remittances move money that was already income, so they take no part.
#include <string>

#include "periods/internal.h"
#include "periods/periods.h"

namespace vestrel {

namespace {

constexpr std::string_view kIncomeSql =
    "SELECT COALESCE(SUM(amount_cents), 0) FROM donations WHERE status = 'posted' AND donation_date >= ?1 AND "
    "donation_date < ?2";
constexpr std::string_view kExpenseSql =
    "SELECT COALESCE(SUM(amount_cents), 0) FROM expenses WHERE status = 'posted' AND expense_date >= ?1 AND "
    "expense_date < ?2";
constexpr std::string_view kByFundSql =
    "SELECT donations.fund_id, COALESCE(funds.name, donations.fund) AS fund_name, "
    "COALESCE(SUM(donations.amount_cents), 0)\n"
    "FROM donations\n"
    "LEFT JOIN funds ON funds.id = donations.fund_id\n"
    "WHERE donations.status = 'posted'\n"
    "AND donations.donation_date >= ?1\n"
    "AND donations.donation_date < ?2\n"
    "GROUP BY donations.fund_id, fund_name\n"
    "ORDER BY fund_name COLLATE NOCASE";
constexpr std::string_view kByAccountSql =
    "SELECT donations.account_id, COALESCE(accounts.name, donations.account) AS account_name, "
    "COALESCE(SUM(donations.amount_cents), 0)\n"
    "FROM donations\n"
    "LEFT JOIN accounts ON accounts.id = donations.account_id\n"
    "WHERE donations.status = 'posted'\n"
    "AND donations.donation_date >= ?1\n"
    "AND donations.donation_date < ?2\n"
    "GROUP BY donations.account_id, account_name\n"
    "ORDER BY account_name COLLATE NOCASE";

struct PeriodTotals {
  std::int64_t income = 0;
  std::int64_t expenses = 0;
  std::vector<SummaryTotal> by_fund;
  std::vector<SummaryTotal> by_account;
};

SummaryTotal read_total(const Statement& row) {
  return SummaryTotal{row.optional_integer(0), row.text(1), row.integer(2)};
}

PeriodTotals period_totals(Connection& connection, const std::string& start, const std::string& next_start) {
  auto read_sum = [](const Statement& row) { return row.integer(0); };
  PeriodTotals totals;
  totals.income = connection.query_one(kIncomeSql, read_sum, start, next_start);
  totals.expenses = connection.query_one(kExpenseSql, read_sum, start, next_start);
  return totals;
}

void add_breakdowns(Connection& connection, PeriodTotals& totals, const std::string& start,
                    const std::string& next_start) {
  totals.by_fund = connection.query(kByFundSql, read_total, start, next_start);
  totals.by_account = connection.query(kByAccountSql, read_total, start, next_start);
}

struct CloseRow {
  std::string status = "open";
  std::string notes;
  std::string closed_at;
};

// The close state as the row holds it; a row that cannot be read (or is
// missing) reads as never closed rather than failing the summary.
template <class... Values>
CloseRow close_row(Connection& connection, std::string_view sql, const Values&... values) {
  try {
    Statement statement = connection.prepare(sql);
    statement.bind_all(values...);
    if (!statement.step()) return {};
    return CloseRow{statement.text(0), statement.text(1), statement.text(2)};
  } catch (const Failure&) {
    return {};
  }
}

std::string board_sentence(const std::string& period, std::int64_t income, std::int64_t expenses,
                           std::int64_t net) {
  return "For " + period + ", recorded income totals $" + periods::sentence_amount(income) +
         ", recorded expenses total $" + periods::sentence_amount(expenses) + ", and net activity is $" +
         periods::sentence_amount(net) + ".";
}

}  // namespace

MonthlySummary build_monthly_summary(Connection& connection, std::int64_t year, std::int64_t month) {
  const MonthBounds bounds = month_bounds(year, month);
  PeriodTotals totals = period_totals(connection, bounds.first_day, bounds.next_first_day);
  const CloseRow close = close_row(
      connection, "SELECT status, notes, COALESCE(closed_at, '') FROM monthly_closes WHERE year = ?1 AND month = ?2",
      year, month);
  add_breakdowns(connection, totals, bounds.first_day, bounds.next_first_day);

  MonthlySummary summary;
  summary.year = year;
  summary.month = month;
  summary.total_income_cents = totals.income;
  summary.total_expense_cents = totals.expenses;
  // Both sums are at least zero, so their difference stays in range.
  summary.net_cents = totals.income - totals.expenses;
  summary.close_status = close.status;
  summary.close_notes = close.notes;
  summary.closed_at = close.closed_at;
  summary.by_fund = std::move(totals.by_fund);
  summary.by_account = std::move(totals.by_account);
  summary.board_summary = board_sentence(periods::padded_month(month) + "/" + std::to_string(year),
                                         summary.total_income_cents, summary.total_expense_cents, summary.net_cents);
  return summary;
}

MonthlySummary get_monthly_summary(const MonthlySummaryInput& input, const std::string& session_token,
                                   DatabaseHandle& db, SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return build_monthly_summary(*connection, input.year, input.month);
}

AnnualSummary build_annual_summary(Connection& connection, std::int64_t year) {
  if (year == INT64_MAX) throw Failure("Year is out of range.");
  const std::string start = periods::padded_year(year) + "-01-01";
  const std::string next_start = periods::padded_year(year + 1) + "-01-01";
  PeriodTotals totals = period_totals(connection, start, next_start);
  const CloseRow close = close_row(
      connection, "SELECT status, notes, COALESCE(closed_at, '') FROM annual_closes WHERE year = ?1", year);
  add_breakdowns(connection, totals, start, next_start);

  AnnualSummary summary;
  summary.year = year;
  summary.total_income_cents = totals.income;
  summary.total_expense_cents = totals.expenses;
  summary.net_cents = totals.income - totals.expenses;
  summary.close_status = close.status;
  summary.close_notes = close.notes;
  summary.closed_at = close.closed_at;
  summary.by_fund = std::move(totals.by_fund);
  summary.by_account = std::move(totals.by_account);
  for (std::int64_t month = 1; month <= 12; ++month) {
    const MonthlySummary monthly = build_monthly_summary(connection, year, month);
    summary.by_month.push_back(SummaryTotal{
        std::nullopt, periods::padded_year(year) + "-" + periods::padded_month(month), monthly.net_cents});
  }
  summary.unclosed_months = unclosed_months(connection, year);
  const std::string year_end = periods::padded_year(year) + "-12-31";
  summary.negative_funds = negative_fund_balances(connection, year_end);
  summary.negative_accounts = negative_account_balances(connection, year_end);
  summary.board_summary = board_sentence(std::to_string(year), summary.total_income_cents,
                                         summary.total_expense_cents, summary.net_cents);
  return summary;
}

AnnualSummary get_annual_summary(const AnnualSummaryInput& input, const std::string& session_token,
                                 DatabaseHandle& db, SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return build_annual_summary(*connection, input.year);
}

}  // namespace vestrel
