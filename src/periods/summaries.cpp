// Monthly and annual summaries: income (posted donations) against expenses
// (posted expenses) over a period, the period's close state, the income by
// fund and by account, and the sentence for the board. Transfers and
// remittances move money that was already income, so they take no part.
#include <algorithm>
#include <array>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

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

// The close state as the row holds it; a missing row reads as never closed.
// A row that cannot be read does too when `unreadable` says so: a summary on
// its own is better shown than refused over its close row.
template <class... Values>
CloseRow close_row(Connection& connection, UnreadableClose unreadable, std::string_view sql,
                   const Values&... values) {
  try {
    Statement statement = connection.prepare(sql);
    statement.bind_all(values...);
    if (!statement.step()) return {};
    return CloseRow{statement.text(0), statement.text(1), statement.text(2)};
  } catch (const Failure&) {
    if (unreadable == UnreadableClose::kFail) throw;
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

MonthlySummary build_monthly_summary(Connection& connection, std::int64_t year, std::int64_t month,
                                     UnreadableClose unreadable) {
  const MonthBounds bounds = month_bounds(year, month);
  PeriodTotals totals = period_totals(connection, bounds.first_day, bounds.next_first_day);
  const CloseRow close = close_row(
      connection, unreadable,
      "SELECT status, notes, COALESCE(closed_at, '') FROM monthly_closes WHERE year = ?1 AND month = ?2", year, month);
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

namespace {

// The annual summary reads each table once. Its figures, which the monthly
// summary and the balance functions each get from a query of their own, are
// summed here from a few groups per table, so every figure is exactly the one
// those queries give: rows fall into a month by the same text comparisons of
// their dates, and funds and accounts are matched by id, or by name for rows
// without one.

__extension__ typedef __int128 ExactCents;

// Each amount is split at 2^32 so that no sum of the engine can overflow,
// however many rows it adds; the parts are joined here in 128 bits.
constexpr std::string_view kSplitSums = "SUM(amount_cents / 4294967296), SUM(amount_cents % 4294967296)";

ExactCents exact_sum(const Statement& row, int column) {
  return static_cast<ExactCents>(row.integer(column)) * 4294967296 + row.integer(column + 1);
}

// A sum the engine would refuse: what its own SUM answers beyond 64 bits.
std::int64_t engine_sum(ExactCents sum) {
  if (sum > INT64_MAX || sum < INT64_MIN) throw DbError(SQLITE_ERROR, "integer overflow");
  return static_cast<std::int64_t>(sum);
}

// A fund or account reference of a row: its id, or its name when it has none.
struct Reference {
  std::optional<std::int64_t> id;
  std::string name;
};

bool refers_to(const Reference& reference, std::int64_t id, const std::string& name) {
  return reference.id ? *reference.id == id : reference.name == name;
}

Reference reference_at(const Statement& row, int column) { return Reference{row.optional_integer(column), row.text(column + 1)}; }

// The year's buckets: 0 before the year, 1..12 its months up to December 31,
// 13 the dates after "YYYY-12-31". Balances count buckets 0..12. Next year's
// first day bounds the year's figures and December apart from the buckets:
// after year 9999 it is "10000-01-01", which sorts before every date of the
// year, so it cannot close the last bucket.
constexpr int kBeforeYear = 0;
constexpr int kAfterYearEnd = 13;

// One group of donations or expenses.
struct DatedGroup {
  Reference fund;
  Reference account;
  int bucket = 0;
  bool before_next_year = true;  // dated before next year's first day
  ExactCents cents = 0;

  // Counted in the year's totals and breakdowns, from January 1 up to next
  // year's first day.
  bool in_year() const { return bucket != kBeforeYear && before_next_year; }
  // The month whose summary counts the row, or 0 for none: December runs up
  // to next year's first day like the year.
  int month() const {
    if (bucket == kBeforeYear) return 0;
    if (bucket < 12) return bucket;
    return before_next_year ? 12 : 0;
  }
};

// The posted rows that a figure of the year counts: dated before next year's
// first day, or on or before the year's last day.
std::string counted_rows(std::string_view table, const std::string& date) {
  return " FROM " + std::string(table) + " WHERE status = 'posted' AND (" + date + " < ?14 OR " + date + " <= ?13)";
}

void bind_year_bounds(Statement& statement, const std::vector<std::string>& month_starts, const std::string& year_end,
                      const std::string& next_start) {
  for (int i = 0; i < 12; ++i) statement.bind(i + 1, month_starts[static_cast<std::size_t>(i)]);
  statement.bind(13, year_end);
  statement.bind(14, next_start);
}

// The groups as the engine forms them: every counted row grouped by its
// references, its bucket and whether it lies before next year's first day.
// ?1..?12 are the months' first days, ?13 the year's last day and ?14 next
// year's first day.
std::vector<DatedGroup> engine_dated_groups(Connection& connection, std::string_view table, const std::string& date,
                                            const std::vector<std::string>& month_starts,
                                            const std::string& year_end, const std::string& next_start) {
  std::string bucket = "CASE WHEN " + date + " < ?1 THEN 0";
  for (int month = 2; month <= 12; ++month) {
    bucket += " WHEN " + date + " < ?" + std::to_string(month) + " THEN " + std::to_string(month - 1);
  }
  bucket += " WHEN " + date + " <= ?13 THEN 12 ELSE 13 END";
  Statement statement = connection.prepare("SELECT fund_id, fund, account_id, account, " + bucket + ", " + date +
                                           " < ?14, " + std::string(kSplitSums) + counted_rows(table, date) +
                                           " GROUP BY 1, 2, 3, 4, 5, 6");
  bind_year_bounds(statement, month_starts, year_end, next_start);
  std::vector<DatedGroup> groups;
  while (statement.step()) {
    groups.push_back(DatedGroup{reference_at(statement, 0), reference_at(statement, 2),
                                static_cast<int>(statement.integer(4)), statement.integer(5) != 0,
                                exact_sum(statement, 6)});
  }
  return groups;
}

// The same groups, formed here from the rows as they come, which spares the
// engine sorting every row of the table by its group. The text comparisons are
// the engine's own for text (bytes, then length). A row whose types the engine
// would compare or sum otherwise (an amount that is not an integer, a date or
// name that is not text, an id that is neither null nor an integer) leaves it
// to the engine: nothing is returned.
std::optional<std::vector<DatedGroup>> row_dated_groups(Connection& connection, std::string_view table,
                                                        const std::string& date,
                                                        const std::vector<std::string>& month_starts,
                                                        const std::string& year_end, const std::string& next_start) {
  // ?1..?12 go unused here; they are bound all the same.
  Statement statement = connection.prepare("SELECT fund_id, fund, account_id, account, " + date + ", amount_cents" +
                                           counted_rows(table, date));
  bind_year_bounds(statement, month_starts, year_end, next_start);
  sqlite3_stmt* row = statement.raw();
  const auto text_at = [row](int column) {
    return std::string_view(reinterpret_cast<const char*>(sqlite3_column_text(row, column)),
                            static_cast<std::size_t>(sqlite3_column_bytes(row, column)));
  };
  const auto id_or_null = [row](int column) {
    const int type = sqlite3_column_type(row, column);
    return type == SQLITE_NULL || type == SQLITE_INTEGER;
  };
  // Per pair of references, one sum for each bucket on each side of next
  // year's first day, and which of them hold rows.
  struct Cells {
    Reference fund;
    Reference account;
    std::array<ExactCents, 28> cents{};
    std::uint32_t seen = 0;
  };
  std::vector<Cells> cells;
  std::unordered_map<std::string, std::size_t> index;
  std::string key;
  while (statement.step()) {
    if (!id_or_null(0) || !id_or_null(2) || sqlite3_column_type(row, 1) != SQLITE_TEXT ||
        sqlite3_column_type(row, 3) != SQLITE_TEXT || sqlite3_column_type(row, 4) != SQLITE_TEXT ||
        sqlite3_column_type(row, 5) != SQLITE_INTEGER) {
      return std::nullopt;
    }
    const std::string_view fund = text_at(1);
    const std::string_view account = text_at(3);
    key.clear();
    for (int column : {0, 2}) {
      const bool has_id = sqlite3_column_type(row, column) == SQLITE_INTEGER;
      const std::int64_t id = has_id ? sqlite3_column_int64(row, column) : 0;
      key.push_back(has_id ? '1' : '0');
      key.append(reinterpret_cast<const char*>(&id), sizeof id);
    }
    const std::size_t fund_size = fund.size();
    key.append(reinterpret_cast<const char*>(&fund_size), sizeof fund_size);
    key.append(fund);
    key.append(account);
    auto [found, added] = index.try_emplace(key, cells.size());
    if (added) {
      cells.push_back(Cells{Reference{statement.optional_integer(0), std::string(fund)},
                            Reference{statement.optional_integer(2), std::string(account)}});
    }
    const std::string_view day = text_at(4);
    int bucket = 0;
    while (bucket < 12 && !(day < std::string_view(month_starts[static_cast<std::size_t>(bucket)]))) ++bucket;
    if (bucket == 12 && day > std::string_view(year_end)) bucket = kAfterYearEnd;
    const int cell = bucket * 2 + (day < std::string_view(next_start) ? 1 : 0);
    Cells& target = cells[found->second];
    target.cents[static_cast<std::size_t>(cell)] += sqlite3_column_int64(row, 5);
    target.seen |= std::uint32_t{1} << cell;
  }
  std::vector<DatedGroup> groups;
  for (const Cells& pair : cells) {
    for (int cell = 0; cell < 28; ++cell) {
      if ((pair.seen & (std::uint32_t{1} << cell)) == 0) continue;
      groups.push_back(DatedGroup{pair.fund, pair.account, cell / 2, cell % 2 == 1,
                                  pair.cents[static_cast<std::size_t>(cell)]});
    }
  }
  return groups;
}

// Every counted row grouped by its references, its bucket and whether it lies
// before next year's first day. The order of the groups carries no meaning.
std::vector<DatedGroup> dated_groups(Connection& connection, std::string_view table, std::string_view date_column,
                                     const std::vector<std::string>& month_starts, const std::string& year_end,
                                     const std::string& next_start) {
  const std::string date(date_column);
  if (auto groups = row_dated_groups(connection, table, date, month_starts, year_end, next_start)) return *groups;
  return engine_dated_groups(connection, table, date, month_starts, year_end, next_start);
}

// One group of posted transfers or remittances dated up to the year's last day.
struct MoveGroup {
  Reference from_fund, to_fund, from_account, to_account;  // a remittance fills the from side only
  ExactCents cents = 0;
};

std::vector<MoveGroup> transfer_groups(Connection& connection, const std::string& year_end) {
  return connection.query(
      "SELECT from_fund_id, from_fund, to_fund_id, to_fund, from_account_id, from_account, to_account_id, "
      "to_account, " + std::string(kSplitSums) +
          " FROM internal_transfers WHERE status = 'posted' AND transfer_date <= ?1 GROUP BY 1, 2, 3, 4, 5, 6, 7, 8",
      [](const Statement& row) {
        return MoveGroup{reference_at(row, 0), reference_at(row, 2), reference_at(row, 4), reference_at(row, 6),
                         exact_sum(row, 8)};
      },
      year_end);
}

std::vector<MoveGroup> remittance_groups(Connection& connection, const std::string& year_end) {
  return connection.query(
      "SELECT fund_id, fund, account_id, account, " + std::string(kSplitSums) +
          " FROM conference_remittances WHERE status = 'posted' AND remittance_date <= ?1 GROUP BY 1, 2, 3, 4",
      [](const Statement& row) {
        return MoveGroup{reference_at(row, 0), {}, reference_at(row, 2), {}, exact_sum(row, 4)};
      },
      year_end);
}

// The posted rows of every table, grouped once, for one year.
struct YearLedger {
  std::vector<DatedGroup> donations;
  std::vector<DatedGroup> expenses;
  std::vector<MoveGroup> transfers;
  std::vector<MoveGroup> remittances;
};

// Letter case ignored as the engine's NOCASE does it: ASCII letters only,
// then the shorter text first.
int compare_nocase(std::string_view a, std::string_view b) {
  const auto fold = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 'A' && byte <= 'Z' ? byte + 32 : byte;
  };
  const std::size_t common = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < common; ++i) {
    if (fold(a[i]) != fold(b[i])) return fold(a[i]) < fold(b[i]) ? -1 : 1;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

// The year's donations per fund or per account, as the monthly summary's
// breakdown query gives them: grouped by the row's id and the current name
// of that id (the row's own name when the id is unknown or missing), in name
// order with letter case ignored. Should two names tie in that order, or hold
// a NUL byte, the engine's own order decides, so the query itself runs.
std::vector<SummaryTotal> year_breakdown(Connection& connection, const YearLedger& ledger, bool by_fund,
                                         std::string_view names_sql, std::string_view breakdown_sql,
                                         const std::string& start, const std::string& next_start) {
  std::map<std::int64_t, std::string> current_names;
  for (auto& [id, name] : connection.query(
           names_sql, [](const Statement& row) { return std::pair{row.integer(0), row.text(1)}; })) {
    current_names.emplace(id, std::move(name));
  }
  std::map<std::pair<std::optional<std::int64_t>, std::string>, ExactCents> groups;
  for (const DatedGroup& group : ledger.donations) {
    if (!group.in_year()) continue;
    const Reference& reference = by_fund ? group.fund : group.account;
    const auto current = reference.id ? current_names.find(*reference.id) : current_names.end();
    groups[{reference.id, current != current_names.end() ? current->second : reference.name}] += group.cents;
  }
  std::vector<SummaryTotal> totals;
  for (const auto& [key, cents] : groups) totals.push_back(SummaryTotal{key.first, key.second, engine_sum(cents)});
  std::sort(totals.begin(), totals.end(),
            [](const SummaryTotal& a, const SummaryTotal& b) { return compare_nocase(a.name, b.name) < 0; });
  for (std::size_t i = 0; i < totals.size(); ++i) {
    const bool tie = i > 0 && compare_nocase(totals[i - 1].name, totals[i].name) == 0;
    if (tie || totals[i].name.find('\0') != std::string::npos) {
      return connection.query(breakdown_sql, read_total, start, next_start);
    }
  }
  return totals;
}

enum class Side { kFund, kAccount };

// One of the five sums of a fund's or an account's balance on the year's
// last day, from the ledger's groups.
std::int64_t balance_sum(const YearLedger& ledger, Side side, periods::BalanceSum kind, std::int64_t id,
                         const std::string& name) {
  const auto matches = [&](const Reference& fund, const Reference& account) {
    return refers_to(side == Side::kFund ? fund : account, id, name);
  };
  ExactCents sum = 0;
  switch (kind) {
    case periods::BalanceSum::kDonations:
    case periods::BalanceSum::kExpenses:
      for (const DatedGroup& group : kind == periods::BalanceSum::kDonations ? ledger.donations : ledger.expenses) {
        if (group.bucket != kAfterYearEnd && matches(group.fund, group.account)) sum += group.cents;
      }
      break;
    case periods::BalanceSum::kTransfersIn:
      for (const MoveGroup& group : ledger.transfers) {
        if (matches(group.to_fund, group.to_account)) sum += group.cents;
      }
      break;
    case periods::BalanceSum::kTransfersOut:
    case periods::BalanceSum::kRemittances:
      for (const MoveGroup& group : kind == periods::BalanceSum::kTransfersOut ? ledger.transfers : ledger.remittances) {
        if (matches(group.from_fund, group.from_account)) sum += group.cents;
      }
      break;
  }
  return engine_sum(sum);
}

// The active funds and accounts below zero on the year's last day, as
// negative_fund_balances and negative_account_balances list them.
void negative_balances(Connection& connection, const YearLedger& ledger, AnnualSummary& summary) {
  const std::vector<ActiveFund> funds = connection.query(
      "SELECT id, name, fund_scope FROM funds WHERE is_active = 1 ORDER BY name COLLATE NOCASE",
      [](const Statement& row) { return ActiveFund{row.integer(0), row.text(1), row.text(2)}; });
  for (const ActiveFund& fund : funds) {
    const std::int64_t balance = periods::balance_from_sums(
        0, [&](periods::BalanceSum kind) { return balance_sum(ledger, Side::kFund, kind, fund.id, fund.name); });
    if (balance < 0) summary.negative_funds.push_back(NamedBalance{fund.name, balance});
  }

  const std::vector<ActiveAccount> accounts =
      connection.query("SELECT id, name FROM accounts WHERE is_active = 1 ORDER BY name COLLATE NOCASE",
                       [](const Statement& row) { return ActiveAccount{row.integer(0), row.text(1)}; });
  std::map<std::int64_t, std::int64_t> openings;
  for (const auto& [id, cents] : connection.query(
           "SELECT id, opening_balance_cents FROM accounts WHERE is_active = 1",
           [](const Statement& row) { return std::pair{row.integer(0), row.integer(1)}; })) {
    openings.emplace(id, cents);
  }
  for (const ActiveAccount& account : accounts) {
    const std::int64_t balance = periods::balance_from_sums(openings.at(account.id), [&](periods::BalanceSum kind) {
      return balance_sum(ledger, Side::kAccount, kind, account.id, account.name);
    });
    if (balance < 0) summary.negative_accounts.push_back(NamedBalance{account.name, balance});
  }
}

}  // namespace

AnnualSummary build_annual_summary(Connection& connection, std::int64_t year, UnreadableClose unreadable) {
  if (year == INT64_MAX) throw Failure("Year is out of range.");
  std::vector<std::string> month_starts;
  for (std::int64_t month = 1; month <= 12; ++month) month_starts.push_back(month_bounds(year, month).first_day);
  const std::string& start = month_starts.front();
  const std::string next_start = month_bounds(year, 12).next_first_day;
  const std::string year_end = periods::padded_year(year) + "-12-31";

  YearLedger ledger;
  ledger.donations = dated_groups(connection, "donations", "donation_date", month_starts, year_end, next_start);
  ledger.expenses = dated_groups(connection, "expenses", "expense_date", month_starts, year_end, next_start);
  ledger.transfers = transfer_groups(connection, year_end);
  ledger.remittances = remittance_groups(connection, year_end);

  std::array<ExactCents, 13> income_by_month{};
  std::array<ExactCents, 13> expense_by_month{};
  ExactCents income = 0;
  ExactCents expenses = 0;
  for (const DatedGroup& group : ledger.donations) {
    if (group.in_year()) income += group.cents;
    income_by_month[static_cast<std::size_t>(group.month())] += group.cents;
  }
  for (const DatedGroup& group : ledger.expenses) {
    if (group.in_year()) expenses += group.cents;
    expense_by_month[static_cast<std::size_t>(group.month())] += group.cents;
  }

  AnnualSummary summary;
  summary.year = year;
  // Each sum is refused as the engine would refuse the query that takes it:
  // the year's first, then the breakdowns, then each month's.
  summary.total_income_cents = engine_sum(income);
  summary.total_expense_cents = engine_sum(expenses);
  summary.net_cents = summary.total_income_cents - summary.total_expense_cents;
  const CloseRow close = close_row(
      connection, unreadable, "SELECT status, notes, COALESCE(closed_at, '') FROM annual_closes WHERE year = ?1",
      year);
  summary.close_status = close.status;
  summary.close_notes = close.notes;
  summary.closed_at = close.closed_at;
  summary.by_fund =
      year_breakdown(connection, ledger, true, "SELECT id, name FROM funds", kByFundSql, start, next_start);
  summary.by_account =
      year_breakdown(connection, ledger, false, "SELECT id, name FROM accounts", kByAccountSql, start, next_start);
  for (std::int64_t month = 1; month <= 12; ++month) {
    const auto index = static_cast<std::size_t>(month);
    summary.by_month.push_back(SummaryTotal{std::nullopt, periods::padded_year(year) + "-" + periods::padded_month(month),
                                            engine_sum(income_by_month[index]) - engine_sum(expense_by_month[index])});
  }
  summary.unclosed_months = unclosed_months(connection, year);
  negative_balances(connection, ledger, summary);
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
