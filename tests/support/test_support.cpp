#include "support/test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <array>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "storage/storage.h"

namespace vestrel::testing {

TempDir::TempDir() {
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    auto candidate = std::filesystem::temp_directory_path() /
                     ("vestrel-test-" + std::to_string(::getpid()) + "-" + std::to_string(random()));
    std::error_code error;
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("could not create a temporary folder");
}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

static std::string shell_quote(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

DriverRun run_driver(const std::filesystem::path& data_dir, const std::vector<std::string>& input_lines) {
  TempDir scratch;
  const auto input_path = scratch / "input.txt";
  const auto output_path = scratch / "output.txt";
  const auto error_path = scratch / "error.txt";
  {
    std::ofstream input(input_path, std::ios::binary);
    for (const auto& line : input_lines) input << line << '\n';
  }
  const std::string command = shell_quote(VESTREL_CMD_PATH) + " --data-dir " + shell_quote(data_dir.string()) + " < " +
                              shell_quote(input_path.string()) + " > " + shell_quote(output_path.string()) + " 2> " +
                              shell_quote(error_path.string());
  const int status = std::system(command.c_str());
  DriverRun run;
  run.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  std::ifstream output(output_path, std::ios::binary);
  for (std::string line; std::getline(output, line);) run.lines.push_back(line);
  std::ifstream error(error_path, std::ios::binary);
  std::stringstream buffer;
  buffer << error.rdbuf();
  run.standard_error = buffer.str();
  return run;
}

LiveDriver::LiveDriver(const std::filesystem::path& data_dir, const std::function<void()>& in_child) {
  // A driver that has ended must fail the test that writes to it, not end
  // the test program.
  std::signal(SIGPIPE, SIG_IGN);
  int to_child[2];
  int from_child[2];
  if (::pipe(to_child) != 0 || ::pipe(from_child) != 0) throw std::runtime_error("pipe failed");
  pid_ = ::fork();
  if (pid_ == 0) {
    ::dup2(to_child[0], STDIN_FILENO);
    ::dup2(from_child[1], STDOUT_FILENO);
    ::close(to_child[1]);
    ::close(from_child[0]);
    const std::string dir = data_dir.string();
    if (in_child) in_child();
    ::execl(VESTREL_CMD_PATH, VESTREL_CMD_PATH, "--data-dir", dir.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  in_ = ::fdopen(to_child[1], "w");
  out_ = ::fdopen(from_child[0], "r");
}

LiveDriver::~LiveDriver() { finish(); }

int LiveDriver::finish() {
  if (in_ != nullptr) std::fclose(in_);
  if (out_ != nullptr) std::fclose(out_);
  in_ = nullptr;
  out_ = nullptr;
  if (pid_ < 0) return -1;
  int status = 0;
  ::waitpid(pid_, &status, 0);
  pid_ = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void LiveDriver::kill() {
  if (pid_ >= 0) ::kill(pid_, SIGKILL);
  finish();
}

std::uint64_t LiveDriver::peak_resident_bytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // given in kB
  }
  throw std::runtime_error("no peak resident size for the driver");
}

std::string LiveDriver::send(const std::string& name, const nlohmann::json& arguments) {
  if (in_ == nullptr) return "";
  const std::string line = name + " " + arguments.dump() + "\n";
  std::fputs(line.c_str(), in_);
  std::fflush(in_);
  std::string answer;
  for (int c = std::fgetc(out_); c != EOF && c != '\n'; c = std::fgetc(out_)) answer.push_back(static_cast<char>(c));
  return answer;
}

nlohmann::json LiveDriver::ok(const std::string& name, const nlohmann::json& arguments) {
  const std::string answer = send(name, arguments);
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << name << ": " << answer;
  if (answer.rfind("ok ", 0) != 0) throw std::runtime_error(name + " failed: " + answer);
  return nlohmann::json::parse(answer.substr(3));
}

std::map<std::string, std::string> folder_state(const std::filesystem::path& root) {
  std::map<std::string, std::string> state;
  const auto folder_time = [](const std::filesystem::path& folder) {
    struct stat info{};
    ::stat(folder.c_str(), &info);
    return "folder " + std::to_string(info.st_mtim.tv_sec) + "." + std::to_string(info.st_mtim.tv_nsec);
  };
  state["."] = folder_time(root);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    const std::string name = entry.path().lexically_relative(root).string();
    if (entry.is_directory()) {
      state[name] = folder_time(entry.path());
    } else {
      std::ifstream file(entry.path(), std::ios::binary);
      std::ostringstream bytes;
      bytes << file.rdbuf();
      state[name] = bytes.str();
    }
  }
  return state;
}

std::int64_t journal_lines(const std::filesystem::path& data_dir) {
  std::ifstream file(data_dir / ".audit-journal" / "audit-journal.jsonl");
  std::int64_t lines = 0;
  for (std::string line; std::getline(file, line);) ++lines;
  return lines;
}

std::int64_t audit_rows(const std::filesystem::path& data_dir) {
  Connection connection = Connection::open(data_dir / std::string(kDatabaseFileName));
  return connection.query_one("SELECT COUNT(*) FROM audit_logs", [](const Statement& row) { return row.integer(0); });
}

}  // namespace vestrel::testing
