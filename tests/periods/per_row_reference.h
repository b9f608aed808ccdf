// The answers as one query per row, per donor and per figure computed them
// before the lists, the statements and the annual summary were taken in
// grouped passes. Tests compare the commands with these, byte for byte.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "periods/internal.h"
#include "periods/periods.h"
#include "records/records.h"
#include "receipts/receipts.h"

namespace vestrel::testing::reference {

// The left join keeps donors without gifts, with a total of 0. The status test sits inside the sum
// and not in a WHERE clause, which would drop donors whose gifts are all voided. No date limits
// the sum, so it covers posted gifts of all years. Names that differ in case alone tie in the
// sort, and no second key settles their order.
inline std::vector<Donor> load_donors(Connection& connection) {
  return connection.query(
      "SELECT donors.id, donors.name, donors.email, donors.phone, donors.preferred_language, "
      "COALESCE(SUM(CASE WHEN donations.status = 'posted' THEN donations.amount_cents ELSE 0 END), 0) "
      "AS year_total_cents, "
      "CASE WHEN donors.is_active = 1 THEN 'Active' ELSE 'Inactive' END AS status "
      "FROM donors LEFT JOIN donations ON donations.donor_id = donors.id "
      "GROUP BY donors.id ORDER BY donors.name COLLATE NOCASE",
      records::read_row<Donor>);
}

// Like the donor list, this keeps batches without donations and counts posted amounts only. The
// newest start date comes first, and of batches starting on the same day the one with the higher
// id.
inline std::vector<WeeklyBatch> load_weekly_batches(Connection& connection) {
  return connection.query(
      "SELECT weekly_donation_batches.id, weekly_donation_batches.title, weekly_donation_batches.week_start_date, "
      "weekly_donation_batches.week_end_date, weekly_donation_batches.deposit_date, weekly_donation_batches.status, "
      "weekly_donation_batches.notes, "
      "COALESCE(weekly_donation_batches.counted_total_cents, 0) AS counted_total_cents, "
      "COALESCE(weekly_donation_batches.closed_at, '') AS closed_at, "
      "COALESCE(weekly_donation_batches.close_notes, '') AS close_notes, "
      "COALESCE(SUM(CASE WHEN donations.status = 'posted' THEN donations.amount_cents ELSE 0 END), 0) AS total_cents "
      "FROM weekly_donation_batches "
      "LEFT JOIN donations ON donations.weekly_batch_id = weekly_donation_batches.id "
      "GROUP BY weekly_donation_batches.id "
      "ORDER BY weekly_donation_batches.week_start_date DESC, weekly_donation_batches.id DESC",
      [](const Statement& row) {
        WeeklyBatch batch;
        batch.id = row.integer(0);
        batch.title = row.text(1);
        batch.week_start_date = row.text(2);
        batch.week_end_date = row.text(3);
        batch.deposit_date = row.text(4);
        batch.status = row.text(5);
        batch.notes = row.text(6);
        batch.counted_total_cents = row.integer(7);
        batch.closed_at = row.text(8);
        batch.close_notes = row.text(9);
        batch.total_cents = row.integer(10);
        // Subtracts as unsigned numbers, because signed overflow is undefined while unsigned
        // arithmetic wraps. Ordinary values come out as usual: 500 counted against 700 recorded
        // gives -200.
        batch.difference_cents = static_cast<std::int64_t>(static_cast<std::uint64_t>(batch.counted_total_cents) -
                                                           static_cast<std::uint64_t>(batch.total_cents));
        return batch;
      });
}

// One donor query, then one query of gifts per donor.
inline std::vector<DonorStatement> annual_donor_statements(Connection& connection, std::int64_t year,
                                                           const std::string& language,
                                                           std::optional<std::int64_t> donor_id) {
  // The year is written without padding and the dates are compared as text, so these bounds fit
  // years of four digits. The upper bound is inclusive: 2024-12-31 is in, while a text such as
  // 2024-12-31x sorts after it and is out.
  const std::string first_day = std::to_string(year) + "-01-01";
  const std::string last_day = std::to_string(year) + "-12-31";
  // The inner join and the HAVING clause leave out donors without a positive posted total in the
  // year. A null third parameter selects all donors, otherwise just the one with that id.
  std::vector<DonorStatement> statements = connection.query(
      "SELECT\n"
      "donors.id,\n"
      "donors.name,\n"
      "donors.email,\n"
      "donors.phone,\n"
      "COALESCE(SUM(donations.amount_cents), 0) AS total_cents\n"
      "FROM donors\n"
      "INNER JOIN donations ON donations.donor_id = donors.id\n"
      "WHERE donations.status = 'posted'\n"
      "AND donations.donation_date BETWEEN ?1 AND ?2\n"
      "AND (?3 IS NULL OR donors.id = ?3)\n"
      "GROUP BY donors.id\n"
      "HAVING total_cents > 0\n"
      "ORDER BY donors.name COLLATE NOCASE",
      [&](const Statement& row) {
        DonorStatement statement;
        statement.donor_id = row.integer(0);
        statement.donor_name = row.text(1);
        statement.donor_email = row.text(2);
        statement.donor_phone = row.text(3);
        statement.total_cents = row.integer(4);
        // Copied as given, so the caller must pass the final name of the language and not the raw
        // input.
        statement.language = language;
        statement.year = year;
        return statement;
      },
      first_day, last_day, donor_id);
  for (DonorStatement& statement : statements) {
    // Repeats the status and date conditions of the first query, so the lines add up to
    // total_cents. Gifts of one day follow in id order. The fund is the text stored with the gift,
    // which a later renaming in the funds table does not change.
    statement.donations = connection.query(
        "SELECT donation_date, fund, amount_cents, reference FROM donations WHERE donor_id = ?1 AND status = "
        "'posted' AND donation_date BETWEEN ?2 AND ?3 ORDER BY donation_date ASC, id ASC",
        [](const Statement& row) {
          return DonorStatementLine{row.text(0), row.text(1), row.integer(2), row.text(3)};
        },
        statement.donor_id, first_day, last_day);
  }
  return statements;
}

// The annual summary as twelve monthly summaries and the balance functions
// give it, one query per figure.
inline AnnualSummary annual_by_month(Connection& connection, std::int64_t year) {
  // The year is a half-open range of texts: for 2024, from 2024-01-01 up to but not including
  // 2025-01-01. Unlike the statements, it therefore takes in 2024-12-31x. The padding keeps early
  // years in text order.
  const std::string start = periods::padded_year(year) + "-01-01";
  const std::string next_start = periods::padded_year(year + 1) + "-01-01";
  const auto read_sum = [](const Statement& row) { return row.integer(0); };
  // The id is optional because a donation may name its fund or account without linking to a row;
  // such rows form a group with a null id.
  const auto read_total = [](const Statement& row) {
    return SummaryTotal{row.optional_integer(0), row.text(1), row.integer(2)};
  };
  AnnualSummary summary;
  summary.year = year;
  summary.total_income_cents = connection.query_one(
      "SELECT COALESCE(SUM(amount_cents), 0) FROM donations WHERE status = 'posted' AND donation_date >= ?1 AND "
      "donation_date < ?2",
      read_sum, start, next_start);
  summary.total_expense_cents = connection.query_one(
      "SELECT COALESCE(SUM(amount_cents), 0) FROM expenses WHERE status = 'posted' AND expense_date >= ?1 AND "
      "expense_date < ?2",
      read_sum, start, next_start);
  summary.net_cents = summary.total_income_cents - summary.total_expense_cents;
  // Builds the same query twice, once for funds and once for accounts. Only these literal names
  // are joined into the SQL text, while the dates are bound.
  for (const auto& [column, table] : {std::pair{"fund", "funds"}, std::pair{"account", "accounts"}}) {
    const std::string c = column, t = table;
    // A linked row shows the current name from the joined table, and a row without a match falls
    // back to the name stored in the donation. Grouping takes id and name together, so a linked
    // gift and an unlinked one with the same name give two entries.
    const std::string sql = "SELECT donations." + c + "_id, COALESCE(" + t + ".name, donations." + c + ") AS " + c +
                            "_name, COALESCE(SUM(donations.amount_cents), 0)\nFROM donations\nLEFT JOIN " + t +
                            " ON " + t + ".id = donations." + c + "_id\nWHERE donations.status = 'posted'\n"
                            "AND donations.donation_date >= ?1\nAND donations.donation_date < ?2\nGROUP BY donations." +
                            c + "_id, " + c + "_name\nORDER BY " + c + "_name COLLATE NOCASE";
    (c == "fund" ? summary.by_fund : summary.by_account) = connection.query(sql, read_total, start, next_start);
  }
  // Pushes January to December in order, so index 0 is month 1. The entry carries the month's net
  // figure, income less expenses, under a name such as 2024-03, and has no id.
  for (std::int64_t month = 1; month <= 12; ++month) {
    const MonthlySummary monthly = build_monthly_summary(connection, year, month);
    summary.by_month.push_back(SummaryTotal{
        std::nullopt, periods::padded_year(year) + "-" + periods::padded_month(month), monthly.net_cents});
  }
  summary.unclosed_months = unclosed_months(connection, year);
  const std::string year_end = periods::padded_year(year) + "-12-31";
  // Balances are taken as of December 31, so movements of earlier years count too, unlike the
  // income and expense sums above.
  summary.negative_funds = negative_fund_balances(connection, year_end);
  summary.negative_accounts = negative_account_balances(connection, year_end);
  // Stands for a year without a row in annual_closes; the notes and the closing time then keep
  // their defaults.
  summary.close_status = "open";
  const auto close = connection.query(
      "SELECT status, notes, COALESCE(closed_at, '') FROM annual_closes WHERE year = ?1",
      [](const Statement& row) { return std::array<std::string, 3>{row.text(0), row.text(1), row.text(2)}; }, year);
  if (!close.empty()) {
    summary.close_status = close.front()[0];
    summary.close_notes = close.front()[1];
    summary.closed_at = close.front()[2];
  }
  // The sentence shows the year unpadded, whereas the month names above pad it: 987 reads "For
  // 987" here but 0987-01 there.
  summary.board_summary = "For " + std::to_string(year) + ", recorded income totals $" +
                          periods::sentence_amount(summary.total_income_cents) + ", recorded expenses total $" +
                          periods::sentence_amount(summary.total_expense_cents) + ", and net activity is $" +
                          periods::sentence_amount(summary.net_cents) + ".";
  return summary;
}

}  // namespace vestrel::testing::reference
