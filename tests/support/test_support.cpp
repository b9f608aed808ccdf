#include "support/test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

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

}  // namespace vestrel::testing
