// What a command answers when one of its syncs fails, and what it leaves.
// "The change was saved, but the disk did not confirm that it is kept" is
// said only where a change of the live books was committed: never for a
// backup's copy, a restore's staged database or its audit row, an install
// taken back, nor a start that fails. And a failure leaves nothing under the
// final name that could pass for what failed: no backup folder, no
// encrypted backup, no saved document without its audit row.
//
// Each step of the durability probe's life is run again from where the life
// stood before it, with each of its syncs failing in turn (input/output
// error), until a run makes fewer syncs than the one to fail.
#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "backup/fault/probe_runs.h"
#include "support/test_support.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

struct Row {
  std::string step;
  std::string folder;  // where a failure must add nothing named `prefix` ("": anything may stay)
  std::string prefix;
  // Only where the failed sync was of something in `folder`: a document
  // stays saved when its audit row fails after it.
  bool only_there = false;
};

// The problems of one step, each failed sync in turn; "" when none.
std::string fail_each_sync(const Row& row) {
  std::string problems;
  for (long at = 1;; ++at) {
    TempDir scratch;
    const fs::path root = scratch / "root";
    lay_out(life(), row.step, root);
    const fs::path trace = scratch / "trace";
    const ProbeOutput output =
        run_probe({VESTREL_DURABILITY_PROBE_PATH, "step", root.string(), row.step},
                  under_shim({"VESTREL_FAULT_OP=fsync", "VESTREL_FAULT_AT=" + std::to_string(at),
                              "VESTREL_FAULT_MODE=once", "VESTREL_FAULT_TRACE=" + trace.string()}));
    const std::string said = output.at("answer");
    if (said.empty() || !output.has("syncs")) return problems + "the probe did not answer: " + output.text;
    if (std::stol(output.at("syncs").substr(output.at("syncs").find(' ') + 1)) < at) return problems;
    const std::string row_name = row.step + " sync #" + std::to_string(at) + ": ";
    const bool ok = said.rfind(row.step + " ok", 0) == 0;
    const bool saved_but = said.find(kSavedButText) != std::string::npos;
    // An export's audit row is a change of the live books; nothing else here is.
    if (saved_but && row.step != "export") problems += row_name + "said the change was saved: " + said + "\n";
    const std::vector<std::string> calls = trace_lines(trace);
    std::string folder_in_trace = " ";
    folder_in_trace += (root / row.folder).string();
    const bool failed_there = calls.size() >= static_cast<std::size_t>(at) &&
                              calls[at - 1].find(folder_in_trace) != std::string::npos;
    const bool judged = !row.folder.empty() && (!row.only_there || failed_there);
    if (judged && !ok && !saved_but &&
        names_in(root / row.folder, row.prefix) != names_in(life().before.at(row.step) / row.folder, row.prefix)) {
      problems += row_name + "failed (" + said + ") but left something named " + row.prefix + "*\n";
    }
  }
}

TEST(FailedSyncAnswers, OnlyAChangeOfTheLiveBooksIsSaidToBeSavedAndAFailureLeavesNoResult) {
  const std::vector<Row> rows = {
      {"backup-local", "backups", "vestrel-backup-"},
      {"backup-encrypted", "backups", "vestrel-encrypted-backup-"},
      {"export", "documents", "audit-log.csv", true},
      {"restore-local", "", ""},
      {"restore-encrypted", "", ""},
  };
  life();
  std::vector<std::future<std::string>> runs;
  for (const Row& row : rows) runs.push_back(std::async(std::launch::async, [&row] { return fail_each_sync(row); }));
  std::string problems;
  for (auto& run : runs) problems += run.get();
  EXPECT_EQ(problems, "");
}

// A start that fails says why, and never that a change was saved: the new
// book's schema is no change the user asked for.
TEST(FailedSyncAnswers, AFailingStartAnswersItsOwnFailure) {
  TempDir scratch;
  const fs::path counted = scratch / "counted";
  const std::vector<std::string> armed = {"VESTREL_FAULT_ARMED=1", "VESTREL_FAULT_OP=fsync"};
  std::vector<std::string> tracing = armed;
  tracing.push_back("VESTREL_FAULT_TRACE=" + counted.string());
  run_probe({VESTREL_DURABILITY_PROBE_PATH, "check", (scratch / "first").string()}, under_shim(tracing));
  const long syncs = static_cast<long>(trace_lines(counted).size());
  ASSERT_GT(syncs, 0);
  std::atomic<long> next{1};
  std::atomic<long> failed_starts{0};
  const auto work = [&] {
    std::string problems;
    for (long at = next++; at <= syncs; at = next++) {
      TempDir run;
      std::vector<std::string> settings = armed;
      settings.push_back("VESTREL_FAULT_AT=" + std::to_string(at));
      settings.push_back("VESTREL_FAULT_MODE=once");
      const ProbeOutput output =
          run_probe({VESTREL_DURABILITY_PROBE_PATH, "check", (run / "data").string()}, under_shim(settings));
      const std::string start = output.at("start");
      if (start.rfind("err", 0) == 0) ++failed_starts;
      if (start.find(kSavedButText) != std::string::npos) problems += "sync #" + std::to_string(at) + ": " + start + "\n";
    }
    return problems;
  };
  std::vector<std::future<std::string>> workers;
  for (int worker = 0; worker < 4; ++worker) workers.push_back(std::async(std::launch::async, work));
  std::string problems;
  for (auto& worker : workers) problems += worker.get();
  EXPECT_GT(failed_starts.load(), 0);
  EXPECT_EQ(problems, "");
}

}  // namespace
}  // namespace vestrel::testing
