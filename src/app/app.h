// The application frame: the set-up step that prepares the data folder and the
// database, the state objects every command uses, and the dispatcher through
// which the window (or a test driver) hands each named command to the
// backend. Nothing here knows the GUI: the window layer implements `Host`.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/access.h"
#include "audit/audit.h"
#include "storage/storage.h"

namespace vestrel::app {

// What the backend needs of the program around it: the window layer in the
// desktop program, a small stand-in in the test tools.
class Host {
 public:
  virtual ~Host() = default;
  // The per-user application data folder. Throws Failure("unknown path")
  // when it cannot be determined.
  virtual std::filesystem::path app_data_dir() = 0;
  // Asks the calling window to print itself; throws Failure with the
  // window layer's text when the request cannot be handed over.
  virtual void print_current_window() = 0;
  // Asks the event loop to end the program with `code` once the current
  // command has answered.
  virtual void request_exit(int code) = 0;
};

// The four state objects, created by set-up and alive until the process ends.
struct State {
  DatabaseHandle db;
  SessionStore sessions;
  LoginAttemptStore auth_attempts;
  AuditJournalLock journal;

  State(Connection connection, std::filesystem::path journal_dir)
      : db(std::move(connection)), journal(std::move(journal_dir)) {}
};

// A failed set-up step; `text` is the step's error text.
class SetupError : public Failure {
 public:
  using Failure::Failure;
};

// The fatal message of a failed set-up, as written to standard error.
std::string setup_failure_message(const SetupError& error);

// Prepares the data folder, opens and migrates the database, creates the
// journal folder, exports journal events left pending, and returns the state
// objects. Throws SetupError.
std::unique_ptr<State> setup_app(Host& host);

// One answer of a command: `ok` with the compact JSON of the result, or not
// `ok` with the failure text written as a JSON string.
struct Answer {
  bool ok;
  std::string json;
};

// Hands one call to the command of that exact name. `arguments` is the raw
// JSON text of the argument object exactly as received (number forms such as
// -0, 12.0 and 2^63 must reach the readers unchanged); nullopt stands for a
// raw byte payload. Returns nullopt when no command has that name; the caller
// then answers "Command {name} not found".
std::optional<Answer> dispatch_command(std::string_view name, const std::optional<std::string>& arguments, Host& host,
                                       State& state);

// "Command {name} not found".
std::string command_not_found_text(std::string_view name);

}  // namespace vestrel::app
