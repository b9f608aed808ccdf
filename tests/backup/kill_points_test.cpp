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

#include <atomic>
#include <fstream>
#include <future>
#include <iostream>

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

// The live books A, and the backups of the books B.
struct Scene {
  Book a, b;
  TempDir backups;
  fs::path backup_folder, backup_file;
  Identity live{"A", "Grace Chapel"}, restored{"B", "Hillside Fellowship"};

  Scene() {
    save_logo(a, "logo of Grace Chapel");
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

KillPoint kill_at(const Scene& scene, const std::string& kind, long at) {
  TempDir scratch;
  const fs::path data_dir = scratch / "data";
  fs::copy(scene.a.dir.path(), data_dir, fs::copy_options::recursive);
  fs::create_directories(scratch / "out");
  const fs::path trace = scratch / "trace";
  const fs::path source = kind == "local" ? scene.backup_folder : scene.backup_file;
  const ProbeOutput run = run_probe(
      {VESTREL_RESTORE_PROBE_PATH, data_dir.string(), kind, source.string(), (scratch / "out").string(), kPassword},
      under_shim({std::string("VESTREL_FAULT_OP=") + kKillPoints, "VESTREL_FAULT_AT=" + std::to_string(at),
                  "VESTREL_FAULT_KILL=1", "VESTREL_FAULT_TRACE=" + trace.string()}));
  KillPoint point{kind, at, "", "", false, false, 0};
  const std::vector<std::string> calls = trace_lines(trace);
  point.calls = static_cast<long>(calls.size());
  point.completed = run.exit_status != -1;
  if (point.completed) {
    point.call = "none: the restore completed after " + std::to_string(calls.size()) + " such calls";
    if (run.at("restore").rfind("ok", 0) != 0) point.call += " and answered " + run.at("restore");
  } else {
    const std::string last = calls.empty() ? "?" : calls.back();
    point.call = below(scratch.path(), last.substr(last.find(' ') + 1));
  }
  judge(scene, fresh_start(data_dir), point);
  return point;
}

TEST(KillPoints, ARestoreKilledAnywhereLeavesOneBookWhole) {
  const Scene scene;
  // How many kill points each restore has, from a run that is never killed.
  std::vector<std::pair<std::string, long>> points;
  for (const std::string kind : {"local", "encrypted"}) {
    const KillPoint untouched = kill_at(scene, kind, 0);
    ASSERT_TRUE(untouched.completed && untouched.whole) << kind << ": " << untouched.call << " -> " << untouched.outcome;
    ASSERT_EQ(untouched.outcome, "B whole") << kind;
    ASSERT_GT(untouched.calls, 0) << kind;
    // The last one is past every kill point: there the restore completes.
    for (long at = 1; at <= untouched.calls + 1; ++at) points.emplace_back(kind, at);
  }

  std::vector<KillPoint> results(points.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    for (std::size_t i = next++; i < points.size(); i = next++) {
      try {
        results[i] = kill_at(scene, points[i].first, points[i].second);
      } catch (const std::exception& error) {
        results[i] = KillPoint{points[i].first, points[i].second, "?", std::string("check failed: ") + error.what(),
                               false, false, 0};
      }
    }
  };
  std::vector<std::future<void>> workers;
  for (int worker = 0; worker < 4; ++worker) workers.push_back(std::async(std::launch::async, work));
  for (auto& worker : workers) worker.get();

  std::string table, failures;
  for (std::size_t i = 0; i < results.size(); ++i) {
    const KillPoint& point = results[i];
    const std::string row = "  " + point.kind + " #" + std::to_string(point.at) + ": " + point.call + " -> " +
                            point.outcome + "\n";
    table += row;
    if (!point.whole) failures += row;
    const bool last_of_kind = i + 1 == results.size() || results[i + 1].kind != point.kind;
    EXPECT_TRUE(!last_of_kind || point.completed) << point.kind << " restore still killed past its last kill point";
  }
  std::cout << "Kill points of both restores (restore #N: the call it was killed just before -> what the next start "
               "finds):\n"
            << table << std::flush;
  EXPECT_TRUE(failures.empty()) << "a restore killed there leaves no whole book:\n" << failures;
}

}  // namespace
}  // namespace vestrel::testing
