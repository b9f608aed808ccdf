// vestrel-cmd: a test tool that sends raw commands to the backend.
//
//   vestrel-cmd --data-dir DIR
//
// Runs the set-up step on DIR, then reads standard input one line at a time:
// a command name, optionally one space and the raw JSON text of the argument
// object (a bare name means {}). Each line gets exactly one line back:
// "ok " and the compact JSON answer, or "err " and the failure text as a JSON
// string. The raw text reaches the backend unchanged.
#include <cstring>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "app/app.h"

namespace {

class DriverHost : public vestrel::app::Host {
 public:
  explicit DriverHost(std::filesystem::path data_dir) : data_dir_(std::move(data_dir)) {}
  std::filesystem::path app_data_dir() override { return data_dir_; }
  void print_current_window() override {}
  void request_exit(int code) override {
    exit_requested_ = true;
    exit_code_ = code;
  }
  bool exit_requested() const { return exit_requested_; }
  int exit_code() const { return exit_code_; }

 private:
  std::filesystem::path data_dir_;
  bool exit_requested_ = false;
  int exit_code_ = 0;
};

int usage() {
  std::cerr << "usage: vestrel-cmd --data-dir DIR\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string data_dir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--data-dir") == 0 && i + 1 < argc) {
      data_dir = argv[++i];
    } else {
      return usage();
    }
  }
  if (data_dir.empty()) return usage();

  DriverHost host(data_dir);
  std::unique_ptr<vestrel::app::State> state;
  try {
    state = vestrel::app::setup_app(host);
  } catch (const vestrel::app::SetupError& error) {
    std::cerr << vestrel::app::setup_failure_message(error) << std::endl;
    return 101;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto space = line.find(' ');
    const std::string name = line.substr(0, space);
    const std::string arguments = space == std::string::npos ? "{}" : line.substr(space + 1);
    auto answer = vestrel::app::dispatch_command(name, arguments, host, *state);
    if (!answer) {
      const std::string text = vestrel::app::command_not_found_text(name);
      answer = vestrel::app::Answer{
          false, nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    }
    std::cout << (answer->ok ? "ok " : "err ") << answer->json << std::endl;
    if (host.exit_requested()) return host.exit_code();
  }
  return 0;
}
