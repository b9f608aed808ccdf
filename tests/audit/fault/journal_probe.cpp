// journal-probe: the journal's export under the fault shim, and a power cut
// after it, for the journal sync test.
//
//   journal-probe ROOT
//     Sets a church up on the data folder ROOT/data, with a fund, whose
//     event is the journal's first. Then, armed, adds a
//     donor and starts the program again, as the user would after the
//     donor's warning: whatever fault the shim's settings ask for falls
//     there, counted from the donor's first call. Then a power cut takes what
//     the shim's model says is not yet on the disk for good: the journal's
//     data written since its last sync (the file is cut back to its size
//     before the donor, when it was last synced) and a change of the journal
//     folder's names that replaced the state file (the state is as before
//     the donor). A third start reports what it finds.
//
//     Prints "answer ok|err JSON" (the donor's), "lost WHAT" for each loss,
//     "verify ok|err JSON" (the journal's integrity report) and
//     "events JSON": the events of the database that the journal lacks,
//     and how many are still pending.
#include <dlfcn.h>

#include <algorithm>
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

namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using vestrel::app::Answer;
using vestrel::testing::InProcessApp;

template <class Function>
Function* shim_entry(const char* name) {
  return reinterpret_cast<Function*>(dlsym(RTLD_DEFAULT, name));
}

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

int live(const fs::path& root) {
  auto* const arm = shim_entry<void(int)>("vestrel_fault_arm");
  auto* const forget = shim_entry<void()>("vestrel_fault_forget");
  auto* const set_roots = shim_entry<void(const char*)>("vestrel_fault_set_roots");
  auto* const unsynced = shim_entry<long(char*, std::size_t)>("vestrel_fault_unsynced");
  if (!arm || !forget || !set_roots || !unsynced) {
    std::cerr << "journal-probe: the fault shim is not loaded\n";
    return 2;
  }
  const fs::path data = root / "data";
  const fs::path folder = data / ".audit-journal";
  const fs::path journal = folder / "audit-journal.jsonl";
  const fs::path state = folder / "journal-state.json";

  {
    InProcessApp program(data);
    const std::string token = vestrel::testing::set_up_church(program);
    program.ok("create_fund", vestrel::testing::with_token(vestrel::testing::fund_input("General"), token));
  }
  // Everything answered for so far is synced.
  const std::uintmax_t synced_size = fs::file_size(journal);
  const std::string synced_state = contents_of(state);
  set_roots(folder.c_str());

  {
    InProcessApp program(data);
    const std::string token = session_of(program);
    forget();
    arm(1);
    const Answer answer =
        program.call("create_donor", vestrel::testing::with_token(vestrel::testing::donor_input("Dora"), token));
    arm(0);
    print("answer", answer);
  }
  arm(1);
  std::make_unique<InProcessApp>(data).reset();  // its start exports what is pending
  arm(0);

  std::string left(1 << 16, '\0');
  left.resize(static_cast<std::size_t>(std::max(0L, unsynced(left.data(), left.size()))));
  std::istringstream lines(left);
  for (std::string line; std::getline(lines, line);) {
    const std::string path = line.substr(0, line.find('\t'));
    const std::string what = line.substr(std::min(line.find('\t') + 1, line.size()));
    if (path == journal.string() && what == "data") {
      fs::resize_file(journal, synced_size);
      std::cout << "lost the journal's data since its last sync" << std::endl;
    } else if (path == folder.string() && what.find(state.filename().string()) != std::string::npos) {
      std::ofstream(state, std::ios::binary | std::ios::trunc) << synced_state;
      std::cout << "lost the state file's new name: " << what << std::endl;
    }
  }

  InProcessApp program(data);
  print("verify", program.call("verify_audit_journal_integrity", {{"sessionToken", session_of(program)}}));
  const auto keys = program.state->db.lock()->query("SELECT event_key FROM audit_journal_outbox",
                                                    [](const vestrel::Statement& row) { return row.text(0); });
  const std::set<std::string> in_journal = journal_keys(journal);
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
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: journal-probe ROOT\n";
    return 2;
  }
  return live(argv[1]);
}
