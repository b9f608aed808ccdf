// A restore killed anywhere leaves one book whole. Live books A (a logo and
// several audited events) are restored over with a backup of other books B
// (another church name, another logo, another count of events), from the
// backup folder and from the encrypted file. The restore runs in the restore
// probe under the fault shim, which kills it at its Nth rename, link,
// removal or sync (N = 1, 2, ... until the restore completes without
// reaching N), as a crash or a power cut would. The next start, in a process
// of its own, must come up without refusing, with A or B whole: the database,
// the logos and the journal of the same book (the church name says which;
// the tables are that book's, its donation included, and the logo files; the
// journal checks valid and holds exactly the database's events), and no
// staging folder left. The table of kill points and outcomes is printed, so
// that it can be quoted.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <set>

#include "backup/backup.h"
#include "backup/fault/probe_runs.h"
#include "backup/note.h"
#include "support/book.h"
#include "support/second_mount.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPassword = "correct horse battery";
constexpr const char* kKillPoints = "rename,link,unlink,fsync";

// One of the two books: its church, its logo files (name -> contents) and
// its tables as a fresh start lists them, by the kind of restore (B's hold
// the restore's own row).
struct Identity {
  std::string name;  // "A" or "B"
  std::string church;
  nlohmann::json logos = nlohmann::json::object();
  std::map<std::string, std::string> books;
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
  bool copies = false;  // the data folder is also judged in each copy (copy_ways)
};

struct Scene;
KillPoint run_restore(const Scene& scene, const fs::path& scratch, const std::string& kind, const Arming& arming);

// The live books A, with a logo or without a logo folder and with a
// donation, and the backups of the books B.
struct Scene {
  Book a, b;
  TempDir backups;
  fs::path backup_folder, backup_file;
  Identity live{"A", "Grace Chapel", {}, {}}, restored{"B", "Hillside Fellowship", {}, {}};
  // Each kind's restore, never killed: its trace numbers the kill points.
  std::map<std::string, KillPoint> untouched;

  explicit Scene(bool a_has_logo) {
    if (a_has_logo) save_logo(a, "logo of Grace Chapel");
    for (const char* fund : {"Building", "Missions", "Youth", "Benevolence"}) {
      a.program.ok("create_fund", with_token(fund_input(fund), a.admin));
    }
    a.program.ok("create_donor", with_token(donor_input("Dora"), a.admin));
    a.program.ok(
        "create_account",
        with_token({{"name", "Bank"}, {"accountType", "Checking"}, {"openingBalanceCents", 0}, {"description", ""}},
                   a.admin));
    a.program.ok("create_donation", with_token({{"date", "2026-03-08"},
                                                {"donorId", a.count("SELECT id FROM donors WHERE name = 'Dora'")},
                                                {"fund", "Building"},
                                                {"account", "Bank"},
                                                {"amountCents", 4711},
                                                {"reference", "AFTER1"}},
                                               a.admin));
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
    // What a start finds in each book, whole: A as it is, B as each restore
    // leaves it.
    const std::string a_books = fresh_start(DataFolderCopy(a.dir.path()).path()).books();
    for (const std::string kind : {"local", "encrypted"}) {
      live.books[kind] = a_books;
      TempDir scratch;
      untouched[kind] = run_restore(*this, scratch.path(), kind, {});
      restored.books[kind] = fresh_start(scratch / "data").books();
    }
    EXPECT_NE(a_books.find(":4711:Building:Bank:"), std::string::npos) << a_books;
  }
};

// What the next start finds: which book, and whether it is whole.
void judge(const Scene& scene, const FreshStart& start, KillPoint& point) {
  const std::string kind = point.kind.empty() ? "local" : point.kind;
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
  if (book && start.books() != book->books.at(kind)) problem("the tables " + start.books());
  const std::string which = book ? book->name : "neither book (church \"" + church + "\")";
  point.whole = book && problems.empty();
  point.outcome = point.whole ? which + " whole" : which + ": " + problems;
}

// A copy of the books A, restored over under the shim as armed; what the
// probe left in `scratch / "data"`.
KillPoint run_restore(const Scene& scene, const fs::path& scratch, const std::string& kind, const Arming& arming) {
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
  for (const std::string& line : trace_lines(trace)) point.trace.push_back(below(scratch, line));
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

// Sets the times of everything below `root` (itself included) to whole
// seconds, as a stick whose file system keeps no less (exFAT, FAT) leaves
// them after a copy there and back.
void truncate_times_to_seconds(const fs::path& root) {
  std::vector<fs::path> paths = {root};
  for (const auto& entry : fs::recursive_directory_iterator(root)) paths.push_back(entry.path());
  for (const fs::path& path : paths) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) throw std::runtime_error("cannot look at " + path.string());
    const struct timespec times[2] = {{info.st_atim.tv_sec, 0}, {info.st_mtim.tv_sec, 0}};
    if (::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) {
      throw std::runtime_error("cannot set the times of " + path.string());
    }
  }
}

// The ways a treasurer carries a data folder to another computer that keep
// every name and byte but not the times: each makes `to` from `from`.
struct CopyWay {
  const char* name;
  std::function<void(const fs::path& from, const fs::path& to)> copy;
};

void run_or_throw(const std::vector<std::string>& command) {
  const ProgramRun ran = run_program(command, {});
  if (ran.exit_status != 0) throw std::runtime_error(command.front() + ": " + ran.standard_error);
}

const std::vector<CopyWay>& copy_ways() {
  static const std::vector<CopyWay> ways = {
      {"cp -r (new times)", [](const fs::path& from, const fs::path& to) {
         run_or_throw({"/bin/cp", "-r", from.string(), to.string()});
       }},
      {"through tar (whole seconds)", [](const fs::path& from, const fs::path& to) {
         const fs::path archive = to.string() + ".tar.gz";
         run_or_throw({"/bin/tar", "czf", archive.string(), "-C", from.parent_path().string(),
                       from.filename().string()});
         fs::create_directories(to);
         run_or_throw({"/bin/tar", "xzf", archive.string(), "-C", to.string(), "--strip-components=1"});
       }},
      {"cp -a with the sub-second times lost", [](const fs::path& from, const fs::path& to) {
         run_or_throw({"/bin/cp", "-a", from.string(), to.string()});
         truncate_times_to_seconds(to);
       }},
  };
  return ways;
}

KillPoint kill_at(const Scene& scene, const std::string& kind, const Arming& arming) {
  TempDir scratch;
  KillPoint point = run_restore(scene, scratch.path(), kind, arming);
  if (arming.copies) {
    // Each copy is made before any start touches the folder, and must be
    // found as the folder itself is.
    std::vector<KillPoint> copies;
    for (std::size_t i = 0; i < copy_ways().size(); ++i) {
      const fs::path copy = scratch / ("copy" + std::to_string(i));
      copy_ways()[i].copy(scratch / "data", copy);
      copies.push_back(point);
      judge(scene, fresh_start(copy), copies.back());
    }
    judge(scene, fresh_start(scratch / "data"), point);
    for (std::size_t i = 0; i < copies.size(); ++i) {
      if (copies[i].outcome != point.outcome) {
        point.whole = false;
        point.outcome += "; but in its copy " + std::string(copy_ways()[i].name) + ": " + copies[i].outcome;
      }
    }
    return point;
  }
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

// Runs body(i) for each i below `count` on `threads` threads at once.
template <class Body>
void on_threads(std::size_t count, int threads, const Body& body) {
  std::atomic<std::size_t> next{0};
  std::vector<std::future<void>> workers;
  for (int thread = 0; thread < threads; ++thread) {
    workers.push_back(std::async(std::launch::async, [&] {
      for (std::size_t i = next++; i < count; i = next++) body(i);
    }));
  }
  for (auto& worker : workers) worker.get();
}

// Runs every arming in parallel; the table of rows and the rows that failed
// `whole_as`, a function of the point.
template <class Check>
std::string run_all(const Scene& scene, const std::vector<std::pair<std::string, Arming>>& points, const Check& check,
                    std::string& table) {
  std::vector<KillPoint> results(points.size());
  on_threads(points.size(), 4, [&](std::size_t i) {
    try {
      results[i] = kill_at(scene, points[i].first, points[i].second);
    } catch (const std::exception& error) {
      results[i] = KillPoint{points[i].first, points[i].second.at, "?",
                             std::string("check failed: ") + error.what(), false, false, 0, {}, ""};
    }
  });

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
    // Over books with a logo, each kill point of the local restore, and
    // every fourth of the encrypted one, is judged in copies that lose the
    // times too.
    for (long at = 1; at <= untouched.calls + 1; ++at) {
      const bool copies = a_has_logo && (kind == "local" || at % 4 == 0);
      points.emplace_back(kind, Arming{at, false, 0, copies});
    }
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

// Also judged in copies of the data folder that keep names and bytes but not
// the times (cp -r, tar, a stick without sub-second times): each is the same
// books, undone alike.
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
    const KillPoint& untouched = scene.untouched.at(kind);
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
  const KillPoint& untouched = scene.untouched.at("local");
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

// Where a restore is killed for the tests below: at the rename that would
// install the staged journal (the database and the logos are installed, the
// journal waits in staging), just after it (all three installed), at the
// database's install (the previous one set aside, the restored one still
// staged), and before anything moved (the note written, no safety folder
// yet).
struct KillPlace {
  const char* name;
  long at;
};

std::vector<KillPlace> kill_places(const Scene& scene) {
  const KillPoint& untouched = scene.untouched.at("local");
  const long journal = call_number(untouched, install_of(".audit-journal"));
  const long database = call_number(untouched, install_of("quenlow.sqlite3"));
  const long note = call_number(untouched, R"( data/\.restore-in-progress\.json$)");
  EXPECT_GT(journal, 1);
  EXPECT_GT(database, 1);
  EXPECT_GT(note, 1);
  return {{"the journal's install", journal},
          {"past the three renames", journal + 1},
          {"the database's install", database},
          {"the call after the note took its name", note + 1}};
}

// A restore of `kind` killed at `at`, in `scratch / "data"`; the safety
// folder it named in its note, which may not be there yet.
fs::path killed_restore(const Scene& scene, const fs::path& scratch, long at, const std::string& kind = "local") {
  fs::create_directories(scratch);
  const KillPoint killed = run_restore(scene, scratch, kind, Arming{at});
  EXPECT_FALSE(killed.completed) << kind << " #" << at;
  std::ifstream note(scratch / "data" / ".restore-in-progress.json");
  return scratch / "data" / nlohmann::json::parse(note).at("safety").get<std::string>();
}

// Whose each item is, wherever it stands, by the marks of the note this
// version wrote before the kill: A's (the previous books), B's (the
// restored ones), "other" (neither) or "none" (nothing there). Marks are
// made of names and bytes, so they tell the books apart in any copy of the
// folder and after any move.
struct Whose {
  std::map<std::string, std::optional<std::string>> previous, installed;
  std::string safety;  // the safety folder's name

  explicit Whose(const fs::path& data) {
    std::ifstream in(data / ".restore-in-progress.json");
    const nlohmann::json note = nlohmann::json::parse(in);
    safety = note.at("safety").get<std::string>();
    for (const nlohmann::json& item : note.at("items")) {
      const auto mark = [&](const char* key) {
        return item.at(key).is_string() ? std::optional<std::string>(item.at(key).get<std::string>()) : std::nullopt;
      };
      previous[item.at("name").get<std::string>()] = mark("previous");
      installed[item.at("name").get<std::string>()] = mark("installed");
    }
  }

  // Whose is the item `name` that stands at `path`.
  std::string at(const std::string& name, const fs::path& path) const {
    const std::optional<std::string> mark = backup::mark_at(path);
    if (!mark) return "none";
    if (previous.at(name) == mark) return "A";
    if (installed.at(name) == mark) return "B";
    return "other";
  }
  // Where the staging folder of the data folder `data` (of either name)
  // holds the item `name`; empty when there is no staging folder.
  fs::path staged(const fs::path& data, const std::string& name) const {
    for (const std::string& folder : names_in(data, ".")) {
      if (folder.rfind(".rs-", 0) == 0) return data / folder / (name == "quenlow.sqlite3" ? "db" : name);
      if (folder.rfind(".restore-staging-", 0) == 0) return data / folder / name;
    }
    return {};
  }
  // Whether the book's ("A" or "B") item `name` stands at its live place, in
  // a safety folder (the restore's, or one a refusal named) or in staging.
  bool anywhere(const fs::path& data, const std::string& name, const std::string& book) const {
    std::vector<fs::path> places = {data / name, staged(data, name)};
    for (const std::string& folder : names_in(data, "restore-safety-")) places.push_back(data / folder / name);
    for (const fs::path& place : places) {
      if (!place.empty() && at(name, place) == book) return true;
    }
    return false;
  }
  // The item a path of the refusal names: its last component (the staged
  // database's short name included).
  static std::string item_of(const std::string& path) {
    const std::string name = fs::path(path).filename().string();
    return name == "db" ? "quenlow.sqlite3" : name;
  }
};

// What a refusal says that is not true of the data folder `data`: the
// safety folder's part of its first sentence, and every reason it gives (why
// it refuses, why a way is no longer possible, where each database stands).
// A reason the check does not know is itself a problem, so that a new
// sentence cannot pass unchecked.
std::string untrue_sentences(const std::string& refusal, const Whose& whose, const fs::path& data) {
  std::string problems;
  const auto untrue = [&](const std::string& sentence) { problems += "untrue: \"" + sentence + "\"; "; };
  const std::vector<std::string> items = {".audit-journal", "logos", "quenlow.sqlite3"};
  std::smatch found;
  static const std::regex first(R"(The restore set (.+?) aside (?:yet )?in (\S+) and staged the restored books in )");
  if (std::regex_search(refusal, found, first)) {
    // The restore's safety folder, or, before anything was set aside under a
    // note that cannot be read, a name of the program's own for it.
    const fs::path safety = found[2].str();
    const std::string aside = found[1];
    bool said = true;
    std::set<std::string> listed;
    if (aside == "nothing") {
      for (const std::string& name : items) said = said && !fs::exists(safety / name);
    } else if (aside == "the previous books") {
      for (const std::string& name : items) {
        if (whose.previous.at(name)) said = said && fs::exists(safety / name) && whose.at(name, safety / name) != "B";
      }
    } else {
      for (std::size_t at = 0; at != std::string::npos;) {
        const std::size_t next = aside.find(" and ", at);
        std::string part = aside.substr(at, next == std::string::npos ? std::string::npos : next - at);
        at = next == std::string::npos ? next : next + 5;
        if (part.rfind("the previous ", 0) != 0) said = false;
        listed.insert(part.substr(std::min(part.size(), std::size_t{13})));
      }
      for (const std::string& name : items) {
        const bool held = fs::exists(safety / name) && whose.at(name, safety / name) != "B";
        said = said && held == (listed.count(name) > 0);
      }
    }
    said = said && (safety == data / whose.safety || !fs::exists(data / whose.safety));
    if (!said) untrue("The restore set " + aside + " aside in " + found[2].str());
  }
  // The reasons, between each lead-in and its end.
  std::vector<std::string> reasons;
  const std::pair<std::string, std::string> lists[] = {
      {std::string(backup::kUnfinishedRestoreRefusalText) + " (", ")."},
      {"can no longer be put back whole (", ")."},
      {"can no longer be kept whole (", ")."},
      {"by hand (", "), then remove "},
  };
  for (const auto& [lead, end] : lists) {
    const std::size_t from = refusal.find(lead);
    if (from == std::string::npos) continue;
    const std::string list = refusal.substr(from + lead.size(), refusal.find(end, from) - from - lead.size());
    for (std::size_t at = 0; at != std::string::npos;) {
      const std::size_t next = list.find("; ", at);
      reasons.push_back(list.substr(at, next == std::string::npos ? std::string::npos : next - at));
      at = next == std::string::npos ? next : next + 2;
    }
  }
  using Rule = std::function<bool(const std::smatch&)>;
  const auto whose_at = [&](const std::smatch& m) { return whose.at(Whose::item_of(m[1]), fs::path(m[1].str())); };
  const std::pair<std::regex, Rule> rules[] = {
      {std::regex(R"(^(\S+) is not what the restore set aside$)"), [&](const auto& m) { return whose_at(m) != "A"; }},
      {std::regex(R"(^(\S+) is not what stood there when the restore began$)"),
       [&](const auto& m) { return whose_at(m) != "A"; }},
      {std::regex(R"(^(\S+) is not what the restore installed$)"), [&](const auto& m) { return whose_at(m) != "B"; }},
      {std::regex(R"(^(\S+) is not what the restore staged$)"), [&](const auto& m) { return whose_at(m) != "B"; }},
      {std::regex(R"(^the previous (\S+) is missing from (\S+)$)"),
       [&](const auto& m) { return !whose.anywhere(data, m[1], "A"); }},
      {std::regex(R"(^the restored (\S+) is missing from (\S+)$)"),
       [&](const auto& m) { return !whose.anywhere(data, m[1], "B"); }},
      {std::regex(R"(^(\S+) stands where the restored (\S+) goes, and (\S+) is taken$)"),
       [&](const auto& m) { return fs::exists(m[1].str()) && fs::exists(m[3].str()); }},
      {std::regex(R"(^(\S+) holds changes made since the restore$)"),
       [&](const auto& m) { return fs::is_regular_file(m[1].str()) && fs::file_size(m[1].str()) > 0; }},
      {std::regex(R"(^every change made before the restore is in the previous books' database, (\S+)$)"),
       [&](const auto& m) { return whose_at(m) == "A"; }},
      {std::regex(R"(^what the restore set aside of the previous books' database, changed since, is (\S+)$)"),
       [&](const auto& m) { return whose_at(m) == "other"; }},
      {std::regex(R"(^the previous books' database is gone$)"),
       [&](const auto&) { return !whose.anywhere(data, "quenlow.sqlite3", "A"); }},
      {std::regex(R"(^the restored books' database is (\S+)$)"), [&](const auto& m) { return whose_at(m) == "B"; }},
      {std::regex(R"(^the restored books' database is gone$)"),
       [&](const auto&) { return !whose.anywhere(data, "quenlow.sqlite3", "B"); }},
      {std::regex(R"(^keep each database with the logos and journal of its own book$)"),
       [](const auto&) { return true; }},
  };
  for (const std::string& reason : reasons) {
    bool known = false;
    for (const auto& [pattern, holds] : rules) {
      if (!std::regex_match(reason, found, pattern)) continue;
      known = true;
      if (!holds(found)) untrue(reason);
      break;
    }
    if (!known) problems += "a reason the check does not know: \"" + reason + "\"; ";
  }
  return problems;
}

// The two choices a refusal offers, as it words them, and the book each
// promises.
struct Choice {
  std::string keep;    // "To keep the previous books: " and the steps
  std::string cannot;  // why it can no longer be taken
  std::string book;    // what a start finds once it is taken
};
const Choice kKeepPrevious{"To keep the previous books: ", "The previous books can no longer be put back whole",
                           "A whole"};
const Choice kKeepRestored{"To keep the restored books: ", "The restored books can no longer be kept whole",
                           "B whole"};

// A choice's moves and removals as the refusal spells them out, in order, or
// why there are none: "no way" where the text says the choice can no longer
// be had.
struct Steps {
  std::vector<std::string> steps;
  std::string none;
};

Steps steps_of(const std::string& refusal, const Choice& choice) {
  const std::size_t at = refusal.find(choice.keep);
  if (at == std::string::npos) return {{}, refusal.find(choice.cannot) != std::string::npos ? "no way" : "no word of it"};
  const std::size_t from = at + choice.keep.size();
  const std::size_t end = refusal.find(". ", from);
  const std::string steps = refusal.substr(from, (end == std::string::npos ? refusal.size() - 1 : end) - from);
  Steps spelled;
  for (std::size_t step_start = 0; step_start != std::string::npos;) {
    const std::size_t step_end = steps.find("; ", step_start);
    spelled.steps.push_back(steps.substr(step_start, step_end - step_start));
    step_start = step_end == std::string::npos ? step_end : step_end + 2;
  }
  return spelled;
}

// Copies the data folder `data_dir` to `data` and takes the first `count`
// steps there, each path of a step read as lying in the copy; "" or why a
// step could not be taken.
std::string take_steps(const Steps& way, std::size_t count, const fs::path& data_dir, const fs::path& data) {
  fs::copy(data_dir, data, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  const auto here = [&](const std::string& path) {
    if (path.rfind(data_dir.string() + "/", 0) != 0) {
      throw std::runtime_error("a path outside the data folder: " + path);
    }
    return data / path.substr(data_dir.string().size() + 1);
  };
  for (std::size_t i = 0; i < count && i < way.steps.size(); ++i) {
    const std::string& step = way.steps[i];
    if (step.rfind("remove ", 0) == 0) {
      if (fs::remove_all(here(step.substr(7))) == 0) return "nothing to remove: " + step;
    } else if (step.rfind("make the folder ", 0) == 0) {
      fs::create_directory(here(step.substr(16)));
    } else if (step.rfind("move ", 0) == 0 && step.find(" to ") != std::string::npos) {
      const std::size_t to = step.find(" to ");
      fs::rename(here(step.substr(5, to - 5)), here(step.substr(to + 4)));
    } else {
      return "a step that is none: " + step;
    }
  }
  return "";
}

// Takes a choice of the refusal exactly as its text spells it out, on a
// copy of the data folder, after a restore of `kind`, and starts again:
// what the start finds, or why
// the text could not be followed ("no way" where it says the choice can no
// longer be had).
std::string follow(const Scene& scene, const std::string& refusal, const Choice& choice, const fs::path& data_dir,
                   const std::string& kind) {
  const Steps way = steps_of(refusal, choice);
  if (way.steps.empty()) return way.none;
  TempDir copy;
  const std::string failed = take_steps(way, way.steps.size(), data_dir, copy / "data");
  if (!failed.empty()) return failed;
  KillPoint point;
  point.kind = kind;
  judge(scene, fresh_start(copy / "data"), point);
  return point.outcome;
}

// What is wrong with a start's refusal of the data folder `data_dir`, judged
// by `whose` where given: it moved something, or says something untrue; ""
// when neither. The start is kept in `start`, its refusal in `text` (empty
// when it did not refuse).
std::string refusal_problems(const fs::path& data_dir, const Whose* whose, FreshStart& start, std::string& text) {
  const std::map<std::string, std::string> before = folder_state(data_dir);
  start = fresh_start(data_dir);
  if (start.started()) return "the start did not refuse; ";
  text = nlohmann::json::parse(start.refusal()).get<std::string>();
  std::string problems = whose ? untrue_sentences(text, *whose, data_dir) : "";
  if (folder_state(data_dir) != before) problems += "the refusal moved something; ";
  return problems;
}

// Each part of a choice's way (its first N steps, the whole way last),
// taken on a copy of the data folder, which is then started again. The
// whole way must lead to the choice's book. A part of it to a start that
// finds a book whole, or that refuses, moving nothing, with sentences that
// are all true, offering the same choice with the steps still to take, and
// the other choice, where it offers it, leading to its own book. The
// problems of each part in order, "" where there are none; nothing when the
// refusal offers no such way.
std::vector<std::string> follow_in_part(const Scene& scene, const std::string& refusal, const Choice& choice,
                                        const fs::path& data_dir, const Whose& whose, const std::string& kind) {
  const Steps way = steps_of(refusal, choice);
  std::vector<std::string> problems;
  for (std::size_t count = 1; count <= way.steps.size(); ++count) {
    std::string found;
    try {
      TempDir copy;
      const fs::path data = copy / "data";
      found = take_steps(way, count, data_dir, data);
      KillPoint point;
      point.kind = kind;
      if (found.empty() && count == way.steps.size()) {
        judge(scene, fresh_start(data), point);
        if (point.outcome != choice.book) found = "the whole way led to " + point.outcome;
      } else if (found.empty()) {
        FreshStart start;
        std::string again;
        found = refusal_problems(data, &whose, start, again);
        if (again.empty()) {
          judge(scene, start, point);
          found = point.whole ? "" : "the start found " + point.outcome;
        } else {
          // The same choice goes on with the steps not taken yet, so that
          // each part of it is one of the parts above: a user stopped any
          // number of times still reaches its book.
          std::vector<std::string> rest;
          for (std::string step : steps_of(again, choice).steps) {
            for (std::size_t at = step.find(data.string()); at != std::string::npos; at = step.find(data.string())) {
              step.replace(at, data.string().size(), data_dir.string());
            }
            rest.push_back(step);
          }
          if (rest != std::vector<std::string>(way.steps.begin() + static_cast<std::ptrdiff_t>(count), way.steps.end())) {
            found += "the same choice goes on otherwise; ";
          }
          const Choice& other = &choice == &kKeepPrevious ? kKeepRestored : kKeepPrevious;
          const std::string led = follow(scene, again, other, data, kind);
          if (led != other.book && led != "no way") found += "the other choice then led to " + led + "; ";
          if (!found.empty()) found += "(" + again + ")";
        }
      }
    } catch (const std::exception& error) {
      found = std::string("check failed: ") + error.what();
    }
    problems.push_back(found.empty() ? "" : "after " + way.steps[count - 1] + ": " + found);
  }
  return problems;
}

// The start after a kill refuses, moving nothing; its text names the
// restore's folders, and each way out that it offers, followed as written,
// ends in one whole book. What the refusal starts with, and what each choice
// led to ("no way" where the text says it can no longer be had).
struct Refused {
  std::string problems;
  std::string previous, restored;
  std::string text;
};

Refused refused_start(const Scene& scene, const fs::path& data_dir, const fs::path& safety, const std::string& headline,
                      const Whose* whose = nullptr, const std::string& kind = "local") {
  Refused refused;
  const auto problem = [&](const std::string& text) { refused.problems += text + "; "; };
  FreshStart start;
  refused.problems = refusal_problems(data_dir, whose, start, refused.text);
  if (refused.text.empty()) return refused;
  const std::string& refusal = refused.text;
  if (refusal.rfind(headline, 0) != 0) problem("the refusal begins otherwise: " + refusal);
  if (fs::exists(safety) && refusal.find(" " + safety.string() + " ") == std::string::npos) {
    problem("the safety folder is not named");
  }
  bool staging_named = false;
  for (const auto& entry : fs::directory_iterator(data_dir)) {
    const std::string name = entry.path().filename().string();
    const bool staging = name.rfind(".rs-", 0) == 0 || name.rfind(".restore-staging-", 0) == 0;
    staging_named = staging_named || (staging && refusal.find(" " + entry.path().string() + ". ") != std::string::npos);
  }
  if (!staging_named) problem("the staging folder is not named");
  // Every sentence true of the state: no empty safety folder is said to hold
  // the previous books, and no item at its live place, its staged one still
  // waiting, is said to be missing from the safety folder.
  if ((!fs::exists(safety) || fs::is_empty(safety)) && refusal.find("set the previous books aside") != std::string::npos) {
    problem("the previous books are said to be set aside in an empty or missing folder");
  }
  for (const std::string name : {".audit-journal", "logos", "quenlow.sqlite3"}) {
    if (refusal.find("the previous " + name + " is missing from") == std::string::npos) continue;
    for (const auto& entry : fs::directory_iterator(data_dir)) {
      if (entry.path().filename().string().rfind(".rs-", 0) != 0) continue;
      const bool staged = fs::exists(entry.path() / (name == "quenlow.sqlite3" ? "db" : name));
      if (staged && fs::exists(data_dir / name)) problem("an item at its live place is said to be missing: " + name);
    }
  }
  refused.previous = follow(scene, refusal, kKeepPrevious, data_dir, kind);
  refused.restored = follow(scene, refusal, kKeepRestored, data_dir, kind);
  if (!refused.problems.empty()) refused.problems += "(" + refusal + ")";
  return refused;
}

bool is_side_name(const std::string& name) { return name.rfind("quenlow.sqlite3-", 0) == 0; }

// The notes of earlier versions, made of this version's note and staging
// folder beside the books `data` and their safety folder `safety`.
//
// A version without one, which named its staging folder as its safety
// folder (the database in it under its live name): its note with `rest`.
void as_earlier(const fs::path& data, const fs::path& safety, const nlohmann::json& rest) {
  const std::string staging = ".restore-staging-" + safety.filename().string().substr(15);
  const std::set<std::string> ours = names_in(data, ".rs-");
  ASSERT_EQ(ours.size(), 1u);
  fs::rename(data / *ours.begin(), data / staging);
  if (fs::exists(data / staging / "db")) fs::rename(data / staging / "db", data / staging / "quenlow.sqlite3");
  nlohmann::json note = {{"staging", staging}, {"safety", safety.filename().string()}};
  note.update(rest);
  std::ofstream(data / ".restore-in-progress.json", std::ios::trunc) << note.dump();
}

// The version before marks by content, which knew the items by device and
// inode.
void as_devices_and_inodes(const fs::path& data, const fs::path& safety) {
  std::ifstream in(data / ".restore-in-progress.json");
  nlohmann::json items = nlohmann::json::array();
  for (const nlohmann::json& item : nlohmann::json::parse(in).at("items")) {
    const bool side = is_side_name(item.at("name"));
    items.push_back({{"name", item.at("name")},
                     {"previous", item.at("previous").is_null() ? nlohmann::json(nullptr)
                                                               : nlohmann::json({{"device", 2049}, {"inode", 11}})},
                     {"installed", side ? nlohmann::json(nullptr)
                                        : nlohmann::json({{"device", 2049}, {"inode", 12}, {"mark", "tree:1:2"}})}});
  }
  in.close();
  as_earlier(data, safety, {{"items", items}});
}

// The version that knew the items by their names, and said which the books
// had before.
void as_names(const fs::path& data, const fs::path& safety) {
  std::ifstream in(data / ".restore-in-progress.json");
  nlohmann::json had = nlohmann::json::object();
  for (const nlohmann::json& item : nlohmann::json::parse(in).at("items")) {
    if (!is_side_name(item.at("name"))) had[item.at("name").get<std::string>()] = !item.at("previous").is_null();
  }
  in.close();
  as_earlier(data, safety, {{"previous", had}});
}

// Version 1, which marked files by their times besides, which a copy does
// not keep.
void as_version_1(const fs::path& data, const fs::path&) {
  std::ifstream in(data / ".restore-in-progress.json");
  nlohmann::json note = nlohmann::json::parse(in);
  in.close();
  note["version"] = 1;
  for (nlohmann::json& item : note["items"]) {
    if (item["previous"].is_string()) item["previous"] = "file:18:1797600000.000000000:crc32:1";
  }
  std::ofstream(data / ".restore-in-progress.json", std::ios::trunc) << note.dump();
}

// A note that cannot be read.
void cut_note(const fs::path& data, const fs::path&) {
  std::ofstream(data / ".restore-in-progress.json", std::ios::trunc) << "{\"version\":1,\"staging\":";
}

// A restore killed at one of the places above, then the books changed by
// hand or by an earlier version of the program that knows no note. Only
// where nothing changed does the start undo the restore; anything else it
// refuses, moving nothing, with a way out to each book that is still whole.
// An earlier version's note, and one that cannot be read, are refused
// alike, their folders found by name.
TEST(KillPoints, TheUndoAtStartUpRemovesOnlyWhatTheRestoreInstalledAndPutsBackOnlyWhatItSetAside) {
  const Scene scene(true);
  const std::vector<KillPlace> places = kill_places(scene);
  const std::string unfinished(backup::kUnfinishedRestoreRefusalText);
  const std::string earlier = "The note of an unfinished restore was written by another version of Vestrel";
  const std::string damaged = "The note of an unfinished restore is damaged, so nothing was moved.";
  using Change = std::function<void(const fs::path& data, const fs::path& safety)>;
  // A byte of the file changed in place (the last one for `at` < 0), its size
  // and time kept: nothing a size and a time tell, the content digest alone.
  const auto change_byte = [](const fs::path& file_path, long at) {
    struct stat info {};
    ASSERT_EQ(::stat(file_path.c_str(), &info), 0) << file_path;
    ASSERT_GT(info.st_size, 0) << file_path;
    const long offset = at < 0 ? static_cast<long>(info.st_size) - 1 : at;
    std::fstream file(file_path, std::ios::in | std::ios::out | std::ios::binary);
    file.seekg(offset);
    const char byte = static_cast<char>(file.get() ^ 1);
    file.seekp(offset);
    file.put(byte);
    file.close();
    const struct timespec times[2] = {info.st_atim, info.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, file_path.c_str(), times, 0), 0);
  };
  const auto first_logo = [](const fs::path& folder) { return fs::directory_iterator(folder)->path(); };
  // The note as the version before wrote it (version 2): each mark taken
  // again as that version took it (CRC-32, FNV-1a), of the item it marks
  // where it stands now.
  const auto as_version_2 = [](const fs::path& data, const fs::path& safety) {
    std::ifstream in(data / ".restore-in-progress.json");
    nlohmann::json note = nlohmann::json::parse(in);
    in.close();
    ASSERT_EQ(note["version"], backup::kNoteVersion);
    note["version"] = backup::kCrcNoteVersion;
    const fs::path staging = data / note["staging"].get<std::string>();
    for (nlohmann::json& item : note["items"]) {
      const std::string name = item["name"];
      const fs::path stands[] = {data / name, safety / name, staging / (name == "quenlow.sqlite3" ? "db" : name)};
      for (const char* key : {"previous", "installed"}) {
        if (!item[key].is_string()) continue;
        const auto at = std::find_if(std::begin(stands), std::end(stands),
                                     [&](const fs::path& place) { return backup::mark_at(place) == item[key]; });
        ASSERT_NE(at, std::end(stands)) << name << " " << key;
        item[key] = *backup::mark_at(*at, nullptr, backup::kCrcNoteVersion);
      }
    }
    std::ofstream(data / ".restore-in-progress.json", std::ios::trunc) << note.dump();
  };
  const std::string backup_database = (scene.backup_folder / "vestrel.sqlite3").string();
  const struct Case {
    std::string name;
    std::size_t place;
    Change change;
    std::string headline;            // "" when the start undoes the restore
    std::string previous, restored;  // what each way out leads to
  } cases[] = {
      {"nothing changed", 1, [](const fs::path&, const fs::path&) {}, "", "", ""},
      {"an earlier version wrote to the restored database", 1,
       [](const fs::path& data, const fs::path&) {
         Connection::open(data / "quenlow.sqlite3").exec("UPDATE church_profile SET city = 'Later';");
       },
       unfinished, "A whole", "no way"},
      {"an earlier version's write-ahead log beside the restored database", 1,
       [](const fs::path& data, const fs::path&) {
         std::ofstream(data / "quenlow.sqlite3-wal", std::ios::binary) << "frames of a later change";
       },
       unfinished, "A whole", "no way"},
      {"a logo saved into the restored logos", 1,
       [](const fs::path& data, const fs::path&) { std::ofstream(data / "logos" / "church-logo-9.png") << "later"; },
       unfinished, "A whole", "no way"},
      {"a line appended to the restored journal", 1,
       [](const fs::path& data, const fs::path&) {
         std::ofstream(data / ".audit-journal" / "audit-journal.jsonl", std::ios::app) << "{}\n";
       },
       unfinished, "A whole", "no way"},
      {"the previous database removed from the safety folder", 1,
       [](const fs::path&, const fs::path& safety) { fs::remove(safety / "quenlow.sqlite3"); }, unfinished, "no way",
       "B whole"},
      {"the previous logos removed from the safety folder", 1,
       [](const fs::path&, const fs::path& safety) { fs::remove_all(safety / "logos"); }, unfinished, "no way",
       "B whole"},
      {"the previous journal removed from the safety folder", 0,
       [](const fs::path&, const fs::path& safety) { fs::remove_all(safety / ".audit-journal"); }, unfinished, "no way",
       "B whole"},
      // The same bytes under another inode and time: the same books.
      {"a copy of the previous database renamed into its place", 1,
       [](const fs::path&, const fs::path& safety) {
         fs::copy_file(safety / "quenlow.sqlite3", safety / "other");
         fs::rename(safety / "other", safety / "quenlow.sqlite3");
       },
       "", "", ""},
      {"a set-aside logo's last byte changed, its size and time kept", 1,
       [&](const fs::path&, const fs::path& safety) { change_byte(first_logo(safety / "logos"), -1); }, unfinished,
       "no way", "B whole"},
      {"a restored logo's byte changed, its size and time kept", 1,
       [&](const fs::path& data, const fs::path&) { change_byte(first_logo(data / "logos"), 0); }, unfinished,
       "A whole", "no way"},
      {"the restored journal rewritten to the same size, its time set back", 1,
       [&](const fs::path& data, const fs::path&) {
         change_byte(data / ".audit-journal" / "audit-journal.jsonl", 10);
       },
       unfinished, "A whole", "no way"},
      // Killed before anything moved, the journal then changed where it
      // stands, and an empty safety folder beside it.
      {"the unmoved journal changed in place before anything moved, the safety folder empty", 3,
       [&](const fs::path& data, const fs::path& safety) {
         fs::create_directory(safety);
         change_byte(data / ".audit-journal" / "audit-journal.jsonl", 10);
       },
       unfinished, "no way", "B whole"},
      // cp writes in place: the set-aside file keeps its inode.
      {"a backup's database copied over the previous one in place", 1,
       [&](const fs::path&, const fs::path& safety) {
         const ProgramRun copied = run_program({"/bin/cp", backup_database, (safety / "quenlow.sqlite3").string()}, {});
         ASSERT_EQ(copied.exit_status, 0) << copied.standard_error;
       },
       unfinished, "no way", "B whole"},
      // ext4 hands the freed inode out again at once.
      {"the previous database removed and a backup's copied there", 1,
       [&](const fs::path&, const fs::path& safety) {
         fs::remove(safety / "quenlow.sqlite3");
         fs::copy_file(backup_database, safety / "quenlow.sqlite3");
       },
       unfinished, "no way", "B whole"},
      // Nothing a size and a time tell: the checksum alone.
      {"a byte of the previous database changed in place, its size and time kept", 1,
       [](const fs::path&, const fs::path& safety) {
         const fs::path database = safety / "quenlow.sqlite3";
         struct stat info {};
         ASSERT_EQ(::stat(database.c_str(), &info), 0);
         std::fstream file(database, std::ios::in | std::ios::out | std::ios::binary);
         file.seekg(100);
         const char byte = static_cast<char>(file.get() ^ 1);
         file.seekp(100);
         file.put(byte);
         file.close();
         const struct timespec times[2] = {info.st_atim, info.st_mtim};
         ASSERT_EQ(::utimensat(AT_FDCWD, database.c_str(), times, 0), 0);
       },
       unfinished, "no way", "B whole"},
      // An earlier version, finding no books, starts a new book in their place.
      {"a new, empty database where the restored one goes", 2,
       [](const fs::path& data, const fs::path&) { std::ofstream(data / "quenlow.sqlite3").flush(); }, unfinished,
       "A whole", "no way"},
      // Neither way is left: the database set aside, changed, is told apart.
      {"a logo saved into the restored logos and a byte of the previous database changed", 1,
       [&](const fs::path& data, const fs::path& safety) {
         std::ofstream(data / "logos" / "church-logo-9.png") << "later";
         change_byte(safety / "quenlow.sqlite3", 100);
       },
       unfinished, "no way", "no way"},
      {"a logo saved into the restored logos and the previous database removed", 1,
       [](const fs::path& data, const fs::path& safety) {
         std::ofstream(data / "logos" / "church-logo-9.png") << "later";
         fs::remove(safety / "quenlow.sqlite3");
       },
       unfinished, "no way", "no way"},
      // The version before marked by CRC-32: its note is checked as it
      // marked, and undone where every mark matches.
      {"a note of the version before, nothing changed", 1, as_version_2, "", "", ""},
      {"a note of the version before, killed before anything moved", 3, as_version_2, "", "", ""},
      {"a note of the version before, a set-aside logo's last byte changed", 1,
       [&](const fs::path& data, const fs::path& safety) {
         as_version_2(data, safety);
         change_byte(first_logo(safety / "logos"), -1);
       },
       unfinished, "no way", "B whole"},
      {"a note of the version before, a restored logo's byte changed", 1,
       [&](const fs::path& data, const fs::path& safety) {
         as_version_2(data, safety);
         change_byte(first_logo(data / "logos"), 0);
       },
       unfinished, "A whole", "no way"},
      {"a note of the version before marks by content (devices and inodes)", 0, as_devices_and_inodes, earlier,
       "A whole", "B whole"},
      {"a note of the version that marked files by their times", 0, as_version_1, earlier, "A whole", "B whole"},
      {"a note of the version that knew the items by name", 0, as_names, earlier, "A whole", "B whole"},
      {"a note that cannot be read", 0, cut_note, damaged, "A whole", "B whole"},
      {"a note that cannot be read, before anything moved", 3, cut_note, damaged, "A whole", "B whole"},
  };
  std::vector<std::string> results(std::size(cases));
  on_threads(results.size(), 3, [&](std::size_t i) {
    const Case& c = cases[i];
    try {
      TempDir scratch;
      const fs::path data_dir = scratch / "data";
      const fs::path safety = killed_restore(scene, scratch.path(), places[c.place].at);
      const Whose whose(data_dir);
      c.change(data_dir, safety);
      if (c.headline.empty()) {
        KillPoint point;
        judge(scene, fresh_start(data_dir), point);
        if (point.outcome != "A whole") results[i] = "the start found " + point.outcome;
        return;
      }
      const Refused refused = refused_start(scene, data_dir, safety, c.headline, &whose);
      results[i] = refused.problems;
      if (refused.previous != c.previous) results[i] += "; keeping the previous books: " + refused.previous;
      if (refused.restored != c.restored) results[i] += "; keeping the restored books: " + refused.restored;
      for (const Choice* choice : {&kKeepPrevious, &kKeepRestored}) {
        for (const std::string& part : follow_in_part(scene, refused.text, *choice, data_dir, whose, "local")) {
          if (!part.empty()) results[i] += "; " + part;
        }
      }
    } catch (const std::exception& error) {
      results[i] = std::string("check failed: ") + error.what();
    }
  });
  for (std::size_t i = 0; i < results.size(); ++i) {
    EXPECT_EQ(results[i], "") << cases[i].name << " (killed at " << places[cases[i].place].name << ")";
  }
}

// The notes this version cannot check, each made of this version's note
// beside the books it left.
struct UncheckedNote {
  const char* name;
  std::function<void(const fs::path& data, const fs::path& safety)> make;
  const char* headline;
};
const UncheckedNote kUncheckedNotes[] = {
    {"version 1", as_version_1, "The note of an unfinished restore was written by another version of Vestrel"},
    {"no version, items by device and inode", as_devices_and_inodes,
     "The note of an unfinished restore was written by another version of Vestrel"},
    {"no version, items by name", as_names,
     "The note of an unfinished restore was written by another version of Vestrel"},
    {"damaged", cut_note, "The note of an unfinished restore is damaged, so nothing was moved."},
};

// Both restores killed at every call while their note stands, the note then
// one this version cannot check: the start refuses, moving nothing, every
// sentence true; each way out, taken in part (each of its first N steps)
// and started again, gives a refusal just as true that offers the same way
// again, which leads to its book whole, as does the other where offered;
// taken whole, it leads to its book. A user who stopped part-way, or whom
// the power stopped, and started again, still reaches one whole book. The
// table of what went wrong is printed, and how many of the parts did, by
// the kind of note and of restore.
void every_part_of_every_way(bool a_has_logo) {
  const Scene scene(a_has_logo);
  std::vector<std::pair<std::string, long>> points;
  for (const std::string kind : {"local", "encrypted"}) {
    const KillPoint& untouched = scene.untouched.at(kind);
    const long written = call_number(untouched, R"( -> data/\.restore-in-progress\.json$)");
    const long removed = call_number(untouched, R"( unlink[a-z]* data/\.restore-in-progress\.json$)");
    ASSERT_GT(written, 0) << kind;
    ASSERT_GT(removed, written) << kind;
    for (long at = written + 1; at <= removed; ++at) points.emplace_back(kind, at);
  }
  struct Row {
    std::vector<std::string> problems;
    std::map<std::string, std::pair<long, long>> parts;  // by note: bad, all
  };
  std::vector<Row> rows(points.size());
  on_threads(points.size(), 4, [&](std::size_t i) {
    const auto& [kind, at] = points[i];
    Row& row = rows[i];
    try {
      TempDir scratch;
      const fs::path safety_name = killed_restore(scene, scratch / "killed", at, kind).filename();
      const Whose whose(scratch / "killed" / "data");
      for (std::size_t n = 0; n < std::size(kUncheckedNotes); ++n) {
        const UncheckedNote& note = kUncheckedNotes[n];
        const fs::path data = scratch / ("note" + std::to_string(n)) / "data";
        fs::create_directories(data.parent_path());
        fs::copy(scratch / "killed" / "data", data, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
        note.make(data, data / safety_name);
        const Refused refused = refused_start(scene, data, data / safety_name, note.headline, &whose, kind);
        const std::string where = std::string(note.name) + ": ";
        if (!refused.problems.empty()) row.problems.push_back(where + "the first refusal: " + refused.problems);
        std::pair<long, long>& counted = row.parts[note.name];
        for (const Choice* choice : {&kKeepPrevious, &kKeepRestored}) {
          for (const std::string& part : follow_in_part(scene, refused.text, *choice, data, whose, kind)) {
            ++counted.second;
            if (part.empty()) continue;
            ++counted.first;
            row.problems.push_back(where + part);
          }
        }
      }
    } catch (const std::exception& error) {
      row.problems.push_back(std::string("check failed: ") + error.what());
    }
  });
  std::map<std::string, std::pair<long, long>> totals;
  std::string failures;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& [kind, at] = points[i];
    for (const auto& [note, counted] : rows[i].parts) {
      totals[note + ", " + kind].first += counted.first;
      totals[note + ", " + kind].second += counted.second;
    }
    for (const std::string& problem : rows[i].problems) {
      failures += "  " + kind + " #" + std::to_string(at) + " (" + scene.untouched.at(kind).trace[at - 1] + "): " +
                  problem + "\n";
    }
  }
  std::cout << "The parts of every way out of a note that cannot be checked, taken and started again"
            << (a_has_logo ? "" : ", books A without a logo folder") << " (bad of all):\n";
  for (const auto& [what, counted] : totals) {
    std::cout << "  " << what << ": " << counted.first << " of " << counted.second << "\n";
  }
  std::cout << std::flush;
  EXPECT_TRUE(failures.empty()) << failures;
}

TEST(KillPoints, EveryPartOfEveryWayOutOfANoteThatCannotBeCheckedLeadsToOneWholeBook) {
  every_part_of_every_way(true);
}

// The logos are then the restore's alone: the note of an earlier version
// says so, a note that cannot be read does not.
TEST(KillPoints, EveryPartOfEveryWayOutOfANoteThatCannotBeCheckedOverBooksWithoutLogosLeadsToOneWholeBook) {
  every_part_of_every_way(false);
}

// How a disk image is made and mounted.
struct FileSystem {
  std::vector<std::string> make;   // given the image
  std::vector<std::string> mount;  // given the device and the folder
};
const FileSystem kExt4{{"mkfs.ext4", "-q", "-F"}, {"mount"}};
const FileSystem kExfatThroughFuse{{"mkfs.exfat"}, {"mount.exfat-fuse"}};

// A disk image of its own on a loop device, mounted in this process's own
// mount namespace, which can come back through another loop device. Needs
// root, loop devices and the file system's tools; `skipped` says why not.
class LoopDisk {
 public:
  LoopDisk(const FileSystem& system, const fs::path& image, const fs::path& at)
      : system_(system), image_(image), at_(at) {
    if (::geteuid() != 0) {
      skipped_ = "needs root, to attach loop devices and mount";
      return;
    }
    for (const std::string& tool :
         {system.make.front(), system.mount.front(), std::string("losetup"), std::string("umount")}) {
      if (tool_path(tool).empty()) {
        skipped_ = "no " + tool;
        return;
      }
    }
    // Mounts made here stay in this process's own namespace.
    if (!own_mount_namespace()) {
      skipped_ = "no mount namespace of its own";
      return;
    }
    std::ofstream(image_, std::ios::binary).flush();
    fs::resize_file(image_, 64 << 20);
    fs::create_directories(at_);
    std::vector<std::string> make = system.make;
    make.push_back(image_.string());
    if (!run(make).empty() || !attach() || !mount()) skipped_ = "loop devices or mount unavailable: " + failure_;
  }
  ~LoopDisk() {
    if (mounted_) run({"umount", at_.string()});
    for (const std::string& device : devices_) run({"losetup", "-d", device});
  }
  LoopDisk(const LoopDisk&) = delete;
  LoopDisk& operator=(const LoopDisk&) = delete;

  const std::string& skipped() const { return skipped_; }

  // Unmounts, attaches the image again while its first device still holds
  // it (so the second is another), lets the first go and mounts the second.
  std::string remount_through_another_device() {
    if (!run({"umount", at_.string()}).empty()) return failure_;
    mounted_ = false;
    const std::string first = devices_.front();
    if (!attach()) return failure_;
    if (!run({"losetup", "-d", first}).empty()) return failure_;
    devices_.erase(devices_.begin());
    return mount() ? "" : failure_;
  }

 private:
  static std::string tool_path(const std::string& tool) {
    for (const char* folder : {"/usr/sbin", "/usr/bin", "/sbin", "/bin"}) {
      if (::access((fs::path(folder) / tool).c_str(), X_OK) == 0) return (fs::path(folder) / tool).string();
    }
    return "";
  }
  // Runs a tool; "" when it succeeded, else what it said.
  std::string run(std::vector<std::string> command, std::string* out = nullptr) {
    command.front() = tool_path(command.front());
    const ProgramRun ran = run_program(command, {}, {"PATH=/usr/sbin:/usr/bin:/sbin:/bin"});
    if (out && !ran.lines.empty()) *out = ran.lines.front();
    if (ran.exit_status == 0) return "";
    failure_ = command.front() + ": " + ran.standard_error;
    return failure_;
  }
  bool attach() {
    std::string device;
    if (!run({"losetup", "-f", "--show", image_.string()}, &device).empty() || device.empty()) return false;
    devices_.push_back(device);
    return true;
  }
  bool mount() {
    std::vector<std::string> command = system_.mount;
    command.push_back(devices_.back());
    command.push_back(at_.string());
    mounted_ = run(command).empty();
    return mounted_;
  }

  FileSystem system_;
  fs::path image_, at_;
  std::vector<std::string> devices_;
  bool mounted_ = false;
  std::string skipped_, failure_;
};

struct stat stat_of(const fs::path& path) {
  struct stat info {};
  ::stat(path.c_str(), &info);
  return info;
}

// Restores killed at each of the places on a disk that then comes back under
// another device number are undone by the next start. What the start found
// at each place, or why the test could not run ("skipped: ...").
std::string undone_on_a_disk_mounted_again(const FileSystem& system) {
  TempDir scratch;
  LoopDisk disk(system, scratch / "disk.img", scratch / "disk");
  if (!disk.skipped().empty()) return "skipped: " + disk.skipped();
  const Scene scene(true);
  const std::vector<KillPlace> places = kill_places(scene);
  for (std::size_t i = 0; i < places.size(); ++i) {
    killed_restore(scene, scratch / "disk" / std::to_string(i), places[i].at);
  }
  const fs::path database = scratch / "disk" / "0" / "data" / "quenlow.sqlite3";
  const struct stat before = stat_of(database);
  const std::string remounted = disk.remount_through_another_device();
  if (!remounted.empty()) return "not mounted again: " + remounted;
  const struct stat after = stat_of(database);
  std::string found = "device " + std::to_string(before.st_dev) + " -> " + std::to_string(after.st_dev) +
                      ", the database's inode " + std::to_string(before.st_ino) + " -> " +
                      std::to_string(after.st_ino) + ":";
  EXPECT_NE(after.st_dev, before.st_dev) << "the disk came back under the same device number";
  for (std::size_t i = 0; i < places.size(); ++i) {
    KillPoint point;
    judge(scene, fresh_start(scratch / "disk" / std::to_string(i) / "data"), point);
    EXPECT_EQ(point.outcome, "A whole") << "killed at " << places[i].name;
    found += std::string(" ") + places[i].name + ": " + point.outcome + ";";
  }
  return found;
}

// An ext4 image unmounted and mounted again through another loop device, as
// a drive plugged in again or a remount may give: the same inodes under
// another device number.
TEST(KillPoints, ARestoreKilledOnADiskMountedAgainUnderAnotherDeviceNumberIsUndone) {
  const std::string found = undone_on_a_disk_mounted_again(kExt4);
  if (found.rfind("skipped: ", 0) == 0) GTEST_SKIP() << found.substr(9);
  std::cout << "ext4 mounted again: " << found << std::endl;
}

// exFAT through FUSE makes its inode numbers up at each mount, and keeps
// times to the second.
TEST(KillPoints, ARestoreKilledOnExfatWhoseInodeNumbersAreMadeUpAtEachMountIsUndone) {
  const std::string found = undone_on_a_disk_mounted_again(kExfatThroughFuse);
  if (found.rfind("skipped: ", 0) == 0) GTEST_SKIP() << found.substr(9);
  std::cout << "exFAT through FUSE mounted again: " << found << std::endl;
}

// A copy of the data folder that keeps times (cp -a): every file and folder
// under another inode, the same books. A restore killed before the copy is
// undone in the copy.
TEST(KillPoints, ACopyOfTheDataFolderThatKeepsTimesIsTheSameBooks) {
  const Scene scene(true);
  for (const KillPlace& place : kill_places(scene)) {
    TempDir scratch;
    killed_restore(scene, scratch.path(), place.at);
    const ProgramRun copied =
        run_program({"/bin/cp", "-a", (scratch / "data").string(), (scratch / "copy").string()}, {});
    ASSERT_EQ(copied.exit_status, 0) << copied.standard_error;
    KillPoint point;
    judge(scene, fresh_start(scratch / "copy"), point);
    EXPECT_EQ(point.outcome, "A whole") << "killed at " << place.name;
  }
}

}  // namespace
}  // namespace vestrel::testing
