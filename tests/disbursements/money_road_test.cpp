// A treasurer's week through the command driver: a weekly batch and its
// donations, the count and close, an expense, a transfer, a remittance batch
// and the voids. Every change leaves one audit row and one journal line, and
// the journal verifies at the end.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support/program.h"

namespace vestrel::testing {
namespace {

// Later steps rely on the balances and ids left by earlier ones, so their order and amounts can't
// be changed in isolation. Church set-up and login come before counting starts at zero and must
// therefore leave nothing that the two counters see.
TEST(MoneyRoad, ATreasurersWeekThroughTheDriver) {
  TempDir dir;
  const auto data = dir.path() / "data";
  LiveDriver driver(data);
  set_up_church(driver);
  const std::string token = driver.ok("login", kLogin)["sessionToken"];

  std::int64_t changes = 0;
  // Sends a command that must succeed, then compares the totals with the running count. Because
  // totals are compared, a command that writes two rows or none fails at once, and `name` tells
  // which one it was.
  const auto change = [&](const std::string& name, nlohmann::json input) {
    const nlohmann::json answer = driver.ok(name, {{"sessionToken", token}, {"input", std::move(input)}});
    ++changes;
    EXPECT_EQ(audit_rows(data), changes) << name;
    EXPECT_EQ(journal_lines(data), changes) << name;
    return answer;
  };
  // Returns the raw reply for the caller to compare and leaves `changes` alone. If a refused
  // command did write a row, the next `change` would find one too many.
  const auto refused = [&](const std::string& name, nlohmann::json input) {
    return driver.send(name, {{"sessionToken", token}, {"input", std::move(input)}});
  };

  change("create_fund", {{"name", "General"}, {"description", ""}, {"fundScope", "local"}});
  change("create_fund", {{"name", "Missions"}, {"description", ""}, {"fundScope", "conference"}});
  change("create_account", {{"name", "Bank"}, {"accountType", "Checking"}, {"openingBalanceCents", 0}, {"description", ""}});
  const std::int64_t donor =
      change("create_donor", {{"name", "Ana"}, {"email", ""}, {"phone", ""}, {"preferredLanguage", "English"}})[0]["id"];

  const nlohmann::json batches = change("create_weekly_batch", {{"title", "Week 10"}, {"weekStartDate", "2026-03-08"},
                                                                {"weekEndDate", "2026-03-14"}, {"depositDate", ""},
                                                                {"notes", ""}});
  const std::int64_t batch = batches[0]["id"];
  // Both gifts share the donor, batch, date and account, so the fund and the amount are what tell
  // them apart.
  const auto give = [&](const std::string& fund, std::int64_t cents) {
    return change("create_donation", {{"date", "2026-03-08"}, {"donorId", donor}, {"weeklyBatchId", batch},
                                      {"fund", fund}, {"account", "Bank"}, {"amountCents", cents}, {"reference", ""}});
  };
  give("General", 20000);
  const nlohmann::json lists = give("Missions", 5000);
  // Stops the test before the indexing below if the answer has another shape.
  ASSERT_EQ(lists.size(), 3u);  // donors, donations, batches
  EXPECT_EQ(lists[1].size(), 2u);
  EXPECT_EQ(lists[2][0]["totalCents"], 25000);
  // Picks the gift by its fund, so the test does not depend on how two donations of the same date
  // are ordered.
  const std::int64_t missions_gift = lists[1][0]["fund"] == "Missions" ? lists[1][0]["id"] : lists[1][1]["id"];

  // The batch registered 20000 + 5000 = 25000 cents. A count of 24000 needs a note, while the
  // matching count in the next step closes with an empty one.
  EXPECT_EQ(refused("close_weekly_batch", {{"id", batch}, {"countedTotalCents", 24000}, {"notes", ""}}),
            R"(err "A closing note is required when counted total does not match registered total.")");
  change("close_weekly_batch", {{"id", batch}, {"countedTotalCents", 25000}, {"notes", ""}});
  EXPECT_EQ(refused("void_donation", {{"id", missions_gift}, {"reason", "typo"}}),
            R"(err "This weekly batch is closed. Reopen it before making donation changes.")");

  // One cent more than the 20000 given to General. Bank holds 25000, so the fund is the limit that
  // refuses it.
  EXPECT_EQ(refused("create_expense", {{"date", "2026-03-10"}, {"payee", "Power"}, {"fund", "General"},
                                       {"account", "Bank"}, {"amountCents", 20001}, {"category", ""},
                                       {"reference", ""}, {"notes", ""}}),
            R"(err "Insufficient expense fund balance for General. Available: $200.00. Requested: $200.01.")");
  // Leaves General with 16000 cents, enough for the transfer that follows.
  const nlohmann::json expenses = change("create_expense", {{"date", "2026-03-10"}, {"payee", "Power"}, {"fund", "General"},
                                                            {"account", "Bank"}, {"amountCents", 4000}, {"category", ""},
                                                            {"reference", ""}, {"notes", ""}});
  // Moves money between funds inside one account, so Bank appears on both sides.
  const nlohmann::json transfers =
      change("create_internal_transfer", {{"date", "2026-03-11"}, {"fromFund", "General"}, {"toFund", "Missions"},
                                          {"fromAccount", "Bank"}, {"toAccount", "Bank"}, {"amountCents", 1000},
                                          {"reference", ""}, {"notes", ""}});
  // The corrected amount replaces the first 1000 instead of adding to it: Missions has 5000 + 2000
  // = 7000 cents, and General 14000.
  change("update_internal_transfer", {{"id", transfers[0]["id"]}, {"date", "2026-03-11"}, {"fromFund", "General"},
                                      {"toFund", "Missions"}, {"fromAccount", "Bank"}, {"toAccount", "Bank"},
                                      {"amountCents", 2000}, {"reference", ""}, {"notes", ""}});

  // Missions now holds $70.00.
  const nlohmann::json remitted = change(
      "create_conference_remittance_batch",
      {{"date", "2026-03-15"}, {"account", "Bank"}, {"recipient", "Conference"}, {"reference", ""}, {"notes", ""},
       {"lines", {{{"fund", "Missions"}, {"amountCents", 3000}, {"notes", ""}},
                  {{"fund", "Missions"}, {"amountCents", 4000}, {"notes", ""}}}}});
  // The answer is a pair of lists; index 1 holds the batches with their nested lines.
  ASSERT_EQ(remitted.size(), 2u);
  EXPECT_EQ(remitted[1][0]["totalCents"], 7000);
  EXPECT_EQ(remitted[1][0]["lines"].size(), 2u);
  const nlohmann::json after_void =
      change("void_conference_remittance_batch", {{"id", remitted[1][0]["id"]}, {"reason", "sent twice"}});
  // Both lists are empty, so voiding the batch also takes its two lines out of the remittance
  // list.
  EXPECT_EQ(after_void, nlohmann::json::parse("[[],[]]"));
  EXPECT_EQ(change("void_expense", {{"id", expenses[0]["id"]}, {"reason", "refunded"}}), nlohmann::json::array());

  // The journal holds one verified line per change.
  const nlohmann::json report = driver.ok("verify_audit_journal_integrity", {{"sessionToken", token}});
  // Fourteen commands went through `change`, from the first fund to the voided expense, so the
  // report must count 14 entries. The verify call bypasses `change` because it is not one of the
  // counted changes.
  EXPECT_EQ(report["isValid"], true);
  EXPECT_EQ(report["totalEntries"], changes);
}

}  // namespace
}  // namespace vestrel::testing
