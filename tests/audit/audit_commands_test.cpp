// The commands of the audit log screen: the listing and the verification.

#include "audit_fixture.h"
#include "records/records.h"

namespace vestrel::testing {
namespace {

class AuditCommandsTest : public AuditTest {
 protected:
  AuditCommandsTest() : db_(std::move(connection_)) {
    admin_ = open_session(sessions_, "ana", "Admin");
    treasurer_ = open_session(sessions_, "tomas", "Treasurer");
    viewer_ = open_session(sessions_, "vera", "Viewer");
  }
  void change(const std::string& summary) {
    auto connection = db_.lock();
    record_audit_event(*connection, journal_, "export", "csv", 0, summary);
  }
  std::string failure_of(const std::function<void()>& body) {
    try {
      body();
    } catch (const Failure& error) {
      return error.text();
    }
    return "";
  }

  DatabaseHandle db_;
  SessionStore sessions_;
  std::string admin_, treasurer_, viewer_;
};

TEST_F(AuditCommandsTest, ListingShowsTheNewest200ToAnySignedInUser) {
  EXPECT_EQ(records::write_json(list_audit_logs(viewer_, db_, sessions_)), "[]");
  {
    auto connection = db_.lock();
    with_transaction(*connection, [&] {
      for (int i = 1; i <= 250; ++i) insert_audit_log(*connection, "create", "donor", i, "Donor " + std::to_string(i));
    });
  }
  change("Report exported");
  const auto rows = list_audit_logs(viewer_, db_, sessions_);
  ASSERT_EQ(rows.size(), 200u);
  EXPECT_EQ(rows.front().id, 251);
  EXPECT_EQ(rows.back().id, 52);
  const std::string first = records::write_json(rows.front());
  EXPECT_TRUE(first.starts_with(R"({"id":251,"action":"export","entityType":"csv","entityId":0,)"
                                R"("summary":"Report exported","beforeJson":"","afterJson":"","createdAt":")"))
      << first;

  EXPECT_EQ(failure_of([&] { list_audit_logs("not-a-session", db_, sessions_); }),
            "Session expired. Please sign in again.");
  db_.poison();
  EXPECT_EQ(failure_of([&] { list_audit_logs(viewer_, db_, sessions_); }), "poisoned lock: another task failed inside");
}

TEST_F(AuditCommandsTest, VerificationExportsFirstAndReports) {
  for (int i = 0; i < 4; ++i) change("Report " + std::to_string(i));
  // A fifth change whose export failed stays pending until the check.
  {
    auto connection = db_.lock();
    with_audit_savepoint(*connection, [&] {
      insert_audit_log(*connection, "export", "csv", 0, "Report 4");
      insert_journal_outbox(*connection, new_audit_journal_event("export", "csv", 0, "Report 4", "", ""));
    });
  }
  const auto report = verify_audit_journal_integrity(admin_, db_, sessions_, journal_);
  EXPECT_TRUE(report.is_valid);
  EXPECT_EQ(report.total_entries, 5u);
  EXPECT_EQ(report.checked_at_unix, 1'767'225'600u);
  expect_independently_valid_journal(journal_file(), 5);
  const std::string json = records::write_json(report);
  EXPECT_EQ(json, R"({"isValid":true,"totalEntries":5,"lastSequence":5,"lastHash":")" + report.last_hash +
                      R"(","stateSequence":5,"stateLastHash":")" + report.last_hash +
                      R"(","checkedAtUnix":1767225600,"problems":[]})");

  // The state file changed by hand shows in the report.
  write_file(state_file(), "{\"sequence\": 5, \"lastHash\": \"x\"}");
  const auto damaged = verify_audit_journal_integrity(admin_, db_, sessions_, journal_);
  EXPECT_FALSE(damaged.is_valid);
  EXPECT_EQ(damaged.problems,
            std::vector<std::string>{"Journal state last hash does not match the last journal entry hash."});
  EXPECT_EQ(damaged.state_last_hash, "x");
}

TEST_F(AuditCommandsTest, VerificationRefusals) {
  EXPECT_EQ(failure_of([&] { verify_audit_journal_integrity(treasurer_, db_, sessions_, journal_); }),
            "Permission denied. This action requires Admin role.");
  EXPECT_EQ(failure_of([&] { verify_audit_journal_integrity(viewer_, db_, sessions_, journal_); }),
            "Permission denied. This action requires Admin role.");

  // A pending event already in a journal whose chain is broken: the export
  // refuses, and so does the check.
  change("Report 1");
  change("Report 2");
  auto lines = file_lines(journal_file());
  auto altered = nlohmann::ordered_json::parse(lines[0]);
  altered["summary"] = "Report one";
  write_file(journal_file(), join_lines({altered.dump(), lines[1]}));
  {
    auto connection = db_.lock();
    connection->execute("UPDATE audit_journal_outbox SET exported_at = NULL WHERE id = 2");
  }
  EXPECT_EQ(failure_of([&] { verify_audit_journal_integrity(admin_, db_, sessions_, journal_); }),
            "The audit journal contains invalid data and cannot safely resume synchronization.");
}

// The status the window shows: any signed-in user may ask. It tells of the
// latest export: reachable while that could write to the journal, and not,
// with that export's one sentence in the books' language, while the journal
// is out of reach. Asked then, it tries the export again itself, so it turns
// once the journal is back; otherwise it reads no file at all.
TEST_F(AuditCommandsTest, TheJournalsStatusTellsWhileItIsOutOfReachAndTurnsOnceItIsBack) {
  const auto status_of = [&](const std::string& token) {
    return records::write_json(get_audit_journal_status(token, db_, sessions_, journal_));
  };
  const std::string reachable = R"({"reachable":true,"message":""})";
  const auto pending_events = [&] {
    return db_.lock()->query_one("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL",
                                 [](const Statement& row) { return row.integer(0); });
  };
  change("Report 1");
  for (const std::string& token : {admin_, treasurer_, viewer_}) EXPECT_EQ(status_of(token), reachable);
  EXPECT_EQ(failure_of([&] { get_audit_journal_status("not-a-session", db_, sessions_, journal_); }),
            "Session expired. Please sign in again.");

  const struct {
    const char* language;
    std::string sentence;
  } cases[] = {
      {"English", "These books' audit journal is not in " + journal_dir().string() +
                      ", which is an empty folder: connect the drive that holds it, and the events waiting for it "
                      "are written to it then."},
      {"Spanish", "El journal de auditoría de estos libros no está en " + journal_dir().string() +
                      ", que es una carpeta vacía: conecte la unidad que lo contiene, y los eventos que lo esperan "
                      "se escribirán en él entonces."},
  };
  const std::filesystem::path away = temp_.path() / "drive";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.language);
    {
      auto connection = db_.lock();
      connection->execute(
          "INSERT OR REPLACE INTO church_profile (id, church_name, address, city, state, zip_code, "
          "default_language) VALUES (1, 'Grace', '', '', '', '', ?1)",
          std::string(c.language));
    }
    // The drive that holds the journal folder is away; its mount point
    // stays, an empty folder. Nothing is pending, so nothing is read: the
    // status still tells of the latest export.
    std::filesystem::rename(journal_dir(), away);
    std::filesystem::create_directory(journal_dir());
    EXPECT_EQ(status_of(viewer_), reachable);

    change("Report while away");
    const std::string away_status = records::write_json(AuditJournalStatus{false, c.sentence});
    for (const std::string& token : {admin_, treasurer_, viewer_}) EXPECT_EQ(status_of(token), away_status);
    EXPECT_TRUE(std::filesystem::is_empty(journal_dir()));
    EXPECT_EQ(pending_events(), 1);

    // Back: asked again, the status writes the waiting event and turns.
    std::filesystem::remove(journal_dir());
    std::filesystem::rename(away, journal_dir());
    EXPECT_EQ(status_of(viewer_), reachable);
    EXPECT_EQ(pending_events(), 0);
    EXPECT_EQ(status_of(viewer_), reachable);
  }
  expect_independently_valid_journal(journal_file(), 3);

  db_.poison();
  EXPECT_EQ(failure_of([&] { get_audit_journal_status(viewer_, db_, sessions_, journal_); }),
            "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vestrel::testing
