// Little memory to be had: the driver under an address-space limit never
// answers a saved change as a failure (the user would enter it again) and
// never refuses later commands with a poisoned lock.
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "audit/audit.h"
#include "storage/storage.h"
#include "support/program.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so no limit leaves it room to start: there the commands run
// without one, for their answers only.
constexpr bool kLimitable = !kUnderAddressSanitizer;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The church, its Admin and one donor, made without a limit.
void make_small_book(const fs::path& data) {
  LiveDriver driver(data);
  const std::string token = set_up_church(driver);
  driver.ok("create_donor", with_token(donor_input("d1"), token));
  ASSERT_EQ(driver.finish(), 0);
}

std::set<std::string> stored_donors(const fs::path& data) {
  Connection connection = Connection::open(data / std::string(kDatabaseFileName));
  const auto names = connection.query("SELECT name FROM donors", [](const Statement& row) { return row.text(0); });
  return {names.begin(), names.end()};
}

TEST(MemoryLimit, ASavedChangeIsNeverAnsweredAsAFailure) {
  TempDir base;
  make_small_book(base / "data");

  std::vector<std::optional<std::uint64_t>> limits;
  if (kLimitable) {
    for (const std::uint64_t mib : {64, 72, 80, 88, 96, 104, 112, 128, 160}) limits.emplace_back(mib * kMiB);
  } else {
    limits.emplace_back(std::nullopt);
  }
  const std::string poisoned = failure_line(kPoisonedLockText);
  // Answered as saved, though its list could not be reloaded.
  const std::string saved = failure_line_start(kSavedButNotReloadedText);

  for (const auto& limit : limits) {
    SCOPED_TRACE(limit ? std::to_string(*limit / kMiB) + " MiB" : std::string("no limit"));
    const DataFolderCopy copy(base / "data");
    const fs::path& data = copy.path();

    std::vector<std::pair<std::string, std::string>> answers;  // command, answer
    std::map<std::string, std::string> donor_answers;
    {
      ChildLimits child_limits;
      child_limits.address_space = limit;
      LiveDriver driver(data, child_limits);
      const std::string login = driver.send("login", kLogin);
      answers.emplace_back("login", login);
      std::string token = "none";
      if (login.rfind("ok ", 0) == 0) {
        token = nlohmann::json::parse(login.substr(3))["sessionToken"].get<std::string>();
      }
      for (const char* name : {"d2", "d3", "d4", "d5"}) {
        donor_answers[name] = driver.send("create_donor", with_token(donor_input(name), token));
        answers.emplace_back(std::string("create_donor ") + name, donor_answers[name]);
      }
      answers.emplace_back("list_donors", driver.send("list_donors", {{"sessionToken", token}}));
      answers.emplace_back("verify_audit_journal_integrity",
                           driver.send("verify_audit_journal_integrity", {{"sessionToken", token}}));
      // A start-up that finds too little memory ends with its message; no
      // run ends by a signal (an exception nobody caught, say).
      const int status = driver.finish();
      EXPECT_TRUE(status == 0 || status == app::kStartUpFailedExitStatus) << status;
      if (!limit) {
        EXPECT_EQ(status, 0);
      }
    }

    for (const auto& [command, answer] : answers) {
      EXPECT_NE(answer, poisoned) << command;
      if (!limit) {
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << command << ": " << answer;
      }
    }
    const std::set<std::string> donors = stored_donors(data);
    EXPECT_TRUE(donors.contains("d1"));
    for (const auto& [name, answer] : donor_answers) {
      const bool answered_saved = answer.rfind("ok ", 0) == 0 || answer.rfind(saved, 0) == 0;
      EXPECT_EQ(donors.contains(name), answered_saved) << name << ": " << answer.substr(0, 120);
    }
  }
}

}  // namespace
}  // namespace vestrel::testing
