// First-run setup, sign-in with its lock-out, and the sign-in snapshot.
#include <fstream>

#include "support/book.h"

namespace vestrel::testing {
namespace {

// A clock the test moves by hand.
class ManualClock {
 public:
  ManualClock() : now_(vestrel::now_unix()) {
    set_clock_source([this] { return std::chrono::system_clock::time_point(std::chrono::seconds(now_)); });
  }
  ~ManualClock() { set_clock_source(nullptr); }
  void advance(std::int64_t seconds) { now_ += seconds; }

 private:
  std::int64_t now_;
};

LoginInput credentials(std::string username, std::string password) { return {std::move(username), std::move(password)}; }

std::string login_failure(Book& book, const std::string& username, const std::string& password) {
  return failure_of([&] { login(credentials(username, password), book.db, book.sessions, book.attempts, book.journal); });
}

TEST(Login, FiveFailuresLockTheNameForFiveMinutes) {
  Book book;
  ManualClock clock;
  // Surrounding blanks and ASCII case share one count.
  for (const char* name : {"ada", " ADA ", "Ada", "ada", "nobody"}) {
    EXPECT_EQ(login_failure(book, name, name == std::string("nobody") ? "correct horse" : "wrong"),
              "Invalid username or password.")
        << name;
  }
  // Only four failures so far under "login:ada"; the fifth locks it.
  EXPECT_EQ(login_failure(book, "ada", "wrong"), "Invalid username or password.");
  EXPECT_EQ(login_failure(book, "ada", "correct horse"), "Too many failed attempts. Try again in 300 seconds.");
  clock.advance(299);
  EXPECT_EQ(login_failure(book, " Ada", "correct horse"), "Too many failed attempts. Try again in 1 seconds.");
  // The very second the lock runs out lets the attempt through.
  clock.advance(1);
  const BootstrapPayload payload =
      login(credentials(" ada ", "correct horse"), book.db, book.sessions, book.attempts, book.journal);
  EXPECT_EQ(payload.user.username, "ada");
  EXPECT_FALSE(payload.recovery_key.has_value());
  EXPECT_EQ(validate_session(payload.session_token, book.sessions).role, "Admin");

  // A lock that has run out starts the count again: four failures after it
  // do not lock the name.
  for (int i = 0; i < 5; ++i) login_failure(book, "ada", "wrong");
  EXPECT_EQ(login_failure(book, "ada", "correct horse"), "Too many failed attempts. Try again in 300 seconds.");
  clock.advance(300);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login_failure(book, "ada", "wrong"), "Invalid username or password.");
  login(credentials("ada", "correct horse"), book.db, book.sessions, book.attempts, book.journal);

  // Four failures and a success clear the count.
  for (int i = 0; i < 4; ++i) login_failure(book, "ada", "wrong");
  login(credentials("ada", "correct horse"), book.db, book.sessions, book.attempts, book.journal);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(login_failure(book, "ada", "wrong"), "Invalid username or password.");
  EXPECT_EQ(login_failure(book, "ada", " correct horse"), "Invalid username or password.");
  EXPECT_EQ(login_failure(book, "ada", "correct horse"), "Too many failed attempts. Try again in 300 seconds.");
  // Sign-in never writes an audit row.
  EXPECT_EQ(book.audit_rows(), 0);
}

TEST(Login, ExactNamesInactiveUsersAndUnacceptedTerms) {
  Book book;
  EXPECT_EQ(login_failure(book, "Ada", "correct horse"), "Invalid username or password.");
  book.exec("UPDATE users SET is_active = 0");
  EXPECT_EQ(login_failure(book, "ada", "correct horse"), "Invalid username or password.");
  book.exec("UPDATE users SET is_active = 1");
  // Without accepted terms nothing is counted.
  book.exec("DELETE FROM legal_acceptances");
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(login_failure(book, "ada", "wrong"), std::string(kLegalTermsRequiredText));
  }
  book.accept_terms();
  // Two failures above (Ada, inactive ada) plus two: the lock is not yet set.
  for (int i = 0; i < 2; ++i) login_failure(book, "ada", "wrong");
  EXPECT_NO_THROW(login(credentials("ada", "correct horse"), book.db, book.sessions, book.attempts, book.journal));
}

TEST(InitialSetup, ChecksAndAtomicWrites) {
  Book book(false);
  auto input = sample_setup_input();
  input.password = "1234567";
  EXPECT_EQ(failure_of([&] { create_initial_setup(input, book.db, book.sessions); }),
            "Password must be at least 8 characters.");
  input.password = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";  // four characters, eight bytes
  EXPECT_EQ(failure_of([&] { create_initial_setup(input, book.db, book.sessions); }),
            std::string(kLegalTermsRequiredText));
  book.accept_terms();
  EXPECT_FALSE(is_configured(book.db));

  // A failure while storing the recovery key leaves neither profile nor user.
  book.exec("CREATE TRIGGER refuse_key BEFORE INSERT ON password_recovery BEGIN SELECT RAISE(ABORT, 'disk full'); END");
  EXPECT_EQ(failure_of([&] { create_initial_setup(input, book.db, book.sessions); }), "disk full");
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM church_profile"), 0);
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM users"), 0);
  EXPECT_FALSE(is_configured(book.db));
  book.exec("DROP TRIGGER refuse_key");

  input.church_name = "   ";
  input.date_format = "dd/mm/yyyy";
  const BootstrapPayload payload = create_initial_setup(input, book.db, book.sessions);
  EXPECT_TRUE(is_configured(book.db));
  EXPECT_EQ(payload.church_profile.church_name, "");
  EXPECT_EQ(payload.church_profile.date_format, "Auto");
  EXPECT_EQ(payload.user.role, "Admin");
  ASSERT_TRUE(payload.recovery_key.has_value());
  EXPECT_EQ(payload.recovery_key->size(), 24u);
  EXPECT_EQ(require_admin(payload.session_token, book.sessions).username, "ada");
  EXPECT_EQ(payload.departments.size(), 5u);
  EXPECT_TRUE(payload.funds.empty() && payload.donors.empty() && payload.donations.empty());
  EXPECT_EQ(failure_of([&] { create_initial_setup(input, book.db, book.sessions); }),
            "This app is already configured.");
  EXPECT_EQ(book.audit_rows(), 0);
}

// The member names of a JSON object in the order the text holds them.
std::vector<std::string> top_level_keys(const std::string& json) {
  const nlohmann::ordered_json parsed = nlohmann::ordered_json::parse(json);
  std::vector<std::string> keys;
  for (auto it = parsed.begin(); it != parsed.end(); ++it) keys.push_back(it.key());
  return keys;
}

TEST(Snapshot, KeysInOrderWithEmptyAndFilledLists) {
  Book book;
  const std::vector<std::string> expected = {
      "churchProfile", "user", "sessionToken", "recoveryKey", "donors", "donations", "expenses", "internalTransfers",
      "conferenceRemittances", "conferenceRemittanceBatches", "funds", "accounts", "weeklyBatches", "departments"};
  const std::string empty = records::write_json(
      login(credentials("ada", "correct horse"), book.db, book.sessions, book.attempts, book.journal));
  EXPECT_EQ(top_level_keys(empty), expected);
  EXPECT_NE(empty.find(R"("recoveryKey":null,"donors":[],"donations":[],"expenses":[],"internalTransfers":[],)"
                       R"("conferenceRemittances":[],"conferenceRemittanceBatches":[],"funds":[],"accounts":[],)"
                       R"("weeklyBatches":[],"departments":[{"id":5,"name":"Building")"),
            std::string::npos)
      << empty;
  EXPECT_NE(empty.find(R"("user":{"fullName":"Ada Admin","username":"ada","role":"Admin"},"sessionToken":")"),
            std::string::npos);

  create_fund({"General", "", std::nullopt}, book.admin, book.db, book.sessions, book.journal);
  create_account({"Bank", "Checking", 100, ""}, book.admin, book.db, book.sessions, book.journal);
  create_donor({"Ana", "", "", "English"}, book.admin, book.db, book.sessions, book.journal);
  book.exec("INSERT INTO donations (donation_date, donor_id, fund, fund_id, account, account_id, amount_cents) "
            "VALUES ('2026-01-04', 1, 'General', 1, 'Bank', 1, 500)");
  const std::string filled = records::write_json(
      login(credentials("ada", "correct horse"), book.db, book.sessions, book.attempts, book.journal));
  EXPECT_EQ(top_level_keys(filled), expected);
  EXPECT_NE(filled.find(R"("donors":[{"id":1,"name":"Ana","email":"","phone":"","preferredLanguage":"English",)"
                        R"("yearTotalCents":500,"status":"Active"}],"donations":[{"id":1,"date":"2026-01-04",)"
                        R"("donorId":1,"weeklyBatchId":null,"donor":"Ana","fund":"General","fundId":1,)"
                        R"("account":"Bank","accountId":1,"amountCents":500,"reference":""}])"),
            std::string::npos)
      << filled;

  // The user's row is found by its exact stored name only.
  auto connection = book.db.lock();
  EXPECT_EQ(failure_of([&] { load_bootstrap_payload(*connection, "Ada", "token"); }), "Query returned no rows");
}

}  // namespace
}  // namespace vestrel::testing

namespace vestrel::testing {
namespace {

TEST(Login, AJournalThatCannotBeWrittenKeepsNobodyOut) {
  Book book;
  // The journal folder becomes a plain file: every export now fails.
  const std::filesystem::path folder = *book.journal.lock();
  std::filesystem::remove_all(folder);
  std::ofstream(folder) << "not a folder";
  const auto funds = create_fund({"General", "", std::nullopt}, book.admin, book.db, book.sessions, book.journal);
  EXPECT_EQ(funds.size(), 1u);
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 1);
  const BootstrapPayload payload =
      login({"ada", "correct horse"}, book.db, book.sessions, book.attempts, book.journal);
  EXPECT_EQ(payload.funds.size(), 1u);
  EXPECT_EQ(book.count("SELECT COUNT(*) FROM audit_journal_outbox WHERE exported_at IS NULL"), 1);
}

// Sign-in reads the audit tables' last pages ahead of the first change; a
// book whose audit tables cannot be read still lets its users in.
TEST(Login, AuditTablesThatCannotBeReadKeepNobodyOut) {
  Book book;
  book.exec("DROP TABLE audit_logs");
  book.exec("DROP TABLE audit_journal_outbox");
  const BootstrapPayload payload =
      login({"ada", "correct horse"}, book.db, book.sessions, book.attempts, book.journal);
  EXPECT_EQ(payload.user.username, "ada");
}

}  // namespace
}  // namespace vestrel::testing
