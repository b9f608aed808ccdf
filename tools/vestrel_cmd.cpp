// vestrel-cmd: a test tool that sends raw commands to the backend.
//
//   vestrel-cmd --data-dir DIR
//
// Runs the set-up step on DIR, then reads standard input one line at a time:
// a command name, optionally one space and the raw JSON text of the argument
// object (a bare name means {}). A name written as a JSON string ("\" login\"")
// is sent decoded, blanks and all. Each line gets exactly one line back:
// "ok " and the compact JSON answer, or "err " and the failure text as a JSON
// string. The raw text reaches the backend unchanged. When another copy of
// the program has DIR, it says so on standard error and exits with status 1
// before it reads a line.
#include <algorithm>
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

// Splits a line into the command name and the raw argument text. A name that
// starts with a double quote is a JSON string, so that names with blanks or
// other odd bytes can be sent as they are.
bool split_line(const std::string& line, std::string& name, std::string& arguments) {
  std::size_t rest = 0;
  if (!line.empty() && line.front() == '"') {
    std::size_t end = 1;
    while (end < line.size() && line[end] != '"') end += line[end] == '\\' ? 2 : 1;
    if (end >= line.size()) return false;
    try {
      name = nlohmann::json::parse(line.substr(0, end + 1)).get<std::string>();
    } catch (const nlohmann::json::exception&) {
      return false;
    }
    rest = end + 1;
    if (rest < line.size() && line[rest] != ' ') return false;
  } else {
    rest = std::min(line.find(' '), line.size());
    name = line.substr(0, rest);
  }
  arguments = rest < line.size() ? line.substr(rest + 1) : "{}";
  return true;
}

int usage() {
  std::cerr << "usage: vestrel-cmd --data-dir DIR\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  vestrel::app::prepare_process_heap();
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
  } catch (const vestrel::app::AlreadyOpenError&) {
    std::cerr << vestrel::app::kAlreadyOpenText << std::endl;
    return vestrel::app::kAlreadyOpenExitStatus;
  } catch (const vestrel::app::SetupError& error) {
    std::cerr << vestrel::app::setup_failure_message(error) << std::endl;
    return vestrel::app::kStartUpFailedExitStatus;
  }

  std::string line;
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string name;
    std::string arguments;
    if (!split_line(line, name, arguments)) {
      std::cout << "err " << nlohmann::json("unreadable command line").dump() << std::endl;
      continue;
    }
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
