// journal-probe: the journal's export under the fault shim, and a power cut
// after it, for the journal sync test.
//
//   journal-probe ROOT [donor|after]
//     donor: sets a church up on the data folder ROOT/data, with a fund,
//     whose event is the journal's first. Then, armed, adds a donor: whatever
//     fault the shim's settings ask for falls there, counted from the
//     donor's first call (a kill ends the probe there).
//     after: starts the program again, as the user would after the donor's
//     warning, armed. Then a power cut takes what the shim's model says is
//     not yet on the disk for good: the journal's data written since its
//     last sync (the file is cut back to its size before the donor, when it
//     was last synced) and a change of the journal folder's names that
//     replaced the state file (the state is as before the donor). A third
//     start adds another donor and reports what it finds.
//     Without a part, both in one process. In two, the shim's carry file
//     (VESTREL_FAULT_CARRY) takes the model from the first to the second.
//     With VESTREL_PROBE_JOURNAL_LINK=1, the journal file is a link in the
//     journal folder to ROOT/elsewhere/journal.jsonl, an empty file the user
//     made there (a link to no file leads nowhere), before the fund.
//     With VESTREL_PROBE_JOURNAL_LINK=first, the same link, and the fund is
//     added armed too: the fault falls where the export syncs the folder of
//     the empty file the link leads to.
//
//     Prints "answer ok|err JSON" (the donor's), "lost WHAT" for each loss,
//     "verify ok|err JSON" (the journal's integrity report) and
//     "events JSON": the events of the database that the journal lacks,
//     and how many are still pending.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>

#include "support/program.h"
#include "support/shim_entries.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vestrel::app::Answer;
using vestrel::testing::InProcessApp;
using vestrel::testing::Shim;

std::string contents_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void print(const std::string& label, const Answer& answer) {
  std::cout << label << (answer.ok ? " ok " : " err ") << answer.json << std::endl;
}

std::string session_of(InProcessApp& program) {
  const Answer login = program.call("login", vestrel::testing::kLogin);
  if (!login.ok) throw std::runtime_error("no sign-in: " + login.json);
  return json::parse(login.json).at("sessionToken").get<std::string>();
}

// The event keys the journal file names.
std::set<std::string> journal_keys(const fs::path& journal) {
  std::set<std::string> keys;
  std::ifstream in(journal);
  for (std::string line; std::getline(in, line);) {
    const json entry = json::parse(line, nullptr, false);
    if (entry.is_object() && entry.contains("eventKey")) keys.insert(entry["eventKey"].get<std::string>());
  }
  return keys;
}

// Where the probe's books and journal are.
struct Places {
  fs::path data;
  fs::path folder;
  fs::path journal;
  fs::path state;
  fs::path elsewhere;  // the link's folder
  // The folders whose unsynced changes a power cut takes.
  std::string roots() const { return folder.string() + ":" + elsewhere.string(); }

  explicit Places(const fs::path& root)
      : data(root / "data"),
        folder(data / ".audit-journal"),
        journal(folder / "audit-journal.jsonl"),
        state(folder / "journal-state.json"),
        elsewhere(root / "elsewhere") {}
};

// What stood on the disk before the donor, kept beside the books.
fs::path synced_journal_size(const fs::path& root) { return root / "synced-journal-size"; }
fs::path synced_state(const fs::path& root) { return root / "synced-state"; }

void add_donor(const fs::path& root, const Shim& shim) {
  const Places places(root);
  const char* link = std::getenv("VESTREL_PROBE_JOURNAL_LINK");
  const bool first_line_armed = link != nullptr && std::string(link) == "first";
  {
    InProcessApp program(places.data);
    const std::string token = vestrel::testing::set_up_church(program);
    if (link != nullptr) {
      fs::create_directories(places.elsewhere);
      std::ofstream(places.elsewhere / "journal.jsonl").close();
      fs::create_symlink(places.elsewhere / "journal.jsonl", places.journal);
    }
    if (first_line_armed) {
      // Nothing of the journal is on the disk yet.
      std::ofstream(synced_journal_size(root)) << 0;
      shim.set_roots(places.roots().c_str());
      shim.forget();
      shim.arm(1);
    }
    program.ok("create_fund", vestrel::testing::with_token(vestrel::testing::fund_input("General"), token));
  }
  if (!first_line_armed) {
    // Everything answered for so far is synced.
    std::ofstream(synced_journal_size(root)) << fs::file_size(places.journal);
    std::ofstream(synced_state(root), std::ios::binary) << contents_of(places.state);
    shim.set_roots(places.roots().c_str());
  }

  InProcessApp program(places.data);
  const std::string token = session_of(program);
  if (!first_line_armed) shim.forget();
  shim.arm(1);
  const Answer answer =
      program.call("create_donor", vestrel::testing::with_token(vestrel::testing::donor_input("Dora"), token));
  shim.arm(0);
  print("answer", answer);
}

void start_again_after_a_power_cut(const fs::path& root, const Shim& shim) {
  const Places places(root);
  shim.set_roots(places.roots().c_str());
  shim.arm(1);
  std::make_unique<InProcessApp>(places.data).reset();  // its start exports what is pending
  shim.arm(0);

  // The file the journal's name leads to holds its data.
  const fs::path journal_file = fs::canonical(places.journal);
  std::uintmax_t synced_size = 0;
  std::ifstream(synced_journal_size(root)) >> synced_size;
  // How the shim names the file's entry made in its folder. Appended to, not
  // built by `"+" + name`: GCC 12 at -O3 warns of an overlap in that
  // operator's insert that cannot happen (-Wrestrict).
  std::string made_entry = "+";
  made_entry += journal_file.filename().string();
  for (const std::string& line : shim.unsynced_lines()) {
    const std::string path = line.substr(0, line.find('\t'));
    const std::string what = line.substr(std::min(line.find('\t') + 1, line.size()));
    if (path == places.elsewhere.string() && what.find(made_entry) != std::string::npos) {
      fs::remove(journal_file);
      std::cout << "lost the journal file's name: " << what << std::endl;
    } else if (path == journal_file.string() && what == "data" && fs::exists(journal_file)) {
      fs::resize_file(journal_file, synced_size);
      std::cout << "lost the journal's data since its last sync" << std::endl;
    } else if (path == places.folder.string() && what.find(places.state.filename().string()) != std::string::npos) {
      if (fs::exists(synced_state(root))) {
        std::ofstream(places.state, std::ios::binary | std::ios::trunc) << contents_of(synced_state(root));
      } else {
        fs::remove(places.state);
      }
      std::cout << "lost the state file's new name: " << what << std::endl;
    }
  }

  // The journal goes on from what the power cut left.
  InProcessApp program(places.data);
  const std::string token = session_of(program);
  program.ok("create_donor", vestrel::testing::with_token(vestrel::testing::donor_input("Eve"), token));
  print("verify", program.call("verify_audit_journal_integrity", {{"sessionToken", token}}));
  const auto keys = program.state->db.lock()->query("SELECT event_key FROM audit_journal_outbox",
                                                    [](const vestrel::Statement& row) { return row.text(0); });
  const std::set<std::string> in_journal = journal_keys(places.journal);
  json missing = json::array();
  for (const std::string& key : keys) {
    if (!in_journal.count(key)) missing.push_back(key);
  }
  std::cout << "events "
            << json{{"events", keys.size()},
                    {"notInJournal", missing},
                    {"pending", program.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL")}}
                   .dump()
            << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string part = argc == 3 ? argv[2] : "";
  if ((argc != 2 && argc != 3) || (argc == 3 && part != "donor" && part != "after")) {
    std::cerr << "usage: journal-probe ROOT [donor|after]\n";
    return 2;
  }
  const Shim shim = Shim::find();
  if (!shim.loaded()) {
    std::cerr << "journal-probe: the fault shim is not loaded\n";
    return 2;
  }
  if (part != "after") add_donor(argv[1], shim);
  if (part != "donor") start_again_after_a_power_cut(argv[1], shim);
  return 0;
}
