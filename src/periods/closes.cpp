// Month and year closes and reopenings. A close is refused while anything
// that belongs to the period is unfinished (an open weekly batch, a month not
// closed) or while a fund or account stands below zero at the period's last
// day; a reopen needs a reason. Each change is one audited change and the
// command answers with the period's summary as it stands afterwards.
#include <nlohmann/json.hpp>

#include <string>

#include "periods/internal.h"
#include "periods/periods.h"

namespace vestrel {

namespace {

// Used for both closing and reopening a month, since either would change a monthly row beneath a
// closed year.
constexpr std::string_view kYearClosedForMonthsText =
    "This year is closed. Reopen the year before changing monthly close status.";

// Packs year and month into the single integer that the audit record takes as its entity id: year
// * 100 + month, so 2024 and 3 give 202403. For months 1 to 12 each pair gets its own id. The
// builtins return true on overflow, so a year too large to be multiplied by 100 is refused instead
// of wrapping to another period's id.
std::int64_t month_entity_id(std::int64_t year, std::int64_t month) {
  std::int64_t id = 0;
  if (__builtin_mul_overflow(year, 100, &id) || __builtin_add_overflow(id, month, &id)) {
    throw Failure("Year is out of range.");
  }
  return id;
}

// An empty list passes silently. Otherwise the lead, which must bring its own ": ", is followed by
// every name and amount, so the user sees all the negative balances of that kind at once.
void refuse_negative(std::string_view lead, const std::vector<NamedBalance>& balances) {
  if (balances.empty()) return;
  throw Failure(std::string(lead) + join_named_amounts(balances) + ".");
}

// One month row upsert and its audit record.
void apply_month_change(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::int64_t month,
                        const MonthlyCloseInput& request, bool close) {
  // Worked out before the audited change starts, so an out-of-range year is refused before any row
  // is written.
  const std::int64_t entity_id = month_entity_id(year, month);
  run_audited_change(connection, journal, [&] {
    const std::string notes = trim_text(request.notes);
    if (close) {
      // A first close inserts the row; closing a reopened month hits the (year, month) conflict
      // and updates the same row. The new notes replace the old ones, including an earlier reopen
      // reason.
      connection.execute(
          "INSERT INTO monthly_closes (year, month, status, notes, closed_at) VALUES (?1, ?2, 'closed', ?3, "
          "CURRENT_TIMESTAMP) ON CONFLICT(year, month) DO UPDATE SET status = 'closed', notes = excluded.notes, "
          "closed_at = CURRENT_TIMESTAMP",
          year, month, notes);
    } else {
      // The row is kept, not deleted, so a reopened month can be told from one never closed. The
      // closing time is cleared and the reason takes the place of the closing notes.
      connection.execute(
          "INSERT INTO monthly_closes (year, month, status, notes, closed_at) VALUES (?1, ?2, 'reopened', ?3, "
          "NULL) ON CONFLICT(year, month) DO UPDATE SET status = 'reopened', notes = excluded.notes, closed_at = "
          "NULL",
          year, month, notes);
    }
    nlohmann::json after = nlohmann::json::object();
    after["month"] = month;
    // The same trimmed text that went into the row, under a key that depends on the direction. The
    // year's snapshot uses "notes" both ways.
    after[close ? "notes" : "reason"] = notes;
    after["status"] = close ? "closed" : "reopened";
    after["year"] = year;
    AuditRecord record;
    record.action = close ? "close" : "reopen";
    record.entity_type = "monthly_close";
    record.entity_id = entity_id;
    record.summary = std::string(close ? "Month closed: " : "Month reopened: ") + periods::padded_year(year) + "-" +
                     periods::padded_month(month);
    record.after_json = audit_snapshot(after);
    return record;
  });
}

// The yearly twin of apply_month_change: one upsert on the year's row and one audit record. The
// year itself is the entity id, so no packing or overflow check is needed.
void apply_year_change(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::string_view notes,
                       bool close) {
  run_audited_change(connection, journal, [&] {
    const std::string trimmed = trim_text(notes);
    if (close) {
      connection.execute(
          "INSERT INTO annual_closes (year, status, notes, closed_at) VALUES (?1, 'closed', ?2, CURRENT_TIMESTAMP) "
          "ON CONFLICT(year) DO UPDATE SET status = 'closed', notes = excluded.notes, closed_at = CURRENT_TIMESTAMP",
          year, trimmed);
    } else {
      connection.execute(
          "INSERT INTO annual_closes (year, status, notes, closed_at) VALUES (?1, 'reopened', ?2, NULL) ON "
          "CONFLICT(year) DO UPDATE SET status = 'reopened', notes = excluded.notes, closed_at = NULL",
          year, trimmed);
    }
    nlohmann::json after = nlohmann::json::object();
    after["notes"] = trimmed;
    after["status"] = close ? "closed" : "reopened";
    after["year"] = year;
    AuditRecord record;
    record.action = close ? "close" : "reopen";
    record.entity_type = "annual_close";
    record.entity_id = year;
    // The year is written unpadded here, unlike in the month's summary line: 987 stays 987, where
    // a month would show 0987-03.
    record.summary = std::string(close ? "Year closed: " : "Year reopened: ") + std::to_string(year);
    record.after_json = audit_snapshot(after);
    return record;
  });
}

}  // namespace

// The query yields one row whatever the input; an unreadable date shows up as NULL in it, which is
// why the value is read as optional. A five-digit year such as "12345-01-01" ends in this failure.
std::string day_before(Connection& connection, std::string_view date) {
  std::optional<std::string> day = connection.query_one(
      "SELECT date(?1, '-1 day')", [](const Statement& row) { return row.optional_text(0); }, date);
  if (!day) throw Failure("Could not determine the day before " + std::string(date) + ".");
  return *day;
}

// Closing a year requires all twelve months closed, and this check keeps that true afterwards. A
// year without a row gives nullopt, which does not equal "closed", so it passes.
void ensure_year_open_for_month(Connection& connection, std::int64_t year) {
  if (annual_close_status(connection, year) == std::optional<std::string>("closed")) {
    throw Failure(std::string(kYearClosedForMonthsText));
  }
}

// A batch belongs to the month in which its week starts. For March 2024 a week starting 2024-03-29
// counts although it runs into April, and one starting 2024-04-01 does not. The dates are compared
// as text, which follows calendar order for YYYY-MM-DD.
std::int64_t count_open_weekly_batches(Connection& connection, std::string_view start, std::string_view next_start) {
  return connection.query_one(
      "SELECT COUNT(*) FROM weekly_donation_batches WHERE status != 'closed' AND week_start_date >= ?1 AND "
      "week_start_date < ?2",
      [](const Statement& row) { return row.integer(0); }, start, next_start);
}

// Only writes. The role, status, batch and balance refusals are made in close_month, so a caller
// must have settled them first.
void apply_close_month(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::int64_t month,
                       const MonthlyCloseInput& request) {
  apply_month_change(connection, journal, year, month, request, true);
}

void apply_reopen_month(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::int64_t month,
                        const MonthlyCloseInput& request) {
  apply_month_change(connection, journal, year, month, request, false);
}

// The role is checked before the database is locked. The lock is then held to the end, so the
// checks, the write and the summary all see the same state. The refusals run from the single-row
// status reads to the balance sums, and the first one that applies is the one reported.
MonthlySummary close_month(const MonthlyCloseInput& input, const std::string& session_token, DatabaseHandle& db,
                           SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  auto guard = db.lock();
  Connection& connection = *guard;
  const MonthBounds bounds = month_bounds(input.year, input.month);
  ensure_year_open_for_month(connection, input.year);
  if (monthly_close_status(connection, input.year, input.month) == std::optional<std::string>("closed")) {
    throw Failure("This month is already closed.");
  }
  if (count_open_weekly_batches(connection, bounds.first_day, bounds.next_first_day) > 0) {
    throw Failure("This month has open weekly batches. Close all weekly batches before closing the month.");
  }
  // Balances include the day they are asked for, so the exclusive upper bound is stepped back by
  // one: 2024-03-01 becomes 2024-02-29, leap years included.
  const std::string last_day = day_before(connection, bounds.next_first_day);
  // Funds come first; when both funds and accounts are negative, the user hears of the accounts
  // only once the funds are settled.
  refuse_negative("Cannot close month because some funds have negative balances: ",
                  negative_fund_balances(connection, last_day));
  refuse_negative("Cannot close month because some accounts have negative balances: ",
                  negative_account_balances(connection, last_day));
  apply_close_month(connection, journal, input.year, input.month, input);
  return reload_after_commit(connection, [&](Connection& reloaded) {
    return build_monthly_summary(reloaded, input.year, input.month, UnreadableClose::kFail);
  });
}

MonthlySummary reopen_month(const MonthlyCloseInput& input, const std::string& session_token, DatabaseHandle& db,
                            SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  // Tested after trimming and before the lock, so blank notes are refused without a database read.
  if (trim_text(input.notes).empty()) throw Failure("A reason is required to reopen a month.");
  auto guard = db.lock();
  Connection& connection = *guard;
  // Called only for its range checks; the bounds are not needed. Without it, month 13 would be
  // answered with the misleading text that only a closed month can be reopened.
  month_bounds(input.year, input.month);
  ensure_year_open_for_month(connection, input.year);
  // A missing row also differs from "closed", so a month never closed is refused, as is one
  // already reopened, whose recorded reason therefore stays.
  if (monthly_close_status(connection, input.year, input.month) != std::optional<std::string>("closed")) {
    throw Failure("Only a closed month can be reopened.");
  }
  apply_reopen_month(connection, journal, input.year, input.month, input);
  return reload_after_commit(connection, [&](Connection& reloaded) {
    return build_monthly_summary(reloaded, input.year, input.month, UnreadableClose::kFail);
  });
}

// Returns only months that have a row: those closed or reopened at some time. A month absent from
// the list was never closed.
std::vector<MonthlyCloseStatus> list_monthly_close_statuses(const std::string& session_token, DatabaseHandle& db,
                                                            SessionStore& sessions) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return connection->query("SELECT year, month, status FROM monthly_closes ORDER BY year, month",
                           [](const Statement& row) {
                             return MonthlyCloseStatus{row.integer(0), row.integer(1), row.text(2)};
                           });
}

// The separator goes before every number but the first, so 3 and 10 give "03, 10" and an empty
// list gives an empty string.
std::string join_month_numbers(const std::vector<std::int64_t>& months) {
  std::string joined;
  for (std::size_t i = 0; i < months.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += periods::padded_month(months[i]);
  }
  return joined;
}

void apply_close_year(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::string_view notes) {
  apply_year_change(connection, journal, year, notes, true);
}

void apply_reopen_year(Connection& connection, AuditJournalLock& journal, std::int64_t year, std::string_view notes) {
  apply_year_change(connection, journal, year, notes, false);
}

// Follows the order of close_month, with the twelve months in place of the weekly batches: those
// are tested by close_month as each month is closed.
AnnualSummary close_year(const AnnualCloseInput& input, const std::string& session_token, DatabaseHandle& db,
                         SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  auto guard = db.lock();
  Connection& connection = *guard;
  if (annual_close_status(connection, input.year) == std::optional<std::string>("closed")) {
    throw Failure("This year is already closed.");
  }
  // A month whose status cannot be read is listed as not closed, so a failing read stops the
  // year's close.
  const std::vector<std::int64_t> open_months = unclosed_months(connection, input.year);
  if (!open_months.empty()) {
    throw Failure("Cannot close year because these months are not closed: " + join_month_numbers(open_months) + ".");
  }
  // Padded to match the text form of the stored dates: year 987 gives "0987-12-31".
  const std::string year_end = periods::padded_year(input.year) + "-12-31";
  refuse_negative("Cannot close year because some funds have negative balances: ",
                  negative_fund_balances(connection, year_end));
  refuse_negative("Cannot close year because some accounts have negative balances: ",
                  negative_account_balances(connection, year_end));
  apply_close_year(connection, journal, input.year, input.notes);
  return reload_after_commit(connection, [&](Connection& reloaded) {
    return build_annual_summary(reloaded, input.year, UnreadableClose::kFail);
  });
}

// Changes only the year's row; the twelve months stay closed. To correct a March entry, the year
// is reopened first, then March, and March must be closed again before the year can be.
AnnualSummary reopen_year(const AnnualCloseInput& input, const std::string& session_token, DatabaseHandle& db,
                          SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  if (trim_text(input.notes).empty()) throw Failure("A reason is required to reopen a closed year.");
  auto guard = db.lock();
  Connection& connection = *guard;
  if (annual_close_status(connection, input.year) != std::optional<std::string>("closed")) {
    throw Failure("Only a closed year can be reopened.");
  }
  apply_reopen_year(connection, journal, input.year, input.notes);
  return reload_after_commit(connection, [&](Connection& reloaded) {
    return build_annual_summary(reloaded, input.year, UnreadableClose::kFail);
  });
}

}  // namespace vestrel
