// A restore killed anywhere leaves one book whole. Live books A (a logo and
// several audited events) are restored over with a backup of other books B
// (another church name, another logo, another count of events), from the
// backup folder and from the encrypted file. The restore runs in the restore
// probe under the fault shim, which kills it at its Nth rename, link,
// removal or sync (N = 1, 2, ... until the restore completes without
// reaching N), as a crash or a power cut would. The next start, in a process
// of its own, must come up without refusing, with A or B whole: the database,
// the logos and the journal of the same book (the church name says which;
// the logo files are that book's; the journal checks valid and holds exactly
// the database's events), and no staging folder left. The table of kill
// points and outcomes is printed, so that it can be quoted.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <future>
#include <iostream>
#include <regex>

#include "backup/backup.h"
#include "backup/fault/probe_runs.h"
#include "support/book.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kKillPoints = "rename,link,unlink,fsync";

// One of the two books: its church, its logo files (name -> contents) as a
// fresh start lists them.
struct Identity {
  std::string name;  // "A" or "B"
  std::string church;
  nlohmann::json logos = nlohmann::json::object();
};

nlohmann::json logo_files(const fs::path& data_dir) {
  nlohmann::json logos = nlohmann::json::object();
  if (!fs::exists(data_dir / "logos")) return logos;
  for (const auto& entry : fs::directory_iterator(data_dir / "logos")) {
    std::ifstream in(entry.path(), std::ios::binary);
    logos[entry.path().filename().string()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return logos;
}

// Saves a logo with `contents` through the command, as the user would.
void save_logo(Book& book, const std::string& contents) {
  TempDir pictures;
  std::ofstream(pictures / "logo.png", std::ios::binary) << contents;
  book.program.ok("save_church_logo", {{"sourcePath", (pictures / "logo.png").string()}, {"sessionToken", book.admin}});
}

// The live books A, with a logo or without a logo folder, and the backups of
// the books B.
struct Scene {
  Book a, b;
  TempDir backups;
  fs::path backup_folder, backup_file;
  Identity live{"A", "Grace Chapel"}, restored{"B", "Hillside Fellowship"};

  explicit Scene(bool a_has_logo) {
    if (a_has_logo) save_logo(a, "logo of Grace Chapel");
    for (const char* fund : {"Building", "Missions", "Youth", "Benevolence"}) {
      a.program.ok("create_fund", with_token(fund_input(fund), a.admin));
    }
    live.logos = logo_files(a.dir.path());
    a.close();

    nlohmann::json profile = initial_setup_input();
    for (const char* user_field : {"fullName", "username", "password"}) profile.erase(user_field);
    profile.update({{"churchName", restored.church}, {"address", "2 Hill Road"}, {"city", "Springfield"},
                    {"state", "IL"}, {"zipCode", "62702"}});
    b.program.ok("update_church_profile", with_token(profile, b.admin));
    save_logo(b, "logo of Hillside Fellowship");
    for (const char* donor : {"Hana", "Ivo"}) b.program.ok("create_donor", with_token(donor_input(donor), b.admin));
    restored.logos = logo_files(b.dir.path());
    backup_folder = b.program.ok("create_local_backup", {{"destinationDir", backups.path().string()},
                                                         {"sessionToken", b.admin}})
                        .get<std::string>();
    backup_file = b.program.ok("create_encrypted_backup", {{"destinationDir", backups.path().string()},
                                                           {"input", {{"password", kPassword}}},
                                                           {"sessionToken", b.admin}})
                      .get<std::string>();
    b.close();
  }
};

struct KillPoint {
  std::string kind;  // "local" or "encrypted"
  long at = 0;       // 0: never killed
  std::string call;  // where it died, or "none: the restore completed"
  std::string outcome;
  bool whole = false;
  bool completed = false;
  long calls = 0;  // the calls it could have died at, up to its end
  std::vector<std::string> trace;  // those calls, below the scratch folder
  std::string answer;              // the restore's answer, when it completed
};

// How a run is armed: killed at the Nth call (0: never); or, with a fault,
// that call failed once and the kill at `kill_at` (0: never).
struct Arming {
  long at = 0;
  bool fault = false;
  long kill_at = 0;
};

// What the next start finds: which book, and whether it is whole.
void judge(const Scene& scene, const FreshStart& start, KillPoint& point) {
  if (!start.started()) {
    point.outcome = "refused: " + start.refusal();
    return;
  }
  const std::string church = start.church();
  const Identity* book = church == scene.live.church       ? &scene.live
                         : church == scene.restored.church ? &scene.restored
                                                           : nullptr;
  std::string problems = start.problems();
  const auto problem = [&](const std::string& text) { problems = text + (problems.empty() ? "" : "; " + problems); };
  if (book && start.logos() != book->logos) {
    const Identity& other = book == &scene.live ? scene.restored : scene.live;
    problem(start.logos() == other.logos ? "the logos of " + other.name : "logos " + start.logos().dump());
  }
  const std::string which = book ? book->name : "neither book (church \"" + church + "\")";
  point.whole = book && problems.empty();
  point.outcome = point.whole ? which + " whole" : which + ": " + problems;
}

// A copy of the books A, restored over under the shim as armed; what the
// probe left in `scratch / "data"`.
KillPoint run_restore(const Scene& scene, const TempDir& scratch, const std::string& kind, const Arming& arming) {
  const fs::path data_dir = scratch / "data";
  fs::copy(scene.a.dir.path(), data_dir, fs::copy_options::recursive);
  fs::create_directories(scratch / "out");
  const fs::path trace = scratch / "trace";
  const fs::path source = kind == "local" ? scene.backup_folder : scene.backup_file;
  std::vector<std::string> settings = {std::string("VESTREL_FAULT_OP=") + kKillPoints,
                                       "VESTREL_FAULT_AT=" + std::to_string(arming.at),
                                       "VESTREL_FAULT_TRACE=" + trace.string()};
  if (arming.fault) {
    settings.push_back("VESTREL_FAULT_MODE=once");
    if (arming.kill_at > 0) settings.push_back("VESTREL_FAULT_KILL_AT=" + std::to_string(arming.kill_at));
  } else {
    settings.push_back("VESTREL_FAULT_KILL=1");
  }
  const ProbeOutput run = run_probe(
      {VESTREL_RESTORE_PROBE_PATH, data_dir.string(), kind, source.string(), (scratch / "out").string(), kPassword},
      under_shim(settings));
  KillPoint point{kind, arming.fault ? arming.kill_at : arming.at, "", "", false, false, 0, {}, ""};
  for (const std::string& line : trace_lines(trace)) point.trace.push_back(below(scratch.path(), line));
  point.calls = static_cast<long>(point.trace.size());
  point.completed = run.exit_status != -1;
  if (point.completed) {
    point.answer = run.at("restore");
    point.call = "none: the restore completed after " + std::to_string(point.calls) + " such calls";
    if (point.answer.rfind("ok", 0) != 0) point.call += " and answered " + point.answer;
  } else {
    const std::string last = point.trace.empty() ? "?" : point.trace.back();
    point.call = last.substr(last.find(' ') + 1);
  }
  return point;
}

KillPoint kill_at(const Scene& scene, const std::string& kind, const Arming& arming) {
  TempDir scratch;
  KillPoint point = run_restore(scene, scratch, kind, arming);
  judge(scene, fresh_start(scratch / "data"), point);
  return point;
}

// The number of the first traced call that matches `pattern`, 0 for none.
long call_number(const KillPoint& run, const std::string& pattern) {
  const std::regex wanted(pattern);
  for (std::size_t i = 0; i < run.trace.size(); ++i) {
    if (std::regex_search(run.trace[i], wanted)) return static_cast<long>(i) + 1;
  }
  return 0;
}

// The rename that installs the staged item `name` (its last component).
std::string install_of(const std::string& name) {
  const std::string staged = name == "quenlow.sqlite3" ? "db" : name;
  return R"(^[0-9]+ rename[a-z0-9]* data/\.rs-[0-9a-f]{8}/)" + staged + " -> data/" + name + "$";
}

// Runs every arming in parallel; the table of rows and the rows that failed
// `whole_as`, a function of the point.
template <class Check>
std::string run_all(const Scene& scene, const std::vector<std::pair<std::string, Arming>>& points, const Check& check,
                    std::string& table) {
  std::vector<KillPoint> results(points.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < points.size(); i = next++) {
      try {
        results[i] = kill_at(scene, points[i].first, points[i].second);
      } catch (const std::exception& error) {
        results[i] = KillPoint{points[i].first, points[i].second.at, "?",
                               std::string("check failed: ") + error.what(), false, false, 0, {}, ""};
      }
    }
  };
  std::vector<std::future<void>> workers;
  for (int worker = 0; worker < 4; ++worker) workers.push_back(std::async(std::launch::async, work));
  for (auto& worker : workers) worker.get();

  std::string failures;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const KillPoint& point = results[i];
    const std::string row = "  " + point.kind + " #" + std::to_string(point.at) + ": " + point.call + " -> " +
                            point.outcome + "\n";
    table += row;
    const bool last_of_kind = i + 1 == results.size() || results[i + 1].kind != point.kind;
    const std::string problem = check(point, last_of_kind);
    if (!problem.empty()) failures += row + "    " + problem + "\n";
  }
  return failures;
}

void kill_everywhere(bool a_has_logo) {
  const Scene scene(a_has_logo);
  // How many kill points each restore has, from a run that is never killed.
  std::vector<std::pair<std::string, Arming>> points;
  for (const std::string kind : {"local", "encrypted"}) {
    const KillPoint untouched = kill_at(scene, kind, Arming{});
    ASSERT_TRUE(untouched.completed && untouched.whole) << kind << ": " << untouched.call << " -> " << untouched.outcome;
    ASSERT_EQ(untouched.outcome, "B whole") << kind;
    ASSERT_GT(untouched.calls, 0) << kind;
    // The last one is past every kill point: there the restore completes.
    for (long at = 1; at <= untouched.calls + 1; ++at) points.emplace_back(kind, Arming{at});
  }
  std::string table;
  const std::string failures = run_all(scene, points, [](const KillPoint& point, bool last_of_kind) {
    if (last_of_kind && !point.completed) return std::string("still killed past its last kill point");
    return point.whole ? std::string() : std::string("no whole book");
  }, table);
  std::cout << "Kill points of both restores" << (a_has_logo ? "" : ", books A without a logo folder")
            << " (restore #N: the call it was killed just before -> what the next start finds):\n"
            << table << std::flush;
  EXPECT_TRUE(failures.empty()) << "a restore killed there leaves no whole book:\n" << failures;
}

TEST(KillPoints, ARestoreKilledAnywhereLeavesOneBookWhole) { kill_everywhere(true); }

// Before the first logo the books have no logo folder: the undo then removes
// the restored one, and puts nothing back in its place.
TEST(KillPoints, ARestoreKilledAnywhereOverBooksWithoutLogosLeavesOneBookWhole) { kill_everywhere(false); }

// The install fails in process and is taken back by the undo; killed at each
// step of that undo, the next start finishes it and finds A whole. Without a
// kill, the answer says the previous books were kept. It fails at its last
// rename, the staged journal's, or at the removal of the rollback journal
// of the installed database's first write (the schema's, as it opens),
// which leaves that journal beside it: it goes before the previous database
// comes back, which would take it for its own. The note is gone by then, so until
// the undo has written it again a kill leaves B, whole.
void kill_the_undo_everywhere(const std::string& fault, const std::string& answer_start, bool only_a) {
  const Scene scene(true);
  std::vector<std::pair<std::string, Arming>> points;
  for (const std::string kind : {"local", "encrypted"}) {
    const KillPoint untouched = kill_at(scene, kind, Arming{});
    const long failing = call_number(untouched, fault);
    ASSERT_GT(failing, 0) << kind;
    const KillPoint failed = kill_at(scene, kind, Arming{failing, true, 0});
    ASSERT_TRUE(failed.completed) << kind;
    EXPECT_EQ(failed.answer.rfind("err " + nlohmann::json(answer_start).dump().substr(0, answer_start.size() + 1), 0),
              0u)
        << kind << ": " << failed.answer;
    EXPECT_EQ(failed.outcome, "A whole") << kind;
    ASSERT_GT(failed.calls, failing + 1) << kind;
    for (long at = failing + 1; at <= failed.calls + 1; ++at) points.emplace_back(kind, Arming{failing, true, at});
  }
  std::string table;
  const std::string failures = run_all(scene, points, [&](const KillPoint& point, bool last_of_kind) {
    if (last_of_kind && !point.completed) return std::string("still killed past its last kill point");
    if (!point.whole) return std::string("no whole book");
    return !only_a || point.outcome == "A whole" ? std::string() : std::string("not A whole");
  }, table);
  std::cout << "Kill points of the undo in process after a failed " << fault
            << " (restore #N: the call it was killed just before -> what the next start finds):\n"
            << table << std::flush;
  EXPECT_TRUE(failures.empty()) << "an undo killed there leaves not A whole:\n" << failures;
}

TEST(KillPoints, AnUndoInProcessKilledAnywhereIsFinishedByTheNextStart) {
  kill_the_undo_everywhere(install_of(".audit-journal"),
                           "Restore failed before the new data was installed. The previous database was kept: "
                           "Input/output error (os error 5)",
                           true);
}

TEST(KillPoints, AnUndoAfterTheInstalledDatabaseFailedToOpenKilledAnywhereIsFinishedByTheNextStart) {
  kill_the_undo_everywhere(R"(^[0-9]+ unlink data/quenlow\.sqlite3-journal$)",
                           "Restore failed validation after install and was rolled back: ", false);
}

// From the logos' install on, every rename fails: the previous books cannot
// be put back in process (though the installed database would open), so
// they stay away (no logo saved, no backup, no second restore) until the
// next start has finished the undo, which finds A whole.
TEST(KillPoints, BooksThatCannotBePutBackInProcessStayAwayUntilTheNextStart) {
  const Scene scene(true);
  const KillPoint untouched = kill_at(scene, "local", Arming{});
  const long logos = call_number(untouched, install_of("logos"));
  ASSERT_GT(logos, 0);
  const long renames = std::count_if(untouched.trace.begin(), untouched.trace.begin() + logos,
                                     [](const std::string& call) { return call.find(" rename") != std::string::npos; });
  TempDir scratch;
  const fs::path data_dir = scratch / "data";
  fs::copy(scene.a.dir.path(), data_dir, fs::copy_options::recursive);
  fs::create_directories(scratch / "out");
  const ProbeOutput run =
      run_probe({VESTREL_RESTORE_PROBE_PATH, data_dir.string(), "local", scene.backup_folder.string(),
                 (scratch / "out").string(), kPassword},
                under_shim({"VESTREL_FAULT_OP=rename", "VESTREL_FAULT_MODE=from",
                            "VESTREL_FAULT_AT=" + std::to_string(renames), "VESTREL_PROBE_LOGO=1",
                            "VESTREL_PROBE_RESTORE_AGAIN=1"}));
  const std::string away(kBooksUnavailableText);
  const auto [restored, answer] = run.answer("restore");
  EXPECT_FALSE(restored);
  EXPECT_EQ(answer.get<std::string>().rfind(away, 0), 0u) << answer;
  for (const char* later : {"logo", "local", "again"}) {
    EXPECT_EQ(run.at(later), "err " + nlohmann::json(away).dump()) << later;
  }
  KillPoint point;
  judge(scene, fresh_start(data_dir), point);
  EXPECT_EQ(point.outcome, "A whole");
}

// A restore killed once its three renames are done, then the books changed
// by hand or by an earlier version of the program that knows no note: the
// start refuses, names the folders, and moves nothing.
TEST(KillPoints, TheUndoAtStartUpRemovesOnlyWhatTheRestoreInstalledAndPutsBackOnlyWhatItSetAside) {
  const Scene scene(true);
  const KillPoint untouched = kill_at(scene, "local", Arming{});
  const long after_renames = call_number(untouched, install_of(".audit-journal")) + 1;
  ASSERT_GT(after_renames, 1);
  const auto safety_of = [](const fs::path& data_dir) {
    for (const auto& entry : fs::directory_iterator(data_dir)) {
      if (entry.path().filename().string().rfind("restore-safety-", 0) == 0) return entry.path();
    }
    return fs::path();
  };
  const std::pair<std::string, std::function<void(const fs::path&, const fs::path&)>> cases[] = {
      {"nothing changed", [](const fs::path&, const fs::path&) {}},
      {"an earlier version wrote to the restored database",
       [](const fs::path& data, const fs::path&) {
         Connection::open(data / "quenlow.sqlite3").exec("UPDATE church_profile SET city = 'Later';");
       }},
      {"an earlier version's write-ahead log beside the restored database",
       [](const fs::path& data, const fs::path&) {
         std::ofstream(data / "quenlow.sqlite3-wal", std::ios::binary) << "frames of a later change";
       }},
      {"a logo saved into the restored logos",
       [](const fs::path& data, const fs::path&) { std::ofstream(data / "logos" / "church-logo-9.png") << "later"; }},
      {"a line appended to the restored journal",
       [](const fs::path& data, const fs::path&) {
         std::ofstream(data / ".audit-journal" / "audit-journal.jsonl", std::ios::app) << "{}\n";
       }},
      {"the previous database removed from the safety folder",
       [](const fs::path&, const fs::path& safety) { fs::remove(safety / "quenlow.sqlite3"); }},
      {"the previous logos removed from the safety folder",
       [](const fs::path&, const fs::path& safety) { fs::remove_all(safety / "logos"); }},
      {"the previous journal removed from the safety folder",
       [](const fs::path&, const fs::path& safety) { fs::remove_all(safety / ".audit-journal"); }},
      {"another file put in the previous database's place",
       [](const fs::path&, const fs::path& safety) {
         fs::copy_file(safety / "quenlow.sqlite3", safety / "other");
         fs::rename(safety / "other", safety / "quenlow.sqlite3");
       }},
  };
  for (const auto& [name, change] : cases) {
    TempDir scratch;
    const KillPoint killed = run_restore(scene, scratch, "local", Arming{after_renames});
    ASSERT_FALSE(killed.completed) << name;
    const fs::path data_dir = scratch / "data";
    const fs::path safety = safety_of(data_dir);
    ASSERT_FALSE(safety.empty()) << name;
    change(data_dir, safety);
    const std::map<std::string, std::string> before = folder_state(data_dir);
    const FreshStart start = fresh_start(data_dir);
    if (name == std::string("nothing changed")) {
      KillPoint point;
      judge(scene, start, point);
      EXPECT_EQ(point.outcome, "A whole") << name;
      continue;
    }
    if (start.started()) {
      ADD_FAILURE() << name << ": the start did not refuse";
      continue;
    }
    const std::string refusal = nlohmann::json::parse(start.refusal()).get<std::string>();
    EXPECT_EQ(refusal.rfind(std::string(backup::kUnfinishedRestoreRefusalText), 0), 0u) << name << ": " << refusal;
    EXPECT_NE(refusal.find(" " + data_dir.string() + " "), std::string::npos) << name << ": " << refusal;
    EXPECT_NE(refusal.find(" " + safety.string() + " "), std::string::npos) << name << ": " << refusal;
    EXPECT_EQ(folder_state(data_dir), before) << name;
  }
}

}  // namespace
}  // namespace vestrel::testing
