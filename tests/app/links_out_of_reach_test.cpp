// A link the user put at one of the books' names, to a drive that is not
// plugged in (its mount point folder stays, empty) or round to itself: the
// start or the command names the link and where it leads, nothing is made
// at its far end, the journal's events stay pending and go out once the
// drive is back, and the books behind such a link are refused at the start.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/program.h"
#include "support/test_support.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;


std::string english_sentence(const fs::path& link, const fs::path& target, bool loop) {
  return link.string() + " is a link to " + target.string() +
         (loop ? ", which leads round in a loop and so to nothing. Mend the link."
               : ", which cannot be reached. Connect the drive it is on, or mend the link.");
}

std::string spanish_sentence(const fs::path& link, const fs::path& target) {
  return link.string() + " es un enlace a " + target.string() +
         ", al que no se puede llegar. Conecte la unidad en la que está, o repare el enlace.";
}

// How many events the books hold, and how many of them are still pending.
std::pair<std::int64_t, std::int64_t> events_of(const fs::path& data) {
  Connection books = Connection::open(data / std::string(kDatabaseFileName));
  const auto count = [&](const std::string& sql) {
    return books.query_one(sql, [](const Statement& row) { return row.integer(0); });
  };
  return {count("SELECT COUNT(*) FROM audit_journal_outbox"),
          count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL")};
}

struct OutOfReachCase {
  const char* what;
  std::string name;  // the book's name the link stands at, in the data folder
  bool loop;         // a link to itself, instead of to the drive not plugged in
  // What stops while the link leads nowhere: the start (the books), or the
  // logo and the backups (the logos), or the backups alone (the journal,
  // whose events stay pending meanwhile, the changes answered).
  enum { start, logo_and_backups, backups } stops;
};

TEST(LinksOutOfReach, NothingIsMadeWhereTheyLeadAndEveryEventIsInTheJournalOnceTheyLeadSomewhere) {
  const std::string journal = std::string(kJournalFolderName) + "/" + std::string(kJournalFileName);
  const std::vector<OutOfReachCase> cases = {
      {"the journal file, a link into an empty mount point", journal, false, OutOfReachCase::backups},
      {"the journal file, a link to itself", journal, true, OutOfReachCase::backups},
      {"the journal folder, a link into an empty mount point", std::string(kJournalFolderName), false,
       OutOfReachCase::backups},
      {"the logos folder, a link into an empty mount point", std::string(kLogoFolderName), false,
       OutOfReachCase::logo_and_backups},
      {"the logos folder, a link to itself", std::string(kLogoFolderName), true, OutOfReachCase::logo_and_backups},
      {"the database, a link into an empty mount point", std::string(kDatabaseFileName), false,
       OutOfReachCase::start},
  };
  for (const OutOfReachCase& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const fs::path data = dir / "data";
    const fs::path logo = dir / "crest.png";
    std::ofstream(logo) << "CREST";
    {
      LiveDriver first(data);
      const std::string token = set_up_church(first);
      first.ok("create_donor", with_token(donor_input("Alice"), token));
      first.ok("save_church_logo", {{"sourcePath", logo.string()}, {"sessionToken", token}});
      ASSERT_EQ(first.finish(), 0);
    }
    // The drive holds the book's file or folder; unplugged, its mount point
    // stays, empty.
    const fs::path drive = dir / "drive";
    const fs::path mount_point = dir / "mnt";
    fs::create_directories(drive);
    fs::create_directories(mount_point);
    const fs::path at = data / c.name;
    const fs::path on_drive = drive / at.filename();
    const fs::path through_mount = mount_point / at.filename();
    fs::rename(at, on_drive);
    const fs::path target = c.loop ? at : through_mount;
    fs::create_symlink(target, at);
    const std::string sentence = english_sentence(at, target, c.loop);

    const fs::path errors = dir / "stderr";
    if (c.stops == OutOfReachCase::start) {
      const auto data_before = folder_state(data);
      const ProgramRun run = run_driver(data, {"is_configured"});
      EXPECT_EQ(run.exit_status, app::kStartUpFailedExitStatus);
      EXPECT_TRUE(run.lines.empty());
      EXPECT_EQ(run.standard_error,
                std::string(app::kSetupFailurePrefix) + sentence + " " + spanish_sentence(at, target) + "\n");
      EXPECT_EQ(folder_state(data), data_before);
    } else {
      LiveDriver driver(data, {}, errors);
      const std::string token = driver.ok("login", kLogin)["sessionToken"];
      driver.ok("create_donor", with_token(donor_input("Bob"), token));
      const std::string logo_answer =
          driver.send("save_church_logo", {{"sourcePath", logo.string()}, {"sessionToken", token}});
      if (c.stops == OutOfReachCase::logo_and_backups) {
        EXPECT_EQ(logo_answer, failure_line(sentence));
      } else {
        EXPECT_EQ(logo_answer.rfind("ok ", 0), 0u) << logo_answer;
      }
      const TempDir backups;
      const std::string local =
          driver.send("create_local_backup", {{"destinationDir", backups.path().string()}, {"sessionToken", token}});
      const std::string encrypted = driver.send(
          "create_encrypted_backup", {{"destinationDir", backups.path().string()},
                                      {"input", {{"password", "correct horse battery"}}},
                                      {"sessionToken", token}});
      // A backup without the books' journal or logos would not hold them.
      EXPECT_EQ(local, failure_line(sentence));
      EXPECT_EQ(encrypted, failure_line(sentence));
      EXPECT_TRUE(fs::is_empty(backups.path()));
      EXPECT_EQ(driver.finish(), 0);
      if (c.stops == OutOfReachCase::backups) {
        // The start and each change said why their events stay pending.
        const std::string said = file_text(errors);
        EXPECT_NE(said.find(std::string(app::kJournalOutOfReachWarning) + sentence), std::string::npos) << said;
        EXPECT_NE(said.find(std::string(kJournalSyncPendingWarning) + sentence), std::string::npos) << said;
        EXPECT_GT(events_of(data).second, 0);
      }
    }
    // Nothing was made where the link leads.
    EXPECT_TRUE(fs::is_empty(mount_point));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at)));

    // The drive is back.
    fs::rename(on_drive, through_mount);
    if (c.loop) {
      fs::remove(at);
      fs::create_symlink(through_mount, at);
    }
    LiveDriver again(data);
    const std::string token = again.ok("login", kLogin)["sessionToken"];
    again.ok("create_donor", with_token(donor_input("Carol"), token));
    again.ok("save_church_logo", {{"sourcePath", logo.string()}, {"sessionToken", token}});
    EXPECT_EQ(again.ok("list_donors", {{"sessionToken", token}}).size(),
              c.stops == OutOfReachCase::start ? 2u : 3u);
    const nlohmann::json report = again.ok("verify_audit_journal_integrity", {{"sessionToken", token}});
    EXPECT_EQ(report["isValid"], true) << report.dump();
    EXPECT_EQ(again.finish(), 0);
    const auto [events, pending] = events_of(data);
    EXPECT_EQ(pending, 0);
    EXPECT_EQ(report["totalEntries"], events);
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(at)));
  }
}

}  // namespace
}  // namespace vestrel::testing
