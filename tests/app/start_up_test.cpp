// Start-up: one copy of the program per data folder, and a start that needs
// no thread of its own.
#include <gtest/gtest.h>

#include <fstream>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "support/program.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

void add_donor(LiveDriver& driver, const std::string& token, const std::string& name) {
  driver.ok("create_donor", with_token(donor_input(name), token));
}

bool journal_is_valid(LiveDriver& driver, const std::string& token) {
  return driver.ok("verify_audit_journal_integrity", {{"sessionToken", token}})["isValid"] == true;
}

TEST(OneCopyPerDataFolder, ASecondCopyIsRefusedAndTouchesNothing) {
  TempDir dir;
  const fs::path data = dir / "data";
  LiveDriver first(data);
  const std::string token = set_up_church(first);
  add_donor(first, token, "Alice");

  // What a second copy must leave alone: the books, the journal, and a
  // restore of the first copy's still being staged, which a second start-up
  // would otherwise clear away as left over.
  fs::create_directories(data / ".restore-staging-encrypted-1767225600-0b1c2d3e-4f50-4617-8899-aabbccddeeff");
  std::ofstream(data / ".restore-staging-encrypted-1767225600-0b1c2d3e-4f50-4617-8899-aabbccddeeff" /
                "quenlow.sqlite3")
      << "staged";
  const auto before = folder_state(data);

  const ProgramRun second = run_driver(data, {"is_configured", "list_donors {\"sessionToken\":\"x\"}"});
  EXPECT_EQ(second.exit_status, app::kAlreadyOpenExitStatus);
  EXPECT_TRUE(second.lines.empty());
  EXPECT_EQ(second.standard_error, std::string(app::kAlreadyOpenText) + "\n");
  EXPECT_EQ(folder_state(data), before);

  // The first copy goes on as before, its journal whole.
  add_donor(first, token, "Bob");
  EXPECT_EQ(first.ok("list_donors", {{"sessionToken", token}}).size(), 2u);
  EXPECT_TRUE(journal_is_valid(first, token));
  EXPECT_EQ(first.finish(), 0);
}

TEST(OneCopyPerDataFolder, AKilledCopyLeavesTheFolderFree) {
  TempDir dir;
  const fs::path data = dir / "data";
  fs::create_directories(data / ".restore-staging-local-1-0b1c2d3e-4f50-4617-8899-aabbccddeeff");
  {
    LiveDriver first(data);
    const std::string token = set_up_church(first);
    add_donor(first, token, "Alice");
    first.kill();
  }
  LiveDriver next(data);
  const std::string token = next.ok("login", kLogin)["sessionToken"];
  EXPECT_EQ(next.ok("list_donors", {{"sessionToken", token}}).size(), 1u);
  EXPECT_TRUE(journal_is_valid(next, token));
  // Free again, the folder's leftovers are cleared as at any start.
  EXPECT_FALSE(fs::exists(data / ".restore-staging-local-1-0b1c2d3e-4f50-4617-8899-aabbccddeeff"));
}

TEST(OneCopyPerDataFolder, AClaimHoldsUntilItEnds) {
  TempDir dir;
  RecordingHost host(dir / "data");
  std::optional<app::DataFolderClaim> claim(app::claim_data_folder(host));
  EXPECT_EQ(claim->folder(), dir / "data");
  EXPECT_THROW(app::setup_app(host), app::AlreadyOpenError);
  EXPECT_EQ(failure_of([&] { app::claim_data_folder(host); }), std::string(app::kAlreadyOpenText));
  claim.reset();
  const auto state = app::setup_app(host);
  EXPECT_EQ(state->claim.folder(), dir / "data");
}

// Whatever else runs on the machine, a start-up with no thread to be had
// (too many processes for the user, say) answers as any other: every
// thread it would start only saves time.
TEST(StartUp, NoThreadToBeHadChangesNoAnswer) {
  TempDir dir;
  const fs::path data = dir / "data";
  ChildLimits one_task;
  one_task.one_task = true;
  {
    LiveDriver first(data, one_task);
    const std::string token = set_up_church(first);
    add_donor(first, token, "Alice");
    EXPECT_TRUE(journal_is_valid(first, token));
    EXPECT_EQ(first.finish(), 0);
  }
  // A start on a journal that is there: its keys would be read ahead.
  LiveDriver again(data, one_task);
  const std::string token = again.ok("login", kLogin)["sessionToken"];
  add_donor(again, token, "Bob");
  EXPECT_EQ(again.ok("list_donors", {{"sessionToken", token}}).size(), 2u);
  EXPECT_TRUE(journal_is_valid(again, token));
  EXPECT_EQ(again.finish(), 0);
}

}  // namespace
}  // namespace vestrel::testing
