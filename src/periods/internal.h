// Shared by the period files: padded year and month numbers, the amount as
// the report sentences write it, and the balance arithmetic.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace vestrel::periods {

// The year in decimal, zero-padded to at least four characters with a minus
// sign counting as one of them (987 gives 0987, -1 gives -001).
std::string padded_year(std::int64_t year);
// The month zero-padded to two digits (3 gives 03).
std::string padded_month(std::int64_t month);
// An amount for a report sentence, after its "$": the cents as dollars with
// two decimals, a negative amount with its "-" before the digits (-1234 gives
// -12.34).
std::string sentence_amount(std::int64_t cents);

// The five sums of a balance: money in from donations, out by expenses, in
// and out by transfers, out by remittances.
enum class BalanceSum { kDonations, kExpenses, kTransfersIn, kTransfersOut, kRemittances };

// A fund's or account's balance from `start` and its five sums, each asked of
// `sum_of` in the order and with the range checks that fund_balance_as_of and
// account_balance_as_of use, so that sums gathered another way give the same
// balance and the same refusal.
std::int64_t balance_from_sums(std::int64_t start, const std::function<std::int64_t(BalanceSum)>& sum_of);

}  // namespace vestrel::periods
