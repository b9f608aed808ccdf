// What a power cut can take from the books, and what a failed sync leaves of
// them. The durability probe lives one life of the program (a first start,
// set-up, a profile change, a logo, a donor, a donation, a month's close,
// a local backup and a second one in its folder, an encrypted backup, an
// export, both restores) under the fault shim's model of what is not yet on
// the disk for good:
//   - after each answer of success, nothing under the data folder, the
//     backups' folder or the documents' folder is unsynced: no file's data
//     written since its last sync, no folder whose names changed since its
//     last sync. What the user is told is done must outlive a power cut;
//   - each command's syncs fail in turn with an input/output error, one run
//     per sync, from where the life stood before the command, until a run
//     makes fewer syncs than the one to fail. The command never answers plain
//     success (it may say that the change was saved but warn, where the
//     change had committed), and a fresh start on the books signs in, finds
//     the journal valid and holding exactly the database's events, and shows
//     the books as they were before the command or as after it;
//   - a new book's first start makes few syncs, its schema being one
//     transaction;
//   - on a file system that cannot sync folders (each folder's sync answers
//     EINVAL), the whole life and a life whose backups and export go onto one
//     answer success, and only folder names stay unsynced there.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <iostream>

#include "backup/fault/probe_runs.h"
#include "support/second_mount.h"
#include "support/test_support.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

TEST(Durability, NothingASuccessAnswersForIsLeftUnsynced) {
  const LifeRun& run = life();
  ASSERT_EQ(run.steps.size(), kLifeSteps) << run.output.text;
  std::string table;
  for (const std::string& step : run.steps) {
    EXPECT_TRUE(run.answers.at(step).ok) << step << ": " << run.answers.at(step).text;
    for (std::string line : run.unsynced.count(step) ? run.unsynced.at(step) : std::vector<std::string>{}) {
      std::replace(line.begin(), line.end(), '\t', ' ');
      table += "  " + step + ": " + line + "\n";
    }
  }
  EXPECT_TRUE(table.empty()) << "unsynced after an answer of success (step: path what):\n" << table;
}

TEST(Durability, ANewBooksFirstStartMakesFewSyncs) {
  const LifeRun& run = life();
  ASSERT_EQ(run.syncs.count("start"), 1u) << run.output.text;
  std::cout << "syncs per step:";
  for (const std::string& step : run.steps) std::cout << " " << step << "=" << run.syncs.at(step);
  std::cout << std::endl;
  EXPECT_LE(run.syncs.at("start"), 20);
}

TEST(Durability, TheLifeWorksWhereFoldersCannotBeSynced) {
  const std::vector<std::vector<std::string>> cases = {{""}, {"backups", "documents"}};
  for (const std::vector<std::string>& unsyncable : cases) {
    const LifeRun run(unsyncable);
    const std::string where = unsyncable.size() == 1 ? "everywhere" : "under the backups and the documents";
    if (run.steps.size() != kLifeSteps) {
      ADD_FAILURE() << where << ": the life stopped after " << run.steps.size() << " steps\n" << run.output.text;
      continue;
    }
    std::string table;
    for (const std::string& step : run.steps) {
      EXPECT_TRUE(run.answers.at(step).ok) << where << ", " << step << ": " << run.answers.at(step).text;
      for (const std::string& line : run.unsynced.count(step) ? run.unsynced.at(step) : std::vector<std::string>{}) {
        // A folder's names are all that such a file system cannot keep.
        const std::string path = line.substr(0, line.find('\t'));
        const std::string what = line.substr(line.find('\t') + 1);
        const bool there = std::any_of(unsyncable.begin(), unsyncable.end(), [&](const std::string& part) {
          return part.empty() || path == part || path.rfind(part + "/", 0) == 0;
        });
        if (!there || what.rfind("names:", 0) != 0) table += "  " + step + ": " + path + " " + what + "\n";
      }
    }
    EXPECT_TRUE(table.empty()) << where << ": unsynced after an answer of success (step: path what):\n" << table;
  }
}

// A backup and a restore of a hand-made book of logos, whose files are
// synced together on threads from two on: with no fault every file and
// folder is synced before the answer, and a failed sync of one logo among
// them, wherever it comes among the others, fails the command, leaves no
// backup folder and leaves the books as they were. Two logos and a hundred.
TEST(Durability, EachLogoIsSyncedAndAFailedSyncOfOneFailsTheCommand) {
  const LifeRun& run = life();
  ASSERT_EQ(run.steps.size(), kLifeSteps) << run.output.text;
  for (const int logos : {2, 100}) {
    for (const std::string step : {"backup-local", "restore-local"}) {
      const std::string what = step + ", " + std::to_string(logos) + " logos";
      // The logos go where the step copies them from: the books for the
      // backup, the local backup for the restore.
      const auto lay_out_logos = [&](const fs::path& root) {
        lay_out(run, step, root);
        fs::path folder = root / "data" / "logos";
        if (step == "restore-local") {
          for (const auto& entry : fs::directory_iterator(root / "backups")) {
            if (entry.path().filename().string().rfind("vestrel-backup-", 0) == 0) folder = entry.path() / "logos";
          }
        }
        fs::create_directories(folder);
        for (int i = 0; i < logos; ++i) std::ofstream(folder / ("church-logo-" + std::to_string(i) + ".png")) << "PNG";
      };

      TempDir clean;
      lay_out_logos(clean / "root");
      const ProbeOutput output =
          run_probe({VESTREL_DURABILITY_PROBE_PATH, "step", (clean / "root").string(), step}, under_shim());
      const StepAnswer answer = StepAnswer::read(first_word(output.at("answer")).second);
      ASSERT_TRUE(answer.ok) << what << ": " << output.text;
      const std::string unsynced = output.all_of("unsynced");
      EXPECT_TRUE(unsynced.empty()) << what << ": unsynced after an answer of success:\n" << unsynced;

      // The last logo's sync fails, among the others'.
      const std::string failing = "/logos/church-logo-" + std::to_string(logos - 1) + ".png";
      TempDir faulty;
      const fs::path root = faulty / "root";
      lay_out_logos(root);
      const std::set<std::string> backups_before = names_in(root / "backups");
      const std::string books_before = fresh_start(DataFolderCopy(root / "data").path()).books();
      const fs::path trace = faulty / "trace";
      const ProbeOutput failed = run_probe(
          {VESTREL_DURABILITY_PROBE_PATH, "step", root.string(), step},
          under_shim({"VESTREL_FAULT_OP=fsync", "VESTREL_FAULT_PATH=" + failing, "VESTREL_FAULT_AT=1",
                      "VESTREL_FAULT_MODE=once", "VESTREL_FAULT_TRACE=" + trace.string()}));
      ASSERT_EQ(trace_lines(trace).size(), 1u) << what << ": the logo was synced more than once, or never\n"
                                               << failed.text;
      const StepAnswer failure = StepAnswer::read(first_word(failed.at("answer")).second);
      EXPECT_TRUE(!failure.ok && !failure.saved_but_warns()) << what << ": " << failure.said();
      EXPECT_EQ(names_in(root / "backups"), backups_before) << what;
      const FreshStart start = fresh_start(root / "data");
      EXPECT_EQ(start.problems(), "") << what;
      if (start.started()) {
        EXPECT_EQ(start.books(), books_before) << what;
      }
    }
  }
}

// A backup reuses its folder of the same second, where another file system
// is mounted at `logos`: the walk of the backup's folder reaches that
// folder too, so what the backup writes there is synced like the rest.
TEST(Durability, WhatABackupWritesOnAFileSystemMountedInItsFolderIsSynced) {
  const LifeRun& run = life();
  ASSERT_EQ(run.steps.size(), kLifeSteps) << run.output.text;
  const std::string step = "backup-local-again";
  TempDir dir;
  const fs::path root = dir / "root";
  lay_out(run, step, root);
  const std::set<std::string> earlier = names_in(root / "backups", "vestrel-backup-");
  ASSERT_EQ(earlier.size(), 1u);
  const fs::path logos = root / "backups" / *earlier.begin() / "logos";
  const OwnFileSystem mounted(logos);
  if (!mounted.mounted()) GTEST_SKIP() << "mounting takes root";
  const ProbeOutput output = run_probe({VESTREL_DURABILITY_PROBE_PATH, "step", root.string(), step}, under_shim());
  const StepAnswer answer = StepAnswer::read(first_word(output.at("answer")).second);
  ASSERT_TRUE(answer.ok) << output.text;
  EXPECT_EQ(names_in(logos), names_in(root / "data" / "logos"));
  const std::string unsynced = output.all_of("unsynced");
  EXPECT_TRUE(unsynced.empty()) << "unsynced after an answer of success:\n" << unsynced;
}

// The books a fresh start finds in a snapshot, as the check gives them.
std::string books_in_snapshot(const fs::path& snapshot) {
  const DataFolderCopy copy(snapshot / "data");
  const FreshStart start = fresh_start(copy.path());
  if (!start.started()) throw std::runtime_error("the snapshot " + snapshot.string() + " does not start: " + start.refusal());
  return start.books();
}

struct SyncFault {
  std::string step;
  long at = 0;
  std::string call;  // the sync that failed, as the shim traced it
  std::string answer;
  std::string problems;
};

// Two failed syncs may still end in success, as nothing answered for is lost:
//   - SQLite's sync of a folder just after it made its rollback journal there,
//     whose result SQLite itself ignores: the folder is synced again, and that
//     sync's failure is the command's, before the answer;
//   - a sync of a step that the program runs after the change is stored and
//     whose failure it logs as a warning with the error's text: the journal's
//     export (the events stay pending in the books and go out with the next
//     export) and the removal of a restore's emptied staging folder (a start
//     removes what is left of it).
bool success_is_kept_anyway(const std::vector<std::string>& calls, long at, const std::string& output) {
  for (const char* warning : {"Audit journal synchronization remains pending after a committed accounting change: ",
                              "Could not remove the restore staging folder: "}) {
    if (output.find(warning) != std::string::npos) return true;
  }
  if (calls.size() < static_cast<std::size_t>(at)) return false;
  // "N call path": SQLite syncs a folder with fdatasync.
  const auto call_and_path = [](const std::string& line) { return first_word(line).second; };
  const auto [failed_call, failed_path] = first_word(call_and_path(calls[at - 1]));
  if (failed_call != "fdatasync") return false;
  for (std::size_t later = static_cast<std::size_t>(at); later < calls.size(); ++later) {
    const auto [call, path] = first_word(call_and_path(calls[later]));
    if ((call == "fdatasync" || call == "fsync") && path == failed_path) return true;
  }
  return false;
}

// Fails each of the step's syncs in turn; the runs that reached their sync.
std::vector<SyncFault> fail_each_sync(const LifeRun& run, const std::string& step) {
  const std::string books_before = books_in_snapshot(run.before.at(step));
  const std::string books_after = books_in_snapshot(run.after.at(step));
  std::vector<SyncFault> faults;
  for (long at = 1;; ++at) {
    TempDir scratch;
    const fs::path root = scratch / "root";
    lay_out(run, step, root);
    const fs::path trace = scratch / "trace";
    const ProbeOutput output =
        run_probe({VESTREL_DURABILITY_PROBE_PATH, "step", root.string(), step},
                  under_shim({"VESTREL_FAULT_OP=fsync", "VESTREL_FAULT_AT=" + std::to_string(at),
                              "VESTREL_FAULT_MODE=once", "VESTREL_FAULT_TRACE=" + trace.string()}));
    SyncFault fault{step, at, "", "", ""};
    if (!output.has("answer") || !output.has("syncs")) {
      fault.problems = "the probe did not answer: " + output.text;
      faults.push_back(fault);
      return faults;
    }
    const StepAnswer answer = StepAnswer::read(first_word(output.at("answer")).second);
    const long syncs = std::stol(first_word(output.at("syncs")).second);
    if (syncs < at) {
      // Past the last sync nothing failed, and the step must do as in the life.
      if (!answer.ok) faults.push_back(SyncFault{step, at, "no sync left to fail", answer.said(), "failed without a fault"});
      return faults;
    }
    const std::vector<std::string> calls = trace_lines(trace);
    fault.call = calls.size() >= static_cast<std::size_t>(at) ? below(root, first_word(calls[at - 1]).second) : "?";
    fault.answer = answer.said();
    std::string problems;
    const auto problem = [&](const std::string& text) { problems += (problems.empty() ? "" : "; ") + text; };
    if (answer.ok && !success_is_kept_anyway(calls, at, output.text)) problem("answered success though the sync failed");
    const FreshStart start = fresh_start(root / "data");
    if (const std::string whole = start.problems(); !whole.empty()) problem(whole);
    if (start.started()) {
      const std::string books = start.books();
      const bool as_before = books == books_before;
      const bool as_after = books == books_after;
      if (!as_before && !as_after) problem("the books are neither as before nor as after the command: " + books);
      if (books_before != books_after) {
        if (answer.saved_but_warns() && as_before) problem("said the change was saved, but it is not there");
        if (!answer.ok && !answer.saved_but_warns() && as_after) {
          problem("answered failure, but the change was kept (the user would enter it again)");
        }
      }
    }
    fault.problems = problems;
    faults.push_back(fault);
  }
}

TEST(Durability, AFailedSyncIsNeverASuccessAndLeavesTheBooksWhole) {
  const LifeRun& run = life();
  ASSERT_EQ(run.steps.size(), kLifeSteps) << run.output.text;
  std::vector<std::string> steps(run.steps.begin() + 1, run.steps.end());  // every command after the start
  std::vector<std::vector<SyncFault>> results(steps.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < steps.size(); i = next++) {
      try {
        results[i] = fail_each_sync(run, steps[i]);
      } catch (const std::exception& error) {
        results[i] = {SyncFault{steps[i], 0, "", "", std::string("check failed: ") + error.what()}};
      }
    }
  };
  std::vector<std::future<void>> workers;
  for (int worker = 0; worker < 4; ++worker) workers.push_back(std::async(std::launch::async, work));
  for (auto& worker : workers) worker.get();

  std::size_t runs = 0;
  std::string table, failures;
  for (const std::vector<SyncFault>& step : results) {
    for (const SyncFault& fault : step) {
      ++runs;
      const std::string row = "  " + fault.step + " sync #" + std::to_string(fault.at) + " (" + fault.call +
                              "): " + fault.answer + " -> " + (fault.problems.empty() ? "whole" : fault.problems) +
                              "\n";
      table += row;
      if (!fault.problems.empty()) failures += row;
    }
  }
  std::cout << "A failed sync, command by command (" << runs << " runs):\n" << table << std::flush;
  EXPECT_TRUE(failures.empty()) << "a failed sync answered as success or left the books broken:\n" << failures;
}

// An encrypted backup killed while the engine writes its snapshot of the
// books, or while it is read back, leaves the snapshot and the engine's
// rollback journal of its writing in the data folder; the next start removes
// every one of them and finds the books whole. The kills come at each sync
// of the snapshot's files, and at each open and sync of a path that ends in
// "-journal": the calls of only these kinds and paths come in one order
// (the start's threads open other files at their own times).
TEST(Durability, AnEncryptedBackupKilledAtItsSnapshotLeavesNothingOfItPastTheNextStart) {
  const LifeRun& run = life();
  ASSERT_EQ(run.steps.size(), kLifeSteps) << run.output.text;
  const std::string step = "backup-encrypted";
  const std::vector<std::vector<std::string>> choices = {{"VESTREL_FAULT_OP=fsync"},
                                                         {"VESTREL_FAULT_OP=open,fsync", "VESTREL_FAULT_PATH=-journal"}};
  // The step run with the calls of `choice` traced, killed at the Nth (0:
  // never); its output and the calls, below the root.
  const auto killed_at = [&](const fs::path& scratch, const std::vector<std::string>& choice, long at) {
    const fs::path root = scratch / "root";
    lay_out(run, step, root);
    const fs::path trace = scratch / "trace";
    std::vector<std::string> settings = choice;
    settings.push_back("VESTREL_FAULT_AT=" + std::to_string(at));
    settings.push_back("VESTREL_FAULT_TRACE=" + trace.string());
    if (at > 0) settings.push_back("VESTREL_FAULT_KILL=1");
    const ProbeOutput output = run_probe({VESTREL_DURABILITY_PROBE_PATH, "step", root.string(), step}, under_shim(settings));
    std::vector<std::string> calls;
    for (const std::string& line : trace_lines(trace)) calls.push_back(below(root, first_word(line).second));
    return std::make_pair(output, calls);
  };
  std::vector<std::pair<std::size_t, long>> points;  // the choice, the call
  for (std::size_t choice = 0; choice < choices.size(); ++choice) {
    TempDir untouched;
    const auto [whole, calls] = killed_at(untouched.path(), choices[choice], 0);
    ASSERT_TRUE(StepAnswer::read(first_word(whole.at("answer")).second).ok) << whole.text;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      if (calls[i].find(" data/.snap-") != std::string::npos) points.emplace_back(choice, static_cast<long>(i) + 1);
    }
  }
  ASSERT_FALSE(points.empty());

  std::vector<std::string> rows(points.size());
  std::vector<std::set<std::string>> left(points.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < points.size(); i = next++) {
      TempDir scratch;
      const auto [output, traced] = killed_at(scratch.path(), choices[points[i].first], points[i].second);
      const fs::path data = scratch / "root" / "data";
      left[i] = names_in(data, ".snap");
      std::string row = "  " + (traced.empty() ? std::string("?") : traced.back()) + ": left " +
                        std::to_string(left[i].size()) + " file(s) of the snapshot";
      if (output.exit_status != -1) row += "; not killed: " + output.text;
      const FreshStart start = fresh_start(data);
      const std::set<std::string> after = names_in(data, ".snap");
      if (!after.empty()) row += "; after the next start still " + *after.begin();
      if (!start.problems().empty()) row += "; " + start.problems();
      rows[i] = row;
    }
  };
  std::vector<std::future<void>> workers;
  for (int worker = 0; worker < 4; ++worker) workers.push_back(std::async(std::launch::async, work));
  for (auto& worker : workers) worker.get();

  std::string table, failures;
  bool journal_left = false;
  for (std::size_t i = 0; i < points.size(); ++i) {
    table += rows[i] + "\n";
    if (rows[i].find(';') != std::string::npos) failures += rows[i] + "\n";
    for (const std::string& name : left[i]) journal_left = journal_left || name.ends_with("-journal");
  }
  std::cout << "An encrypted backup killed at its snapshot (the call it was killed at: what it left):\n"
            << table << std::flush;
  EXPECT_TRUE(journal_left) << "no kill left the snapshot's journal:\n" << table;
  EXPECT_TRUE(failures.empty()) << failures;
}

}  // namespace
}  // namespace vestrel::testing
