/*
 * Runs the password change, the reset by recovery key and the key rotation against a real
 * database, then reads the tables back to see what was stored. Change and rotation start from a
 * session token, while reset needs accepted terms, a stored key and an active user, and counts its
 * refusals per name. The tests check the order of the refusals by giving input that is wrong in
 * more than one way. Successful commands are also followed into the audit log, and some into the
 * journal outbox.
 */
#include <regex>

#include "access/internal.h"
#include "command_fixture.h"
#include "support/captured_log.h"

namespace vestrel {
namespace {

using testing::CapturedLog;
using testing::failure_text;

constexpr std::string_view kKey = "ABCD-EFGH-JKLM-NPQR-STUV";
constexpr std::string_view kKeyNormalised = "ABCDEFGHJKLMNPQRSTUV";
// Five groups of four, without I, O, 0 and 1. It checks only the shape, as a new key is random.
const std::regex kDisplayedKey("[A-HJ-NP-Z2-9]{4}(-[A-HJ-NP-Z2-9]{4}){4}");

class PasswordCommandsTest : public testing::AccessCommandTest {
 protected:
  RecoveryKeyResult reset(const std::string& username, std::string_view key, const std::string& new_password) {
    return reset_password_with_recovery(ResetPasswordWithRecoveryInput{username, std::string(key), new_password}, db_,
                                        attempts_, journal_);
  }
  std::string reset_error(const std::string& username, std::string_view key, const std::string& new_password) {
    return failure_text([&] { reset(username, key, new_password); });
  }
  // Looks the name up with find, so asking never creates an entry; a missing entry reads as 0. The
  // name goes through attempt_key, so "Ana" and " ana" give the same count.
  std::uint32_t failures(const std::string& username) {
    auto map = attempts_.lock();
    const auto found = map->find(attempt_key("recovery", username));
    return found == map->end() ? 0 : found->second.failures;
  }
  std::string password_hash_of(const std::string& username) {
    auto connection = db_.lock();
    return connection->query_one("SELECT password_hash FROM users WHERE username = ?1",
                                 [](const Statement& row) { return row.text(0); }, username);
  }
};

TEST_F(PasswordCommandsTest, ChangePasswordChecksInOrder) {
  const std::int64_t ana = add_user("ana", "Viewer", "old-password");
  add_user("bob", "Viewer", "bob-password");
  const std::string token = sign_in("ana", "Viewer");
  const auto change = [&](const std::string& username, const std::string& current, const std::string& next) {
    return change_password(ChangePasswordInput{username, current, next}, token, db_, sessions_, journal_);
  };
  // Bob's password is right here, so the refusal can only come from the session belonging to ana.
  EXPECT_EQ(failure_text([&] { change("bob", "bob-password", "new-password"); }),
            "You can only change the password for the signed-in user.");
  // Both passwords are bad: the current one is wrong and the new one has 7 characters. The length
  // message shows that this test comes first.
  EXPECT_EQ(failure_text([&] { change("ana", "wrong", "seven77"); }), "New password must be at least 8 characters.");
  EXPECT_EQ(failure_text([&] { change("ana", "wrong-password", "new-password"); }), "Current password is incorrect.");
  EXPECT_EQ(count("audit_logs"), 0);

  // The user name is trimmed before it is compared with the session's.
  EXPECT_EQ(change(" ana ", "old-password", "new-password"), "Password changed successfully.");
  EXPECT_TRUE(verify_password("new-password", password_hash_of("ana")));
  // The audit_logs row keeps after_json empty for a plain change; the details appear only in the
  // outbox row checked next.
  EXPECT_EQ(scalar<std::string>("SELECT summary || '|' || after_json FROM audit_logs"),
            "Password changed for user ana|");
  EXPECT_EQ(scalar<std::string>("SELECT after_json FROM audit_journal_outbox"),
            R"({"passwordChanged":true,"username":"ana"})");
  EXPECT_NO_THROW(validate_session(token, sessions_));

  // The session is still open at this point, so the refusal comes from the users row, which must
  // be active at the time of the change.
  db_.lock()->execute("UPDATE users SET is_active = 0 WHERE id = ?1", ana);
  EXPECT_EQ(failure_text([&] { change("ana", "new-password", "newer-password"); }), "User was not found.");
}

TEST_F(PasswordCommandsTest, ResetRefusalsAreCountedAndLockTheNameOut) {
  add_user("ana", "Viewer", "old-password");
  // Terms are tested before anything is counted, so this refusal leaves the five counted attempts
  // below untouched.
  EXPECT_EQ(reset_error("ana", kKey, "new-password"), "Legal terms must be accepted before using this application.");
  accept_terms();
  EXPECT_EQ(failures("ana"), 0u) << "the legal-terms refusal counts nothing";

  // First counted refusal. Together with the short password, the blank key, the wrong key and the
  // unknown user below it makes five, which is what sets the lock.
  EXPECT_EQ(reset_error("ana", kKey, "new-password"),
            "No recovery key has been created for this app. Use another Admin account or restore from a backup with "
            "a known password.");
  store_recovery_key(std::string(kKeyNormalised));
  EXPECT_EQ(reset_error("ANA", kKey, "seven77"), "New password must be at least 8 characters.");
  // This key holds only dashes and blanks and normalises to empty text, which is refused as a
  // wrong key.
  EXPECT_EQ(reset_error(" ana", "- -- ", "new-password"), "Recovery key is incorrect.");
  // Differs from the stored key in its last letter only.
  EXPECT_EQ(reset_error("ana", "ABCD-EFGH-JKLM-NPQR-STUW", "new-password"), "Recovery key is incorrect.");
  // The counter folds case but the users lookup does not, so "Ana" finds no user and still adds to
  // ana's count.
  EXPECT_EQ(reset_error("Ana", kKey, "new-password"), "Active user was not found.") << "matched case-sensitively";
  EXPECT_EQ(failures("ana"), 5u);

  clock_.advance(60);
  // 60 of the 300 seconds have passed, leaving 240. The key and the new password are both good
  // here, so the lock alone stops the reset.
  EXPECT_EQ(reset_error("ana", kKey, "new-password"), "Too many failed attempts. Try again in 240 seconds.");
  EXPECT_EQ(failures("ana"), 5u) << "a refused attempt is not counted";
  EXPECT_TRUE(verify_password("old-password", password_hash_of("ana")));
  EXPECT_EQ(count("audit_logs"), 0);
  // Sign-in's count and other names are separate.
  EXPECT_NO_THROW(check_login_throttle(attempt_key("login", "ana"), attempts_));
  EXPECT_EQ(reset_error("bob", kKey, "new-password"), "Active user was not found.");

  clock_.advance(240);  // the lock has run out
  // An expired lock wipes the old five before this attempt is judged, so the short password is
  // counted as 1 and not as 6.
  EXPECT_EQ(reset_error("ana", kKey, "seven77"), "New password must be at least 8 characters.");
  EXPECT_EQ(failures("ana"), 1u);
}

TEST_F(PasswordCommandsTest, ResetSetsThePasswordAndIssuesANewKey) {
  accept_terms();
  const std::int64_t ana = add_user("ana", "Viewer", "old-password");
  store_recovery_key(std::string(kKeyNormalised));
  const std::string session = sign_in("ana", "Viewer");
  // Puts one failure on record so that the empty entry checked after the reset proves that success
  // clears it.
  record_failed_login(attempt_key("recovery", "ana"), attempts_);

  // The name is trimmed and the key is normalised from lower case and blanks, but the new password
  // keeps its outer blanks, as the verification below shows.
  const RecoveryKeyResult result = reset(" ana ", "abcd efgh jklm npqr stuv", " new password ");
  EXPECT_EQ(result.message, "Password reset successfully. Save the new recovery key now.");
  EXPECT_TRUE(std::regex_match(result.recovery_key, kDisplayedKey)) << result.recovery_key;
  EXPECT_TRUE(verify_password(" new password ", password_hash_of("ana")));
  EXPECT_EQ(attempts_.lock()->count(attempt_key("recovery", "ana")), 0u);
  EXPECT_NO_THROW(validate_session(session, sessions_)) << "open sessions stay";

  // The two bars in a row after the summary enclose an empty before_json. Unlike a plain change, a
  // reset writes its after_json to audit_logs as well as to the outbox.
  EXPECT_EQ(scalar<std::string>("SELECT action || '|' || entity_type || '|' || entity_id || '|' || summary || '|' || "
                                "before_json || '|' || after_json FROM audit_logs"),
            "recover|user|" + std::to_string(ana) +
                R"(|Password reset with recovery key for user ana||{"passwordRecovered":true,"recoveryKeyRotated":true,"username":"ana"})");
  EXPECT_EQ(scalar<std::string>("SELECT after_json FROM audit_journal_outbox"),
            R"({"passwordRecovered":true,"recoveryKeyRotated":true,"username":"ana"})");
  // The row now describes the new key, which has not been used yet, so last_used_at is null
  // although a reset has just taken place.
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM password_recovery WHERE last_used_at IS NULL"), 1);

  // The used key is gone; the new one is the only valid key.
  EXPECT_EQ(reset_error("ana", kKey, "another-password"), "Recovery key is incorrect.");
  // The hash is made from the normalised key, so the displayed form must lose its dashes before it
  // can match.
  EXPECT_TRUE(verify_password(normalize_recovery_key(result.recovery_key),
                              scalar<std::string>("SELECT recovery_key_hash FROM password_recovery")));
}

// By the time the count is cleared the new password is already stored, so a failure there must not
// hide the new recovery key from the user. The helper therefore returns false and logs a warning
// where clear_failed_logins would throw.
TEST_F(PasswordCommandsTest, ACommittedResetStillAnswersWhenClearingTheCountFails) {
  LoginAttemptStore poisoned;
  poisoned.poison();
  {
    // The inner block limits the log capture to the poisoned store.
    CapturedLog log;
    EXPECT_FALSE(clear_failed_logins_after_commit(attempt_key("recovery", "ana"), poisoned));
    EXPECT_EQ(log.text(), "[WARN app_lib] " + std::string(kFailedLoginsNotClearedWarning) +
                              std::string(kPoisonedLockText) + "\n");
  }
  LoginAttemptStore healthy;
  record_failed_login(attempt_key("recovery", "ana"), healthy);
  EXPECT_TRUE(clear_failed_logins_after_commit(attempt_key("recovery", "ana"), healthy));
  EXPECT_TRUE(healthy.lock()->empty());
}

TEST_F(PasswordCommandsTest, RotationReplacesTheKeyAndKeepsCreatedAt) {
  accept_terms();
  const std::int64_t root = add_user("root", "Admin");
  store_recovery_key(std::string(kKeyNormalised));
  // Plants values that a rotation must treat differently: created_at has to survive, while
  // last_used_at has to become null. Without them both checks below could pass by default.
  db_.lock()->execute("UPDATE password_recovery SET created_at = '2020-01-01 00:00:00', last_used_at = 'x'");

  // The name tess has no users row, yet the message is about the role, so permission is judged
  // from the session before the user is looked up.
  EXPECT_EQ(failure_text([&] {
              rotate_password_recovery_key(sign_in("tess", "Treasurer"), db_, sessions_, journal_);
            }),
            "Permission denied. This action requires Admin role.");

  const RecoveryKeyResult result = rotate_password_recovery_key(sign_in("root", "Admin"), db_, sessions_, journal_);
  EXPECT_EQ(result.message, "New recovery key created. Save it now.");
  EXPECT_TRUE(std::regex_match(result.recovery_key, kDisplayedKey)) << result.recovery_key;
  EXPECT_EQ(count("password_recovery"), 1);
  EXPECT_EQ(scalar<std::string>("SELECT created_at FROM password_recovery"), "2020-01-01 00:00:00");
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM password_recovery WHERE last_used_at IS NULL"), 1);
  // Terms are accepted and root is active, so the old key itself is what gets refused.
  EXPECT_EQ(reset_error("root", kKey, "new-password"), "Recovery key is incorrect.");
  EXPECT_EQ(scalar<std::string>("SELECT entity_type || '|' || entity_id || '|' || summary || '|' || after_json "
                                "FROM audit_logs"),
            "password_recovery|" + std::to_string(root) +
                R"(|Password recovery key rotated|{"recoveryKeyRotated":true,"username":"root"})");

  // A signed-in Admin without an active row still rotates; the entity id is 0.
  rotate_password_recovery_key(sign_in("ghost", "Admin"), db_, sessions_, journal_);
  // Highest id first picks the ghost rotation, the latest of the two audit rows.
  EXPECT_EQ(scalar<std::int64_t>("SELECT entity_id FROM audit_logs ORDER BY id DESC LIMIT 1"), 0);
  // Joins the JSON and summary of the audit rows into one text, so a single search covers both
  // rotations. The key searched for is the displayed one from root's rotation.
  const std::string all = scalar<std::string>("SELECT group_concat(after_json || summary) FROM audit_logs");
  EXPECT_EQ(all.find(result.recovery_key), std::string::npos) << "no key in the audit trail";
}

}  // namespace
}  // namespace vestrel
