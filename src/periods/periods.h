// Balances, closes and reports: fund and account balances as of a date, the
// insufficient-balance and closed-period guards, monthly and annual closes
// and reopenings, the monthly and annual summaries, the conference report and
// the annual donor statements.
//
// Every function reports an ordinary refusal by throwing Failure with the text
// the user sees (DbError for the database engine's errors). Functions that
// take a Connection expect the caller to hold the `db` lock, take no lock of
// their own and (except the closes) write nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "access/access.h"
#include "audit/audit.h"
#include "masterdata/masterdata.h"
#include "records/requests.h"
#include "records/results.h"
#include "storage/storage.h"

namespace vestrel {

// ---------------------------------------------------------------------------
// Money text and balances

// "-" for a value below zero, "$", the whole dollars without separators, "."
// and two digits of cents: -150 gives "-$1.50", 123456 gives "$1234.56".
std::string format_money(std::int64_t cents);

// The balance of a fund as of `as_of` (compared as text with each row's date):
// posted donations and incoming transfers dated on or before it, minus posted
// expenses, outgoing transfers and remittances. `excluded_expense` (an
// expense being edited) is left out of the expenses. Makes no check that the
// fund exists. Throws the engine's text when a sum fails.
std::int64_t fund_balance_as_of(Connection& connection, const ActiveFund& fund, std::string_view as_of,
                                std::optional<std::int64_t> excluded_expense);

// The same for an account, starting from its opening balance. An account that
// is not active (or any failure reading its opening balance) gives "Account
// was not found or is inactive.".
std::int64_t account_balance_as_of(Connection& connection, const ActiveAccount& account, std::string_view as_of,
                                   std::optional<std::int64_t> excluded_expense);

// ---------------------------------------------------------------------------
// Balance guards: each passes when the fund or account holds at least
// `requested_cents` on `date`, else throws "{lead}{name}. Available: {money}.
// Requested: {money}.". Callers run the fund guard first, then the account
// guard of the same pair.

// Expenses; `excluded_expense` is the expense being edited.
// Lead texts "Insufficient expense fund balance for " /
// "Insufficient expense account balance for ".
void ensure_expense_fund_balance(Connection& connection, const ActiveFund& fund, std::string_view date,
                                 std::int64_t requested_cents, std::optional<std::int64_t> excluded_expense);
void ensure_expense_account_balance(Connection& connection, const ActiveAccount& account, std::string_view date,
                                    std::int64_t requested_cents, std::optional<std::int64_t> excluded_expense);

// Internal transfers, checked on the source side; `excluded_transfer` (the
// transfer being edited) counts neither as money in nor as money out.
// Lead texts "Insufficient source fund balance for " /
// "Insufficient source account balance for ".
void ensure_source_fund_balance(Connection& connection, const ActiveFund& fund, std::string_view date,
                                std::int64_t requested_cents, std::optional<std::int64_t> excluded_transfer);
void ensure_source_account_balance(Connection& connection, const ActiveAccount& account, std::string_view date,
                                   std::int64_t requested_cents, std::optional<std::int64_t> excluded_transfer);

// Conference remittances (single, or once per distinct fund of a batch with
// the sum of its lines). Lead texts "Insufficient fund balance for " /
// "Insufficient account balance for ".
void ensure_fund_balance(Connection& connection, const ActiveFund& fund, std::string_view date,
                         std::int64_t requested_cents);
void ensure_account_balance(Connection& connection, const ActiveAccount& account, std::string_view date,
                            std::int64_t requested_cents);

// ---------------------------------------------------------------------------
// Closed periods and month bounds

inline constexpr std::string_view kYearClosedText = "This year is closed. Reopen the year before changing transactions.";
inline constexpr std::string_view kMonthClosedText =
    "This month is closed. Reopen the month before changing transactions.";
inline constexpr std::string_view kMonthRangeText = "Month must be between 1 and 12.";

// Refuses a change dated inside a closed year or month. Reads the year from
// the first four bytes of `date` and the month from bytes 5 and 6 (the
// separator and the rest are not examined); throws "Invalid date.",
// "Invalid year." or "Invalid month." for a date it cannot read, then the
// year text or the month text above when the year's or the month's close row
// says 'closed'. A status read that fails throws the database's text. Used on
// the dates that rows already hold.
void ensure_period_open(Connection& connection, std::string_view date);

// The same guard for a date about to be stored (a new or corrected
// transaction date, a new weekly batch's start date): a date that it reads
// but that is no real calendar date written YYYY-MM-DD gets "Invalid date."
// before the close rows are read.
void ensure_new_date_open(Connection& connection, std::string_view date);

// True for a real calendar date written YYYY-MM-DD ("2024-02-29"; not
// "2023-02-29", "2024-5-01" or "2024-05-01T10:00").
bool is_calendar_date(std::string_view date);

// The stored status of a month's or a year's close row; nullopt for no row.
// Throws the engine's text on a database failure.
std::optional<std::string> monthly_close_status(Connection& connection, std::int64_t year, std::int64_t month);
std::optional<std::string> annual_close_status(Connection& connection, std::int64_t year);

// The months 1..12 of `year` whose row is not exactly 'closed' (no row, another
// status or a failing read), ascending. Never throws for a database failure.
std::vector<std::int64_t> unclosed_months(Connection& connection, std::int64_t year);

// The first day of a month and of the next month ("2024-03-01",
// "2024-04-01"); the year is zero-padded to four characters (-1 gives -001).
struct MonthBounds {
  std::string first_day;
  std::string next_first_day;
};
// Throws "Month must be between 1 and 12."; a year whose next year cannot be
// counted gives "Year is out of range.".
MonthBounds month_bounds(std::int64_t year, std::int64_t month);

// ---------------------------------------------------------------------------
// Negative balances

// Every active fund (account) whose balance on `as_of` is below zero, in name
// order with letter case ignored. A failing listing or balance ends it with
// that failure; no partial list.
std::vector<NamedBalance> negative_fund_balances(Connection& connection, std::string_view as_of);
std::vector<NamedBalance> negative_account_balances(Connection& connection, std::string_view as_of);

// "Name: -$1.50" per pair, in list order.
std::vector<std::string> format_close_total_lines(const std::vector<NamedBalance>& balances);
// Those lines joined with "; " ("Building: -$25.00; missions: -$0.05").
std::string join_named_amounts(const std::vector<NamedBalance>& balances);

// ---------------------------------------------------------------------------
// Monthly close and reopen

// The day before `date` as the database's date function counts it
// (2024-03-01 gives 2024-02-29). A date it does not understand gives
// "Could not determine the day before {date}.".
std::string day_before(Connection& connection, std::string_view date);

// Throws "This year is closed. Reopen the year before changing monthly close
// status." while the year's row is 'closed'.
void ensure_year_open_for_month(Connection& connection, std::int64_t year);

// Weekly batches not closed whose week starts in [start, next_start).
std::int64_t count_open_weekly_batches(Connection& connection, std::string_view start, std::string_view next_start);

// The month's row and its audit record, as one audited change; notes are
// trimmed (for a reopen they are the reason).
void apply_close_month(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::int64_t month,
                       const MonthlyCloseInput& request);
void apply_reopen_month(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::int64_t month,
                        const MonthlyCloseInput& request);

// Commands close_month, reopen_month (Admin or Treasurer; answer the month's
// summary after the change) and list_monthly_close_statuses (any role).
MonthlySummary close_month(const MonthlyCloseInput& input, const std::string& session_token, DatabaseHandle& db,
                           SessionStore& sessions, AuditJournalLock& journal);
MonthlySummary reopen_month(const MonthlyCloseInput& input, const std::string& session_token, DatabaseHandle& db,
                            SessionStore& sessions, AuditJournalLock& journal);
std::vector<MonthlyCloseStatus> list_monthly_close_statuses(const std::string& session_token, DatabaseHandle& db,
                                                            SessionStore& sessions);

// ---------------------------------------------------------------------------
// Annual close and reopen

// Month numbers as two digits joined with ", " ("01, 02, 11").
std::string join_month_numbers(const std::vector<std::int64_t>& months);

void apply_close_year(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::string_view notes);
void apply_reopen_year(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::string_view notes);

// Commands close_year and reopen_year (Admin or Treasurer; answer the year's
// summary after the change).
AnnualSummary close_year(const AnnualCloseInput& input, const std::string& session_token, DatabaseHandle& db,
                         SessionStore& sessions, AuditJournalLock& journal);
AnnualSummary reopen_year(const AnnualCloseInput& input, const std::string& session_token, DatabaseHandle& db,
                          SessionStore& sessions, AuditJournalLock& journal);

// ---------------------------------------------------------------------------
// Summaries and reports (any signed-in role; they write nothing)

// What a summary makes of a close row it cannot read. Shown on its own, the
// period reads as never closed. Right after a close or reopen the row was just
// written, so "open" would misreport the change: the summary fails instead.
enum class UnreadableClose { kShowOpen, kFail };

// Posted donations and expenses of one month, its close state, the income by
// fund and by account, and the board sentence.
MonthlySummary build_monthly_summary(Connection& connection, std::int64_t year, std::int64_t month,
                                     UnreadableClose unreadable = UnreadableClose::kShowOpen);
MonthlySummary get_monthly_summary(const MonthlySummaryInput& input, const std::string& session_token,
                                   DatabaseHandle& db, SessionStore& sessions);

// The same for a year, with the net of each month, the months not closed and
// the funds and accounts below zero on December 31.
AnnualSummary build_annual_summary(Connection& connection, std::int64_t year,
                                   UnreadableClose unreadable = UnreadableClose::kShowOpen);
AnnualSummary get_annual_summary(const AnnualSummaryInput& input, const std::string& session_token,
                                 DatabaseHandle& db, SessionStore& sessions);

// Posted donations of one month to conference-scope funds, fund by fund.
ConferenceReport get_conference_report(const MonthlySummaryInput& input, const std::string& session_token,
                                       DatabaseHandle& db, SessionStore& sessions);

// One statement per donor with posted gifts in the year (1900..2200), or for
// the one donor asked for.
std::vector<DonorStatement> get_annual_donor_statements(const AnnualStatementsInput& input,
                                                        const std::string& session_token, DatabaseHandle& db,
                                                        SessionStore& sessions);

}  // namespace vestrel
