// A newcomer's road through the command driver: legal terms, first-run setup,
// sign-in, funds, accounts, donors, the profile, a logo and every list. Each
// change leaves one audit row and one journal line, and the journal verifies.
#include <fstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/requests.h"
#include "support/program.h"

namespace vestrel::testing {
namespace {

// Drives one LiveDriver over a temporary data folder from an empty book to a filled one, sending
// each command as a name plus JSON arguments. The steps build on each other: accepted terms allow
// setup, setup creates the user, sign-in yields the session token, and the later commands carry
// that token. The change lambda keeps the running count that the audit table and the journal are
// compared with. The answers of the last changes are kept, so that the list commands near the end
// can be checked against them.
TEST(NewcomerRoad, FromLegalTermsToEveryList) {
  TempDir dir;
  const auto data = dir.path() / "data";
  LiveDriver driver(data);

  // The raw text picks the route: "not available" leads to the direct database call, while
  // anything else must read exactly "ok false", because nobody has accepted the terms yet.
  const std::string terms = driver.send("has_accepted_legal_terms", nlohmann::json::object());
  if (terms.find("not available") != std::string::npos) {
    // The legal-terms commands are not in the table yet: accept the terms
    // straight in the database the driver has just set up.
    DatabaseHandle db(Connection::open(data / std::string(kDatabaseFileName)));
    accept_legal_terms({std::string(kCurrentTermsVersion), "English", true}, db);
  } else {
    EXPECT_EQ(terms, "ok false");
    EXPECT_EQ(driver.ok("accept_legal_terms",
                        {{"input", {{"termsVersion", "2026-05-22.1"}, {"language", "English"}, {"accepted", true}}}}),
              true);
  }
  // Accepting the terms does not configure the book; the same question turns true only after
  // create_initial_setup.
  EXPECT_EQ(driver.ok("is_configured", nlohmann::json::object()), false);

  const nlohmann::json setup = driver.ok(
      "create_initial_setup",
      {{"input",
        {{"churchName", "Grace Chapel"}, {"address", "1 Main St"}, {"city", "Springfield"}, {"state", "IL"},
         {"zipCode", "62701"}, {"phone", ""}, {"email", ""}, {"defaultLanguage", "English"},
         {"dateFormat", "Auto"}, {"logoPath", ""}, {"fullName", "Ada Admin"}, {"username", "ada"},
         {"password", "correct horse"}}}});
  EXPECT_TRUE(setup["recoveryKey"].is_string());
  EXPECT_EQ(setup["departments"].size(), 5u);
  EXPECT_EQ(driver.ok("is_configured", nlohmann::json::object()), true);
  // One wrong password stays below the five failures that lock a name, so the correct sign-in that
  // follows still gets through.
  EXPECT_EQ(driver.send("login", {{"input", {{"username", "ada"}, {"password", "wrong password"}}}}),
            R"(err "Invalid username or password.")");

  const nlohmann::json signed_in =
      driver.ok("login", {{"input", {{"username", "ada"}, {"password", "correct horse"}}}});
  // The recovery key comes with the setup answer only; an ordinary sign-in carries null in its
  // place.
  EXPECT_TRUE(signed_in["recoveryKey"].is_null());
  const std::string token = signed_in["sessionToken"];
  // Setup and both sign-in attempts leave the audit table empty, so the counter below can start at
  // zero and be compared with absolute totals.
  EXPECT_EQ(audit_rows(data), 0);

  // Every change: one more audit row and one more journal line.
  std::int64_t changes = 0;
  // Adds the session token, nests the input under "input" and returns the parsed answer. The
  // totals are compared after each call, so a command that writes two rows or none is named at
  // once, and the later comparisons fail with it.
  const auto change = [&](const std::string& name, nlohmann::json input) {
    nlohmann::json arguments = {{"sessionToken", token}};
    if (!input.is_null()) arguments["input"] = std::move(input);
    const nlohmann::json answer = driver.ok(name, arguments);
    ++changes;
    EXPECT_EQ(audit_rows(data), changes) << name;
    EXPECT_EQ(journal_lines(data), changes) << name;
    return answer;
  };

  change("create_fund", {{"name", "General"}, {"description", "Main fund"}});
  // Fund commands answer with the whole list, not just the new fund. General sits at index 0 and
  // Missions at index 1.
  nlohmann::json funds = change("create_fund", {{"name", "Missions"}, {"description", ""}, {"fundScope", "conference"}});
  const std::int64_t missions = funds[1]["id"];
  // The scope moves to "custom" here and back to "conference" in the next command, so the final
  // value shows that update_fund_scope took effect.
  change("update_fund", {{"id", missions}, {"name", "World Missions"}, {"description", "d"}, {"fundScope", "custom"}});
  change("update_fund_scope", {{"id", missions}, {"fundScope", "conference"}});
  // An archived fund stays in the list at the same index; only its status changes.
  funds = change("archive_fund", {{"id", missions}});
  EXPECT_EQ(funds[1]["status"], "Inactive");
  funds = change("reactivate_fund", {{"id", missions}});
  EXPECT_EQ(funds[1], nlohmann::json::parse(R"({"id":2,"name":"World Missions","description":"d",)"
                                            R"("isDefault":false,"fundScope":"conference","status":"Active"})"));

  change("create_account", {{"name", "Bank"}, {"accountType", "Checking"}, {"openingBalanceCents", 100000},
                            {"description", ""}});
  nlohmann::json accounts = change("create_account", {{"name", "Cash box"}, {"accountType", "Cash"},
                                                      {"openingBalanceCents", 0}, {"description", "Usher box"}});
  const std::int64_t cash = accounts[1]["id"];
  change("update_account", {{"id", cash}, {"name", "Cash Box"}, {"accountType", "Cash"}, {"description", ""}});
  change("archive_account", {{"id", cash}});
  accounts = change("reactivate_account", {{"id", cash}});
  EXPECT_EQ(accounts[1]["status"], "Active");

  change("create_donor", {{"name", "Ana"}, {"email", ""}, {"phone", ""}, {"preferredLanguage", "Spanish"}});
  const nlohmann::json donors =
      change("create_donor", {{"name", "Ben"}, {"email", "ben@example.org"}, {"phone", ""}, {"preferredLanguage", ""}});
  EXPECT_EQ(donors.size(), 2u);

  const auto logo_source = dir.path() / "crest.PNG";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the driver reads it.
  std::ofstream(logo_source) << "png bytes";
  // This goes through driver.ok, not change, because the counter must stay put; sourcePath also
  // sits beside the token, not under "input".
  const nlohmann::json logo = driver.ok("save_church_logo", {{"sourcePath", logo_source.string()}, {"sessionToken", token}});
  const std::string logo_path = logo;
  EXPECT_TRUE(std::filesystem::exists(logo_path));
  EXPECT_EQ(std::filesystem::path(logo_path).parent_path(), data / "logos");
  EXPECT_EQ(audit_rows(data), changes);  // saving a logo is not audited

  const nlohmann::json profile = change(
      "update_church_profile",
      {{"churchName", "Grace Chapel"}, {"address", "1 Main St"}, {"city", "Springfield"}, {"state", "IL"},
       {"zipCode", "62701"}, {"phone", ""}, {"email", ""}, {"defaultLanguage", "Spanish"},
       {"dateFormat", "DD/MM/YYYY"}, {"logoPath", logo_path}});
  EXPECT_EQ(profile["logoPath"], logo_path);

  const nlohmann::json session_only = {{"sessionToken", token}};
  // These comparisons need funds, accounts and donors to hold the answer of the last change to
  // each list. A new change added above must store its answer too.
  EXPECT_EQ(driver.ok("list_funds", session_only), funds);
  EXPECT_EQ(driver.ok("list_accounts", session_only), accounts);
  EXPECT_EQ(driver.ok("list_donors", session_only), donors);
  for (const char* name : {"list_donations", "list_weekly_batches", "list_expenses", "list_internal_transfers",
                           "list_conference_remittances", "list_conference_remittance_batches"}) {
    EXPECT_EQ(driver.ok(name, session_only), nlohmann::json::array()) << name;
  }
  EXPECT_EQ(driver.send("list_funds", {{"sessionToken", "stale"}}), R"(err "Session expired. Please sign in again.")");

  // The journal holds one verified line per change.
  const JournalCheck check = check_audit_journal(data / ".audit-journal");
  EXPECT_TRUE(check.is_valid());
  // The road makes 14 changes: six for funds, five for accounts, two for donors and one for the
  // profile. Reads, the logo and the stale token add no entry.
  EXPECT_EQ(check.total_entries, static_cast<std::uint64_t>(changes));
  const std::string verified = driver.send("verify_audit_journal_integrity", session_only);
  if (verified.find("not available") == std::string::npos) {
    // Skips the three characters of the "ok " prefix to leave plain JSON.
    const nlohmann::json report = nlohmann::json::parse(verified.substr(3));
    EXPECT_EQ(report["isValid"], true);
    EXPECT_EQ(report["totalEntries"], changes);
  }
}

}  // namespace
}  // namespace vestrel::testing
