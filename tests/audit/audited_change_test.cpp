// Audited changes: the change, its audit row and its event commit together or
// not at all, and a failed export never fails the change.

#include "audit_fixture.h"

namespace vestrel::testing {
namespace {

using AuditedChangeTest = AuditTest;

// Follows one change through the three places it reaches: the audit row, the outbox event and the
// journal file. The database is new, so the fund gets id 1.
TEST_F(AuditedChangeTest, ChangeRowAndEventCommitTogetherAndReachTheJournal) {
  const auto record = create_fund("Missions");
  EXPECT_EQ(record.entity_id, 1);

  const auto row = connection_.query_one(
      "SELECT action, entity_type, entity_id, summary, before_json, after_json FROM audit_logs",
      [](const Statement& s) {
        return std::vector<std::string>{s.text(0), s.text(1), std::to_string(s.integer(2)), s.text(3), s.text(4),
                                        s.text(5)};
      });
  // create_fund gives the members as name, description, fundScope; the snapshot stores them sorted
  // by key. A creation has no earlier state, so its before text is empty.
  const std::string snapshot = R"({"description":"","fundScope":"local","name":"Missions"})";
  EXPECT_EQ(row, (std::vector<std::string>{"create", "fund", "1", "Fund created: Missions", "", snapshot}));

  // Picking only exported rows makes this query depend on the export having marked the event.
  const auto event_key = connection_.query_one("SELECT event_key FROM audit_journal_outbox WHERE exported_at IS NOT NULL",
                                               [](const Statement& s) { return s.text(0); });
  // The key has the form of a random (version 4) UUID: 36 characters with hyphens, the version
  // digit at index 14 and the variant digit, one of 8, 9, a or b, at index 19.
  EXPECT_EQ(event_key.size(), 36u);
  EXPECT_EQ(event_key[14], '4');
  EXPECT_NE(std::string("89ab").find(event_key[19]), std::string::npos);
  EXPECT_EQ(pending_events(), 0);

  const auto last = expect_independently_valid_journal(journal_file(), 1);
  EXPECT_EQ(last["eventKey"], event_key);
  EXPECT_EQ(last["afterJson"], snapshot);
  EXPECT_EQ(last["beforeJson"], "");
  EXPECT_EQ(last["summary"], "Fund created: Missions");
}

// The first fund gives every table one row to keep, a name to collide with and an event key to
// repeat. Each case then inserts Youth before it fails, so there is always something to roll back.
TEST_F(AuditedChangeTest, AFailedChangeLeavesNothingBehind) {
  create_fund("General");
  const std::string journal_before = read_file(journal_file());

  // The change's own refusal, a database failure in it, and a failure of the
  // outbox insert after the audit row was written (a repeated event key).
  const std::vector<std::function<void()>> failures = {
      [&] {
        run_audited_change(connection_, journal_, [&]() -> AuditRecord {
          connection_.execute("INSERT INTO funds (name) VALUES ('Youth')");
          throw Failure("Fund was not found.");
        });
      },
      [&] {
        run_audited_change(connection_, journal_, [&]() -> AuditRecord {
          connection_.execute("INSERT INTO funds (name) VALUES ('Youth')");
          connection_.execute("INSERT INTO funds (name) VALUES ('General')");
          return {};
        });
      },
      [&] {
        const auto key = connection_.query_one("SELECT event_key FROM audit_journal_outbox",
                                               [](const Statement& s) { return s.text(0); });
        // Uses the savepoint directly, so that the test can build the event itself and give it the
        // key already in the outbox.
        with_audit_savepoint(connection_, [&] {
          connection_.execute("INSERT INTO funds (name) VALUES ('Youth')");
          insert_audit_log(connection_, "create", "fund", 2, "Fund created: Youth", "", "{}");
          auto event = new_audit_journal_event("create", "fund", 2, "Fund created: Youth", "", "{}");
          event.event_key = key;
          insert_journal_outbox(connection_, event);
        });
      },
  };
  // Matched to the failures by index, so both lists must keep the same order.
  const std::vector<std::string> texts = {"Fund was not found.", "UNIQUE constraint failed: funds.name",
                                          "UNIQUE constraint failed: audit_journal_outbox.event_key"};
  for (std::size_t i = 0; i < failures.size(); ++i) {
    try {
      failures[i]();
      ADD_FAILURE() << "case " << i << " succeeded";
    } catch (const Failure& error) {
      EXPECT_EQ(error.text(), texts[i]);
    }
    EXPECT_EQ(count("SELECT COUNT(*) FROM funds"), 1) << i;
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_logs"), 1) << i;
    EXPECT_EQ(count("SELECT COUNT(*) FROM audit_journal_outbox"), 1) << i;
    // SQLite leaves autocommit mode while a savepoint is open and returns to it once the outermost
    // one is released or rolled back, so a nonzero value means none was left behind.
    EXPECT_TRUE(sqlite3_get_autocommit(connection_.raw())) << "the savepoint is still open after case " << i;
  }
  EXPECT_EQ(read_file(journal_file()), journal_before);
}

// The call passes no snapshots. Comparing with '' also proves that empty text is stored, since
// NULL would not match.
TEST_F(AuditedChangeTest, RecordAuditEventWritesEmptySnapshots) {
  record_audit_event(connection_, journal_, "export", "monthly_report", 0, "Monthly report exported");
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_logs WHERE before_json = '' AND after_json = '' AND entity_id = 0"), 1);
  const auto last = expect_independently_valid_journal(journal_file(), 1);
  EXPECT_EQ(last["beforeJson"], "");
  EXPECT_EQ(last["afterJson"], "");
  EXPECT_EQ(last["action"], "export");
  EXPECT_EQ(last["entityType"], "monthly_report");
}

TEST_F(AuditedChangeTest, ChangesInARowChainInCommitOrder) {
  for (const auto* name : {"A", "B", "C", "D", "E"}) create_fund(name);
  const auto keys = connection_.query("SELECT event_key FROM audit_journal_outbox ORDER BY id",
                                      [](const Statement& s) { return s.text(0); });
  ASSERT_EQ(keys.size(), 5u);
  // A set drops duplicates, so five members mean five different keys.
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), 5u);
  expect_independently_valid_journal(journal_file(), 5);
  const auto lines = file_lines(journal_file());
  // Keys were read in outbox id order, so line i of the journal must carry the key of the event
  // inserted at place i.
  for (std::size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(nlohmann::json::parse(lines[i])["eventKey"], keys[i]);
  }
}

TEST_F(AuditedChangeTest, AFailedExportOnlyWarnsAndTheNextExportCatchesUp) {
  // A file where the journal folder should be makes every export fail.
  write_file(journal_dir(), "in the way");
  {
    CapturedLog log;
    create_fund("Building");
    EXPECT_NE(log.text().find("[WARN app_lib] " + std::string(kJournalSyncPendingWarning)), std::string::npos)
        << log.text();
  }
  EXPECT_EQ(count("SELECT COUNT(*) FROM funds"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_logs"), 1);
  EXPECT_EQ(pending_events(), 1);

  // With the obstacle gone the folder can be created. Exporting Youth must also write the waiting
  // Building event, and before its own: two entries, with Youth last.
  std::filesystem::remove(journal_dir());
  create_fund("Youth");
  EXPECT_EQ(pending_events(), 0);
  const auto last = expect_independently_valid_journal(journal_file(), 2);
  EXPECT_EQ(last["summary"], "Fund created: Youth");
}

// Here the folder is usable and only the lock refuses. The fund is still created, and its event
// stays pending.
TEST_F(AuditedChangeTest, APoisonedJournalLockOnlyWarns) {
  journal_.poison();
  CapturedLog log;
  create_fund("Missions");
  EXPECT_NE(log.text().find(std::string(kJournalSyncPendingWarning) + std::string(kPoisonedLockText) + "\n"),
            std::string::npos)
      << log.text();
  EXPECT_EQ(pending_events(), 1);
}

TEST_F(AuditedChangeTest, SnapshotsSortTheirKeysAndRefuseNonObjects) {
  EXPECT_EQ(audit_snapshot({{"username", "ana"}, {"role", "Admin"}, {"isActive", true}, {"fundId", nullptr}}),
            R"({"fundId":null,"isActive":true,"role":"Admin","username":"ana"})");
  // Keys sort by byte value, not alphabetically: B (0x42) comes before a (0x61), and after a
  // shared a, b (0x62) comes before the first byte of é (0xc3). The expected text is split because
  // a raw string literal does not process \x escapes.
  EXPECT_EQ(audit_snapshot({{"b", 1}, {"B", -2}, {"a\xc3\xa9", "x"}, {"ab", "y"}}),
            R"({"B":-2,"ab":"y","a)" "\xc3\xa9" R"(":"x","b":1})");
  EXPECT_THROW(audit_snapshot(nlohmann::json::array({1, 2})), Failure);
}

}  // namespace
}  // namespace vestrel::testing
