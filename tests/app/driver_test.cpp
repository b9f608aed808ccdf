// The command driver answers every line through the dispatcher.
#include <gtest/gtest.h>

#include <fstream>

#include "app/app.h"
#include "app/command_kit.h"
#include "records/requests.h"
#include "support/program.h"

namespace vestrel::testing {
namespace {

// Feeds one driver run a script of command lines and checks what comes back on its output, line by
// line, and what the run leaves on disk. Answers keep the order of the commands, so the expected
// texts are matched by index, and a refused line does not stop the ones after it.
TEST(Driver, AnswersEachLineOnceAndQuitsWithStatusZero) {
  TempDir folder;
  const auto target = folder.path() / "out.csv";
  const ProgramRun run = run_driver(
      folder.path() / "data",
      {"Login {}", "\" login\" {}", "list_funds {}", "create_fund {\"input\":null,\"sessionToken\":\"t\"}",
       "list_funds {not json",
       "save_text_file {\"path\":\"" + target.string() + "\",\"contents\":\"a,b\\r\\n\",\"sessionToken\":\"t\"}",
       "print_current_window", "quit_app", "list_funds {}"});
  EXPECT_EQ(run.exit_status, 0);
  // Nine lines go in and eight answers come out: quit_app is the eighth, and the list_funds after
  // it is never answered. A wrong count stops the test here, before the indexing below.
  ASSERT_EQ(run.lines.size(), 8u) << run.standard_error;
  EXPECT_EQ(run.lines[0], failure_line(app::command_not_found_text("Login")));
  EXPECT_EQ(run.lines[1], failure_line(app::command_not_found_text(" login")));
  using app::commands::invalid_args_text;
  const std::string no_token = app::commands::missing_key_reason("list_funds", "sessionToken");
  EXPECT_EQ(run.lines[2], failure_line(invalid_args_text("list_funds", "sessionToken", no_token)));
  const std::string null_fund = failure_of([] { records::read_request<NewFundInput>(nlohmann::json()); });
  EXPECT_EQ(run.lines[3], failure_line(invalid_args_text("create_fund", "input", null_fund)));
  const std::string not_json = failure_line_start(app::commands::invalid_arguments_text("list_funds", ""));
  // Only the start is compared, since the rest is the parser's own wording.
  EXPECT_EQ(run.lines[4].rfind(not_json, 0), 0u) << run.lines[4];
  EXPECT_EQ(run.lines[5], failure_line(kSessionExpiredText));
  EXPECT_EQ(run.lines[6], "ok null");
  EXPECT_EQ(run.lines[7], "ok null");
  EXPECT_FALSE(std::filesystem::exists(target));
}

}  // namespace
}  // namespace vestrel::testing
