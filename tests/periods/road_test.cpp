// The month close through the command driver: close, the refusals a closed
// month gives, reopen with a reason, the status list and the summaries, each
// change leaving one audit row and one journal line that verifies.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "masterdata/book_fixture.h"

namespace vestrel::testing {
namespace {

// One running `vestrel-cmd` answering line by line, so that later commands can
// carry the session token of an earlier answer.
class LiveDriver {
 public:
  explicit LiveDriver(const std::filesystem::path& data_dir) {
    int to_child[2];
    int from_child[2];
    if (pipe(to_child) != 0 || pipe(from_child) != 0) throw std::runtime_error("pipe failed");
    pid_ = fork();
    if (pid_ == 0) {
      dup2(to_child[0], STDIN_FILENO);
      dup2(from_child[1], STDOUT_FILENO);
      close(to_child[1]);
      close(from_child[0]);
      const std::string dir = data_dir.string();
      execl(VESTREL_CMD_PATH, VESTREL_CMD_PATH, "--data-dir", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    close(to_child[0]);
    close(from_child[1]);
    in_ = fdopen(to_child[1], "w");
    out_ = fdopen(from_child[0], "r");
  }
  ~LiveDriver() {
    if (in_ != nullptr) fclose(in_);
    if (out_ != nullptr) fclose(out_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }
  LiveDriver(const LiveDriver&) = delete;
  LiveDriver& operator=(const LiveDriver&) = delete;

  std::string send(const std::string& name, const nlohmann::json& arguments) {
    const std::string line = name + " " + arguments.dump() + "\n";
    fputs(line.c_str(), in_);
    fflush(in_);
    std::string answer;
    for (int c = fgetc(out_); c != EOF && c != '\n'; c = fgetc(out_)) answer.push_back(static_cast<char>(c));
    return answer;
  }

  nlohmann::json ok(const std::string& name, const nlohmann::json& arguments) {
    const std::string answer = send(name, arguments);
    if (answer.rfind("ok ", 0) != 0) throw std::runtime_error(name + " failed: " + answer);
    return nlohmann::json::parse(answer.substr(3));
  }

 private:
  pid_t pid_ = -1;
  FILE* in_ = nullptr;
  FILE* out_ = nullptr;
};

std::int64_t journal_lines(const std::filesystem::path& data_dir) {
  std::ifstream file(data_dir / ".audit-journal" / "audit-journal.jsonl");
  std::int64_t lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  return lines;
}

TEST(MonthCloseRoad, CloseRefuseReopenThroughTheDriver) {
  TempDir dir;
  const auto data = dir.path() / "data";
  LiveDriver driver(data);
  driver.ok("accept_legal_terms",
            {{"input", {{"termsVersion", std::string(kCurrentTermsVersion)}, {"language", "English"}, {"accepted", true}}}});
  const nlohmann::json setup = driver.ok(
      "create_initial_setup",
      {{"input",
        {{"churchName", "Grace Chapel"}, {"address", "1 Main St"}, {"city", "Springfield"}, {"state", "IL"},
         {"zipCode", "62701"}, {"phone", ""}, {"email", ""}, {"defaultLanguage", "English"},
         {"dateFormat", "Auto"}, {"logoPath", ""}, {"fullName", "Ada Admin"}, {"username", "ada"},
         {"password", "correct horse"}}}});
  const std::string token = setup["sessionToken"];
  const std::int64_t lines_before = journal_lines(data);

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
  EXPECT_EQ(driver.send("close_month", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 3}, {"notes", ""}}}}),
            R"(err "This month is already closed.")");
  EXPECT_EQ(driver.send("reopen_month", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 3}, {"notes", " "}}}}),
            R"(err "A reason is required to reopen a month.")");

  const nlohmann::json reopened = driver.ok(
      "reopen_month", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 3}, {"notes", "Late invoice"}}}});
  EXPECT_EQ(reopened["closeStatus"], "reopened");
  EXPECT_EQ(reopened["closedAt"], "");
  EXPECT_EQ(driver.send("list_monthly_close_statuses", {{"sessionToken", token}}),
            R"(ok [{"year":2024,"month":3,"status":"reopened"}])");
  EXPECT_EQ(driver.send("close_year", {{"sessionToken", token}, {"input", {{"year", 2024}, {"notes", ""}}}}),
            R"(err "Cannot close year because these months are not closed: 01, 02, 03, 04, 05, 06, 07, 08, 09, 10, 11, 12.")");
  const nlohmann::json annual = driver.ok("get_annual_summary", {{"sessionToken", token}, {"input", {{"year", 2024}}}});
  EXPECT_EQ(annual["byMonth"].size(), 12u);
  EXPECT_EQ(driver.send("get_conference_report", {{"sessionToken", token}, {"input", {{"year", 2024}, {"month", 3}}}}),
            R"(ok {"year":2024,"month":3,"totalCents":0,"byFund":[],"summary":"For 03/2024, conference-designated funds total $0.00."})");
  EXPECT_EQ(driver.send("get_annual_donor_statements",
                        {{"sessionToken", token}, {"input", {{"year", 2024}, {"language", "Spanish"}}}}),
            "ok []");

  EXPECT_EQ(journal_lines(data), lines_before + 2);
  const nlohmann::json check = driver.ok("verify_audit_journal_integrity", {{"sessionToken", token}});
  EXPECT_EQ(check["isValid"], true) << check.dump();
}

}  // namespace
}  // namespace vestrel::testing
