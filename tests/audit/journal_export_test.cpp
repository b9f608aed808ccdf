// The export of pending outbox events: at start-up, after a failure, and the
// repair of a journal whose export was cut short.

#include <cctype>
#include <cstdio>
#include <functional>
#include <tuple>

#include "audit_fixture.h"
#include "support/program.h"

namespace vestrel::testing {
namespace {

class JournalExportTest : public AuditTest {
 protected:
  // Commits events without exporting them, as a run that ended early does.
  void commit_unexported(int events) {
    for (int i = 0; i < events; ++i) {
      with_audit_savepoint(connection_, [&] {
        insert_audit_log(connection_, "create", "donor", i + 1, "Donor created: " + std::to_string(i + 1));
        insert_journal_outbox(connection_, new_audit_journal_event("create", "donor", i + 1,
                                                                   "Donor created: " + std::to_string(i + 1), "", ""));
      });
    }
  }
  void export_now() { export_pending_audit_events(connection_, journal_dir()); }
  std::string export_error() {
    try {
      export_now();
    } catch (const Failure& error) {
      return error.text();
    }
    return "";
  }
};

TEST_F(JournalExportTest, StartUpExportAppendsPendingEventsInOrder) {
  commit_unexported(3);
  EXPECT_EQ(pending_events(), 3);
  export_now();
  EXPECT_EQ(pending_events(), 0);
  expect_independently_valid_journal(journal_file(), 3);
  const auto lines = file_lines(journal_file());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(nlohmann::json::parse(lines[i])["summary"], "Donor created: " + std::to_string(i + 1));
  }
  EXPECT_EQ(read_journal_state(journal_dir()).sequence, 3u);
}

TEST_F(JournalExportTest, NothingPendingTouchesNoFile) {
  export_now();
  EXPECT_FALSE(std::filesystem::exists(journal_dir()));
}

TEST_F(JournalExportTest, AFailingExportLeavesEventsPending) {
  commit_unexported(2);
  write_file(journal_dir(), "not a folder");
  EXPECT_NE(export_error(), "");
  EXPECT_EQ(pending_events(), 2);

  // A partial line where the state names an entry stops the export before
  // anything is appended, and stays: the state counts it as acknowledged.
  std::filesystem::remove(journal_dir());
  std::filesystem::create_directories(journal_dir());
  write_file(state_file(), R"({"sequence": 1, "lastHash": "feed"})");
  write_file(journal_file(), R"({"sequence":1,"createdAt)");
  EXPECT_NE(export_error().find("syntax error"), std::string::npos);
  EXPECT_EQ(pending_events(), 2);
  EXPECT_EQ(read_file(journal_file()), R"({"sequence":1,"createdAt)");

  // Bytes that are not UTF-8 there make the file unreadable as a whole.
  write_file(journal_file(), "{\"summary\":\"\xff\"}\n");
  EXPECT_EQ(export_error(), "stream did not contain valid UTF-8");
  EXPECT_EQ(pending_events(), 2);
  EXPECT_EQ(read_file(journal_file()), "{\"summary\":\"\xff\"}\n");
}

TEST_F(JournalExportTest, ALineWrittenButStateNotMovedIsRepairedNotRepeated) {
  commit_unexported(1);
  export_now();
  const std::string state_after_one = read_file(state_file());
  commit_unexported(1);
  export_now();
  const std::string journal_after_two = read_file(journal_file());
  // The second export wrote its line but "crashed" before moving the state
  // and before marking the row.
  write_file(state_file(), state_after_one);
  connection_.execute("UPDATE audit_journal_outbox SET exported_at = NULL WHERE id = 2");

  export_now();
  EXPECT_EQ(pending_events(), 0);
  EXPECT_EQ(read_file(journal_file()), journal_after_two);
  const auto last = expect_independently_valid_journal(journal_file(), 2);
  const auto state = read_journal_state(journal_dir());
  EXPECT_EQ(state.sequence, 2u);
  EXPECT_EQ(state.last_hash, last["entryHash"].get<std::string>());

  // State moved but the row not marked: the state is written again as it
  // was (its sync may have failed) and the row marked.
  connection_.execute("UPDATE audit_journal_outbox SET exported_at = NULL WHERE id = 2");
  const std::string state_before = read_file(state_file());
  export_now();
  EXPECT_EQ(pending_events(), 0);
  EXPECT_EQ(read_file(journal_file()), journal_after_two);
  EXPECT_EQ(read_file(state_file()), state_before);
}

TEST_F(JournalExportTest, ReconcilingRefusesWhatItCannotRepair) {
  commit_unexported(3);
  export_now();
  const std::string good_journal = read_file(journal_file());
  const std::string good_state = read_file(state_file());
  auto lines = file_lines(journal_file());
  auto altered = nlohmann::ordered_json::parse(lines[0]);
  altered["summary"] = "Donor created: someone else";
  const auto last = nlohmann::json::parse(lines[2]);

  struct Case {
    std::string journal;
    std::string state;
    std::string error;
  };
  const std::vector<Case> cases = {
      {join_lines({altered.dump(), lines[1], lines[2]}), good_state,
       "The audit journal contains invalid data and cannot safely resume synchronization."},
      {join_lines({lines[0], lines[2]}), good_state,
       "The audit journal contains invalid data and cannot safely resume synchronization."},
      {good_journal, "{\"sequence\": 4, \"lastHash\": \"" + last["entryHash"].get<std::string>() + "\"}",
       "The audit journal file is missing entries recorded by its state and cannot be repaired automatically."},
      {good_journal, R"({"sequence": 3, "lastHash": "0000"})",
       "The audit journal state hash conflicts with the journal file and cannot be repaired automatically."},
  };
  for (const auto& c : cases) {
    write_file(journal_file(), c.journal);
    write_file(state_file(), c.state);
    connection_.execute("UPDATE audit_journal_outbox SET exported_at = NULL WHERE id = 3");
    EXPECT_EQ(export_error(), c.error);
    EXPECT_EQ(pending_events(), 1);
    EXPECT_EQ(read_file(journal_file()), c.journal);
  }
}

TEST_F(JournalExportTest, BlankAndCarriageReturnLinesAreSearchedLikeOthers) {
  commit_unexported(2);
  export_now();
  const auto lines = file_lines(journal_file());
  write_file(journal_file(), "\n" + lines[0] + "\r\n   \n\u00a0\u3000\n" + lines[1] + "\r\n");
  connection_.execute("UPDATE audit_journal_outbox SET exported_at = NULL WHERE id = 2");
  export_now();
  EXPECT_EQ(pending_events(), 0);
  EXPECT_EQ(file_lines(journal_file()).size(), 5u);
}

// What one export leaves: its failure text, the two files and the rows still pending.
struct ExportOutcome {
  std::string error;
  std::string journal;
  std::string state;
  std::int64_t pending = 0;
  bool operator==(const ExportOutcome&) const = default;
};

void PrintTo(const ExportOutcome& outcome, std::ostream* out) {
  *out << "error '" << outcome.error << "', pending " << outcome.pending << ", journal:\n" << outcome.journal;
}

ExportOutcome export_outcome(Connection& connection, const std::filesystem::path& data_dir) {
  ExportOutcome outcome;
  const auto folder = data_dir / ".audit-journal";
  try {
    export_pending_audit_events(connection, folder);
  } catch (const Failure& error) {
    // A sentence that names the folder names it alike in any copy.
    outcome.error = error.text();
    const std::string named = data_dir.string();
    for (std::size_t at = outcome.error.find(named); at != std::string::npos; at = outcome.error.find(named, at)) {
      outcome.error.replace(at, named.size(), "<data>");
    }
  }
  outcome.journal = read_file(folder / "audit-journal.jsonl");
  outcome.state = read_file(folder / "journal-state.json");
  outcome.pending = connection.query_one("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL",
                                         [](const Statement& row) { return row.integer(0); });
  return outcome;
}

// The export keeps what it has read of the journal between writes. Whatever
// else changes the file in between, the next export answers exactly as one
// that reads the file for the first time.
TEST_F(JournalExportTest, OutsideChangesBetweenWritesGiveAFirstReadersAnswers) {
  const std::string bom = "\xEF\xBB\xBF";
  struct Case {
    std::string name;
    std::function<void(const std::filesystem::path& journal, const std::string& pending_key,
                       const std::string& pending_line)>
        change;
  };
  const auto lines_of = [](const std::filesystem::path& journal) { return file_lines(journal); };
  const std::vector<Case> cases = {
      {"nothing", [](auto&, auto&, auto&) {}},
      {"an earlier line broken in place, same size",
       [&](auto& journal, auto&, auto&) {
         auto lines = lines_of(journal);
         lines[1][1] = 'X';
         write_file(journal, join_lines(lines));
       }},
      {"the pending key written into an earlier line, same size",
       [&](auto& journal, auto& key, auto&) {
         auto lines = lines_of(journal);
         const auto at = lines[1].find("\"eventKey\":\"") + 12;
         lines[1].replace(at, key.size(), key);
         write_file(journal, join_lines(lines));
       }},
      {"an earlier summary changed, same size",
       [&](auto& journal, auto&, auto&) {
         auto lines = lines_of(journal);
         lines[0].replace(lines[0].find("Donor created: 1"), 16, "Donor created: 9");
         write_file(journal, join_lines(lines));
       }},
      {"cut back to its first line", [&](auto& journal, auto&, auto&) { write_file(journal, lines_of(journal)[0] + "\n"); }},
      {"a byte-order mark before the second line",
       [&](auto& journal, auto&, auto&) {
         auto lines = lines_of(journal);
         lines[1] = bom + lines[1];
         write_file(journal, join_lines(lines));
       }},
      {"replaced by a copy under a new inode",
       [&](auto& journal, auto&, auto&) {
         const auto copy = journal.parent_path() / "copy.jsonl";
         write_file(copy, read_file(journal));
         std::filesystem::rename(copy, journal);
       }},
      {"removed", [](auto& journal, auto&, auto&) { std::filesystem::remove(journal); }},
      {"the pending event's line written by a run that stopped before marking it",
       [](auto& journal, auto&, auto& line) { write_file(journal, read_file(journal) + line + "\n"); }},
      {"a partial last line", [](auto& journal, auto&, auto&) { write_file(journal, read_file(journal) + "{\"seq"); }},
      {"blank lines with carriage returns",
       [](auto& journal, auto&, auto&) { write_file(journal, read_file(journal) + "\r\n \r\n"); }},
      {"bytes that are not UTF-8 at the end",
       [](auto& journal, auto&, auto&) { write_file(journal, read_file(journal) + "\xff"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    connection_.execute("DELETE FROM audit_journal_outbox");
    std::filesystem::remove_all(journal_dir());
    commit_unexported(3);
    export_now();  // this process has now read the journal
    commit_unexported(1);
    const std::string pending_key = connection_.query_one(
        "SELECT event_key FROM audit_journal_outbox WHERE exported_at IS NULL", [](const Statement& row) {
          return row.text(0);
        });

    // The line that event gets, as an export elsewhere writes it.
    TempDir elsewhere;
    std::filesystem::copy(temp_.path(), elsewhere.path(), std::filesystem::copy_options::recursive);
    std::string pending_line;
    {
      Connection other = open_database(elsewhere / "quenlow.sqlite3");
      export_pending_audit_events(other, elsewhere / ".audit-journal");
      pending_line = file_lines(elsewhere / ".audit-journal" / "audit-journal.jsonl").back();
    }

    c.change(journal_file(), pending_key, pending_line);
    TempDir first_reader;
    std::filesystem::copy(temp_.path(), first_reader.path(), std::filesystem::copy_options::recursive);
    Connection fresh = open_database(first_reader / "quenlow.sqlite3");
    const ExportOutcome expected = export_outcome(fresh, first_reader.path());
    EXPECT_EQ(export_outcome(connection_, temp_.path()), expected);
    // A second round after this process's own append still agrees.
    commit_unexported(1);
    with_audit_savepoint(fresh, [&] {
      const auto row = connection_.query_one(
          "SELECT event_key, action, entity_type, entity_id, summary FROM audit_journal_outbox ORDER BY id DESC "
          "LIMIT 1",
          [](const Statement& r) {
            return std::tuple{r.text(0), r.text(1), r.text(2), r.integer(3), r.text(4)};
          });
      fresh.execute(
          "INSERT INTO audit_journal_outbox (event_key, action, entity_type, entity_id, summary) VALUES (?1, ?2, ?3, "
          "?4, ?5)",
          std::get<0>(row), std::get<1>(row), std::get<2>(row), std::get<3>(row), std::get<4>(row));
    });
    EXPECT_EQ(export_outcome(connection_, temp_.path()), export_outcome(fresh, first_reader.path()));
  }
}

// Start-up reads the journal in the background; a change made to the file
// while or after it reads still leaves the first write a first reader's answer.
TEST_F(JournalExportTest, OutsideChangesAfterStartUpsReadingGiveAFirstReadersAnswers) {
  commit_unexported(3);
  export_now();
  const std::vector<std::pair<std::string, std::function<void(const std::filesystem::path&, const std::string&)>>>
      changes = {
          {"nothing", [](auto&, auto&) {}},
          {"an earlier line broken in place, same size",
           [](auto& journal, auto&) {
             auto lines = file_lines(journal);
             lines[1][1] = 'X';
             write_file(journal, join_lines(lines));
           }},
          {"the pending key written into an earlier line, same size",
           [](auto& journal, auto& key) {
             auto lines = file_lines(journal);
             lines[1].replace(lines[1].find("\"eventKey\":\"") + 12, key.size(), key);
             write_file(journal, join_lines(lines));
           }},
      };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    // A folder this process has never read, as after a start.
    TempDir started;
    std::filesystem::copy(temp_.path(), started.path(), std::filesystem::copy_options::recursive);
    Connection books = open_database(started / "quenlow.sqlite3");
    prepare_journal_search(started / ".audit-journal");
    const AuditJournalEvent event = new_audit_journal_event("create", "donor", 9, "Donor created: 9", "", "");
    insert_journal_outbox(books, event);
    change(started / ".audit-journal" / "audit-journal.jsonl", event.event_key);

    TempDir first_reader;
    std::filesystem::copy(started.path(), first_reader.path(), std::filesystem::copy_options::recursive);
    Connection fresh = open_database(first_reader / "quenlow.sqlite3");
    const ExportOutcome expected = export_outcome(fresh, first_reader.path());
    EXPECT_EQ(export_outcome(books, started.path()), expected);
  }
}

// The same edit between two writes, against a process of its own started
// on a copy of the folder: its start-up export fails with the same text.
TEST_F(JournalExportTest, AnEarlierLineBrokenBetweenWritesFailsAsInANewProcess) {
  commit_unexported(3);
  export_now();
  commit_unexported(1);
  auto lines = file_lines(journal_file());
  lines[1][1] = 'X';  // same size, so only the file's times tell the change
  write_file(journal_file(), join_lines(lines));

  const DataFolderCopy other_process(temp_.path());
  const std::string error = export_error();
  EXPECT_NE(error.find("syntax error"), std::string::npos) << error;
  EXPECT_EQ(pending_events(), 1);
  const auto run = run_driver(other_process.path(), {});
  EXPECT_NE(run.standard_error.find(std::string(kJournalRecoveryPendingWarning) + error), std::string::npos)
      << run.standard_error;
}

TEST_F(JournalExportTest, AnAlteredEarlierLineDoesNotStopAnAppend) {
  commit_unexported(1);
  export_now();
  auto line = nlohmann::ordered_json::parse(file_lines(journal_file())[0]);
  line["summary"] = "tampered";
  write_file(journal_file(), line.dump() + "\n");
  commit_unexported(1);
  export_now();
  EXPECT_EQ(pending_events(), 0);
  EXPECT_EQ(file_lines(journal_file()).size(), 2u);
  const auto check = check_audit_journal(journal_dir());
  EXPECT_EQ(check.problems, std::vector<std::string>{"Line 1 hash does not match its contents."});
}

// An event counts as written only when a line holds its key as the same
// text, however that text is escaped. A line of another key, where these
// books have written nothing yet, is another journal's: nothing is appended
// to it and the event stays pending.
TEST_F(JournalExportTest, AKeyIsTheSameTextOrAnotherKey) {
  // Appended to, not built by `"\"" + text`: GCC 12 at -O3 warns of an
  // overlap in that operator's insert that cannot happen (-Wrestrict).
  const auto quoted = [](std::string_view text) {
    std::string out = "\"";
    out += text;
    out += '"';
    return out;
  };
  const std::vector<std::tuple<std::string, std::function<std::string(const std::string&)>, std::size_t>> cases = {
      {"as written", [&](const std::string& key) { return quoted(key); }, 1},
      {"escaped", [&](const std::string& key) {
         char escaped[8];
         std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(key[0]));
         return quoted(std::string(escaped) + key.substr(1));
       }, 1},
      {"upper case", [&](const std::string& key) {
         std::string upper = key;
         for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
         return quoted(upper);
       }, 2},
  };
  for (const auto& [name, written_key, lines] : cases) {
    SCOPED_TRACE(name);
    std::filesystem::remove_all(journal_dir());
    connection_.execute("DELETE FROM audit_journal_outbox");
    commit_unexported(1);
    export_now();
    std::string line = file_lines(journal_file())[0];
    const std::string key = nlohmann::json::parse(line)["eventKey"];
    const std::string as_written = quoted(key);
    line.replace(line.find(as_written), as_written.size(), written_key(key));
    write_file(journal_file(), line + "\n");
    connection_.execute("UPDATE audit_journal_outbox SET exported_at = NULL");
    const std::string error = export_error();
    if (lines == 1) {
      EXPECT_EQ(error, "");
      EXPECT_EQ(pending_events(), 0);
    } else {
      EXPECT_EQ(error, "These books' audit journal is not in " + journal_dir().string() +
                           ", which holds another journal: connect the drive that holds it, and the events waiting "
                           "for it are written to it then.");
      EXPECT_EQ(pending_events(), 1);
    }
    EXPECT_EQ(file_lines(journal_file()).size(), 1u);
  }
}

}  // namespace
}  // namespace vestrel::testing

namespace vestrel::testing {
namespace {

// The program's own start-up writes what an earlier run left pending, and
// only warns when it cannot.
TEST(JournalStartUp, StartUpExportsPendingEventsOrWarns) {
  TempDir data;
  {
    Connection connection = open_database(data / "quenlow.sqlite3");
    for (int i = 1; i <= 2; ++i) {
      with_audit_savepoint(connection, [&] {
        insert_audit_log(connection, "create", "donor", i, "Donor created");
        insert_journal_outbox(connection, new_audit_journal_event("create", "donor", i, "Donor created", "", "{}"));
      });
    }
  }
  // A folder where the journal file belongs makes the export fail while the
  // journal folder itself can still be created.
  std::filesystem::create_directories(data / ".audit-journal" / "audit-journal.jsonl");
  auto blocked = run_driver(data.path(), {});
  EXPECT_EQ(blocked.exit_status, 0) << blocked.standard_error;
  EXPECT_NE(blocked.standard_error.find(kJournalRecoveryPendingWarning), std::string::npos)
      << blocked.standard_error;

  std::filesystem::remove(data / ".audit-journal" / "audit-journal.jsonl");
  auto run = run_driver(data.path(), {});
  EXPECT_EQ(run.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error.find("pending recovery"), std::string::npos) << run.standard_error;
  expect_independently_valid_journal(data / ".audit-journal" / "audit-journal.jsonl", 2);
  Connection connection = open_database(data / "quenlow.sqlite3");
  EXPECT_EQ(connection.query_one("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL",
                                 [](const Statement& s) { return s.integer(0); }),
            0);
}

// The data folder is the user's own: a link they put at the journal's name
// is written through, to the file it leads to (an empty one they made there
// too), and the chain stays whole in that file. A link to no file leads
// nowhere (tests/app/links_out_of_reach_test.cpp).
TEST(JournalLinks, AppendsGoThroughALinkAtTheJournalsName) {
  namespace fs = std::filesystem;
  const struct {
    const char* what;
    bool entry_first;  // the journal holds an entry, moved to where the link leads
  } cases[] = {{"a link to the journal moved beside it", true}, {"a link to an empty file", false}};
  for (const auto& c : cases) {
    TempDir base;
    const fs::path data = base / "data";
    const fs::path folder = data / ".audit-journal";
    const fs::path moved = folder / "moved.jsonl";
    {
      InProcessApp life(data);
      const std::string token = set_up_church(life);
      if (c.entry_first) life.ok("create_fund", with_token(fund_input("General"), token));
    }
    if (c.entry_first) fs::rename(folder / "audit-journal.jsonl", moved);
    if (!c.entry_first) std::ofstream(moved).close();
    fs::create_symlink("moved.jsonl", folder / "audit-journal.jsonl");
    const int entries = c.entry_first ? 2 : 1;

    InProcessApp life(data);
    const std::string token = life.ok("login", kLogin)["sessionToken"];
    life.ok("create_fund", with_token(fund_input("Missions"), token));
    EXPECT_EQ(life.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 0) << c.what;
    const nlohmann::json report = life.ok("verify_audit_journal_integrity", {{"sessionToken", token}});
    EXPECT_TRUE(report.value("isValid", false)) << c.what << ": " << report.dump();
    EXPECT_EQ(report.value("totalEntries", 0), entries) << c.what;
    EXPECT_TRUE(fs::is_symlink(folder / "audit-journal.jsonl")) << c.what;
    expect_independently_valid_journal(moved, entries);
  }
}

}  // namespace
}  // namespace vestrel::testing
