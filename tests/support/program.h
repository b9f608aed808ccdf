// The ways a test runs the program on a data folder: in this process, called
// as the window and the driver call it (InProcessApp), or as a `vestrel-cmd`
// child process, answering line by line (LiveDriver, under limits of its own
// if need be) or one whole input at once (run_driver). One process holds a
// data folder: a test that runs a second one on books gives it a copy
// (DataFolderCopy).
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "support/test_support.h"

namespace vestrel::testing {

// The host the tests give the program: the data folder, and what the program
// asked of the window around it.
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

// One life of the program in this process: set up on the data folder as at a
// start (which throws app::SetupError as a start would fail, and claims the
// folder until the object goes away), then called as the window and the
// driver call it.
class InProcessApp {
 public:
  explicit InProcessApp(std::filesystem::path data_dir);

  // Calls a command with raw argument text (nullopt: a byte payload); a name
  // no command has throws.
  app::Answer call_raw(std::string_view name, const std::optional<std::string>& arguments);
  app::Answer call(std::string_view name, const nlohmann::json& arguments);
  // The answer of a command that must succeed, parsed; a failure fails the
  // test and throws.
  nlohmann::json ok(std::string_view name, const nlohmann::json& arguments);
  // The integer a query on the books answers.
  std::int64_t count(const std::string& sql);
  bool any_lock_poisoned() const;

  RecordingHost host;
  std::unique_ptr<app::State> state;
};

// What a `vestrel-cmd` child runs under, set in the child before the program
// starts; none by default.
struct ChildLimits {
  // The address space in bytes (RLIMIT_AS). AddressSanitizer reserves
  // terabytes of it for its shadow memory, so under it
  // (kUnderAddressSanitizer) no limit leaves the program room to start.
  std::optional<std::uint64_t> address_space;
  // One task (RLIMIT_NPROC): no thread to be had. An ordinary user already
  // runs processes of their own, so one more task is over the limit at once;
  // root ignores the limit, so as root the driver runs as "nobody", which has
  // no process but this one, and the data folder, and the folder it is made
  // in, are given to nobody first.
  bool one_task = false;
  // Only the first this many of the processors the test may run on
  // (sched_setaffinity), which is also what the program counts when it
  // decides how many threads to start.
  std::optional<unsigned> processors;
};

// What one run of a program printed and how it ended.
struct ProgramRun {
  int exit_status = -1;  // -1 when a signal ended it
  std::vector<std::string> lines;  // standard output, one entry per line
  std::string standard_error;
};

// Runs `command` (the program's path, then its arguments) to its end with
// `environment` ("NAME=value" entries) added to the test's own and
// `input_lines` on standard input.
ProgramRun run_program(const std::vector<std::string>& command, const std::vector<std::string>& input_lines,
                       const std::vector<std::string>& environment = {});

// Runs `vestrel-cmd --data-dir DIR`, feeding `input_lines` on standard input.
ProgramRun run_driver(const std::filesystem::path& data_dir, const std::vector<std::string>& input_lines);

// One running `vestrel-cmd` that answers line by line, so that a later
// command can carry the session token of an earlier answer. Its standard
// error is the test's own, or the file `standard_error` names.
class LiveDriver {
 public:
  explicit LiveDriver(const std::filesystem::path& data_dir, const ChildLimits& limits = {},
                      const std::optional<std::filesystem::path>& standard_error = std::nullopt);
  ~LiveDriver();
  LiveDriver(const LiveDriver&) = delete;
  LiveDriver& operator=(const LiveDriver&) = delete;

  // Sends one line; returns the answer line ("ok ..." or "err ...").
  std::string send(const std::string& name, const nlohmann::json& arguments);
  // The answer of a command that must succeed, parsed; a failure fails the
  // test and throws.
  nlohmann::json ok(const std::string& name, const nlohmann::json& arguments);
  // Ends standard input and waits for the driver; its exit status, or -1
  // when a signal ended it.
  int finish();
  // Ends the driver with SIGKILL, as a crash or a power cut would.
  void kill();
  // The most memory the driver has had resident so far, in bytes: its own
  // peak since it started, read from the system while it runs. (What wait4
  // reports once it exits would also hold the test's own resident size when
  // it forked the driver, which the driver's program image never used.)
  std::uint64_t peak_resident_bytes() const;

 private:
  int pid_ = -1;
  std::FILE* in_ = nullptr;
  std::FILE* out_ = nullptr;
};

// The driver's answer line for a failure with `text`, and how such a line
// begins when the text begins with `start`.
std::string failure_line(std::string_view text);
std::string failure_line_start(std::string_view start);

// A copy of a data folder, in a temporary folder of its own that goes away
// with it.
class DataFolderCopy {
 public:
  explicit DataFolderCopy(const std::filesystem::path& data_dir);
  const std::filesystem::path& path() const { return path_; }

 private:
  TempDir dir_;
  std::filesystem::path path_;
};

// The arguments of the commands that make books: the legal terms accepted
// in English, the church of the first start with its Admin "ada", that
// Admin's sign-in, a fund of the church's own, a donor, and a command's input
// with a session.
nlohmann::json legal_terms_input();
nlohmann::json initial_setup_input();
inline const nlohmann::json kLogin = {{"input", {{"username", "ada"}, {"password", "correct horse"}}}};
nlohmann::json fund_input(const std::string& name);
nlohmann::json donor_input(const std::string& name);
nlohmann::json with_token(nlohmann::json input, const std::string& token);

// Accepts the legal terms and sets the church up (as `setup` says), in
// either way of running the program; the Admin's session token.
template <class Program>
std::string set_up_church(Program& program, const nlohmann::json& setup = initial_setup_input()) {
  program.ok("accept_legal_terms", {{"input", legal_terms_input()}});
  return program.ok("create_initial_setup", {{"input", setup}})["sessionToken"];
}

}  // namespace vestrel::testing
