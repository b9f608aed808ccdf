// Fuzzes the command dispatcher. An input is a command name, a line feed, and
// the raw argument text the command receives. The commands run against one
// real data folder, created once in a temporary folder, set up with a church,
// an Admin, a fund, an account and a donor, so that arguments which get past
// their readers reach the command bodies. "fuzz-admin" is a valid Admin
// session token in every input.
//
// Besides the sanitizers, two outcomes are findings: an answer that is not
// one JSON value, and a command that faulted (an exception that was not an
// ordinary refusal), which poisons the locks it held.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "app/command_kit.h"
#include "fuzz_support.h"

namespace {

using namespace vestrel;

constexpr std::string_view kSessionToken = "fuzz-admin";
constexpr std::string_view kAdminName = "ada";

// Commands that read or write a path the caller names are left out: a fuzzer
// must not write wherever it likes on the machine. The backup file reader has
// a target of its own.
constexpr std::string_view kPathCommands[] = {
    "save_text_file",      "save_church_logo",         "create_local_backup",
    "restore_local_backup", "create_encrypted_backup", "restore_encrypted_backup",
};

class FuzzHost : public app::Host {
 public:
  explicit FuzzHost(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  std::filesystem::path app_data_dir() override { return data_dir_; }
  void print_current_window() override {}
  void request_exit(int) override {}

 private:
  std::filesystem::path data_dir_;
};

struct Backend {
  std::unique_ptr<FuzzHost> host;
  std::unique_ptr<app::State> state;
};

Backend* backend = nullptr;

void must_succeed(std::string_view name, const std::string& arguments) {
  const auto answer = app::dispatch_command(name, arguments, *backend->host, *backend->state);
  if (!answer || !answer->ok) fuzzing::finding("setting up the fuzzed books failed at " + std::string(name));
}

void set_up_books() {
  must_succeed("accept_legal_terms", R"({"input":{"termsVersion":")" + std::string(kCurrentTermsVersion) +
                                         R"(","language":"English","accepted":true}})");
  must_succeed("create_initial_setup",
               R"({"input":{"churchName":"Grace Chapel","address":"1 Main St","city":"Springfield","state":"IL",)"
               R"("zipCode":"62701","phone":"555-0100","email":"office@example.org","defaultLanguage":"English",)"
               R"("dateFormat":"YYYY-MM-DD","logoPath":"","fullName":"Ada Admin","username":")" +
                   std::string(kAdminName) + R"(","password":"correct horse"}})");
}

void refresh_session() {
  auto sessions = backend->state->sessions.lock();
  (*sessions)[std::string(kSessionToken)] =
      Session{std::string(kAdminName), std::string(kRoleAdmin), now_unix() + kSessionIdleSeconds};
}

// Books that hold something, so that later commands find rows to refer to.
void add_sample_rows() {
  refresh_session();
  const std::string token = R"("sessionToken":")" + std::string(kSessionToken) + R"(")";
  must_succeed("create_fund", R"({"input":{"name":"General","description":"","fundScope":"local"},)" + token + "}");
  must_succeed("create_fund", R"({"input":{"name":"Missions","description":"","fundScope":"conference"},)" + token + "}");
  must_succeed("create_account",
               R"({"input":{"name":"Checking","accountType":"Checking","openingBalanceCents":100000,"description":""},)" +
                   token + "}");
  must_succeed("create_donor",
               R"({"input":{"name":"Dana Donor","email":"","phone":"","preferredLanguage":"English"},)" + token + "}");
}

bool is_fuzzed_command(std::string_view name) {
  for (std::string_view left_out : kPathCommands) {
    if (name == left_out) return false;
  }
  for (const app::commands::Command& row : app::commands::command_table()) {
    if (row.name == name) return true;
  }
  return false;
}

bool any_lock_poisoned(app::State& state) {
  return state.db.poisoned() || state.sessions.poisoned() || state.auth_attempts.poisoned() ||
         state.journal.poisoned();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  backend = new Backend;
  backend->host = std::make_unique<FuzzHost>(fuzzing::scratch_folder() / "data");
  backend->state = app::setup_app(*backend->host);
  set_up_books();
  add_sample_rows();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  if (line_end == std::string_view::npos) return -1;
  const std::string_view name = input.substr(0, line_end);
  if (!is_fuzzed_command(name)) return -1;

  refresh_session();
  const std::string arguments(input.substr(line_end + 1));
  const auto answer = app::dispatch_command(name, arguments, *backend->host, *backend->state);
  if (!answer) fuzzing::finding("a command of the table was not found: " + std::string(name));
  if (!nlohmann::json::accept(answer->json)) fuzzing::finding("the answer is not one JSON value: " + answer->json);
  if (any_lock_poisoned(*backend->state)) fuzzing::finding("the command faulted and poisoned a lock: " + answer->json);
  return 0;
}
