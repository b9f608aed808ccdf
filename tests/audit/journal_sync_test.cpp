// A failed sync of the journal or of its state, or a kill before the
// journal's line is synced, loses no event, even when a power cut then takes
// every byte and name that was not synced. The journal probe adds a donor
// with one of the export's syncs failing with an input/output error (or the
// process killed there), starts the program again, and then takes what the
// fault shim's model says a power cut could still take; a last start must
// find the journal valid and holding every event of the database. The
// system drops the pages a failed sync could not write and a later sync
// answers success without them (the shim's VESTREL_FAULT_DROPS), so what
// failed to sync is written again.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "support/program.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPendingWarning =
    "Audit journal synchronization remains pending after a committed accounting change: Input/output error (os "
    "error 5)";

const std::string kLinkSetting = "VESTREL_PROBE_JOURNAL_LINK=1";

// One life of the probe under the shim with `settings`: in one process, or
// with the donor's part and the rest in two (`split`), the shim's model
// carried from the first to the second (a kill ends the first).
struct ProbeRun {
  std::vector<ProgramRun> parts;

  ProbeRun(const std::vector<std::string>& settings, bool split) {
    const TempDir root;
    const std::vector<std::string> shim = {"LD_PRELOAD=" + std::string(VESTREL_FAULT_SHIM_PATH),
                                           "VESTREL_FAULT_DROPS=1",
                                           "VESTREL_FAULT_CARRY=" + (root / "carried-model").string()};
    std::vector<std::string> environment = shim;
    environment.insert(environment.end(), settings.begin(), settings.end());
    const std::vector<std::string> probe = {VESTREL_JOURNAL_PROBE_PATH, root.path().string()};
    if (!split) {
      parts.push_back(run_program(probe, {}, environment));
      return;
    }
    std::vector<std::string> donor = probe;
    donor.emplace_back("donor");
    parts.push_back(run_program(donor, {}, environment));
    // The rest of the life runs without the fault, on the model carried over.
    std::vector<std::string> after = probe;
    after.emplace_back("after");
    parts.push_back(run_program(after, {}, shim));
  }
  // The rest of the line that starts with `label`.
  std::string line(const std::string& label) const {
    for (const ProgramRun& part : parts) {
      for (const std::string& line : part.lines) {
        if (line.rfind(label + " ", 0) == 0) return line.substr(label.size() + 1);
      }
    }
    return "";
  }
  std::string all() const {
    std::string text;
    for (const ProgramRun& part : parts) {
      text += "exit " + std::to_string(part.exit_status) + "\n";
      for (const std::string& line : part.lines) text += line + "\n";
      text += part.standard_error;
    }
    return text;
  }
};

// The syncs and truncations of a life in which nothing fails, as the shim
// numbers them ("N call path").
struct Trace {
  struct Call {
    long at;
    std::string call;
    std::string path;
  };
  std::vector<Call> calls;

  explicit Trace(const fs::path& file) {
    std::ifstream in(file);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      Call call;
      fields >> call.at >> call.call;
      std::getline(fields >> std::ws, call.path);
      calls.push_back(call);
    }
  }
  // The number of the first sync after `after` of a path that ends with
  // `ending` (or holds `part`), 0 when there is none.
  long first_sync(long after, const std::string& ending, const std::string& part = "") const {
    for (const Call& call : calls) {
      const bool sync = call.call == "fsync" || call.call == "fdatasync";
      const bool ends = call.path.size() >= ending.size() &&
                        call.path.compare(call.path.size() - ending.size(), ending.size(), ending) == 0;
      const bool holds = !part.empty() && call.path.find(part) != std::string::npos;
      if (sync && call.at > after && (part.empty() ? ends : holds)) return call.at;
    }
    return 0;
  }
};

TEST(JournalSync, AFailedSyncOrAKillLosesNoEventToAPowerCut) {
  // Which of the donor's syncs is which, from lives where none fails: the
  // journal in its folder, and the journal a link to a file elsewhere.
  const TempDir scratch;
  const auto plain_life = [&](const std::string& name, std::vector<std::string> settings) {
    const fs::path trace_file = scratch / name;
    settings.insert(settings.end(), {"VESTREL_FAULT_OP=fsync,truncate", "VESTREL_FAULT_AT=0",
                                     "VESTREL_FAULT_TRACE=" + trace_file.string()});
    ProbeRun run(settings, false);
    return std::pair(std::move(run), Trace(trace_file));
  };
  const auto [plain, trace] = plain_life("trace", {});
  ASSERT_EQ(plain.line("answer").rfind("ok [", 0), 0u) << plain.all();
  const auto [linked, linked_trace] = plain_life("linked-trace", {kLinkSetting});
  ASSERT_EQ(linked.line("answer"), plain.line("answer")) << linked.all();
  const std::string first_line_setting = "VESTREL_PROBE_JOURNAL_LINK=first";
  const auto [first_line, first_line_trace] = plain_life("first-line-trace", {first_line_setting});
  ASSERT_EQ(first_line.line("answer"), plain.line("answer")) << first_line.all();

  const long line_sync = trace.first_sync(0, "/.audit-journal/audit-journal.jsonl");
  const long state_sync = trace.first_sync(line_sync, "", "/.audit-journal/.journal-state-");
  const long folder_sync = trace.first_sync(state_sync, "/.audit-journal");
  const long linked_line_sync = linked_trace.first_sync(0, "/elsewhere/journal.jsonl");
  ASSERT_GT(line_sync, 0) << plain.all();
  ASSERT_GT(state_sync, 0) << plain.all();
  ASSERT_GT(folder_sync, 0) << plain.all();
  ASSERT_GT(linked_line_sync, 0) << linked.all();
  // The export syncs the folder of the empty file the link leads to.
  const long made_file_folder_sync = first_line_trace.first_sync(0, "/elsewhere");
  ASSERT_GT(made_file_folder_sync, 0) << first_line.all();

  const auto failing = [](long at, std::vector<std::string> more = {}) {
    more.insert(more.end(), {"VESTREL_FAULT_OP=fsync,truncate", "VESTREL_FAULT_AT=" + std::to_string(at),
                             "VESTREL_FAULT_MODE=once"});
    return more;
  };
  const struct {
    const char* what;
    std::vector<std::string> settings;
    bool killed;
  } cases[] = {
      {"the journal line's sync fails", failing(line_sync), false},
      {"the new state file's sync fails", failing(state_sync), false},
      {"the journal folder's sync fails, after the state took its name", failing(folder_sync), false},
      // The line stays in the file, unsynced; the next start finds it.
      {"the journal line's sync fails, and so does cutting the line back",
       failing(line_sync, {"VESTREL_FAULT_TIMES=2"}), false},
      {"the program is killed at the journal line's sync", failing(line_sync, {"VESTREL_FAULT_KILL=1"}), true},
      {"the program is killed at the journal line's sync, the journal a link",
       failing(linked_line_sync, {"VESTREL_FAULT_KILL=1", kLinkSetting}), true},
      // The file stays, empty; the next start writes the line into it.
      {"the program is killed at the sync of the folder of the empty file the journal's first line goes in, through "
       "a link",
       failing(made_file_folder_sync, {"VESTREL_FAULT_KILL=1", first_line_setting}), true},
  };
  for (const auto& c : cases) {
    const ProbeRun run(c.settings, c.killed);
    if (c.killed) {
      EXPECT_EQ(run.parts[0].exit_status, -1) << c.what << "\n" << run.all();
      EXPECT_EQ(run.line("answer"), "") << c.what << "\n" << run.all();
    } else {
      // The same answer as without the fault, and a warning.
      EXPECT_EQ(run.line("answer"), plain.line("answer")) << c.what << "\n" << run.all();
      EXPECT_NE(run.parts[0].standard_error.find(kPendingWarning), std::string::npos) << c.what << "\n"
                                                                                     << run.all();
    }
    const std::string verified = run.line("verify");
    const nlohmann::json verify = nlohmann::json::parse(verified.substr(std::min<std::size_t>(3, verified.size())),
                                                        nullptr, false);
    EXPECT_TRUE(verify.is_object() && verify.value("isValid", false)) << c.what << "\n" << run.all();
    const nlohmann::json events = nlohmann::json::parse(run.line("events"), nullptr, false);
    ASSERT_TRUE(events.is_object()) << c.what << "\n" << run.all();
    EXPECT_EQ(events["notInJournal"], nlohmann::json::array()) << c.what << "\n" << run.all();
    EXPECT_EQ(events["pending"], 0) << c.what << "\n" << run.all();
    EXPECT_EQ(verify.value("totalEntries", 0), events["events"].get<int>()) << c.what << "\n" << run.all();
  }
}

}  // namespace
}  // namespace vestrel::testing
