// durability-probe: one life of the program under the fault shim, for the
// durability test, and a fresh start that says what the books hold, for it
// and the kill-point test.
//
//   durability-probe life ROOT
//     The life, step by step through the command table: a first start, the
//     legal terms and the church's set-up, a change of the church profile, a
//     logo, a donor, a donation (to a fund and an account made before it), a
//     month's close, a local backup and a second one in the same second
//     (which reuses its folder), an encrypted backup, an export saved as a
//     text file, and a restore of each kind of backup. Each step, the start
//     included, runs armed, with the shim's model of what is unsynced started
//     afresh; after each answer it prints "answer STEP ok|err JSON", "syncs
//     STEP N" (the syncs the step made) and, after a success, "unsynced STEP
//     PATH<tab>WHAT" for each
//     path under the data folder, the backups' folder and the documents'
//     folder that a power cut could still take away (paths relative to
//     ROOT). Before and after each step the three folders are copied into
//     ROOT/snapshots/NN-STEP/before and .../after, so that a step can be run
//     again from where the life stood and its outcome set beside the life's.
//
//   durability-probe step ROOT STEP
//     Starts the program on ROOT (a copy of a snapshot), signs the first
//     Admin in once the church is set up, and runs that one step armed, with
//     whatever fault the shim's settings ask for. Prints the step's answer,
//     its syncs and, after a success, what is left unsynced, as above.
//
//   durability-probe check DATA_DIR
//     A fresh start on the books, and what a user and an auditor would find:
//     "start ok" (or "start err TEXT" and nothing more), "books TEXT" (every
//     table the life changes, without times, and the logo files' contents),
//     "church NAME", "logos JSON" (file name -> contents), "login ok|err
//     JSON" and, once signed in, "verify ok|err JSON" (the journal's
//     integrity report), "events JSON" (the events of the database and of
//     the journal file that the other lacks, and the restores each records)
//     and "leftovers JSON" (staging folders left in the data folder).
//
// In ROOT: data/ is the data folder, backups/ where the backups go,
// documents/ where the export goes; picture.png is the logo chosen. The
// clock stands still in the life and in a step (kLifeTime), so that both
// local backups share their second, in a step run again too.
#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/program.h"
#include "support/shim_entries.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vestrel::app::Answer;
using vestrel::testing::InProcessApp;
using vestrel::testing::Shim;

constexpr const char* kBackupPassword = "correct horse battery";
// 2026-06-01 12:00:00 UTC, after the month the life closes.
constexpr std::int64_t kLifeTime = 1780315200;

// The program on ROOT's data folder, and the session its steps run in.
struct Life {
  explicit Life(fs::path where) : root(std::move(where)) {}

  fs::path root;
  fs::path data = root / "data";
  fs::path backups = root / "backups";
  fs::path documents = root / "documents";
  std::unique_ptr<InProcessApp> program;
  std::string token;

  Answer call(std::string_view name, json arguments) {
    if (!token.empty()) arguments["sessionToken"] = token;
    return program->call(name, arguments);
  }
  // A command that prepares a step, outside what is measured.
  void prepare(std::string_view name, json arguments) {
    const Answer answer = call(name, std::move(arguments));
    if (!answer.ok) throw std::runtime_error(std::string(name) + " failed: " + answer.json);
  }
  bool configured() { return program->count("SELECT COUNT(*) FROM church_profile") > 0; }
  void sign_in() { token = vestrel::open_session(program->state->sessions, "ada", std::string(vestrel::kRoleAdmin)); }
  std::int64_t number(const std::string& sql) { return program->count(sql); }

  // The one entry of the backups' folder whose name starts with `prefix`.
  std::string backup_named(const std::string& prefix) const {
    for (const auto& entry : fs::directory_iterator(backups)) {
      if (entry.path().filename().string().rfind(prefix, 0) == 0) return entry.path().string();
    }
    return "";
  }
};

json profile_input(const std::string& church) {
  return {{"churchName", church}, {"address", "1 Chapel Lane"}, {"city", "Springfield"}, {"state", "IL"},
          {"zipCode", "62701"},   {"phone", "555-0100"},       {"email", "office@example.org"},
          {"defaultLanguage", "English"}, {"dateFormat", "YYYY-MM-DD"}, {"logoPath", ""}};
}

struct Step {
  std::string name;
  std::function<void(Life&)> prepare;  // unmeasured, before the step's snapshot
  std::function<Answer(Life&)> run;
};

const std::vector<Step>& steps() {
  static const std::vector<Step> table = {
      {"terms", nullptr,
       [](Life& life) { return life.call("accept_legal_terms", {{"input", vestrel::testing::legal_terms_input()}}); }},
      {"setup", nullptr,
       [](Life& life) {
         const Answer answer =
             life.call("create_initial_setup", {{"input", vestrel::testing::initial_setup_input()}});
         if (answer.ok) life.token = json::parse(answer.json).value("sessionToken", "");
         return answer;
       }},
      {"profile", nullptr,
       [](Life& life) { return life.call("update_church_profile", {{"input", profile_input("Grace Chapel on the Hill")}}); }},
      {"logo", nullptr,
       [](Life& life) { return life.call("save_church_logo", {{"sourcePath", (life.root / "picture.png").string()}}); }},
      {"donor", nullptr,
       [](Life& life) { return life.call("create_donor", {{"input", vestrel::testing::donor_input("Dora Donor")}}); }},
      {"donation",
       [](Life& life) {
         life.prepare("create_fund", {{"input", vestrel::testing::fund_input("General")}});
         life.prepare("create_account", {{"input",
                                          {{"name", "Bank"}, {"accountType", "Checking"}, {"openingBalanceCents", 0},
                                           {"description", ""}}}});
       },
       [](Life& life) {
         const std::int64_t donor = life.number("SELECT id FROM donors WHERE name = 'Dora Donor'");
         return life.call("create_donation", {{"input",
                                               {{"date", "2026-03-08"}, {"donorId", donor}, {"fund", "General"},
                                                {"account", "Bank"}, {"amountCents", 2500}, {"reference", "chk 12"}}}});
       }},
      {"close", nullptr,
       [](Life& life) {
         return life.call("close_month", {{"input", {{"year", 2026}, {"month", 3}, {"notes", "Reconciled"}}}});
       }},
      {"backup-local", nullptr,
       [](Life& life) { return life.call("create_local_backup", {{"destinationDir", life.backups.string()}}); }},
      {"backup-local-again", nullptr,
       [](Life& life) { return life.call("create_local_backup", {{"destinationDir", life.backups.string()}}); }},
      {"backup-encrypted", nullptr,
       [](Life& life) {
         return life.call("create_encrypted_backup",
                          {{"destinationDir", life.backups.string()}, {"input", {{"password", kBackupPassword}}}});
       }},
      {"export", nullptr,
       [](Life& life) {
         return life.call("save_text_file", {{"path", (life.documents / "audit-log.csv").string()},
                                             {"contents", "when,what\n2026-03-08,donation\n"},
                                             {"auditAction", "export"},
                                             {"auditEntityType", "audit_log"},
                                             {"auditSummary", "Audit log exported"}});
       }},
      {"restore-local", nullptr,
       [](Life& life) {
         const Answer answer =
             life.call("restore_local_backup", {{"backupDir", life.backup_named("vestrel-backup-")}});
         life.sign_in();  // a restore ends every session
         return answer;
       }},
      {"restore-encrypted", nullptr,
       [](Life& life) {
         const Answer answer = life.call("restore_encrypted_backup",
                                         {{"backupFile", life.backup_named("vestrel-encrypted-backup-")},
                                          {"input", {{"password", kBackupPassword}}}});
         life.sign_in();
         return answer;
       }},
  };
  return table;
}

void copy_into(const fs::path& from, const fs::path& to) {
  fs::create_directories(to.parent_path());
  fs::copy(from, to, fs::copy_options::recursive);
}

void snapshot(const Life& life, const fs::path& folder) {
  for (const char* part : {"data", "backups", "documents"}) copy_into(life.root / part, folder / part);
}

std::string relative_to(const fs::path& root, const std::string& line) {
  const std::string prefix = root.string() + "/";
  return line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
}

void print_answer(const std::string& step, const Answer& answer) {
  std::cout << "answer " << step << (answer.ok ? " ok " : " err ") << answer.json << std::endl;
}

// Runs one step armed, with the model started afresh.
Answer run_armed(const Shim& shim, Life& life, const Step& step) {
  const long syncs = shim.count("fsync");
  shim.forget();
  shim.arm(1);
  const Answer answer = step.run(life);
  shim.arm(0);
  print_answer(step.name, answer);
  std::cout << "syncs " << step.name << " " << shim.count("fsync") - syncs << std::endl;
  return answer;
}

void print_unsynced(const Shim& shim, const Life& life, const std::string& step) {
  for (const std::string& line : shim.unsynced_lines()) {
    std::cout << "unsynced " << step << " " << relative_to(life.root, line) << std::endl;
  }
}

void set_roots(const Shim& shim, const Life& life) {
  const std::string roots = life.data.string() + ":" + life.backups.string() + ":" + life.documents.string();
  shim.set_roots(roots.c_str());
}

int live(const Shim& shim, Life& life) {
  fs::create_directories(life.backups);
  fs::create_directories(life.documents);
  std::ofstream(life.root / "picture.png", std::ios::binary) << "PNG picture of the chapel";
  set_roots(shim, life);

  const long syncs = shim.count("fsync");
  shim.forget();
  shim.arm(1);
  try {
    life.program = std::make_unique<InProcessApp>(life.data);
  } catch (const vestrel::app::SetupError& error) {
    shim.arm(0);
    std::cout << "answer start err " << json(error.text()).dump() << std::endl;
    return 3;
  }
  shim.arm(0);
  std::cout << "answer start ok null" << std::endl;
  std::cout << "syncs start " << shim.count("fsync") - syncs << std::endl;
  print_unsynced(shim, life, "start");

  int number = 0;
  for (const Step& step : steps()) {
    if (step.prepare) step.prepare(life);
    ++number;
    // Appended piece by piece: GCC 12 at -O3 takes `"0" + std::to_string(...)`
    // for an overlapping copy (-Wrestrict), wrongly.
    std::string name(number < 10 ? 1 : 0, '0');
    name += std::to_string(number);
    name += '-';
    name += step.name;
    const fs::path snapshots = life.root / "snapshots" / name;
    snapshot(life, snapshots / "before");
    if (run_armed(shim, life, step).ok) print_unsynced(shim, life, step.name);
    snapshot(life, snapshots / "after");
  }
  return 0;
}

int run_step(const Shim& shim, Life& life, const std::string& name) {
  const auto step = std::find_if(steps().begin(), steps().end(), [&](const Step& s) { return s.name == name; });
  if (step == steps().end()) {
    std::cerr << "durability-probe: no step " << name << "\n";
    return 2;
  }
  set_roots(shim, life);
  try {
    life.program = std::make_unique<InProcessApp>(life.data);
  } catch (const vestrel::app::SetupError& error) {
    std::cout << "answer start err " << json(error.text()).dump() << std::endl;
    return 3;
  }
  if (life.configured()) life.sign_in();
  if (run_armed(shim, life, *step).ok) print_unsynced(shim, life, step->name);
  return 0;
}

// ---------------------------------------------------------------------------
// What a fresh start finds.

std::string text_of(InProcessApp& program, const std::string& sql) {
  return program.state->db.lock()->query_one(sql, [](const vestrel::Statement& row) { return row.text(0); });
}

// Every table the life changes, without the times and paths that differ
// from one run to the next.
constexpr const char* kBooksQuery =
    "SELECT 'profile: ' || ifnull((SELECT church_name || '|' || address || '|' || city || '|' || state || '|' || "
    "zip_code || '|' || phone || '|' || email || '|' || default_language || '|' || date_format FROM church_profile), "
    "'') || '; terms: ' || ifnull((SELECT group_concat(terms_version) FROM legal_acceptances), '') || "
    "'; users: ' || ifnull((SELECT group_concat(username || ':' || role || ':' || is_active) FROM "
    "(SELECT * FROM users ORDER BY id)), '') || "
    "'; donors: ' || ifnull((SELECT group_concat(name) FROM (SELECT name FROM donors ORDER BY id)), '') || "
    "'; funds: ' || ifnull((SELECT group_concat(name) FROM (SELECT name FROM funds ORDER BY id)), '') || "
    "'; accounts: ' || ifnull((SELECT group_concat(name) FROM (SELECT name FROM accounts ORDER BY id)), '') || "
    "'; donations: ' || ifnull((SELECT group_concat(donation_date || ':' || amount_cents || ':' || fund || ':' || "
    "account || ':' || status) FROM (SELECT * FROM donations ORDER BY id)), '') || "
    "'; closes: ' || ifnull((SELECT group_concat(year || '-' || month || ':' || status) FROM "
    "(SELECT * FROM monthly_closes ORDER BY id)), '') || "
    "'; audit: ' || ifnull((SELECT group_concat(action || ':' || entity_type || ':' || summary, '|') FROM "
    "(SELECT * FROM audit_logs ORDER BY id)), '')";

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

json logo_files(const fs::path& data_dir) {
  json logos = json::object();
  std::error_code error;
  for (fs::directory_iterator entry(data_dir / "logos", error), end; !error && entry != end; entry.increment(error)) {
    logos[entry->path().filename().string()] = read_file(entry->path());
  }
  return logos;
}

// The events the database holds against those of the journal file.
json events_of(InProcessApp& program, const fs::path& data_dir) {
  std::set<std::string> journal_keys;
  std::int64_t journal_restores = 0;
  std::ifstream journal(data_dir / ".audit-journal" / "audit-journal.jsonl");
  std::int64_t unreadable = 0;
  for (std::string line; std::getline(journal, line);) {
    try {
      const json entry = json::parse(line);
      if (entry.contains("eventKey")) {
        journal_keys.insert(entry["eventKey"].get<std::string>());
      } else if (entry.value("action", "") == "restore") {
        ++journal_restores;
      }
    } catch (const json::exception&) {
      ++unreadable;
    }
  }
  const auto keys = program.state->db.lock()->query(
      "SELECT event_key FROM audit_journal_outbox ORDER BY id", [](const vestrel::Statement& row) { return row.text(0); });
  const std::set<std::string> book_keys(keys.begin(), keys.end());
  json not_in_journal = json::array();
  json not_in_books = json::array();
  for (const std::string& key : book_keys) {
    if (!journal_keys.count(key)) not_in_journal.push_back(key);
  }
  for (const std::string& key : journal_keys) {
    if (!book_keys.count(key)) not_in_books.push_back(key);
  }
  return {{"notInJournal", not_in_journal},
          {"notInBooks", not_in_books},
          {"unreadableLines", unreadable},
          {"journalRestores", journal_restores},
          {"bookRestores", program.count("SELECT COUNT(*) FROM audit_logs WHERE action = 'restore'")},
          {"pending", program.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL")}};
}

json leftovers(const fs::path& data_dir) {
  json names = json::array();
  for (const auto& entry : fs::directory_iterator(data_dir)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(".rs-", 0) == 0 || name.rfind(".restore-staging-", 0) == 0) names.push_back(name);
  }
  return names;
}

int check(const fs::path& data_dir) {
  std::unique_ptr<InProcessApp> program;
  try {
    program = std::make_unique<InProcessApp>(data_dir);
  } catch (const vestrel::app::SetupError& error) {
    std::cout << "start err " << json(error.text()).dump() << std::endl;
    return 0;
  }
  std::cout << "start ok" << std::endl;
  json logos = logo_files(data_dir);
  std::string contents;
  for (const auto& [name, text] : logos.items()) {
    if (!contents.empty()) contents += '|';
    contents += text.get<std::string>();
  }
  std::cout << "books " << json(text_of(*program, kBooksQuery) + "; logos: " + contents).dump() << std::endl;
  std::cout << "church " << json(text_of(*program, "SELECT ifnull((SELECT church_name FROM church_profile), '')")).dump()
            << std::endl;
  std::cout << "logos " << logos.dump() << std::endl;
  const Answer login = program->call("login", vestrel::testing::kLogin);
  std::cout << "login" << (login.ok ? " ok " : " err ") << login.json << std::endl;
  if (login.ok) {
    const std::string token = json::parse(login.json).value("sessionToken", "");
    const Answer verify = program->call("verify_audit_journal_integrity", {{"sessionToken", token}});
    std::cout << "verify" << (verify.ok ? " ok " : " err ") << verify.json << std::endl;
  }
  std::cout << "events " << events_of(*program, data_dir).dump() << std::endl;
  std::cout << "leftovers " << leftovers(data_dir).dump() << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "check" && argc == 3) return check(argv[2]);
  const Shim shim = Shim::find();
  if ((mode == "life" && argc == 3) || (mode == "step" && argc == 4)) {
    if (!shim.loaded()) {
      std::cerr << "durability-probe: the fault shim is not loaded\n";
      return 2;
    }
    vestrel::set_clock_source([] { return std::chrono::system_clock::time_point(std::chrono::seconds(kLifeTime)); });
    Life life{fs::path(argv[2])};
    return mode == "life" ? live(shim, life) : run_step(shim, life, argv[3]);
  }
  std::cerr << "usage: durability-probe life ROOT | step ROOT STEP | check DATA_DIR\n";
  return 2;
}
