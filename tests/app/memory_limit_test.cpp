// Little memory to be had: the driver under an address-space limit never
// answers a saved change as a failure (the user would enter it again) and
// never refuses later commands with a poisoned lock; with a long journal, on
// any number of processors, its exports and verifications still go through.
#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "app/app.h"
#include "audit/audit.h"
#include "storage/storage.h"
#include "support/program.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

// AddressSanitizer reserves terabytes of address space for its shadow
// memory, so no limit leaves it room to start: there the commands run
// without one, for their answers only.
constexpr bool kLimitable = !kUnderAddressSanitizer;

constexpr std::uint64_t kMiB = std::uint64_t{1} << 20;

// The church, its Admin and one donor, made without a limit.
void make_small_book(const fs::path& data) {
  LiveDriver driver(data);
  const std::string token = set_up_church(driver);
  driver.ok("create_donor", with_token(donor_input("d1"), token));
  ASSERT_EQ(driver.finish(), 0);
}

std::set<std::string> stored_donors(const fs::path& data) {
  Connection connection = Connection::open(data / std::string(kDatabaseFileName));
  const auto names = connection.query("SELECT name FROM donors", [](const Statement& row) { return row.text(0); });
  return {names.begin(), names.end()};
}

TEST(MemoryLimit, ASavedChangeIsNeverAnsweredAsAFailure) {
  TempDir base;
  make_small_book(base / "data");

  std::vector<std::optional<std::uint64_t>> limits;
  if (kLimitable) {
    for (const std::uint64_t mib : {64, 72, 80, 88, 96, 104, 112, 128, 160}) limits.emplace_back(mib * kMiB);
  } else {
    limits.emplace_back(std::nullopt);
  }
  const std::string poisoned = failure_line(kPoisonedLockText);
  // Answered as saved, though its list could not be reloaded.
  const std::string saved = failure_line_start(kSavedButNotReloadedText);

  for (const auto& limit : limits) {
    SCOPED_TRACE(limit ? std::to_string(*limit / kMiB) + " MiB" : std::string("no limit"));
    const DataFolderCopy copy(base / "data");
    const fs::path& data = copy.path();

    std::vector<std::pair<std::string, std::string>> answers;  // command, answer
    std::map<std::string, std::string> donor_answers;
    {
      ChildLimits child_limits;
      child_limits.address_space = limit;
      LiveDriver driver(data, child_limits);
      const std::string login = driver.send("login", kLogin);
      answers.emplace_back("login", login);
      std::string token = "none";
      if (login.rfind("ok ", 0) == 0) {
        token = nlohmann::json::parse(login.substr(3))["sessionToken"].get<std::string>();
      }
      for (const char* name : {"d2", "d3", "d4", "d5"}) {
        donor_answers[name] = driver.send("create_donor", with_token(donor_input(name), token));
        answers.emplace_back(std::string("create_donor ") + name, donor_answers[name]);
      }
      answers.emplace_back("list_donors", driver.send("list_donors", {{"sessionToken", token}}));
      answers.emplace_back("verify_audit_journal_integrity",
                           driver.send("verify_audit_journal_integrity", {{"sessionToken", token}}));
      // A start-up that finds too little memory ends with its message; no
      // run ends by a signal (an exception nobody caught, say).
      const int status = driver.finish();
      EXPECT_TRUE(status == 0 || status == app::kStartUpFailedExitStatus) << status;
      if (!limit) {
        EXPECT_EQ(status, 0);
      }
    }

    for (const auto& [command, answer] : answers) {
      EXPECT_NE(answer, poisoned) << command;
      if (!limit) {
        EXPECT_EQ(answer.rfind("ok ", 0), 0u) << command << ": " << answer;
      }
    }
    const std::set<std::string> donors = stored_donors(data);
    EXPECT_TRUE(donors.contains("d1"));
    for (const auto& [name, answer] : donor_answers) {
      const bool answered_saved = answer.rfind("ok ", 0) == 0 || answer.rfind(saved, 0) == 0;
      EXPECT_EQ(donors.contains(name), answered_saved) << name << ": " << answer.substr(0, 120);
    }
  }
}

// A book whose journal is long enough to be read in stretches by several
// threads: `entries` entries after those of the setting up, each with a note
// of `note_bytes` in its snapshot, written straight from the program's own
// entry, hash and state code (appending them one by one would flush the file
// three times each). Answers how many entries the journal holds.
std::uint64_t make_long_journal_book(const fs::path& data, int entries, std::size_t note_bytes) {
  {
    LiveDriver driver(data);
    set_up_church(driver);
    EXPECT_EQ(driver.finish(), 0);
  }
  const fs::path folder = data / std::string(kJournalFolderName);
  AuditJournalStateSnapshot state = read_journal_state(folder);
  std::ofstream out(folder / std::string(kJournalFileName), std::ios::binary | std::ios::app);
  for (int i = 1; i <= entries; ++i) {
    AuditJournalEntry entry;
    entry.sequence = state.sequence + 1;
    entry.created_at_unix = 1700000000 + entry.sequence;
    entry.action = "create";
    entry.entity_type = "donation";
    entry.entity_id = i;
    entry.summary = "Donation created: " + std::to_string(i);
    nlohmann::json after{{"amount", "125.00"}, {"donorId", i}, {"fundId", 3}, {"receivedOn", "2024-01-07"}};
    if (note_bytes > 0) after["notes"] = std::string(note_bytes, 'n');
    entry.after_json = after.dump();
    entry.previous_hash = state.last_hash;
    entry.event_key = new_uuid_v4();
    entry.entry_hash = journal_entry_hash(entry);
    out << journal_entry_line(entry) << '\n';
    state = AuditJournalStateSnapshot{entry.sequence, entry.entry_hash};
  }
  out.close();
  EXPECT_TRUE(out) << "the journal could not be written";
  write_journal_state(folder, state);
  // The books know where their journal ends, as after a restore of books
  // with so long a journal.
  Connection books = open_database(data / std::string(kDatabaseFileName));
  record_journal_end(books, state);
  return state.sequence;
}

nlohmann::json profile_input(int round) {
  return {{"churchName", "Grace Chapel " + std::to_string(round)},
          {"address", "1 Main St"},
          {"city", "Springfield"},
          {"state", "IL"},
          {"zipCode", "62701"},
          {"phone", ""},
          {"email", ""},
          {"defaultLanguage", "English"},
          {"dateFormat", "Auto"},
          {"logoPath", ""}};
}

// "ok", or the answer as it came.
std::string verdict(const std::string& answer) { return answer.rfind("ok ", 0) == 0 ? "ok" : answer; }

// "valid" and the entries counted, or the answer as it came.
std::string verification(LiveDriver& driver, const std::string& token) {
  const std::string answer = driver.send("verify_audit_journal_integrity", {{"sessionToken", token}});
  if (answer.rfind("ok ", 0) != 0) return answer;
  const nlohmann::json report = nlohmann::json::parse(answer.substr(3));
  return std::string(report["isValid"] == true ? "valid " : "invalid ") + report["totalEntries"].dump();
}

unsigned usable_processors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
}

// A thread other than a process's first takes its memory from a heap of its
// own, which needs address space of its own: a reader of the journal's keys
// that finds none must cost neither an export nor a verification. Nor must
// the key table of a journal of 41 MiB, a little less than a huge page, which
// once needed room besides the heap that the heap step grows.
TEST(MemoryLimit, ALongJournalIsExportedToAndVerifiedOnAnyProcessorCount) {
  std::vector<std::optional<std::uint64_t>> limits;
  if (kLimitable) {
    for (const std::uint64_t mib : {80, 88, 96, 104, 112, 120, 128}) limits.emplace_back(mib * kMiB);
  } else {
    limits.emplace_back(std::nullopt);
  }
  const unsigned all = usable_processors();

  // The larger journal's table is made alike whatever the number of
  // readers, so one processor is enough for it.
  struct Book {
    const char* journal;
    int entries;
    std::size_t note_bytes;
    std::set<unsigned> processor_counts;
  };
  for (const Book& book :
       {Book{"9 MiB", 20000, 0, {1, std::min(3u, all), all}}, Book{"41 MiB", 52000, 350, {1}}}) {
    TempDir base;
    const std::uint64_t entries = make_long_journal_book(base / "data", book.entries, book.note_bytes);
    const std::vector<std::string> expected{"ok", "valid " + std::to_string(entries),    "ok", "ok",
                                            "ok", "valid " + std::to_string(entries + 3)};
    for (const auto& limit : limits) {
      for (const unsigned processors : book.processor_counts) {
        SCOPED_TRACE(std::string("journal of ") + book.journal + ", " +
                     (limit ? std::to_string(*limit / kMiB) + " MiB" : std::string("no limit")) +
                     ", processors: " + std::to_string(processors));
        const DataFolderCopy copy(base / "data");
        const fs::path errors = base / "errors.txt";
        std::vector<std::string> answers;
        {
          ChildLimits child_limits;
          child_limits.address_space = limit;
          child_limits.processors = processors;
          LiveDriver driver(copy.path(), child_limits, errors);
          const std::string login = driver.send("login", kLogin);
          answers.push_back(verdict(login));
          std::string token = "none";
          if (login.rfind("ok ", 0) == 0) {
            token = nlohmann::json::parse(login.substr(3))["sessionToken"].get<std::string>();
          }
          answers.push_back(verification(driver, token));
          for (int round = 1; round <= 3; ++round) {
            answers.push_back(
                verdict(driver.send("update_church_profile", with_token(profile_input(round), token))));
          }
          answers.push_back(verification(driver, token));
          EXPECT_EQ(driver.finish(), 0);
        }
        EXPECT_EQ(answers, expected);
        std::ifstream error_file(errors);
        std::stringstream error_text;
        error_text << error_file.rdbuf();
        EXPECT_TRUE(error_text.str().find(kJournalSyncPendingWarning) == std::string::npos) << error_text.str();
      }
    }
  }
}

}  // namespace
}  // namespace vestrel::testing
