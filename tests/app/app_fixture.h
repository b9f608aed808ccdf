// A running backend in a temporary data folder, called in-process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "support/program.h"

namespace vestrel::testing {

class AppTest : public ::testing::Test {
 protected:
  AppTest()
      : program(folder.path() / "data"),
        host(program.host),
        state(program.state),
        token(open_session(state->sessions, "admin", "Admin")) {}

  // Calls a command with raw argument text (nullopt: a byte payload).
  app::Answer call_raw(std::string_view name, const std::optional<std::string>& arguments) {
    return program.call_raw(name, arguments);
  }
  app::Answer call(std::string_view name, const nlohmann::json& arguments) { return program.call(name, arguments); }

  // The failure text of an answer that must be a failure. An answer of
  // success comes back as "ok " and its JSON, so that the caller's check
  // fails and names its case, and the test goes on to its next one.
  static std::string failure_text(const app::Answer& answer) {
    EXPECT_FALSE(answer.ok) << answer.json;
    if (answer.ok) return "ok " + answer.json;
    return nlohmann::json::parse(answer.json).get<std::string>();
  }

  TempDir folder;
  InProcessApp program;
  RecordingHost& host;
  std::unique_ptr<app::State>& state;
  // A signed-in Admin's session, for commands that check one.
  std::string token;
};

}  // namespace vestrel::testing
