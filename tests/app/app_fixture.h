// A running backend in a temporary data folder, called in-process.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "support/test_support.h"

namespace vestrel::testing {

class RecordingHost : public app::Host {
 public:
  explicit RecordingHost(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  std::filesystem::path app_data_dir() override { return data_dir_; }
  void print_current_window() override {
    if (print_failure) throw Failure(*print_failure);
    ++prints;
  }
  void request_exit(int code) override { exit_codes.push_back(code); }

  int prints = 0;
  std::vector<int> exit_codes;
  std::optional<std::string> print_failure;

 private:
  std::filesystem::path data_dir_;
};

class AppTest : public ::testing::Test {
 protected:
  AppTest()
      : host(folder.path() / "data"),
        state(app::setup_app(host)),
        token(open_session(state->sessions, "admin", "Admin")) {}

  // Calls a command with raw argument text (nullopt: a byte payload).
  app::Answer call_raw(std::string_view name, const std::optional<std::string>& arguments) {
    auto answer = app::dispatch_command(name, arguments, host, *state);
    if (!answer) throw std::runtime_error("command not found: " + std::string(name));
    return *answer;
  }
  app::Answer call(std::string_view name, const nlohmann::json& arguments) {
    return call_raw(name, arguments.dump());
  }

  // The failure text of an answer that must be a failure.
  static std::string failure_text(const app::Answer& answer) {
    EXPECT_FALSE(answer.ok) << answer.json;
    return nlohmann::json::parse(answer.json).get<std::string>();
  }

  TempDir folder;
  RecordingHost host;
  std::unique_ptr<app::State> state;
  // A signed-in Admin's session, for commands that check one.
  std::string token;
};

}  // namespace vestrel::testing
