// The journal kept on a drive, as a treasurer keeps it who wants the audit
// trail off the computer: the journal folder a link to the drive's mount
// point, the journal file a link into it, or the journal folder the mount
// point itself. While the drive is away, its mount point stays an empty
// folder, or another drive stands there holding another church's journal or
// an older copy of this one: nothing is made or written there, every change
// still answers, its event waits, and one sentence in the books' language
// says where the journal was looked for, what was found and what to do, in
// the log, in the status the window shows and from verification and both
// backups. Once the drive is back, the next start or change writes every
// waiting event once; a further change and a restart leave a valid journal
// that holds every event of the books exactly once.
#include <gtest/gtest.h>

#include <sys/mount.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/app.h"
#include "support/captured_log.h"
#include "support/program.h"
#include "support/second_mount.h"
#include "support/test_support.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

// A drive holding a folder of the books, plugged in at its mount point or
// away. Where the tests run as root it is a bind mount of the folder that
// stands for the drive (in a mount namespace of the test's own, which the
// program in this process shares); otherwise that folder is renamed into
// the mount point's place and out again, an empty folder staying there
// meanwhile, which is all the program can see of either.
class Drive {
 public:
  Drive(fs::path contents, fs::path mount_point)
      : contents_(std::move(contents)), mount_point_(std::move(mount_point)) {
    static const bool own_namespace = own_mount_namespace();
    bind_ = own_namespace;
    fs::create_directories(contents_);
    fs::create_directories(mount_point_);
  }
  ~Drive() { unplug(); }
  Drive(const Drive&) = delete;
  Drive& operator=(const Drive&) = delete;

  // What the drive holds, whether plugged in or not.
  const fs::path& contents() const { return contents_; }
  bool by_mount() const { return bind_; }

  // Plugs in this drive, or `other` (another drive at the same place).
  void plug(const std::optional<fs::path>& other = std::nullopt) {
    unplug();
    const fs::path& source = other.value_or(contents_);
    if (bind_) {
      ASSERT_EQ(::mount(source.c_str(), mount_point_.c_str(), nullptr, MS_BIND, nullptr), 0);
    } else {
      fs::remove(mount_point_);
      fs::rename(source, mount_point_);
    }
    plugged_ = source;
  }
  void unplug() {
    if (!plugged_) return;
    if (bind_) {
      ::umount2(mount_point_.c_str(), MNT_DETACH);
    } else {
      fs::rename(mount_point_, *plugged_);
      fs::create_directory(mount_point_);
    }
    plugged_.reset();
  }

 private:
  fs::path contents_;
  fs::path mount_point_;
  bool bind_ = false;
  std::optional<fs::path> plugged_;
};

// How many lines of the journal file hold each event key.
std::map<std::string, int> keys_in(const fs::path& journal) {
  std::map<std::string, int> found;
  std::ifstream in(journal);
  for (std::string line; std::getline(in, line);) {
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.contains("eventKey")) ++found[entry["eventKey"].get<std::string>()];
  }
  return found;
}

// The journal's report, and whether the journal holds each event of the
// books exactly once and nothing else of events, with none pending.
void expect_every_event_once(InProcessApp& life, const fs::path& journal_file, const std::string& token) {
  const nlohmann::json report = life.ok("verify_audit_journal_integrity", {{"sessionToken", token}});
  EXPECT_EQ(report["isValid"], true) << report.dump();
  EXPECT_EQ(life.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 0);
  const auto keys = life.state->db.lock()->query("SELECT event_key FROM audit_journal_outbox",
                                                 [](const Statement& row) { return row.text(0); });
  std::map<std::string, int> expected;
  for (const std::string& key : keys) expected[key] = 1;
  EXPECT_EQ(keys_in(journal_file), expected);
  // Besides the events, the journal holds no entry of the books' making.
  EXPECT_EQ(report["totalEntries"], keys.size());
}

std::string session_of(InProcessApp& life) { return life.ok("login", kLogin)["sessionToken"]; }

nlohmann::json spanish_setup() {
  nlohmann::json setup = initial_setup_input();
  setup["defaultLanguage"] = "Spanish";
  return setup;
}

// A journal of another church's books: its own chain, keys and state.
void write_another_churchs_journal(const fs::path& folder) {
  const TempDir other;
  {
    InProcessApp life(other / "data");
    const std::string token = set_up_church(life);
    life.ok("create_donor", with_token(donor_input("Their donor"), token));
    life.ok("create_donor", with_token(donor_input("Their other donor"), token));
  }
  fs::create_directories(folder);
  for (const auto& entry : fs::directory_iterator(other / "data" / std::string(kJournalFolderName))) {
    fs::copy(entry.path(), folder / entry.path().filename());
  }
}

// An older copy of a journal folder: its first `entries` lines and a state
// naming the last of them.
void write_older_copy(const fs::path& journal_folder, const fs::path& copy, std::size_t entries) {
  fs::create_directories(copy);
  std::ifstream in(journal_folder / std::string(kJournalFileName));
  std::string lines;
  AuditJournalStateSnapshot state;
  std::string line;
  for (std::size_t i = 0; i < entries && std::getline(in, line); ++i) {
    lines += line + "\n";
    const AuditJournalEntry entry = parse_journal_entry(line);
    state = {entry.sequence, entry.entry_hash};
  }
  std::ofstream(copy / std::string(kJournalFileName), std::ios::binary) << lines;
  write_journal_state(copy, state);
}

// The sentence of a journal out of reach: where it was looked for, what was
// found there, and what to do.
std::string out_of_reach(const std::string& where, const std::string& found, bool spanish = false) {
  return spanish ? "El journal de auditoría de estos libros no está en " + where + ", " + found +
                       ": conecte la unidad que lo contiene, y los eventos que lo esperan se escribirán en él entonces."
                 : "These books' audit journal is not in " + where + ", " + found +
                       ": connect the drive that holds it, and the events waiting for it are written to it then.";
}

struct ReachCase {
  const char* what;
  // Where the drive stands for the books' journal.
  enum { folder_link, file_link, mounted_folder } place;
  // What stands at the mount point while the books' drive is away.
  enum { nothing, another, older } instead;
  bool spanish;
  // What the sentence says was found there.
  const char* found;
};

TEST(JournalReach, NothingIsWrittenToAJournalThatIsNotTheBooksAndEveryEventIsWrittenOnceItIsBack) {
  const std::string file_name(kJournalFileName);
  const std::vector<ReachCase> cases = {
      {"the journal folder, a link to the drive's mount point, the drive away", ReachCase::folder_link,
       ReachCase::nothing, false, "which is an empty folder"},
      {"the same, Spanish books", ReachCase::folder_link, ReachCase::nothing, true, "que es una carpeta vacía"},
      {"the journal folder, a link to the mount point, another church's drive there", ReachCase::folder_link,
       ReachCase::another, false, "which holds another journal"},
      {"the journal folder, a link to the mount point, an older copy there", ReachCase::folder_link,
       ReachCase::older, false, "which holds an older copy of it, lacking its last 2 entries"},
      {"the journal file, a link into the mount point, another church's drive there", ReachCase::file_link,
       ReachCase::another, false, "which holds another journal"},
      {"the journal file, a link into the mount point, an older copy there", ReachCase::file_link, ReachCase::older,
       false, "which holds an older copy of it, lacking its last 2 entries"},
      {"the same, Spanish books", ReachCase::file_link, ReachCase::older, true,
       "que contiene una copia más antigua de él, a la que le faltan sus últimas 2 entradas"},
      {"the journal folder itself the mount point, the drive away", ReachCase::mounted_folder, ReachCase::nothing,
       false, "which is an empty folder"},
      {"the journal folder itself the mount point, another church's drive there", ReachCase::mounted_folder,
       ReachCase::another, false, "which holds another journal"},
  };
  for (const ReachCase& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir base;
    const fs::path data = base / "data";
    const fs::path journal_folder = data / std::string(kJournalFolderName);
    const fs::path mount_point = c.place == ReachCase::mounted_folder ? journal_folder : base / "mnt";
    {
      InProcessApp life(data);
      const std::string token = c.spanish ? set_up_church(life, spanish_setup()) : set_up_church(life);
      for (const char* name : {"Alice", "Bob"}) life.ok("create_donor", with_token(donor_input(name), token));
    }
    // An older copy of the journal, as it stood after the first change.
    const fs::path older = base / "older";
    write_older_copy(journal_folder, older, 1);

    // The journal moves onto the drive.
    Drive drive(base / "drive", mount_point);
    if (c.place == ReachCase::file_link) {
      fs::rename(journal_folder / file_name, drive.contents() / file_name);
      fs::create_symlink(mount_point / file_name, journal_folder / file_name);
    } else {
      for (const auto& entry : fs::directory_iterator(journal_folder)) {
        fs::rename(entry.path(), drive.contents() / entry.path().filename());
      }
      if (c.place == ReachCase::folder_link) {
        fs::remove(journal_folder);
        fs::create_symlink(mount_point, journal_folder);
      }
    }
    Drive* used = &drive;
    used->plug();
    const fs::path journal_file = journal_folder / file_name;
    {
      // Through the drive, the journal is the books' own.
      InProcessApp life(data);
      const std::string token = session_of(life);
      life.ok("create_donor", with_token(donor_input("Carol"), token));
      expect_every_event_once(life, journal_file, token);
    }

    // The drive away, and what stands in its place.
    used->unplug();
    const fs::path other = base / "other";
    if (c.instead == ReachCase::another) write_another_churchs_journal(other);
    if (c.instead == ReachCase::older) {
      if (c.place == ReachCase::file_link) {
        fs::create_directories(other);
        fs::copy(older / file_name, other / file_name);
      } else {
        fs::copy(older, other);
      }
    }
    if (c.instead != ReachCase::nothing) used->plug(other);
    const auto found_there = folder_state(mount_point);
    const std::string where =
        c.place == ReachCase::folder_link
            ? journal_folder.string() + (c.spanish ? ", un enlace a " : ", a link to ") + mount_point.string()
        : c.place == ReachCase::file_link
            ? journal_file.string() + (c.spanish ? ", un enlace a " : ", a link to ") + (mount_point / file_name).string()
            : journal_folder.string();
    const std::string sentence = out_of_reach(where, c.found, c.spanish);
    for (int start = 0; start < 2; ++start) {
      CapturedLog log;
      InProcessApp life(data);
      const std::string token = session_of(life);
      // Every change still answers; its event waits.
      life.ok("create_donor", with_token(donor_input("Dora " + std::to_string(start)), token));
      EXPECT_EQ(life.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), start + 1);
      EXPECT_EQ(life.ok("get_audit_journal_status", {{"sessionToken", token}}),
                (nlohmann::json{{"reachable", false}, {"message", sentence}}));
      const app::Answer verify = life.call("verify_audit_journal_integrity", {{"sessionToken", token}});
      EXPECT_FALSE(verify.ok);
      EXPECT_EQ(verify.json, nlohmann::json(sentence).dump());
      const TempDir backups;
      const app::Answer local =
          life.call("create_local_backup", {{"destinationDir", backups.path().string()}, {"sessionToken", token}});
      const app::Answer encrypted =
          life.call("create_encrypted_backup", {{"destinationDir", backups.path().string()},
                                                {"input", {{"password", "correct horse battery"}}},
                                                {"sessionToken", token}});
      EXPECT_EQ(local.json, nlohmann::json(sentence).dump());
      EXPECT_EQ(encrypted.json, nlohmann::json(sentence).dump());
      EXPECT_TRUE(fs::is_empty(backups.path()));
      const std::string said = log.text();
      EXPECT_NE(said.find(std::string(kJournalSyncPendingWarning) + sentence), std::string::npos) << said;
      if (start == 1) {
        // The start found the event of the earlier life waiting.
        EXPECT_NE(said.find(std::string(app::kJournalOutOfReachWarning) + sentence), std::string::npos) << said;
      }
      // Nothing was made or written where the journal was looked for.
      EXPECT_EQ(folder_state(mount_point), found_there);
    }

    // The books' drive back: the next start writes what waited, once.
    used->plug();
    {
      InProcessApp life(data);
      const std::string token = session_of(life);
      EXPECT_EQ(life.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 0);
      EXPECT_EQ(life.ok("get_audit_journal_status", {{"sessionToken", token}}),
                (nlohmann::json{{"reachable", true}, {"message", ""}}));
      life.ok("create_donor", with_token(donor_input("Erin"), token));
    }
    InProcessApp life(data);
    expect_every_event_once(life, journal_file, session_of(life));
    used->unplug();
    if (c.instead != ReachCase::nothing) {
      used->plug(other);
      EXPECT_EQ(folder_state(mount_point), found_there) << "the other drive";
      used->unplug();
    }
  }
}

// The ways the sentences offer, each followed as a user would: a link to a
// journal on a drive that is away says to connect the drive or mend the
// link; removing the link instead (as a user may read "mend") must break
// nothing, and the sentence that answers it says to connect the drive. Each
// ends, followed, in a valid journal holding every event of the books once.
TEST(JournalReach, EachWayTheSentencesOfferEndsInTheBooksJournal) {
  const std::string file_name(kJournalFileName);
  const struct {
    const char* what;
    bool folder;  // the journal folder is linked (else the journal file)
    enum { connect, mend, remove } way;
    bool spanish;
  } cases[] = {
      {"the file's link, the drive connected", false, decltype(cases[0].way)::connect, false},
      {"the file's link, mended to where the drive is now", false, decltype(cases[0].way)::mend, false},
      {"the file's link removed, then made again", false, decltype(cases[0].way)::remove, false},
      {"the same, Spanish books", false, decltype(cases[0].way)::remove, true},
      {"the folder's link, the drive connected", true, decltype(cases[0].way)::connect, true},
      {"the folder's link, mended to where the drive is now", true, decltype(cases[0].way)::mend, false},
      {"the folder's link removed, then made again", true, decltype(cases[0].way)::remove, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir base;
    const fs::path data = base / "data";
    const fs::path journal_folder = data / std::string(kJournalFolderName);
    const fs::path journal_file = journal_folder / file_name;
    const fs::path at = c.folder ? journal_folder : journal_file;
    {
      InProcessApp life(data);
      const std::string token = c.spanish ? set_up_church(life, spanish_setup()) : set_up_church(life);
      life.ok("create_donor", with_token(donor_input("Alice"), token));
    }
    // On the drive, the journal is in a folder of its own.
    Drive drive(base / "drive", base / "mnt");
    fs::create_directories(drive.contents() / "books");
    fs::rename(at, drive.contents() / "books" / at.filename());
    const fs::path target = base / "mnt" / "books" / at.filename();
    fs::create_symlink(target, at);
    const UnreachableLink link{at, target, false};
    const std::string link_sentence = c.spanish ? unreachable_link_spanish_text(link) : unreachable_link_text(link);
    {
      CapturedLog log;
      InProcessApp life(data);
      const std::string token = session_of(life);
      life.ok("create_donor", with_token(donor_input("Bob"), token));
      EXPECT_EQ(life.ok("get_audit_journal_status", {{"sessionToken", token}})["message"], link_sentence);
      EXPECT_NE(log.text().find(std::string(app::kJournalOutOfReachWarning) + link_sentence), std::string::npos)
          << log.text();
    }
    EXPECT_TRUE(fs::is_empty(base / "mnt"));
    switch (c.way) {
      case decltype(c.way)::connect:
        drive.plug();
        break;
      case decltype(c.way)::mend: {
        // The drive is mounted elsewhere now; the link is made to lead there.
        Drive elsewhere(drive.contents(), base / "mnt2");
        fs::remove(at);
        fs::create_symlink(base / "mnt2" / "books" / at.filename(), at);
        elsewhere.plug();
        {
          InProcessApp life(data);
          life.ok("create_donor", with_token(donor_input("Carol"), session_of(life)));
        }
        InProcessApp life(data);
        expect_every_event_once(life, journal_file, session_of(life));
        continue;
      }
      case decltype(c.way)::remove: {
        fs::remove(at);
        const std::string found = c.folder ? (c.spanish ? "que es una carpeta vacía" : "which is an empty folder")
                                           : (c.spanish ? "que contiene el estado de un journal pero ningún journal"
                                                        : "which holds a journal's state but no journal");
        const std::string sentence = out_of_reach(journal_folder.string(), found, c.spanish);
        {
          CapturedLog log;
          InProcessApp life(data);  // the journal folder made again, empty, when its link went
          const std::string token = session_of(life);
          EXPECT_NE(log.text().find(std::string(app::kJournalOutOfReachWarning) + sentence), std::string::npos)
              << log.text();
          life.ok("create_donor", with_token(donor_input("Carol"), token));
          EXPECT_EQ(life.ok("get_audit_journal_status", {{"sessionToken", token}}),
                    (nlohmann::json{{"reachable", false}, {"message", sentence}}));
          EXPECT_EQ(life.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 2);
        }
        // Nothing was made in the journal's place.
        EXPECT_FALSE(fs::exists(journal_file));
        if (c.folder) {
          EXPECT_TRUE(fs::is_empty(journal_folder));
        }
        // Connect the drive that holds it: the link is made again.
        if (c.folder) fs::remove(journal_folder);
        fs::create_symlink(target, at);
        drive.plug();
        break;
      }
    }
    {
      InProcessApp life(data);
      const std::string token = session_of(life);
      EXPECT_EQ(life.ok("get_audit_journal_status", {{"sessionToken", token}}),
                (nlohmann::json{{"reachable", true}, {"message", ""}}));
      life.ok("create_donor", with_token(donor_input("Dora"), token));
    }
    InProcessApp life(data);
    expect_every_event_once(life, journal_file, session_of(life));
  }
}

// Books an earlier version kept, which marked their events written without
// the journal's end: the first export learns it from the journal that holds
// the newest event written, and refuses one that does not.
TEST(JournalReach, BooksOfAnEarlierVersionLearnWhereTheirJournalEnds) {
  const struct {
    const char* what;
    std::function<void(const fs::path& journal_folder, const fs::path& base)> instead;
    const char* found;  // nullptr: the books' own journal
  } cases[] = {
      {"their own journal", [](const fs::path&, const fs::path&) {}, nullptr},
      {"an empty folder",
       [](const fs::path& folder, const fs::path& base) { fs::rename(folder, base / "away"); fs::create_directory(folder); },
       "which is an empty folder"},
      {"another church's journal",
       [](const fs::path& folder, const fs::path& base) {
         fs::rename(folder, base / "away");
         write_another_churchs_journal(folder);
       },
       "which holds another journal"},
      {"an older copy",
       [](const fs::path& folder, const fs::path& base) {
         fs::rename(folder, base / "away");
         write_older_copy(base / "away", folder, 1);
       },
       "which holds an older copy of it, lacking its last 2 entries"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir base;
    const fs::path data = base / "data";
    const fs::path journal_folder = data / std::string(kJournalFolderName);
    {
      InProcessApp life(data);
      const std::string token = set_up_church(life);
      for (const char* name : {"Alice", "Bob", "Carol"}) life.ok("create_donor", with_token(donor_input(name), token));
      life.state->db.lock()->execute("UPDATE audit_journal_outbox SET journal_sequence = NULL, journal_hash = NULL");
    }
    c.instead(journal_folder, base.path());
    const auto found_there = folder_state(journal_folder);
    {
      InProcessApp life(data);
      const std::string token = session_of(life);
      life.ok("create_donor", with_token(donor_input("Dora"), token));
      const nlohmann::json status = life.ok("get_audit_journal_status", {{"sessionToken", token}});
      if (!c.found) {
        EXPECT_EQ(status, (nlohmann::json{{"reachable", true}, {"message", ""}}));
        expect_every_event_once(life, journal_folder / std::string(kJournalFileName), token);
        continue;
      }
      EXPECT_EQ(status["message"], out_of_reach(journal_folder.string(), c.found));
    }
    EXPECT_EQ(folder_state(journal_folder), found_there);
    fs::remove_all(journal_folder);
    fs::rename(base / "away", journal_folder);
    {
      InProcessApp life(data);
      life.ok("create_donor", with_token(donor_input("Erin"), session_of(life)));
    }
    InProcessApp life(data);
    expect_every_event_once(life, journal_folder / std::string(kJournalFileName), session_of(life));
  }
}

// A state that does not name where the books left their journal (one ahead
// of its file, or one behind it) is not chained to: an entry written after
// it would break the chain for good. Nothing is written until the state is
// put back; then every waiting event goes out once.
TEST(JournalReach, AStateNotWhereTheBooksLeftTheJournalIsNotWrittenAfter) {
  const struct {
    const char* what;
    std::function<std::string(const fs::path& folder)> state;  // the state file's text put in
    const char* named;
  } cases[] = {
      {"a state ahead of its file",
       [](const fs::path&) { return std::string("{\n  \"sequence\": 9,\n  \"lastHash\": \"") + std::string(64, 'c') + "\"\n}"; },
       "9"},
      {"a state behind its file",
       [](const fs::path& folder) {
         std::ifstream in(folder / std::string(kJournalFileName));
         std::string line;
         std::getline(in, line);
         const AuditJournalEntry first = parse_journal_entry(line);
         return "{\n  \"sequence\": 1,\n  \"lastHash\": \"" + first.entry_hash + "\"\n}";
       },
       "1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const TempDir base;
    const fs::path data = base / "data";
    const fs::path folder = data / std::string(kJournalFolderName);
    const fs::path state_file = folder / std::string(kJournalStateFileName);
    {
      InProcessApp life(data);
      const std::string token = set_up_church(life);
      for (const char* name : {"Alice", "Bob"}) life.ok("create_donor", with_token(donor_input(name), token));
    }
    const std::string good_state = file_text(state_file);
    const std::string journal = file_text(folder / std::string(kJournalFileName));
    std::ofstream(state_file, std::ios::binary | std::ios::trunc) << c.state(folder);
    {
      InProcessApp life(data);
      const std::string token = session_of(life);
      life.ok("create_donor", with_token(donor_input("Carol"), token));
      EXPECT_EQ(life.ok("get_audit_journal_status", {{"sessionToken", token}})["message"],
                "The audit journal in " + folder.string() +
                    " does not end where these books last wrote to it: its state names entry " + c.named +
                    ", and the last entry these books wrote is 2; nothing is written to it until they agree again: "
                    "put back the journal and its state as these books left them.");
    }
    EXPECT_EQ(file_text(folder / std::string(kJournalFileName)), journal);
    std::ofstream(state_file, std::ios::binary | std::ios::trunc) << good_state;
    {
      InProcessApp life(data);
      life.ok("create_donor", with_token(donor_input("Dora"), session_of(life)));
    }
    InProcessApp life(data);
    expect_every_event_once(life, folder / std::string(kJournalFileName), session_of(life));
  }
}

// The logos kept on a drive: a `logos` link to its mount point, the drive
// away (the mount point an empty folder) or another in its place, lacks the
// logo the church profile names. A logo is not saved there, and neither
// backup carries the folder, each saying why; once the drive is back, both
// work again.
TEST(LogosReach, NoLogoIsSavedIntoALogosLinkThatLacksTheChurchsLogo) {
  for (const bool spanish : {false, true}) {
    SCOPED_TRACE(spanish ? "Spanish books" : "English books");
    const TempDir base;
    const fs::path data = base / "data";
    const fs::path logos = data / std::string(kLogoFolderName);
    const fs::path image = base / "crest.png";
    std::ofstream(image) << "CREST";
    std::string saved;
    {
      InProcessApp life(data);
      const nlohmann::json setup = spanish ? spanish_setup() : initial_setup_input();
      const std::string token = set_up_church(life, setup);
      saved = life.ok("save_church_logo", {{"sourcePath", image.string()}, {"sessionToken", token}});
      nlohmann::json profile = setup;
      for (const char* key : {"fullName", "username", "password"}) profile.erase(key);
      for (const char* key : {"address", "city", "state", "zipCode"}) profile[key] = "1";
      profile["logoPath"] = saved;
      life.ok("update_church_profile", with_token(profile, token));
    }
    Drive drive(base / "drive", base / "mnt");
    for (const auto& entry : fs::directory_iterator(logos)) {
      fs::rename(entry.path(), drive.contents() / entry.path().filename());
    }
    fs::remove(logos);
    fs::create_symlink(base / "mnt", logos);
    const std::string name = fs::path(saved).filename().string();
    const std::string sentence =
        spanish ? "La carpeta de logotipos " + logos.string() + ", un enlace a " + (base / "mnt").string() +
                      ", no contiene el logotipo de la iglesia " + name + ": conecte la unidad que la contiene."
                : "The logos folder " + logos.string() + ", a link to " + (base / "mnt").string() +
                      ", does not hold the church's logo " + name + ": connect the drive that holds it.";
    for (const bool another : {false, true}) {
      const fs::path other = base / "other";
      if (another) {
        fs::create_directories(other);
        std::ofstream(other / "their-logo.png") << "THEIRS";
        drive.plug(other);
      }
      const auto found_there = folder_state(base / "mnt");
      {
        InProcessApp life(data);
        const std::string token = session_of(life);
        const app::Answer answer = life.call("save_church_logo", {{"sourcePath", image.string()}, {"sessionToken", token}});
        EXPECT_FALSE(answer.ok);
        EXPECT_EQ(answer.json, nlohmann::json(sentence).dump());
        const TempDir backups;
        EXPECT_EQ(life.call("create_local_backup", {{"destinationDir", backups.path().string()}, {"sessionToken", token}})
                      .json,
                  nlohmann::json(sentence).dump());
        EXPECT_EQ(life.call("create_encrypted_backup", {{"destinationDir", backups.path().string()},
                                                        {"input", {{"password", "correct horse battery"}}},
                                                        {"sessionToken", token}})
                      .json,
                  nlohmann::json(sentence).dump());
        EXPECT_TRUE(fs::is_empty(backups.path()));
      }
      EXPECT_EQ(folder_state(base / "mnt"), found_there);
      drive.unplug();
    }
    drive.plug();
    InProcessApp life(data);
    const std::string token = session_of(life);
    const std::string again = life.ok("save_church_logo", {{"sourcePath", image.string()}, {"sessionToken", token}});
    EXPECT_TRUE(fs::exists(drive.contents() / fs::path(again).filename()));
    const TempDir backups;
    const fs::path backup(
        life.ok("create_local_backup", {{"destinationDir", backups.path().string()}, {"sessionToken", token}})
            .get<std::string>());
    EXPECT_TRUE(fs::exists(backup / "logos" / name));
  }
}

}  // namespace
}  // namespace vestrel::testing
