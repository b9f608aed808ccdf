// Little memory to be had: the driver under an address-space limit never
// answers a saved change as a failure (the user would enter it again) and
// never refuses later commands with a poisoned lock.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <map>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "storage/storage.h"
#include "support/test_support.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so no limit leaves it room to start: there the commands run
// without one, for their answers only.
constexpr bool kLimitable = !kUnderAddressSanitizer;

constexpr rlim_t kMiB = rlim_t{1} << 20;

const nlohmann::json kLogin = {{"input", {{"username", "ada"}, {"password", "correct horse"}}}};

nlohmann::json new_donor(const std::string& name, const std::string& token) {
  return {{"input", {{"name", name}, {"email", ""}, {"phone", ""}, {"preferredLanguage", "English"}}},
          {"sessionToken", token}};
}

// The church, its Admin and one donor, made without a limit.
void make_small_book(const fs::path& data) {
  LiveDriver driver(data);
  driver.ok("accept_legal_terms",
            {{"input", {{"termsVersion", "2026-05-22.1"}, {"language", "English"}, {"accepted", true}}}});
  const std::string token =
      driver.ok("create_initial_setup",
                {{"input",
                  {{"churchName", "Grace Chapel"}, {"address", ""}, {"city", ""}, {"state", ""}, {"zipCode", ""},
                   {"phone", ""}, {"email", ""}, {"defaultLanguage", "English"}, {"dateFormat", "Auto"},
                   {"logoPath", ""}, {"fullName", "Ada"}, {"username", "ada"}, {"password", "correct horse"}}}})
          ["sessionToken"];
  driver.ok("create_donor", new_donor("d1", token));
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

  std::vector<std::optional<rlim_t>> limits;
  if (kLimitable) {
    for (const rlim_t mib : {64, 72, 80, 88, 96, 104, 112, 128, 160}) limits.emplace_back(mib * kMiB);
  } else {
    limits.emplace_back(std::nullopt);
  }
  const std::string poisoned = "err " + nlohmann::json(std::string(kPoisonedLockText)).dump();
  // Answered as saved, though its list could not be reloaded.
  const std::string saved = "err \"The change was saved";

  for (const auto& limit : limits) {
    SCOPED_TRACE(limit ? std::to_string(*limit / kMiB) + " MiB" : std::string("no limit"));
    TempDir dir;
    const fs::path data = dir / "data";
    fs::copy(base / "data", data, fs::copy_options::recursive);

    std::vector<std::pair<std::string, std::string>> answers;  // command, answer
    std::map<std::string, std::string> donor_answers;
    {
      LiveDriver driver(data, [&] {
        if (!limit) return;
        const rlimit address_space{*limit, *limit};
        if (::setrlimit(RLIMIT_AS, &address_space) != 0) ::_exit(126);
      });
      const std::string login = driver.send("login", kLogin);
      answers.emplace_back("login", login);
      std::string token = "none";
      if (login.rfind("ok ", 0) == 0) {
        token = nlohmann::json::parse(login.substr(3))["sessionToken"].get<std::string>();
      }
      for (const char* name : {"d2", "d3", "d4", "d5"}) {
        donor_answers[name] = driver.send("create_donor", new_donor(name, token));
        answers.emplace_back(std::string("create_donor ") + name, donor_answers[name]);
      }
      answers.emplace_back("list_donors", driver.send("list_donors", {{"sessionToken", token}}));
      answers.emplace_back("verify_audit_journal_integrity",
                           driver.send("verify_audit_journal_integrity", {{"sessionToken", token}}));
      // A start-up that finds too little memory ends with its message; no
      // run ends by a signal (an exception nobody caught, say).
      const int status = driver.finish();
      EXPECT_TRUE(status == 0 || status == 101) << status;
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
