// The closed-period guard, the close-status reads and the month bounds.
//
// Only the exact status 'closed' blocks; 'reopened', 'open', any other text and
// a missing row all count as open. A status read that fails makes the guard
// refuse with the database's message: a close table it cannot read must not
// let a change into a closed month.
#include <cstdio>
#include <string>

#include "periods/internal.h"
#include "periods/periods.h"

namespace vestrel {

namespace {

bool is_continuation(unsigned char byte) { return byte >= 0x80 && byte <= 0xBF; }
bool is_digit(char byte) { return byte >= '0' && byte <= '9'; }

// A signed decimal of exactly `text.size()` bytes: all digits, or a sign and
// digits. Fails on anything else.
std::optional<std::int64_t> parse_signed(std::string_view text) {
  if (text.empty()) return std::nullopt;
  bool negative = false;
  std::size_t start = 0;
  if (text[0] == '+' || text[0] == '-') {
    negative = text[0] == '-';
    start = 1;
  }
  if (start == text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (std::size_t i = start; i < text.size(); ++i) {
    if (!is_digit(text[i])) return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

// True when the query yields a row whose status is exactly 'closed'. Any
// failure to run or read counts as no row (for the list of months not closed).
template <class... Values>
bool closed_row(Connection& connection, std::string_view sql, const Values&... values) {
  try {
    Statement statement = connection.prepare(sql);
    statement.bind_all(values...);
    if (!statement.step()) return false;
    return statement.text(0) == "closed";
  } catch (const Failure&) {
    return false;
  }
}

constexpr std::string_view kAnnualStatusSql = "SELECT status FROM annual_closes WHERE year = ?1";
constexpr std::string_view kMonthlyStatusSql = "SELECT status FROM monthly_closes WHERE year = ?1 AND month = ?2";

template <class... Values>
std::optional<std::string> status_of(Connection& connection, std::string_view sql, const Values&... values) {
  Statement statement = connection.prepare(sql);
  statement.bind_all(values...);
  if (!statement.step()) return std::nullopt;
  return statement.text(0);
}

bool is_leap_year(int year) { return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0); }

int days_in_month(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && is_leap_year(year) ? 29 : kDays[month - 1];
}

// The digits of `text` as a number, or -1 when one of them is not a digit.
int digits_value(std::string_view text) {
  int value = 0;
  for (char byte : text) {
    if (!is_digit(byte)) return -1;
    value = value * 10 + (byte - '0');
  }
  return value;
}

std::string first_day(std::int64_t year, std::int64_t month) {
  return periods::padded_year(year) + "-" + periods::padded_month(month) + "-01";
}

}  // namespace

namespace periods {

std::string padded_year(std::int64_t year) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%04lld", static_cast<long long>(year));
  return buffer;
}

std::string padded_month(std::int64_t month) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02lld", static_cast<long long>(month));
  return buffer;
}

std::string sentence_amount(std::int64_t cents) {
  // Written from the integer itself, so amounts too large for a double's
  // 53 bits still show their exact cents.
  std::uint64_t magnitude =
      cents < 0 ? static_cast<std::uint64_t>(0) - static_cast<std::uint64_t>(cents) : static_cast<std::uint64_t>(cents);
  char buffer[48];
  std::snprintf(buffer, sizeof buffer, "%s%llu.%02llu", cents < 0 ? "-" : "",
                static_cast<unsigned long long>(magnitude / 100), static_cast<unsigned long long>(magnitude % 100));
  return buffer;
}

}  // namespace periods

bool is_calendar_date(std::string_view date) {
  if (date.size() != 10 || date[4] != '-' || date[7] != '-') return false;
  const int year = digits_value(date.substr(0, 4));
  const int month = digits_value(date.substr(5, 2));
  const int day = digits_value(date.substr(8, 2));
  if (year < 0 || month < 1 || month > 12 || day < 1) return false;
  return day <= days_in_month(year, month);
}

namespace {

// The guard's reading of the date, then (for a date about to be stored) the
// calendar check, then the close rows of the year and of the month.
void check_period(Connection& connection, std::string_view date, bool stored_anew) {
  auto byte = [&](std::size_t index) { return static_cast<unsigned char>(date[index]); };
  if (date.size() < 4 || (date.size() > 4 && is_continuation(byte(4)))) throw Failure("Invalid date.");
  std::optional<std::int64_t> year = parse_signed(date.substr(0, 4));
  if (!year) throw Failure("Invalid year.");
  if (date.size() < 7 || is_continuation(byte(5)) || (date.size() > 7 && is_continuation(byte(7)))) {
    throw Failure("Invalid date.");
  }
  std::optional<std::int64_t> month = parse_signed(date.substr(5, 2));
  if (!month) throw Failure("Invalid month.");
  if (stored_anew && !is_calendar_date(date)) throw Failure("Invalid date.");

  if (status_of(connection, kAnnualStatusSql, *year) == "closed") throw Failure(std::string(kYearClosedText));
  if (status_of(connection, kMonthlyStatusSql, *year, *month) == "closed") {
    throw Failure(std::string(kMonthClosedText));
  }
}

}  // namespace

void ensure_period_open(Connection& connection, std::string_view date) { check_period(connection, date, false); }

void ensure_new_date_open(Connection& connection, std::string_view date) { check_period(connection, date, true); }

std::optional<std::string> monthly_close_status(Connection& connection, std::int64_t year, std::int64_t month) {
  return status_of(connection, kMonthlyStatusSql, year, month);
}

std::optional<std::string> annual_close_status(Connection& connection, std::int64_t year) {
  return status_of(connection, kAnnualStatusSql, year);
}

std::vector<std::int64_t> unclosed_months(Connection& connection, std::int64_t year) {
  std::vector<std::int64_t> months;
  for (std::int64_t month = 1; month <= 12; ++month) {
    if (!closed_row(connection, kMonthlyStatusSql, year, month)) months.push_back(month);
  }
  return months;
}

MonthBounds month_bounds(std::int64_t year, std::int64_t month) {
  if (month < 1 || month > 12) throw Failure(std::string(kMonthRangeText));
  if (month == 12 && year == INT64_MAX) throw Failure("Year is out of range.");
  MonthBounds bounds;
  bounds.first_day = first_day(year, month);
  bounds.next_first_day = month == 12 ? first_day(year + 1, 1) : first_day(year, month + 1);
  return bounds;
}

}  // namespace vestrel
