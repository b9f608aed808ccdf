// A journal line found after the state's entry at start counts only when it
// is whole. A power cut while such a line was unsynced can tear it at a page
// (the disk holding the first page and not the next) or leave bytes of
// another file there; the next start must keep every acknowledged event
// once, write every pending one once, and leave a valid journal, then and
// after a further change and start. Each case makes its cut here: the
// changes after an acknowledged one are left as a kill before their syncs
// leaves them (their rows pending, the state as before them), and their
// lines as the power cut tore them.
#include <algorithm>
#include <functional>
#include <map>

#include "audit_fixture.h"
#include "support/program.h"

namespace vestrel::testing {
namespace {

namespace fs = std::filesystem;

struct Folder {
  fs::path data;
  fs::path journal;
  fs::path state;
  explicit Folder(const fs::path& base)
      : data(base / "data"),
        journal(data / kJournalFolderName / kJournalFileName),
        state(data / kJournalFolderName / kJournalStateFileName) {}
};

// A line of another journal's chain: the entry after `line` as another
// chain would have it, its own previous hash, key and hash.
std::string line_of_another_chain(const std::string& line) {
  AuditJournalEntry entry = parse_journal_entry(line);
  entry.previous_hash = std::string(64, 'a');
  entry.event_key = "00000000-0000-4000-8000-000000000000";
  entry.entry_hash = journal_entry_hash(entry);
  return journal_entry_line(entry);
}

// The books as a kill and a power cut left them: an acknowledged fund, then
// `unacknowledged` donors whose lines the journal holds after the state's
// entry, with their rows pending. Answers those lines (each with its line
// feed); the journal holds them whole until the caller tears them.
std::vector<std::string> leave_unacknowledged(const Folder& folder, int unacknowledged,
                                              const std::string& name = "Dora") {
  std::string synced_journal;
  std::string synced_state;
  std::int64_t acknowledged = 0;
  {
    InProcessApp life(folder.data);
    const std::string token = set_up_church(life);
    life.ok("create_fund", with_token(fund_input("General"), token));
    synced_journal = read_file(folder.journal);
    synced_state = read_file(folder.state);
    acknowledged = life.count("SELECT MAX(id) FROM audit_journal_outbox");
    for (int i = 0; i < unacknowledged; ++i) {
      life.ok("create_donor", with_token(donor_input(name + " " + std::to_string(i + 1)), token));
    }
  }
  const std::string journal = read_file(folder.journal);
  EXPECT_EQ(journal.substr(0, synced_journal.size()), synced_journal);
  std::vector<std::string> lines = file_lines(folder.journal);
  lines.erase(lines.begin(), lines.end() - unacknowledged);
  for (std::string& line : lines) line += '\n';
  Connection connection = open_database(folder.data / kDatabaseFileName);
  connection.execute("UPDATE audit_journal_outbox SET exported_at = NULL WHERE id > ?1", acknowledged);
  write_file(folder.state, synced_state);
  write_file(folder.journal, synced_journal);
  return lines;
}

std::string session_of(InProcessApp& life) { return life.ok("login", kLogin)["sessionToken"]; }

// The journal's integrity report, and whether every event of the books is
// in it exactly once with none pending.
struct Look {
  nlohmann::json report;
  bool each_event_once = true;
  std::int64_t pending = 0;
  std::string journal;
};

Look look_at(InProcessApp& life, const Folder& folder, const std::string& token) {
  Look look;
  const app::Answer answer = life.call("verify_audit_journal_integrity", {{"sessionToken", token}});
  look.report = answer.ok ? nlohmann::json::parse(answer.json) : nlohmann::json{{"failed", answer.json}};
  look.pending = life.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL");
  look.journal = read_file(folder.journal);
  std::map<std::string, int> found;
  for (const std::string& line : file_lines(folder.journal)) {
    const nlohmann::json entry = nlohmann::json::parse(line, nullptr, false);
    if (entry.is_object() && entry.contains("eventKey")) ++found[entry["eventKey"].get<std::string>()];
  }
  const auto keys = life.state->db.lock()->query("SELECT event_key FROM audit_journal_outbox",
                                                 [](const Statement& row) { return row.text(0); });
  for (const std::string& key : keys) look.each_event_once = look.each_event_once && found[key] == 1;
  look.each_event_once = look.each_event_once && found.size() == keys.size();
  return look;
}

// What the start after a cut leaves, and a further change and start after
// it: a valid journal of `entries` entries (and one more), holding every
// event once, none pending, its first bytes still `kept`.
void expect_mended(const Folder& folder, const char* what, int entries, const std::string& kept) {
  {
    InProcessApp life(folder.data);  // its start exports what is pending
    const std::string token = session_of(life);
    const Look look = look_at(life, folder, token);
    EXPECT_TRUE(look.report.value("isValid", false)) << what << ": " << look.report.dump();
    EXPECT_EQ(look.report.value("totalEntries", 0), entries) << what;
    EXPECT_EQ(look.pending, 0) << what;
    EXPECT_TRUE(look.each_event_once) << what << ":\n" << look.journal;
    EXPECT_EQ(look.journal.substr(0, kept.size()), kept) << what;
    life.ok("create_donor", with_token(donor_input("Later"), token));
  }
  InProcessApp life(folder.data);
  const Look look = look_at(life, folder, session_of(life));
  EXPECT_TRUE(look.report.value("isValid", false)) << what << ": " << look.report.dump();
  EXPECT_EQ(look.report.value("totalEntries", 0), entries + 1) << what;
  EXPECT_EQ(look.pending, 0) << what;
  EXPECT_TRUE(look.each_event_once) << what << ":\n" << look.journal;
}

TEST(JournalTail, ATornEndIsCutBackAndEveryEventWrittenOnce) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* what;
    int unacknowledged;
    std::function<std::string(const Lines&)> torn;
    std::size_t kept;  // how many of the lines stay as written
    const char* name;
  } cases[] = {
      {"a whole line without its line feed", 1,
       [](const Lines& lines) { return lines[0].substr(0, lines[0].size() - 1); }, 1, "Dora"},
      {"half a line", 1, [](const Lines& lines) { return lines[0].substr(0, lines[0].size() / 2); }, 0, "Dora"},
      {"a line cut inside a character", 1,
       [](const Lines& lines) { return lines[0].substr(0, lines[0].find("\xc3\xab") + 1); }, 0, "Zo\xc3\xab"},
      {"a whole line of another chain", 1,
       [](const Lines& lines) { return line_of_another_chain(lines[0]) + "\n"; }, 0, "Dora"},
      {"garbage after a whole line", 1,
       [](const Lines& lines) { return lines[0] + "\xff\xfe{\"sequence\":\n" + std::string(3, '\0'); }, 1, "Dora"},
      {"blank bytes after a whole line", 1, [](const Lines& lines) { return lines[0] + "  \n\n"; }, 1, "Dora"},
      {"several whole lines, then a torn one", 3,
       [](const Lines& lines) { return lines[0] + lines[1] + lines[2].substr(0, 100); }, 2, "Dora"},
      {"several whole lines, then one whole but without its line feed", 3,
       [](const Lines& lines) { return lines[0] + lines[1] + lines[2].substr(0, lines[2].size() - 1); }, 3, "Dora"},
  };
  for (const auto& c : cases) {
    const TempDir base;
    const Folder folder(base.path());
    const Lines lines = leave_unacknowledged(folder, c.unacknowledged, c.name);
    const std::string synced = read_file(folder.journal);
    const int acknowledged = static_cast<int>(file_lines(folder.journal).size());
    write_file(folder.journal, synced + c.torn(lines));
    std::string kept = synced;
    for (std::size_t i = 0; i < c.kept; ++i) kept += lines[i];
    expect_mended(folder, c.what, acknowledged + c.unacknowledged, kept);
  }
}

// The same entry as `line` with one thing about it changed, its hash made
// anew for it (`rehash`) or left as it was.
std::string changed_line(const std::string& line, const std::function<void(AuditJournalEntry&)>& change,
                         bool rehash) {
  AuditJournalEntry entry = parse_journal_entry(line);
  change(entry);
  if (rehash) entry.entry_hash = journal_entry_hash(entry);
  return journal_entry_line(entry) + "\n";
}

// Stale bytes after the state's entry (a drive without ordered data keeps
// such after a power cut) may hold a whole copy of an earlier line: its
// event is exported and the file holds it before, so it is cut with the rest
// of the tail. And a line there carrying a pending event's key counts only
// when it follows the chain: its sequence, its link to the state's entry
// and its own hash.
TEST(JournalTail, AStaleCopyOfAnEarlierLineIsCutAndALineOffTheChainNeverCounts) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* what;
    std::function<std::string(const Lines& written, const Lines& unacknowledged)> torn;
  } cases[] = {
      {"a whole copy of the state's own entry", [](const Lines& written, const Lines&) { return written.back(); }},
      {"a whole copy of the first entry, then half of the next one",
       [](const Lines& written, const Lines& unacknowledged) {
         return written.front() + unacknowledged[0].substr(0, unacknowledged[0].size() / 2);
       }},
      {"a copy of an earlier entry after a line that counts",
       [](const Lines& written, const Lines& unacknowledged) { return unacknowledged[0] + written.front(); }},
      {"the pending event's line linked to another entry",
       [](const Lines&, const Lines& unacknowledged) {
         return changed_line(unacknowledged[0], [](AuditJournalEntry& entry) { entry.previous_hash = std::string(64, 'b'); },
                             true);
       }},
      {"the pending event's line with a hash that is not its own",
       [](const Lines&, const Lines& unacknowledged) {
         return changed_line(unacknowledged[0], [](AuditJournalEntry& entry) { entry.summary += " (torn)"; }, false);
       }},
      {"the pending event's line with a sequence that does not follow",
       [](const Lines&, const Lines& unacknowledged) {
         return changed_line(unacknowledged[0], [](AuditJournalEntry& entry) { ++entry.sequence; }, true);
       }},
  };
  for (const auto& c : cases) {
    const TempDir base;
    const Folder folder(base.path());
    const Lines unacknowledged = leave_unacknowledged(folder, 2);
    const std::string synced = read_file(folder.journal);
    Lines written = file_lines(folder.journal);
    for (std::string& line : written) line += '\n';
    const std::string torn = c.torn(written, unacknowledged);
    write_file(folder.journal, synced + torn);
    expect_mended(folder, c.what, static_cast<int>(written.size()) + 2, synced);
  }
}

// What the state counts is never cut: damage up to its entry, or a line after
// it whose event the books count as exported, stays in the file, start after
// start, and the check reports it as it always did (through the export's
// failure where the export cannot go on).
TEST(JournalTail, WhatTheStateCountsIsNeverCut) {
  const struct {
    const char* what;
    std::function<void(const Folder&, const std::vector<std::string>&)> damage;
    const char* reported;  // part of the check's answer
  } cases[] = {
      {"an earlier line altered, and a line of another chain after the state's",
       [](const Folder& folder, const std::vector<std::string>& lines) {
         std::string journal = read_file(folder.journal);
         journal[journal.find("\"summary\":\"") + 11] ^= 0x20;  // the first entry's
         write_file(folder.journal, journal + line_of_another_chain(lines[0]) + "\n");
       },
       "Line 1 hash does not match its contents."},
      {"the state behind a line whose event is exported, then a torn line",
       [](const Folder& folder, const std::vector<std::string>& lines) {
         write_file(folder.journal, read_file(folder.journal) + lines[0] + lines[1].substr(0, 200));
         Connection connection = open_database(folder.data / kDatabaseFileName);
         const std::string key = nlohmann::json::parse(lines[0])["eventKey"];
         connection.execute("UPDATE audit_journal_outbox SET exported_at = CURRENT_TIMESTAMP WHERE event_key = ?1",
                            key);
       },
       "syntax error while parsing value"},
  };
  for (const auto& c : cases) {
    const TempDir base;
    const Folder folder(base.path());
    const std::vector<std::string> lines = leave_unacknowledged(folder, 2);
    c.damage(folder, lines);
    const std::string damaged = read_file(folder.journal);
    for (int start = 0; start < 2; ++start) {
      InProcessApp life(folder.data);
      const app::Answer answer = life.call("verify_audit_journal_integrity", {{"sessionToken", session_of(life)}});
      EXPECT_NE(answer.json.find(c.reported), std::string::npos) << c.what << ": " << answer.json;
      if (answer.ok) {
        EXPECT_FALSE(nlohmann::json::parse(answer.json).value("isValid", true)) << c.what;
      }
      EXPECT_EQ(read_file(folder.journal).substr(0, damaged.size()), damaged) << c.what;
    }
  }
}

}  // namespace
}  // namespace vestrel::testing
