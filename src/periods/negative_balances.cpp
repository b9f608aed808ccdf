// The funds and accounts below zero on a date: what the month and year closes
// refuse on and the annual summary shows.
#include <string>

#include "periods/periods.h"

namespace vestrel {

// Computes each active fund's balance separately and keeps those strictly below zero; a balance of
// exactly zero does not block a close.
std::vector<NamedBalance> negative_fund_balances(Connection& connection, std::string_view as_of) {
  // Every fund is read before any balance query runs on the connection.
  const std::vector<ActiveFund> funds = connection.query(
      "SELECT id, name, fund_scope FROM funds WHERE is_active = 1 ORDER BY name COLLATE NOCASE",
      [](const Statement& row) { return ActiveFund{row.integer(0), row.text(1), row.text(2)}; });
  std::vector<NamedBalance> negative;
  for (const ActiveFund& fund : funds) {
    // No expense is being edited here, so none is left out of the sums.
    std::int64_t balance = fund_balance_as_of(connection, fund, as_of, std::nullopt);
    if (balance < 0) negative.push_back(NamedBalance{fund.name, balance});
  }
  return negative;
}

// Works like the fund listing, but each balance starts from the account's opening balance. The
// accounts are likewise read in full before the first balance query.
std::vector<NamedBalance> negative_account_balances(Connection& connection, std::string_view as_of) {
  const std::vector<ActiveAccount> accounts =
      connection.query("SELECT id, name FROM accounts WHERE is_active = 1 ORDER BY name COLLATE NOCASE",
                       [](const Statement& row) { return ActiveAccount{row.integer(0), row.text(1)}; });
  std::vector<NamedBalance> negative;
  for (const ActiveAccount& account : accounts) {
    std::int64_t balance = account_balance_as_of(connection, account, as_of, std::nullopt);
    if (balance < 0) negative.push_back(NamedBalance{account.name, balance});
  }
  return negative;
}

// Gives one line per pair, so an empty list gives no lines.
std::vector<std::string> format_close_total_lines(const std::vector<NamedBalance>& balances) {
  std::vector<std::string> lines;
  lines.reserve(balances.size());
  for (const NamedBalance& pair : balances) lines.push_back(pair.name + ": " + format_money(pair.balance_cents));
  return lines;
}

// Testing the joined text for emptiness is enough to find the first line, because each line holds
// at least ": " and an amount, even when the name is empty.
std::string join_named_amounts(const std::vector<NamedBalance>& balances) {
  std::string joined;
  for (const std::string& line : format_close_total_lines(balances)) {
    if (!joined.empty()) joined += "; ";
    joined += line;
  }
  return joined;
}

}  // namespace vestrel
