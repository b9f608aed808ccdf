// The month close through the command driver: close, the refusals a closed
// month gives, reopen with a reason, the status list and the summaries, each
// change leaving one audit row and one journal line that verifies.
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/program.h"

namespace vestrel::testing {
namespace {

// The steps build on one another: the month must be closed before the second close and the
// reopening can be tried, and reopened before the later answers are read.
TEST(MonthCloseRoad, CloseRefuseReopenThroughTheDriver) {
  TempDir dir;
  const auto data = dir.path() / "data";
  LiveDriver driver(data);
  const std::string token = set_up_church(driver);
  // Counted after the set-up, whose own changes may write to the journal, so that the difference
  // at the end belongs to this test alone.
  const std::int64_t lines_before = journal_lines(data);

  // Without the input key the request is refused while its arguments are read, in a wording of its
  // own that names the command.
  EXPECT_EQ(driver.send("close_month", {{"sessionToken", token}}),
            R"(err "invalid args `input` for command `close_month`: command close_month missing required key input")");
  EXPECT_EQ(driver.send("close_month", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 13}, {"notes", ""}}}}),
            R"(err "Month must be between 1 and 12.")");

  const nlohmann::json closed = driver.ok(
      "close_month", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 3}, {"notes", "Reconciled"}}}});
  EXPECT_EQ(closed["closeStatus"], "closed");
  EXPECT_EQ(closed["closeNotes"], "Reconciled");
  EXPECT_EQ(closed["boardSummary"],
            "For 03/2024, recorded income totals $0.00, recorded expenses total $0.00, and net activity is $0.00.");
  // Closing is not repeatable: a second close of the same month is refused and does not replace
  // the notes.
  EXPECT_EQ(driver.send("close_month", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 3}, {"notes", ""}}}}),
            R"(err "This month is already closed.")");
  // A single space counts as no reason, so the text is trimmed before it is checked.
  EXPECT_EQ(driver.send("reopen_month", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 3}, {"notes", " "}}}}),
            R"(err "A reason is required to reopen a month.")");

  const nlohmann::json reopened = driver.ok(
      "reopen_month", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 3}, {"notes", "Late invoice"}}}});
  // Reopening clears the closing time but does not return the month to open; the status stays
  // reopened, and the list below shows it as such.
  EXPECT_EQ(reopened["closeStatus"], "reopened");
  EXPECT_EQ(reopened["closedAt"], "");
  EXPECT_EQ(driver.send("list_monthly_close_statuses", {{"sessionToken", token}}),
            R"(ok [{"year":2024,"month":3,"status":"reopened"}])");
  // March is among the twelve, since a reopened month blocks the year just as one that was never
  // closed.
  EXPECT_EQ(driver.send("close_year", {{"sessionToken", token}, {"input", {{"year", 2024}, {"notes", ""}}}}),
            R"(err "Cannot close year because these months are not closed: 01, 02, 03, 04, 05, 06, 07, 08, 09, 10, 11, 12.")");
  const nlohmann::json annual = driver.ok("get_annual_summary", {{"sessionToken", token}, {"input", {{"year", 2024}}}});
  EXPECT_EQ(annual["byMonth"].size(), 12u);
  // The reports are reads and work for a reopened month. With no gifts they answer with zero or an
  // empty list.
  EXPECT_EQ(driver.send("get_conference_report", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 3}}}}),
            R"(ok {"year":2024,"month":3,"totalCents":0,"byFund":[],"summary":"For 03/2024, conference-designated funds total $0.00."})");
  EXPECT_EQ(driver.send("get_annual_donor_statements",
                        {{"sessionToken", token}, {"input", {{"year", 2024}, {"language", "Spanish"}}}}),
            "ok []");

  // One line for the close and one for the reopening. Neither the refused commands nor the reads
  // may add any.
  EXPECT_EQ(journal_lines(data), lines_before + 2);
  const nlohmann::json check = driver.ok("verify_audit_journal_integrity", {{"sessionToken", token}});
  // Prints the whole answer on failure, which tells more than the flag alone.
  EXPECT_EQ(check["isValid"], true) << check.dump();
}

}  // namespace
}  // namespace vestrel::testing
