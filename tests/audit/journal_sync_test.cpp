// A failed sync of the journal or of its state loses no event, even when a
// power cut then takes every byte and name that was not synced. The journal
// probe adds a donor with one of the export's syncs failing with an
// input/output error, starts the program again, and then takes what the
// fault shim's model says a power cut could still take; a last start must
// find the journal valid and holding every event of the database. The
// system drops the pages a failed sync could not write and a later sync
// answers success without them, so what failed to sync is written again.
#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/program.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kPendingWarning =
    "Audit journal synchronization remains pending after a committed accounting change: Input/output error (os "
    "error 5)";

// One run of the probe with the shim's `settings`.
struct ProbeRun {
  ProgramRun run;

  explicit ProbeRun(const std::vector<std::string>& settings) {
    const TempDir root;
    std::vector<std::string> environment = settings;
    environment.push_back("LD_PRELOAD=" + std::string(VESTREL_FAULT_SHIM_PATH));
    run = run_program({VESTREL_JOURNAL_PROBE_PATH, root.path().string()}, {}, environment);
  }
  // The rest of the line that starts with `label`.
  std::string line(const std::string& label) const {
    for (const std::string& line : run.lines) {
      if (line.rfind(label + " ", 0) == 0) return line.substr(label.size() + 1);
    }
    return "";
  }
  std::string all() const {
    std::string text;
    for (const std::string& line : run.lines) text += line + "\n";
    return text + run.standard_error;
  }
};

// The number N of each traced sync ("N call path") whose path ends with
// `ending`, in order.
std::vector<long> syncs_of(const std::vector<std::string>& trace, const std::string& ending) {
  std::vector<long> found;
  for (const std::string& line : trace) {
    if (line.size() >= ending.size() && line.compare(line.size() - ending.size(), ending.size(), ending) == 0) {
      found.push_back(std::stol(line));
    }
  }
  return found;
}

TEST(JournalSync, AFailedSyncOfTheJournalOrItsStateLosesNoEventToAPowerCut) {
  // Which of the donor's syncs is which, from a run where none fails.
  const TempDir scratch;
  const fs::path trace_file = scratch / "trace";
  const ProbeRun plain({"VESTREL_FAULT_OP=fsync", "VESTREL_FAULT_AT=0", "VESTREL_FAULT_TRACE=" + trace_file.string()});
  ASSERT_EQ(plain.line("answer").rfind("ok [", 0), 0u) << plain.all();
  std::vector<std::string> trace;
  {
    std::ifstream in(trace_file);
    for (std::string line; std::getline(in, line);) trace.push_back(line);
  }
  const std::vector<long> line_syncs = syncs_of(trace, "/.audit-journal/audit-journal.jsonl");
  const std::vector<long> folder_syncs = syncs_of(trace, "/.audit-journal");
  ASSERT_FALSE(line_syncs.empty()) << plain.all();
  long state_sync = 0;
  for (const std::string& line : trace) {
    if (line.find("/.audit-journal/.journal-state-") != std::string::npos && std::stol(line) > line_syncs[0]) {
      state_sync = std::stol(line);
      break;
    }
  }
  long folder_sync = 0;
  for (const long at : folder_syncs) {
    if (at > state_sync) {
      folder_sync = at;
      break;
    }
  }
  ASSERT_GT(state_sync, 0) << plain.all();
  ASSERT_GT(folder_sync, 0) << plain.all();

  const struct {
    const char* sync;
    long at;
  } cases[] = {
      {"the journal line's", line_syncs[0]},
      {"the new state file's", state_sync},
      {"the journal folder's, after the state took its name", folder_sync},
  };
  for (const auto& c : cases) {
    const ProbeRun run({"VESTREL_FAULT_OP=fsync", "VESTREL_FAULT_AT=" + std::to_string(c.at), "VESTREL_FAULT_MODE=once"});
    // The same answer as without the fault, and a warning.
    EXPECT_EQ(run.line("answer"), plain.line("answer")) << c.sync << "\n" << run.all();
    EXPECT_NE(run.run.standard_error.find(kPendingWarning), std::string::npos) << c.sync << "\n" << run.all();
    const nlohmann::json verify = nlohmann::json::parse(run.line("verify").substr(3), nullptr, false);
    EXPECT_TRUE(verify.is_object() && verify.value("isValid", false)) << c.sync << "\n" << run.all();
    const nlohmann::json events = nlohmann::json::parse(run.line("events"), nullptr, false);
    ASSERT_TRUE(events.is_object()) << c.sync << "\n" << run.all();
    EXPECT_EQ(events["notInJournal"], nlohmann::json::array()) << c.sync << "\n" << run.all();
    EXPECT_EQ(events["pending"], 0) << c.sync << "\n" << run.all();
    EXPECT_EQ(verify.value("totalEntries", 0), events["events"].get<int>()) << c.sync << "\n" << run.all();
  }
}

}  // namespace
}  // namespace vestrel::testing
