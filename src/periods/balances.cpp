// Balances are never stored: each one is summed afresh from the posted rows
// dated on or before its date. The balance functions and the six guards share
// one table of sum queries; they differ only in the order they run them, in
// which sums leave a row out, and in the lead words of a refusal.
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>

#include "periods/internal.h"
#include "periods/periods.h"

namespace vestrel {

namespace {

// Works out what a fund or account holds on a date, in cents, and turns a shortfall into a Failure
// that names both amounts. The balance functions and guards go through balance_of, which runs one
// query per sum; add_sums applies the signs and checks the range, and refuse_unless_covered
// compares the result with the request. Funds start from zero, accounts from their stored opening
// balance, whose reading also refuses an inactive account. periods::balance_from_sums joins at
// add_sums with sums its caller supplies, so both routes keep the same signs and limits.
enum class Side { kFund, kAccount };
// The position of each value is also its index in the two arrays of sum_text, so the enum and both
// arrays must change together.
enum class Sum { kDonations, kExpenses, kTransfersIn, kTransfersOut, kRemittances };
// balance_from_sums casts Sum to periods::BalanceSum by number, so the two enums must keep the
// same order.
static_assert(static_cast<int>(Sum::kRemittances) == static_cast<int>(periods::BalanceSum::kRemittances) &&
              static_cast<int>(Sum::kTransfersIn) == static_cast<int>(periods::BalanceSum::kTransfersIn));
// Which sums leave one row out: none, the edited expense, or the edited
// transfer (from both transfer sums).
enum class Exclusion { kNone, kExpense, kTransfer };

// Can be appended because each sum text ends inside its WHERE clause with its OR already in
// parentheses. A null ?4 leaves no row out; without the IS NULL test it would drop them all.
constexpr std::string_view kExclusionSuffix = " AND (?4 IS NULL OR id != ?4)";

// A row belongs to the fund or account by its id; the stored name counts only where the id is
// null. For fund 3 named "General", a row with fund_id 3 counts whatever its text, a row with no
// id and the text "General" counts, and a row with fund_id 5 and that text does not. COALESCE
// gives 0 where no row matches, since SUM alone would give null.
std::string_view sum_text(Side side, Sum sum) {
  static constexpr std::array<std::string_view, 5> fund = {
      "SELECT COALESCE(SUM(amount_cents), 0) FROM donations WHERE status = 'posted' AND (fund_id = ?1 OR (fund_id "
      "IS NULL AND fund = ?2)) AND donation_date <= ?3",
      "SELECT COALESCE(SUM(amount_cents), 0) FROM expenses WHERE status = 'posted' AND (fund_id = ?1 OR (fund_id "
      "IS NULL AND fund = ?2)) AND expense_date <= ?3",
      "SELECT COALESCE(SUM(amount_cents), 0) FROM internal_transfers WHERE status = 'posted' AND (to_fund_id = ?1 "
      "OR (to_fund_id IS NULL AND to_fund = ?2)) AND transfer_date <= ?3",
      "SELECT COALESCE(SUM(amount_cents), 0) FROM internal_transfers WHERE status = 'posted' AND (from_fund_id = ?1 "
      "OR (from_fund_id IS NULL AND from_fund = ?2)) AND transfer_date <= ?3",
      "SELECT COALESCE(SUM(amount_cents), 0) FROM conference_remittances WHERE status = 'posted' AND (fund_id = ?1 "
      "OR (fund_id IS NULL AND fund = ?2)) AND remittance_date <= ?3",
  };
  static constexpr std::array<std::string_view, 5> account = {
      "SELECT COALESCE(SUM(amount_cents), 0) FROM donations WHERE status = 'posted' AND (account_id = ?1 OR "
      "(account_id IS NULL AND account = ?2)) AND donation_date <= ?3",
      "SELECT COALESCE(SUM(amount_cents), 0) FROM expenses WHERE status = 'posted' AND (account_id = ?1 OR "
      "(account_id IS NULL AND account = ?2)) AND expense_date <= ?3",
      "SELECT COALESCE(SUM(amount_cents), 0) FROM internal_transfers WHERE status = 'posted' AND (to_account_id = "
      "?1 OR (to_account_id IS NULL AND to_account = ?2)) AND transfer_date <= ?3",
      "SELECT COALESCE(SUM(amount_cents), 0) FROM internal_transfers WHERE status = 'posted' AND (from_account_id "
      "= ?1 OR (from_account_id IS NULL AND from_account = ?2)) AND transfer_date <= ?3",
      "SELECT COALESCE(SUM(amount_cents), 0) FROM conference_remittances WHERE status = 'posted' AND (account_id "
      "= ?1 OR (account_id IS NULL AND account = ?2)) AND remittance_date <= ?3",
  };
  return (side == Side::kFund ? fund : account)[static_cast<std::size_t>(sum)];
}

// Under kTransfer both transfer sums leave the row out, because a single transfer row feeds the
// incoming sum of one side and the outgoing sum of the other.
bool carries_exclusion(Sum sum, Exclusion exclusion) {
  switch (exclusion) {
    case Exclusion::kExpense:
      return sum == Sum::kExpenses;
    case Exclusion::kTransfer:
      return sum == Sum::kTransfersIn || sum == Sum::kTransfersOut;
    case Exclusion::kNone:
      break;
  }
  return false;
}

std::int64_t run_sum(Connection& connection, Side side, Sum sum, std::int64_t id, const std::string& name,
                     std::string_view date, Exclusion exclusion, std::optional<std::int64_t> excluded) {
  auto read = [](const Statement& row) { return row.integer(0); };
  // The fourth value is bound only together with the suffix, as the plain texts have no ?4.
  if (carries_exclusion(sum, exclusion)) {
    std::string sql(sum_text(side, sum));
    sql += kExclusionSuffix;
    return connection.query_one(sql, read, id, name, date, excluded);
  }
  return connection.query_one(sum_text(side, sum), read, id, name, date);
}

// Money in adds, money out subtracts. The sums come from the engine, which
// refuses a sum beyond 64 bits itself; adding and subtracting them runs in 128
// bits, so that only a balance that ends outside the 64-bit range is refused,
// not one whose money in alone passes the limit before the money out is taken
// off.
__extension__ typedef __int128 WideCents;

// The range test must come before the narrowing cast; both 64-bit limits themselves pass.
std::int64_t checked_balance(WideCents balance) {
  if (balance < INT64_MIN || balance > INT64_MAX) throw Failure("Balance is out of range.");
  return static_cast<std::int64_t>(balance);
}

bool is_money_in(Sum sum) { return sum == Sum::kDonations || sum == Sum::kTransfersIn; }

// The opening balance carries no date, so it counts in full whatever date is asked for. A missing
// account, an inactive one and a failed read all give the same refusal.
std::int64_t opening_balance(Connection& connection, std::int64_t account_id) {
  try {
    return connection.query_one("SELECT opening_balance_cents FROM accounts WHERE id = ?1 AND is_active = 1",
                                [](const Statement& row) { return row.integer(0); }, account_id);
  } catch (const Failure&) {
    throw Failure(std::string(kAccountNotFoundOrInactiveText));
  }
}

// Takes the sums in the given order, starting from `start`.
template <std::size_t N, typename SumOf>
std::int64_t add_sums(std::int64_t start, const std::array<Sum, N>& order, SumOf&& sum_of) {
  // Starting at 10000 with donations 5000, expenses 3000, transfers in 2000, transfers out 1000
  // and remittances 500, the balance is 12500. The sums arrive unsigned by direction: money out is
  // given as a positive amount and subtracted here.
  WideCents balance = start;
  for (Sum sum : order) {
    const std::int64_t amount = sum_of(sum);
    // Widened before it is negated, because the most negative 64-bit value has no positive
    // counterpart in 64 bits.
    balance += is_money_in(sum) ? amount : -static_cast<WideCents>(amount);
  }
  return checked_balance(balance);
}

// `excluded` has an effect only on the sums that `exclusion` selects; a null one leaves every row
// in.
template <std::size_t N>
std::int64_t balance_of(Connection& connection, Side side, std::int64_t id, const std::string& name,
                        std::string_view date, const std::array<Sum, N>& order, Exclusion exclusion,
                        std::optional<std::int64_t> excluded, std::int64_t start) {
  return add_sums(start, order,
                  [&](Sum sum) { return run_sum(connection, side, sum, id, name, date, exclusion, excluded); });
}

// Both orders hold the same five sums, so the total does not depend on the choice. The order
// decides which query runs first and so, if several would fail, whose error is reported.
constexpr std::array<Sum, 5> kBalanceOrder = {Sum::kDonations, Sum::kExpenses, Sum::kTransfersIn,
                                              Sum::kTransfersOut, Sum::kRemittances};
constexpr std::array<Sum, 5> kSourceOrder = {Sum::kDonations, Sum::kExpenses, Sum::kRemittances,
                                             Sum::kTransfersIn, Sum::kTransfersOut};

// A request equal to the balance passes. With 12500 available, 12500 is accepted and 12501 is
// refused with "Available: $125.00. Requested: $125.01." The lead must end in a space, since the
// name follows it directly.
void refuse_unless_covered(std::string_view lead, const std::string& name, std::int64_t balance,
                           std::int64_t requested_cents) {
  if (balance >= requested_cents) return;
  std::string text(lead);
  text += name;
  text += ". Available: ";
  text += format_money(balance);
  text += ". Requested: ";
  text += format_money(requested_cents);
  text += ".";
  throw Failure(std::move(text));
}

}  // namespace

// The sign goes before the dollar sign and the cents are padded to two digits: -12345 reads
// "-$123.45" and 5 reads "$0.05". No thousands separators are added.
std::string format_money(std::int64_t cents) {
  // The magnitude in unsigned arithmetic, so the most negative value has one.
  std::uint64_t magnitude =
      cents < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  // The longest text, "-$92233720368547758.08", takes 22 characters and the closing null, so it is
  // never cut short.
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s$%llu.%02llu", cents < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned long long>(magnitude % 100));
  return buffer;
}

// `sum_of` is called once for each of the five sums and must give money out as a positive amount.
// A total outside the 64-bit range is refused here too.
std::int64_t periods::balance_from_sums(std::int64_t start,
                                        const std::function<std::int64_t(periods::BalanceSum)>& sum_of) {
  return add_sums(start, kBalanceOrder, [&](Sum sum) { return sum_of(static_cast<periods::BalanceSum>(sum)); });
}

// Leaving out the edited expense keeps it from counting against itself. With 20000 received and
// 15000 already booked by that expense, raising it to 16000 is measured against 20000, not 5000.
// The fund's active state is not checked again.
std::int64_t fund_balance_as_of(Connection& connection, const ActiveFund& fund, std::string_view as_of,
                                std::optional<std::int64_t> excluded_expense) {
  return balance_of(connection, Side::kFund, fund.id, fund.name, as_of, kBalanceOrder, Exclusion::kExpense,
                    excluded_expense, 0);
}

// The opening balance is read first, so an inactive account is refused before any sum runs.
std::int64_t account_balance_as_of(Connection& connection, const ActiveAccount& account, std::string_view as_of,
                                   std::optional<std::int64_t> excluded_expense) {
  std::int64_t start = opening_balance(connection, account.id);
  return balance_of(connection, Side::kAccount, account.id, account.name, as_of, kBalanceOrder,
                    Exclusion::kExpense, excluded_expense, start);
}

void ensure_expense_fund_balance(Connection& connection, const ActiveFund& fund, std::string_view date,
                                 std::int64_t requested_cents, std::optional<std::int64_t> excluded_expense) {
  refuse_unless_covered("Insufficient expense fund balance for ", fund.name,
                        fund_balance_as_of(connection, fund, date, excluded_expense), requested_cents);
}

// May throw the account refusal from the opening balance read before the amounts are compared.
void ensure_expense_account_balance(Connection& connection, const ActiveAccount& account, std::string_view date,
                                    std::int64_t requested_cents, std::optional<std::int64_t> excluded_expense) {
  refuse_unless_covered("Insufficient expense account balance for ", account.name,
                        account_balance_as_of(connection, account, date, excluded_expense), requested_cents);
}

// The edited transfer is left out in both directions. Its old amount does not reduce what this
// fund can send, and if it used to bring money into this fund, that money does not count as
// available.
void ensure_source_fund_balance(Connection& connection, const ActiveFund& fund, std::string_view date,
                                std::int64_t requested_cents, std::optional<std::int64_t> excluded_transfer) {
  std::int64_t balance = balance_of(connection, Side::kFund, fund.id, fund.name, date, kSourceOrder,
                                    Exclusion::kTransfer, excluded_transfer, 0);
  refuse_unless_covered("Insufficient source fund balance for ", fund.name, balance, requested_cents);
}

void ensure_source_account_balance(Connection& connection, const ActiveAccount& account, std::string_view date,
                                   std::int64_t requested_cents, std::optional<std::int64_t> excluded_transfer) {
  std::int64_t start = opening_balance(connection, account.id);
  std::int64_t balance = balance_of(connection, Side::kAccount, account.id, account.name, date, kSourceOrder,
                                    Exclusion::kTransfer, excluded_transfer, start);
  refuse_unless_covered("Insufficient source account balance for ", account.name, balance, requested_cents);
}

// Nothing is left out, so each posted row up to the date counts. An edit checked here would have
// its own stored amount counted as well.
void ensure_fund_balance(Connection& connection, const ActiveFund& fund, std::string_view date,
                         std::int64_t requested_cents) {
  std::int64_t balance = balance_of(connection, Side::kFund, fund.id, fund.name, date, kBalanceOrder,
                                    Exclusion::kNone, std::nullopt, 0);
  refuse_unless_covered("Insufficient fund balance for ", fund.name, balance, requested_cents);
}

// Like the fund guard above it takes no exclusion, but it adds the opening balance to what may be
// spent.
void ensure_account_balance(Connection& connection, const ActiveAccount& account, std::string_view date,
                            std::int64_t requested_cents) {
  std::int64_t start = opening_balance(connection, account.id);
  std::int64_t balance = balance_of(connection, Side::kAccount, account.id, account.name, date, kBalanceOrder,
                                    Exclusion::kNone, std::nullopt, start);
  refuse_unless_covered("Insufficient account balance for ", account.name, balance, requested_cents);
}

}  // namespace vestrel
