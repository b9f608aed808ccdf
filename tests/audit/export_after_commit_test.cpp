// Once a change is committed, nothing that only follows it may answer it as
// a failure: an export stopped by any exception (no memory, no thread, an
// exception that is no standard one) is the command's warning, the command
// answers success through the dispatcher, no lock is poisoned, and the next
// start exports what stayed pending. A reload stopped the same way says the
// change was saved.
#include <cerrno>
#include <new>
#include <stdexcept>
#include <system_error>

#include "app/app.h"
#include "audit/internal.h"
#include "backup/backup.h"
#include "disbursements/disbursements.h"
#include "masterdata/masterdata.h"
#include "audit_fixture.h"
#include "support/program.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

// Books with a local and a conference fund, an account, a donor and a
// donation into the conference fund, made once and copied for every case.
void make_books(const fs::path& data) {
  InProcessApp life(data);
  const std::string token = set_up_church(life);
  life.ok("create_fund", with_token({{"name", "General"}, {"description", ""}, {"fundScope", "local"}}, token));
  life.ok("create_fund", with_token({{"name", "Missions"}, {"description", ""}, {"fundScope", "conference"}}, token));
  life.ok("create_account", with_token({{"name", "Bank"}, {"accountType", "Checking"}, {"openingBalanceCents", 0},
                                        {"description", ""}},
                                       token));
  life.ok("create_donor", with_token(donor_input("Dora"), token));
  life.ok("create_donation", with_token({{"date", "2026-03-01"}, {"donorId", 1}, {"weeklyBatchId", nullptr},
                                         {"fund", "Missions"}, {"account", "Bank"}, {"amountCents", 100000},
                                         {"reference", ""}},
                                        token));
}

// Sets the export's hook for one scope.
using ExportHook = ScopedHook<audit_detail::set_export_hook>;

// The summaries of the journal file's entries.
std::vector<std::string> journal_summaries(const fs::path& data) {
  std::vector<std::string> summaries;
  for (const std::string& line : file_lines(data / ".audit-journal" / "audit-journal.jsonl")) {
    summaries.push_back(nlohmann::json::parse(line)["summary"]);
  }
  return summaries;
}

TEST(ExportAfterCommit, AnyFailureIsTheWarningAndTheChangeStands) {
  TempDir base;
  make_books(base / "data");

  const struct {
    const char* name;
    std::function<void()> raise;
    std::string text;
  } failures[] = {
      {"no memory", [] { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"a standard exception", [] { throw std::runtime_error("the journal disk went away"); },
       "the journal disk went away"},
      {"no thread", [] { throw std::system_error(EAGAIN, std::generic_category(), "thread"); },
       "thread: Resource temporarily unavailable"},
      {"no standard exception", [] { throw 7; }, std::string(kUnknownFailureText)},
  };

  // `before` runs under the failing export too: it leaves an event pending
  // for the commands that make none of their own.
  const auto leave_donor_pending = [](InProcessApp& life, const std::string& token) {
    life.ok("create_donor", with_token(donor_input("Waiting"), token));
  };
  const struct {
    const char* command;
    std::function<nlohmann::json(const std::string& token, const fs::path& outside)> arguments;
    std::string warning;
    std::string stored;   // counts 1 once the change is in the books
    std::string summary;  // of the event the next start exports
    std::function<void(InProcessApp&, const std::string&)> before = [](InProcessApp&, const std::string&) {};
  } cases[] = {
      {"create_donor", [](const std::string& token, const fs::path&) { return with_token(donor_input("Cy"), token); },
       std::string(kJournalSyncPendingWarning), "SELECT COUNT(*) FROM donors WHERE name = 'Cy'", "Donor created: Cy"},
      {"create_donation",
       [](const std::string& token, const fs::path&) {
         return with_token({{"date", "2026-03-08"}, {"donorId", 1}, {"weeklyBatchId", nullptr}, {"fund", "General"},
                            {"account", "Bank"}, {"amountCents", 2500}, {"reference", ""}},
                           token);
       },
       std::string(kJournalSyncPendingWarning), "SELECT COUNT(*) FROM donations WHERE amount_cents = 2500",
       "Donation created: 2500"},
      {"create_conference_remittance_batch",
       [](const std::string& token, const fs::path&) {
         return with_token({{"date", "2026-03-10"}, {"account", "Bank"}, {"recipient", "Conference"}, {"reference", ""},
                            {"notes", ""}, {"lines", {{{"fund", "Missions"}, {"amountCents", 900}, {"notes", ""}}}}},
                           token);
       },
       std::string(kRemittanceCreatedSyncWarning),
       "SELECT COUNT(*) FROM conference_remittance_batches", "Conference remittance batch created: 900 to Conference"},
      {"login", [](const std::string&, const fs::path&) { return kLogin; },
       std::string(kLoginSyncPendingWarning),
       "SELECT COUNT(*) FROM donors WHERE name = 'Waiting'", "Donor created: Waiting", leave_donor_pending},
      {"create_local_backup",
       [](const std::string& token, const fs::path& outside) {
         return nlohmann::json{{"destinationDir", outside.string()}, {"sessionToken", token}};
       },
       std::string(kBackupPendingJournalWarning),
       "SELECT COUNT(*) FROM donors WHERE name = 'Waiting'", "Donor created: Waiting", leave_donor_pending},
  };

  for (const auto& failure : failures) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.command) + ", " + failure.name);
      const DataFolderCopy copy(base / "data");
      const fs::path& data = copy.path();
      const TempDir outside_dir;
      const fs::path& outside = outside_dir.path();
      {
        InProcessApp life(data);
        const std::string token = life.ok("login", kLogin)["sessionToken"];
        CapturedLog log;
        app::Answer answer;
        {
          ExportHook failing(failure.raise);
          c.before(life, token);
          answer = life.call(c.command, c.arguments(token, outside));
        }
        ASSERT_TRUE(answer.ok) << answer.json;
        EXPECT_NE(log.text().find("[WARN app_lib] " + c.warning + failure.text + "\n"), std::string::npos)
            << log.text();
        EXPECT_FALSE(life.any_lock_poisoned());
        EXPECT_EQ(life.count(c.stored), 1);
        EXPECT_GE(life.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 1);

        const nlohmann::json result = nlohmann::json::parse(answer.json);
        if (result.is_string()) {
          EXPECT_TRUE(fs::exists(fs::path(result.get<std::string>()) / "vestrel.sqlite3"));
        }
        const std::string next_token = result.contains("sessionToken") ? result["sessionToken"].get<std::string>() : token;
        EXPECT_EQ(life.ok("list_donors", {{"sessionToken", next_token}}).size(),
                  static_cast<std::size_t>(life.count("SELECT COUNT(*) FROM donors")));
      }
      InProcessApp next(data);
      EXPECT_EQ(next.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 0);
      EXPECT_EQ(journal_summaries(data).back(), c.summary);
    }
  }
}

// The reload of a command's lists only reads: whatever standard exception
// stops it, the answer says the change was saved and is an ordinary failure.
TEST(SavedChange, AReloadStoppedByAnyStandardExceptionSaysTheChangeWasSaved) {
  Connection connection = Connection::open_in_memory();
  const struct {
    const char* name;
    std::function<int(Connection&)> load;
    std::string text;
  } cases[] = {
      {"a failure", [](Connection&) -> int { throw Failure("Invalid column type Blob"); }, "Invalid column type Blob"},
      {"no memory", [](Connection&) -> int { throw std::bad_alloc(); }, "std::bad_alloc"},
      {"a standard exception", [](Connection&) -> int { throw std::out_of_range("row 3"); }, "row 3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of([&] { reload_after_commit(connection, c.load); }),
              std::string(kSavedButNotReloadedText) + c.text);
  }
  EXPECT_EQ(reload_after_commit(connection, [](Connection&) { return 5; }), 5);
  EXPECT_THROW(reload_after_commit(connection, [](Connection&) -> int { throw 7; }), int);
}

}  // namespace
}  // namespace vestrel::testing
