// The command driver answers every line through the dispatcher.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fstream>

namespace vestrel::testing {
namespace {

TEST(Driver, AnswersEachLineOnceAndQuitsWithStatusZero) {
  TempDir folder;
  const auto target = folder.path() / "out.csv";
  const DriverRun run = run_driver(
      folder.path() / "data",
      {"Login {}", "\" login\" {}", "list_funds {}", "create_fund {\"input\":null,\"sessionToken\":\"t\"}",
       "list_funds {not json",
       "save_text_file {\"path\":\"" + target.string() + "\",\"contents\":\"a,b\\r\\n\",\"sessionToken\":\"t\"}",
       "print_current_window", "quit_app", "list_funds {}"});
  EXPECT_EQ(run.exit_status, 0);
  ASSERT_EQ(run.lines.size(), 8u) << run.standard_error;
  EXPECT_EQ(run.lines[0], "err \"Command Login not found\"");
  EXPECT_EQ(run.lines[1], "err \"Command  login not found\"");
  EXPECT_EQ(run.lines[2],
            "err \"invalid args `sessionToken` for command `list_funds`: command list_funds missing required key "
            "sessionToken\"");
  EXPECT_EQ(run.lines[3],
            "err \"invalid args `input` for command `create_fund`: invalid type: null, expected struct NewFundInput\"");
  EXPECT_EQ(run.lines[4].rfind("err \"invalid arguments for command `list_funds`: ", 0), 0u) << run.lines[4];
  EXPECT_EQ(run.lines[5], "err \"Session expired. Please sign in again.\"");
  EXPECT_EQ(run.lines[6], "ok null");
  EXPECT_EQ(run.lines[7], "ok null");
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace vestrel::testing
