// The whole restore, both kinds, with the file system failing underneath it:
// every rename, mkdir, unlink, open, write, pwrite, sync, read, truncation,
// link and change of mode that a restore makes fails in turn (once, and from
// then on), through a shim preloaded into a probe program. After each fault:
//   - the live books are the previous ones, or the restored ones after a
//     successful restore, or can be fully recovered from the safety folder
//     that the answer names;
//   - the next start opens them, or refuses with the stranded sentence, and
//     never comes up as a fresh, unconfigured program;
//   - no backup taken after the fault answers success without the books, and
//     while they are away no logo is saved either (the next start's undo
//     would find it in its way);
//   - an answer that names a system error code names the one injected (a
//     full disk's for a write, the code of an input/output error for the
//     rest), never one the system did not give;
//   - a refused change of mode (as on a file system without modes) fails
//     nothing.
#include <stdlib.h>

#include <atomic>
#include <future>
#include <iostream>
#include <regex>
#include <sstream>
#include <thread>

#include "audit/audit.h"
#include "backup_fixture.h"

namespace vestrel::testing {
namespace {

const std::string kStranded(kBooksUnavailableText);

struct Expected {
  std::string books, logo, journal;
};

// What a user would see of the books: configured or not, and the funds.
constexpr const char* kBooksQuery =
    "SELECT (SELECT COUNT(*) FROM church_profile) || ';' || (SELECT COUNT(*) FROM users) || ';' || "
    "ifnull((SELECT group_concat(name, '|') FROM (SELECT name FROM funds ORDER BY id)), '')";

std::string books_in(Connection& connection) {
  return connection.query_one(kBooksQuery, [](const Statement& row) { return row.text(0); });
}

std::string books_of(app::State& state) { return books_in(*state.db.lock()); }

std::string books_of(const fs::path& data_dir) { return books_of(*InProcessApp(data_dir).state); }

// A folder for the many data-folder copies: in memory where the system has
// such a file system (the probes' fsyncs are then cheap), else temporary.
struct ScratchRoot {
  fs::path path;
  ScratchRoot() {
    const fs::path base = fs::is_directory("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    std::string pattern = (base / "vestrel-faults-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
  }
  ~ScratchRoot() {
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
  fs::path operator/(const std::string& name) const { return path / name; }
};

// A data folder with configured books, a local backup and an encrypted
// backup of them, and changes made after the backups.
struct Scene {
  ScratchRoot root;
  fs::path data_template = root / "template";
  fs::path backup_dir, backup_file;
  Expected previous, restored;

  Scene() {
    BackupBook book;
    restored.books = books_of_book(book);
    restored.logo = read_text(book.dir / "logos" / "church-logo-1.png");
    backup_dir = create_local_backup(book.outside.path().string(), book.admin, book.host, book.db, book.sessions,
                                     book.journal);
    backup_file = create_encrypted_backup(book.outside.path().string(), book.password(), book.admin, book.host,
                                          book.db, book.sessions, book.journal);
    fs::copy(backup_dir, root / "backup-folder", fs::copy_options::recursive);
    fs::copy_file(backup_file, root / "backup.qwbackup");
    backup_dir = root / "backup-folder";
    backup_file = root / "backup.qwbackup";
    book.add_fund("Added later");
    write_text(book.dir / "logos" / "church-logo-1.png", "CHANGED");
    previous.books = books_of_book(book);
    previous.logo = "CHANGED";
    previous.journal = book.journal_text();
    fs::copy(book.dir.path(), data_template, fs::copy_options::recursive);
  }

  static std::string books_of_book(BackupBook& book) { return book.text(kBooksQuery); }
};

struct Fault {
  std::string kind;  // "local" or "encrypted"
  std::string op;    // empty: no fault, only count
  long at = 0;
  std::string mode;  // "once" or "from"
  long long free_bytes = -1;  // the disk's free space while armed; -1: as it is
  bool writes_nothing = false;  // a failed write puts nothing down and answers 0

  std::string name() const { return kind + " " + op + " #" + std::to_string(at) + " " + mode; }
};

struct ProbeRun {
  std::map<std::string, std::pair<bool, std::string>> answers;  // label -> ok, text
  std::map<std::string, long> counts;
  std::string output;
};

ProbeRun run_probe(const Scene& scene, const Fault& fault, const fs::path& data_dir, const fs::path& out_dir) {
  std::vector<std::string> environment = {"LD_PRELOAD=" + std::string(VESTREL_FAULT_SHIM_PATH),
                                          "VESTREL_PROBE_LOGO=1"};
  if (!fault.op.empty()) {
    environment.push_back("VESTREL_FAULT_OP=" + fault.op);
    environment.push_back("VESTREL_FAULT_AT=" + std::to_string(fault.at));
    environment.push_back("VESTREL_FAULT_MODE=" + fault.mode);
  }
  if (fault.free_bytes >= 0) environment.push_back("VESTREL_FAULT_SPACE=" + std::to_string(fault.free_bytes));
  if (fault.writes_nothing) environment.push_back("VESTREL_FAULT_ZERO=1");
  const fs::path source = fault.kind == "local" ? scene.backup_dir : scene.backup_file;
  const ProgramRun probe = run_program({VESTREL_RESTORE_PROBE_PATH, data_dir.string(), fault.kind, source.string(),
                                        out_dir.string(), kBackupPassword},
                                       {}, environment);
  ProbeRun run;
  for (const std::string& line : probe.lines) {
    run.output += line + "\n";
    std::istringstream words(line);
    std::string label, status;
    words >> label >> status;
    if (label == "counts") {
      std::string pair = status;
      do {
        const auto equals = pair.find('=');
        if (equals != std::string::npos) run.counts[pair.substr(0, equals)] = std::stol(pair.substr(equals + 1));
      } while (words >> pair);
      continue;
    }
    std::string rest;
    std::getline(words, rest);
    if (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    try {
      const nlohmann::json value = nlohmann::json::parse(rest);
      run.answers[label] = {status == "ok", value.is_string() ? value.get<std::string>() : value.dump()};
    } catch (const nlohmann::json::exception&) {
      run.answers[label] = {status == "ok", rest};
    }
  }
  return run;
}

// The safety folder an answer names, if it names one that exists.
std::optional<fs::path> named_safety_folder(const std::string& message, const fs::path& data_dir) {
  static const std::regex pattern("restore-safety-[a-z]+-[0-9]+-[0-9a-f-]{36}");
  std::smatch match;
  if (!std::regex_search(message, match, pattern)) return std::nullopt;
  const fs::path folder = data_dir / match.str();
  if (message.find(folder.string()) == std::string::npos || !fs::is_directory(folder)) return std::nullopt;
  return folder;
}

// The code the shim fails a call of the kind with.
int injected_code(const std::string& op) {
  if (op == "write" || op == "pwrite") return ENOSPC;
  return op == "chmod" ? EPERM : EIO;
}

// Every system error code the text names, as " (os error N)".
std::vector<int> named_codes(const std::string& text) {
  static const std::regex pattern(R"( \(os error ([0-9]+)\))");
  std::vector<int> codes;
  for (std::sregex_iterator match(text.begin(), text.end(), pattern), end; match != end; ++match) {
    codes.push_back(std::stoi((*match)[1]));
  }
  return codes;
}

// Puts back from the safety folder every item that is missing in the data
// folder, as the answer tells the user to.
void move_back(const fs::path& safety, const fs::path& data_dir) {
  for (const auto& entry : fs::directory_iterator(safety)) {
    const fs::path live = data_dir / entry.path().filename();
    if (!fs::exists(fs::symlink_status(live))) fs::rename(entry.path(), live);
  }
}

// The three conditions after one fault; the problems found, or "".
std::string check_fault(const Scene& scene, const Fault& fault, const fs::path& data_dir, const fs::path& out_dir) {
  const ProbeRun run = run_probe(scene, fault, data_dir, out_dir);
  if (!run.answers.count("restore") || !run.answers.count("local")) return "the probe did not answer: " + run.output;
  // Plain variables: a lambda below uses them, and clang 14 cannot capture a
  // structured binding.
  const bool restored_ok = run.answers.at("restore").first;
  const std::string& message = run.answers.at("restore").second;
  const auto& [local_ok, local_text] = run.answers.at("local");
  // Only asked for when the local backup failed (both read the same connection).
  const auto encrypted = run.answers.count("encrypted") ? run.answers.at("encrypted") : std::make_pair(false, std::string());
  const auto& [encrypted_ok, encrypted_text] = encrypted;
  const bool stranded = !restored_ok && message.rfind(kStranded, 0) == 0;
  // The restored books may stay, said so, only where the undo could not
  // even begin: the previous ones are then in the safety folder it names.
  const bool stays_restored = stranded && message.find(backup::kRestoredBooksStayText) != std::string::npos;
  const Expected& expected = restored_ok || stays_restored ? scene.restored : scene.previous;
  std::string problems;
  const auto problem = [&](const std::string& text) { problems += text + "; "; };

  for (const int code : named_codes(message)) {
    if (code != injected_code(fault.op)) problem("the answer names os error " + std::to_string(code));
  }
  if (fault.op == "chmod" && !restored_ok) problem("a refused change of mode failed the restore");

  // No backup answers success without the books.
  if (stranded) {
    if (local_ok || local_text != kStranded) problem("local backup while stranded: " + local_text);
    if (encrypted_ok || encrypted_text != kStranded) problem("encrypted backup while stranded: " + encrypted_text);
    if (!run.answers.count("logo") || run.answers.at("logo") != std::make_pair(false, kStranded)) {
      problem("a logo saved while stranded");
    }
  } else {
    if (!local_ok && local_text.rfind(kStranded, 0) == 0) problem("stranded without saying so: " + message);
    if (local_ok) {
      Connection copy = Connection::open(fs::path(local_text) / "vestrel.sqlite3");
      const std::string books = books_in(copy);
      if (books != scene.previous.books) problem("local backup holds " + books);
    }
    if (encrypted_ok) problem("encrypted backup answered success where the local one failed");
  }

  // The live logo and journal, or the named safety folder's copies.
  const std::optional<fs::path> safety = named_safety_folder(message, data_dir);
  const auto recoverable = [&](const fs::path& relative, const std::string& wanted) {
    if (read_text(data_dir / relative) == wanted) return true;
    return !restored_ok && safety && read_text(*safety / relative) == wanted;
  };
  if (!recoverable(fs::path("logos") / "church-logo-1.png", expected.logo)) problem("logo lost");
  if (stays_restored && (!safety || read_text(*safety / "logos" / "church-logo-1.png") != scene.previous.logo ||
                         read_text(*safety / ".audit-journal" / "audit-journal.jsonl") != scene.previous.journal)) {
    problem("the previous books are not in the safety folder named");
  }
  if (restored_ok || stays_restored) {
    if (!check_audit_journal(data_dir / ".audit-journal").is_valid()) problem("restored journal broken");
  } else if (!recoverable(fs::path(".audit-journal") / "audit-journal.jsonl", expected.journal)) {
    problem("journal lost");
  }

  // The next start.
  std::string books;
  try {
    books = books_of(data_dir);
  } catch (const app::SetupError& refusal) {
    if (refusal.text().rfind(kStranded, 0) != 0) return problems + "next start failed: " + refusal.text();
    if (restored_ok || !safety) return problems + "next start refused, answer named no safety folder: " + message;
    move_back(*safety, data_dir);
    try {
      books = books_of(data_dir);
    } catch (const Failure& failure) {
      return problems + "start after putting the books back failed: " + failure.text();
    }
  }
  if (books != expected.books) problem("next start shows " + books + " instead of " + expected.books);
  return problems.empty() ? "" : problems + "(answer: " + message + ")";
}

void copy_folder(const fs::path& from, const fs::path& to) {
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive);
}

TEST(RestoreFaults, EveryFileSystemStepOfBothRestoresCanFail) {
  Scene scene;
  std::vector<Fault> faults;
  for (const std::string kind : {"local", "encrypted"}) {
    const fs::path data_dir = scene.root / ("count-" + kind);
    copy_folder(scene.data_template, data_dir);
    fs::create_directories(scene.root / ("count-out-" + kind));
    const ProbeRun run = run_probe(scene, Fault{kind, "", 0, ""}, data_dir, scene.root / ("count-out-" + kind));
    ASSERT_TRUE(run.answers.count("restore")) << run.output;
    ASSERT_TRUE(run.answers.at("restore").first) << run.answers.at("restore").second;
    ASSERT_FALSE(run.counts.empty()) << "the fault shim was not loaded: " << run.output;
    std::cout << kind << " restore calls:";
    for (const auto& [op, count] : run.counts) std::cout << " " << op << "=" << count;
    std::cout << std::endl;
    for (const auto& [op, count] : run.counts) {
      // Reads are SQLite's page reads, hundreds of them and much alike:
      // the first 20 each, then every 6th.
      for (long at = 1; at <= count; at += (op == "read" && at >= 20) ? 6 : 1) {
        faults.push_back(Fault{kind, op, at, "once"});
        faults.push_back(Fault{kind, op, at, "from"});
      }
    }
  }

  std::vector<std::string> results(faults.size());
  std::atomic<std::size_t> next{0};
  const auto work = [&](unsigned worker) {
    const fs::path data_dir = scene.root / ("data-" + std::to_string(worker));
    const fs::path out_dir = scene.root / ("out-" + std::to_string(worker));
    for (std::size_t i = next++; i < faults.size(); i = next++) {
      copy_folder(scene.data_template, data_dir);
      fs::remove_all(out_dir);
      fs::create_directories(out_dir);
      try {
        results[i] = check_fault(scene, faults[i], data_dir, out_dir);
      } catch (const std::exception& error) {
        results[i] = std::string("check failed: ") + error.what();
      }
    }
  };
  std::vector<std::future<void>> workers;
  for (unsigned worker = 0; worker < 3; ++worker) workers.push_back(std::async(std::launch::async, work, worker));
  for (auto& worker : workers) worker.get();

  std::size_t failed = 0;
  for (std::size_t i = 0; i < faults.size(); ++i) {
    if (results[i].empty()) continue;
    ++failed;
    ADD_FAILURE() << faults[i].name() << ": " << results[i];
  }
  std::cout << "Ran " << faults.size() << " fault points (" << failed << " failed)." << std::endl;
  RecordProperty("fault_points", static_cast<int>(faults.size()));
}

// A local restore on a full or nearly full disk: the staged copy of the
// database fills what is free, and its next write finds no room.
TEST(RestoreFaults, AFullDiskIsNamedAsSuch) {
  Scene scene;
  ASSERT_GT(fs::file_size(scene.backup_dir / "vestrel.sqlite3"), 65536u);
  const fs::path data_dir = scene.root / "data";
  const fs::path out_dir = scene.root / "out";
  for (const long long free_bytes : {0LL, 4096LL, 65536LL}) {
    copy_folder(scene.data_template, data_dir);
    fs::remove_all(out_dir);
    fs::create_directories(out_dir);
    Fault full{"local", "", 0, ""};
    full.free_bytes = free_bytes;
    const ProbeRun run = run_probe(scene, full, data_dir, out_dir);
    ASSERT_TRUE(run.answers.count("restore")) << run.output;
    EXPECT_EQ(run.answers.at("restore"), std::make_pair(false, std::string("No space left on device (os error 28)")))
        << free_bytes << " bytes free";
    EXPECT_EQ(books_of(data_dir), scene.previous.books) << free_bytes << " bytes free";
  }
}

// A file system that answers a write with 0, having put nothing down: the
// copy stops with an error of its own instead of trying for ever.
TEST(RestoreFaults, AWriteThatPutsNothingDownIsAnError) {
  Scene scene;
  const fs::path data_dir = scene.root / "data";
  const fs::path out_dir = scene.root / "out";
  for (const std::string kind : {"local", "encrypted"}) {
    copy_folder(scene.data_template, data_dir);
    fs::remove_all(out_dir);
    fs::create_directories(out_dir);
    Fault nothing{kind, "write", 1, "from"};
    nothing.writes_nothing = true;
    const ProbeRun run = run_probe(scene, nothing, data_dir, out_dir);
    ASSERT_TRUE(run.answers.count("restore")) << run.output;
    EXPECT_EQ(run.answers.at("restore"), std::make_pair(false, std::string("failed to write whole buffer"))) << kind;
    EXPECT_EQ(books_of(data_dir), scene.previous.books) << kind;
  }
}

}  // namespace
}  // namespace vestrel::testing
