/*
 * Runs the program either inside the test process, through its own command dispatch, or as a child
 * process fed from a file or over pipes. Both kinds of child go through start_child, which returns
 * once the child has run its program or ended, and wait_for, which reaps it and turns its status
 * into one number. A lock shared by start_child and the in-process start keeps a fork from
 * happening while a folder is being claimed. The functions at the end build the arguments that
 * tests send with commands.
 */
#include "support/program.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fstream>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <stdexcept>

namespace vestrel::testing {

namespace fs = std::filesystem;

namespace {

// A child between its fork and its exec holds a copy of every descriptor
// the test process has open, a data folder's claim among them, and so keeps
// that folder locked after the test has let it go: a claim made then fails
// with "already open". So children start one at a time, each held until it
// has run its program (or ended), and this process claims a folder only
// while no child is starting.
std::shared_mutex& children_starting() {
  static std::shared_mutex starting;
  return starting;
}

std::unique_ptr<app::State> set_up_while_no_child_starts(app::Host& host) {
  // Claims do not disturb each other, so they hold the lock shared; start_child holds it
  // exclusively.
  const std::shared_lock<std::shared_mutex> hold(children_starting());
  return app::setup_app(host);
}

}  // namespace

// The host is declared before the state, so it is complete when the setup receives it.
InProcessApp::InProcessApp(fs::path data_dir) : host(std::move(data_dir)), state(set_up_while_no_child_starts(host)) {}

app::Answer InProcessApp::call_raw(std::string_view name, const std::optional<std::string>& arguments) {
  auto answer = app::dispatch_command(name, arguments, host, *state);
  // An empty result means that no command has the name; a command that fails still gives an
  // answer, with ok false.
  if (!answer) throw std::runtime_error("command not found: " + std::string(name));
  return *answer;
}

app::Answer InProcessApp::call(std::string_view name, const nlohmann::json& arguments) {
  return call_raw(name, arguments.dump());
}

nlohmann::json InProcessApp::ok(std::string_view name, const nlohmann::json& arguments) {
  const app::Answer answer = call(name, arguments);
  // The expectation records the failure in the test's report; the throw below then stops the
  // caller, who has no answer to go on with.
  EXPECT_TRUE(answer.ok) << name << ": " << answer.json;
  if (!answer.ok) throw std::runtime_error(std::string(name) + " failed: " + answer.json);
  return nlohmann::json::parse(answer.json);
}

std::int64_t InProcessApp::count(const std::string& sql) {
  return state->db.lock()->query_one(sql, [](const Statement& row) { return row.integer(0); });
}

bool InProcessApp::any_lock_poisoned() const {
  return state->db.poisoned() || state->journal.poisoned() || state->sessions.poisoned() ||
         state->auth_attempts.poisoned();
}

namespace {

constexpr uid_t kNobody = 65534;

// Starts `command` with `in`, `out` and `err` as its standard input, output
// and error (-1: the test's own), `added` in its environment and under
// `limits`. Everything the child needs is made before the fork: the child of
// a process that may run other threads calls only what is safe there.
pid_t start_child(const std::vector<std::string>& command, const std::vector<std::string>& added,
                  const ChildLimits& limits, int in, int out, int err) {
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view text(*entry);
    const bool replaced = std::any_of(added.begin(), added.end(), [&](const std::string& setting) {
      const std::size_t equals = setting.find('=');
      // The comparison includes the equals sign: an added "PATH=/x" replaces an inherited
      // "PATH=/bin" but leaves "PATHS=/y" alone. An added entry without an equals sign replaces
      // nothing.
      return equals != std::string::npos && text.substr(0, equals + 1) == std::string_view(setting).substr(0, equals + 1);
    });
    if (!replaced) environment.emplace_back(text);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  std::vector<char*> argv;
  for (const std::string& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  // These pointers reach into the strings of environment, so it must be complete by now: growing
  // it later could move the strings and leave the pointers dangling.
  for (const std::string& setting : environment) envp.push_back(const_cast<char*>(setting.c_str()));
  envp.push_back(nullptr);
  const bool as_nobody = limits.one_task && ::geteuid() == 0;
  cpu_set_t processors;
  CPU_ZERO(&processors);
  if (limits.processors) {
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) throw std::runtime_error("sched_getaffinity failed");
    unsigned kept = 0;
    // Takes the lowest numbered processors the test may use: with 2, 3 and 6 allowed and two
    // wanted, it keeps 2 and 3. If fewer are allowed than wanted, it keeps them all.
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < *limits.processors; ++cpu) {
      if (!CPU_ISSET(cpu, &allowed)) continue;
      CPU_SET(cpu, &processors);
      ++kept;
    }
  }

  // Closed in the child by its exec, or by its end.
  int started[2];
  if (::pipe2(started, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  const std::unique_lock<std::shared_mutex> hold(children_starting());
  const pid_t pid = ::fork();
  if (pid < 0) {
    ::close(started[0]);
    ::close(started[1]);
    throw std::runtime_error("fork failed");
  }
  if (pid > 0) {
    ::close(started[1]);
    char ignored;
    // Nothing is written to this pipe, so the read returns 0 once the last write end is closed,
    // which the child's exec or exit does. The parent's own write end has to be closed first, or
    // this would wait forever. The exclusive lock is held until the return, past the moment when
    // the child's copies of the claims are gone.
    while (::read(started[0], &ignored, 1) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    return pid;
  }
  // The copies dup2 makes stay open across the exec, while the originals, opened close-on-exec, go
  // away. From here on a failure can only show as an exit status: 126 when the preparation fails,
  // 127 when the program cannot be run.
  if ((in >= 0 && ::dup2(in, STDIN_FILENO) < 0) || (out >= 0 && ::dup2(out, STDOUT_FILENO) < 0) ||
      (err >= 0 && ::dup2(err, STDERR_FILENO) < 0)) {
    ::_exit(126);
  }
  if (limits.address_space) {
    const rlimit address_space{*limits.address_space, *limits.address_space};
    if (::setrlimit(RLIMIT_AS, &address_space) != 0) ::_exit(126);
  }
  if (limits.processors && ::sched_setaffinity(0, sizeof processors, &processors) != 0) ::_exit(126);
  if (limits.one_task) {
    // The order matters: once the user is no longer root, the process may not change its groups.
    if (as_nobody && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) ::_exit(126);
    const rlimit one{1, 1};
    if (::setrlimit(RLIMIT_NPROC, &one) != 0) ::_exit(126);
  }
  ::execve(argv[0], argv.data(), envp.data());
  ::_exit(127);
}

int wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  // An exit status lies between 0 and 255, so -1 cannot be mistaken for one.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Gives `data_dir`, whatever is in it and the folder it is made in to nobody.
void give_to_nobody(const fs::path& data_dir) {
  // The parent folder is included because the driver, running as nobody, may have to create the
  // data folder in it.
  std::vector<fs::path> paths{data_dir.parent_path()};
  if (fs::exists(data_dir)) {
    paths.push_back(data_dir);
    for (const auto& entry : fs::recursive_directory_iterator(data_dir)) paths.push_back(entry.path());
  }
  for (const fs::path& path : paths) {
    // For a symbolic link, lchown changes the link itself and not what it points to.
    if (::lchown(path.c_str(), kNobody, kNobody) != 0) {
      throw std::runtime_error("could not give " + path.string() + " to nobody");
    }
  }
}

int open_file(const fs::path& path, int flags) {
  const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
  if (fd < 0) throw std::runtime_error("could not open " + path.string());
  return fd;
}

}  // namespace

ProgramRun run_program(const std::vector<std::string>& command, const std::vector<std::string>& input_lines,
                       const std::vector<std::string>& environment) {
  // Files stand in for pipes here, so a child that prints a lot before reading its input cannot
  // block against a parent that is only waiting. The folder goes away on return, after the output
  // has been read into the result.
  TempDir scratch;
  {
    // The inner block closes the stream, which flushes the lines to disk before the child reads
    // them.
    std::ofstream input(scratch / "input.txt", std::ios::binary);
    for (const auto& line : input_lines) input << line << '\n';
  }
  const int in = open_file(scratch / "input.txt", O_RDONLY);
  const int out = open_file(scratch / "output.txt", O_WRONLY | O_CREAT | O_TRUNC);
  const int err = open_file(scratch / "error.txt", O_WRONLY | O_CREAT | O_TRUNC);
  pid_t pid = -1;
  try {
    pid = start_child(command, environment, {}, in, out, err);
  } catch (...) {
    for (const int fd : {in, out, err}) ::close(fd);
    throw;
  }
  for (const int fd : {in, out, err}) ::close(fd);
  ProgramRun run;
  run.exit_status = wait_for(pid);
  std::istringstream output(file_text(scratch / "output.txt"));
  // A final newline adds no empty entry: "a\nb\n" gives two lines, and so does "a\nb".
  for (std::string line; std::getline(output, line);) run.lines.push_back(line);
  run.standard_error = file_text(scratch / "error.txt");
  return run;
}

ProgramRun run_driver(const fs::path& data_dir, const std::vector<std::string>& input_lines) {
  return run_program({VESTREL_CMD_PATH, "--data-dir", data_dir.string()}, input_lines);
}

LiveDriver::LiveDriver(const fs::path& data_dir, const ChildLimits& limits,
                       const std::optional<fs::path>& standard_error) {
  // A driver that has ended must fail the test that writes to it, not end
  // the test program.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> environment;
  if (limits.one_task) {
    if (::geteuid() == 0) give_to_nobody(data_dir);
    // The leak checker at exit needs a thread of its own.
    environment.emplace_back("ASAN_OPTIONS=detect_leaks=0:halt_on_error=1");
  }
  // Close-on-exec matters for the ends the test keeps: if the child held a write end of its own
  // input, closing in_ would not show it an end of input, and finish would wait forever.
  int to_child[2];
  int from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  if (::pipe2(from_child, O_CLOEXEC) != 0) {
    ::close(to_child[0]);
    ::close(to_child[1]);
    throw std::runtime_error("pipe failed");
  }
  int err = -1;
  try {
    if (standard_error) err = open_file(*standard_error, O_WRONLY | O_CREAT | O_TRUNC);
    pid_ = start_child({VESTREL_CMD_PATH, "--data-dir", data_dir.string()}, environment, limits, to_child[0],
                       from_child[1], err);
  } catch (...) {
    for (const int fd : {to_child[0], to_child[1], from_child[0], from_child[1], err}) {
      if (fd >= 0) ::close(fd);
    }
    throw;
  }
  if (err >= 0) ::close(err);
  ::close(to_child[0]);
  ::close(from_child[1]);
  in_ = ::fdopen(to_child[1], "w");
  out_ = ::fdopen(from_child[0], "r");
}

LiveDriver::~LiveDriver() { finish(); }

int LiveDriver::finish() {
  // Closing the input tells the driver to end, so it has to come before the wait. The members are
  // reset as they are used up, so a second call, such as the destructor's after an explicit
  // finish, does nothing and returns -1.
  if (in_ != nullptr) std::fclose(in_);
  if (out_ != nullptr) std::fclose(out_);
  in_ = nullptr;
  out_ = nullptr;
  if (pid_ < 0) return -1;
  const int status = wait_for(pid_);
  pid_ = -1;
  return status;
}

void LiveDriver::kill() {
  // The check is vital: kill with a pid of -1 would signal every process the user may signal.
  if (pid_ >= 0) ::kill(pid_, SIGKILL);
  finish();
}

std::uint64_t LiveDriver::peak_resident_bytes() const {
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  for (std::string line; std::getline(status, line);) {
    // The number is read past the leading blanks and up to the unit: "VmHWM: 2048 kB" gives 2048 *
    // 1024 = 2097152.
    if (line.rfind("VmHWM:", 0) == 0) return std::stoull(line.substr(6)) * 1024;  // given in kB
  }
  throw std::runtime_error("no peak resident size for the driver");
}

std::string LiveDriver::send(const std::string& name, const nlohmann::json& arguments) {
  if (in_ == nullptr) return "";
  const std::string line = name + " " + arguments.dump() + "\n";
  std::fputs(line.c_str(), in_);
  // Without the flush the line could stay in the buffer while the test waits for its answer and
  // the driver for its command.
  std::fflush(in_);
  std::string answer;
  // If the driver ends before a newline, what has arrived so far is returned, possibly nothing.
  for (int c = std::fgetc(out_); c != EOF && c != '\n'; c = std::fgetc(out_)) answer.push_back(static_cast<char>(c));
  return answer;
}

nlohmann::json LiveDriver::ok(const std::string& name, const nlohmann::json& arguments) {
  const std::string answer = send(name, arguments);
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << name << ": " << answer;
  if (answer.rfind("ok ", 0) != 0) throw std::runtime_error(name + " failed: " + answer);
  return nlohmann::json::parse(answer.substr(3));
}

std::string failure_line(std::string_view text) { return "err " + nlohmann::json(std::string(text)).dump(); }

std::string failure_line_start(std::string_view start) {
  // For the start "No fund" the full line is err "No fund", and dropping its last character leaves
  // err "No fund, which a longer message also begins with.
  std::string line = failure_line(start);
  line.pop_back();  // the closing quote
  return line;
}

DataFolderCopy::DataFolderCopy(const fs::path& data_dir) : path_(dir_ / "data") {
  // The target does not exist yet, so the copy creates it and puts the contents directly in it.
  fs::copy(data_dir, path_, fs::copy_options::recursive);
}

nlohmann::json legal_terms_input() {
  return {{"termsVersion", std::string(kCurrentTermsVersion)}, {"language", "English"}, {"accepted", true}};
}

nlohmann::json initial_setup_input() {
  return {{"churchName", "Grace Chapel"}, {"address", ""},          {"city", ""},        {"state", ""},
          {"zipCode", ""},                {"phone", ""},            {"email", ""},       {"defaultLanguage", "English"},
          {"dateFormat", "Auto"},         {"logoPath", ""},         {"fullName", "Ada"}, {"username", "ada"},
          {"password", "correct horse"}};
}

nlohmann::json fund_input(const std::string& name) {
  return {{"name", name}, {"description", ""}, {"fundScope", "local"}};
}

nlohmann::json donor_input(const std::string& name) {
  return {{"name", name}, {"email", ""}, {"phone", ""}, {"preferredLanguage", "English"}};
}

nlohmann::json with_token(nlohmann::json input, const std::string& token) {
  return {{"input", std::move(input)}, {"sessionToken", token}};
}

}  // namespace vestrel::testing
