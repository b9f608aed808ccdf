// Texts shared by the period files: padded year and month numbers and the
// amount as the report sentences write it.
#pragma once

#include <cstdint>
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

}  // namespace vestrel::periods
