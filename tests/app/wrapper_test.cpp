// The wrapper around every body: argument reading, answers, and the locks a
// failing body leaves behind.
#include <stdexcept>

#include "app/command_kit.h"
#include "app_fixture.h"

namespace vestrel::testing {
namespace {

using namespace app::commands;
using nlohmann::json;

// The functions here are small command bodies, covering the ways a body can end: with a value, a
// Failure, a standard exception or a thrown int. WrapperTest lists them in its own table and runs
// them through dispatch_in, so the wrapper's answers and locks can be watched without a real
// command's work. The locks belong to the state shared by the calls of one test, so what one call
// poisons the next one meets.
std::vector<std::string> fund_names(const std::string& token) { return {"General", token}; }

// The lock is taken only to be held while the Failure unwinds the body; the connection itself is
// not used.
void fail_plainly(DatabaseHandle& handle) {
  auto connection = handle.lock();
  throw Failure("Fund name is required.");
}

void fail_abnormally(DatabaseHandle& handle, SessionStore& store) {
  auto connection = handle.lock();
  auto held = store.lock();
  throw std::runtime_error("disk I/O went away");
}

void fail_holding_the_database(DatabaseHandle& handle) {
  auto connection = handle.lock();
  throw std::runtime_error("disk I/O went away");
}

// An int does not derive from std::exception, so a handler for standard exceptions alone would let
// it through.
void fail_with_something_odd(AuditJournalLock& lock) {
  auto path = lock.lock();
  throw 42;
}

// Answers 7 only if the database lock can still be taken, which makes it the probe to run after a
// failing body.
std::int64_t touch_db(DatabaseHandle& handle) {
  auto connection = handle.lock();
  return 7;
}

std::vector<std::string> pending(const NewFundInput& input, const std::string& token, DatabaseHandle&) {
  return {input.name, token};
}

std::string echo_record(const NewFundInput& input, std::optional<std::int64_t> id) {
  return input.name + "/" + (id ? std::to_string(*id) : "none");
}

class WrapperTest : public AppTest {
 protected:
  // The readers after each body stand in the order of its parameters: `pending` takes the input,
  // the token, then the database handle.
  const std::vector<Command> table = {
      command<std::vector<std::string>>("names", fund_names, text("sessionToken")),
      command<std::vector<std::string>>("pending", pending, input<NewFundInput>("input"), text("sessionToken"), db),
      command<void>("plain_failure", fail_plainly, db),
      command<void>("fault", fail_abnormally, db, sessions),
      command<void>("odd_fault", fail_with_something_odd, journal),
      command<void>("database_fault", fail_holding_the_database, db),
      command<std::int64_t>("touch_db", touch_db, db),
      command<std::string>("echo", echo_record, input<NewFundInput>("input"), optional_integer("id")),
  };

  // The result is dereferenced unchecked, so the name must be one in the table.
  app::Answer run(std::string_view name, const std::string& arguments) {
    return *dispatch_in(table, name, arguments, host, *state);
  }
};

TEST_F(WrapperTest, AResultIsWrittenAsCompactJson) {
  // The token holds quotes: they are unescaped when the argument is read and must be escaped again
  // in the answer.
  const app::Answer answer = run("names", R"({"sessionToken":"t \"1\""})");
  ASSERT_TRUE(answer.ok);
  EXPECT_EQ(answer.json, R"(["General","t \"1\""])");
  EXPECT_EQ(run("echo", R"({"input":{"name":"Mission","description":""},"id":-3})").json, R"("Mission/-3")");
}

TEST_F(WrapperTest, EveryArgumentIsReadBeforeTheBodyRuns) {
  // Each of the first two calls leaves out one argument, and the refusal must name that one.
  EXPECT_EQ(failure_text(run("pending", R"({"sessionToken":"t"})")),
            "invalid args `input` for command `pending`: command pending missing required key input");
  EXPECT_EQ(failure_text(run("pending", R"({"input":{"name":"n","description":"d"}})")),
            "invalid args `sessionToken` for command `pending`: command pending missing required key sessionToken");
  const app::Answer answer = run("pending", R"({"input":{"name":"n","description":"d"},"sessionToken":"t"})");
  ASSERT_TRUE(answer.ok) << answer.json;
  EXPECT_EQ(answer.json, R"(["n","t"])");
}

TEST_F(WrapperTest, AnOrdinaryFailureLeavesTheLocksUsable) {
  EXPECT_EQ(failure_text(run("plain_failure", "{}")), "Fund name is required.");
  EXPECT_EQ(run("touch_db", "{}").json, "7");
  EXPECT_FALSE(state->db.poisoned());
}

TEST_F(WrapperTest, AFaultPoisonsExactlyTheLocksItHeld) {
  EXPECT_EQ(failure_text(run("fault", "{}")), "disk I/O went away");
  EXPECT_TRUE(state->db.poisoned());
  EXPECT_TRUE(state->sessions.poisoned());
  // The body never took these two locks, so its exception must leave them alone.
  EXPECT_FALSE(state->journal.poisoned());
  EXPECT_FALSE(state->auth_attempts.poisoned());
  // Every later command that needs the lock is refused, for good.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(failure_text(run("touch_db", "{}")), "poisoned lock: another task failed inside");
  }
  // Commands that do not need it still run.
  EXPECT_TRUE(run("names", R"({"sessionToken":"t"})").ok);
}

TEST_F(WrapperTest, AnExceptionOfAnyKindIsAnsweredAndPoisons) {
  const std::string text = failure_text(run("odd_fault", "{}"));
  EXPECT_FALSE(text.empty());
  EXPECT_TRUE(state->journal.poisoned());
  EXPECT_FALSE(state->db.poisoned());
}

TEST_F(WrapperTest, AFaultPoisonsTheLockOfARealCommandToo) {
  const auto target = folder.path() / "export.csv";
  const json save = {{"path", target.string()},      {"contents", "a,b\n"},       {"sessionToken", token},
                     {"auditAction", "export"},       {"auditEntityType", "audit_log"}, {"auditSummary", "CSV export"}};
  // Saving once before the fault shows that the later refusal comes from the poisoned lock and not
  // from the arguments.
  EXPECT_TRUE(call("save_text_file", save).ok);
  EXPECT_EQ(failure_text(run("database_fault", "{}")), "disk I/O went away");
  // The file is still written; only the audit step needs the database.
  std::filesystem::remove(target);
  EXPECT_EQ(failure_text(call("save_text_file", save)), "poisoned lock: another task failed inside");
  EXPECT_TRUE(std::filesystem::exists(target));
  // Without the audit texts the database is not needed.
  json plain = save;
  // One missing audit text is enough, though the action and the entity type are still given.
  plain.erase("auditSummary");
  EXPECT_TRUE(call("save_text_file", plain).ok);
}

}  // namespace
}  // namespace vestrel::testing
