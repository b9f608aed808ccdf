// A user's own password change, the password reset with the recovery key and
// the Admin's rotation of that key.
#include <nlohmann/json.hpp>

#include "access/access.h"
#include "access/internal.h"
#include "audit/audit.h"
#include "records/requests.h"
#include "records/results.h"

namespace vestrel {
namespace {

constexpr std::string_view kNewPasswordTooShortText = "New password must be at least 8 characters.";
constexpr std::string_view kRecoveryKeyIncorrectText = "Recovery key is incorrect.";

// Writes the audit row of a change whose row and event carry the same after
// snapshot and no before snapshot.
void record_after_only(Connection& connection, std::string_view entity_type, std::int64_t entity_id,
                       const std::string& summary, const std::string& after_json) {
  const std::string_view no_snapshot = "";
  insert_audit_log(connection, "recover", entity_type, entity_id, summary, no_snapshot, after_json);
  insert_journal_outbox(connection,
                        new_audit_journal_event("recover", entity_type, entity_id, summary, no_snapshot, after_json));
}

}  // namespace

bool clear_failed_logins_after_commit(const std::string& key, LoginAttemptStore& attempts) {
  // The count is erased whole or not at all: left as it was, it only keeps
  // the earlier failures counting. The warning's text is the lock's or the
  // clock's, never the name or the key.
  return run_benign_step(kFailedLoginsNotClearedWarning, [&] { clear_failed_logins(key, attempts); });
}

std::string change_password(const ChangePasswordInput& input, const std::string& session_token, DatabaseHandle& db,
                            SessionStore& sessions, AuditJournalLock& journal) {
  const Session session = validate_session(session_token, sessions);
  const std::string username = trim_text(input.username);
  if (username != session.username) throw Failure("You can only change the password for the signed-in user.");
  if (input.new_password.size() < kMinPasswordLength) throw Failure(std::string(kNewPasswordTooShortText));

  auto connection = db.lock();
  struct Row {
    std::int64_t id;
    std::string password_hash;
  };
  Row row;
  try {
    row = connection->query_one(
        "SELECT id, password_hash FROM users WHERE username = ?1 AND is_active = 1",
        [](const Statement& statement) { return Row{statement.integer(0), statement.text(1)}; }, username);
  } catch (const Failure&) {
    throw Failure("User was not found.");
  }
  if (!verify_password(input.current_password, row.password_hash)) throw Failure("Current password is incorrect.");

  run_audited_change(*connection, journal, [&] {
    const std::string new_hash = hash_password(input.new_password);
    connection->execute("UPDATE users SET password_hash = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", new_hash,
                        row.id);
    AuditRecord record;
    record.action = "update";
    record.entity_type = "user";
    record.entity_id = row.id;
    record.summary = "Password changed for user " + username;
    record.event_before_json = "";
    record.event_after_json = audit_snapshot(nlohmann::json{{"passwordChanged", true}, {"username", username}});
    return record;
  });
  return "Password changed successfully.";
}

RecoveryKeyResult reset_password_with_recovery(const ResetPasswordWithRecoveryInput& input, DatabaseHandle& db,
                                               LoginAttemptStore& attempts, AuditJournalLock& journal) {
  auto connection = db.lock();
  if (!legal_terms_accepted(*connection)) throw Failure(std::string(kLegalTermsRequiredText));
  const std::string key = attempt_key("recovery", input.username);
  check_login_throttle(key, attempts);

  const std::string username = trim_text(input.username);
  std::string new_recovery_key;
  try {
    with_audit_savepoint(*connection, [&] {
      if (input.new_password.size() < kMinPasswordLength) throw Failure(std::string(kNewPasswordTooShortText));

      std::string stored_key_hash;
      try {
        stored_key_hash =
            connection->query_one("SELECT recovery_key_hash FROM password_recovery WHERE id = 1",
                                  [](const Statement& row) { return row.text(0); });
      } catch (const Failure&) {
        throw Failure(
            "No recovery key has been created for this app. Use another Admin account or restore from a backup "
            "with a known password.");
      }

      const std::string typed_key = normalize_recovery_key(input.recovery_key);
      if (typed_key.empty() || !verify_password(typed_key, stored_key_hash)) {
        throw Failure(std::string(kRecoveryKeyIncorrectText));
      }

      std::int64_t user_id = 0;
      try {
        user_id = connection->query_one("SELECT id FROM users WHERE username = ?1 AND is_active = 1",
                                        [](const Statement& row) { return row.integer(0); }, username);
      } catch (const Failure&) {
        throw Failure("Active user was not found.");
      }

      const std::string new_hash = hash_password(input.new_password);
      connection->execute("UPDATE users SET password_hash = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2",
                          new_hash, user_id);
      new_recovery_key = generate_recovery_key(*connection);
      record_after_only(
          *connection, "user", user_id, "Password reset with recovery key for user " + username,
          audit_snapshot(
              nlohmann::json{{"passwordRecovered", true}, {"recoveryKeyRotated", true}, {"username", username}}));
    });
  } catch (const Failure&) {
    // Every refusal from here on counts against the name, so that the key
    // cannot be guessed faster than sign-in allows. If the count itself
    // fails, that failure is the answer.
    record_failed_login(key, attempts);
    throw;
  }

  // Committed: the new password is in force and only the new key verifies.
  // From here on nothing may keep the new key from its holder.
  sync_audit_journal_or_warn(*connection, journal);
  clear_failed_logins_after_commit(key, attempts);
  return RecoveryKeyResult{"Password reset successfully. Save the new recovery key now.", new_recovery_key};
}

RecoveryKeyResult rotate_password_recovery_key(const std::string& session_token, DatabaseHandle& db,
                                               SessionStore& sessions, AuditJournalLock& journal) {
  const Session session = require_admin(session_token, sessions);
  auto connection = db.lock();
  std::string new_recovery_key;
  with_audit_savepoint(*connection, [&] {
    new_recovery_key = generate_recovery_key(*connection);
    std::int64_t user_id = 0;
    try {
      user_id = connection->query_one("SELECT id FROM users WHERE username = ?1 AND is_active = 1",
                                      [](const Statement& row) { return row.integer(0); }, session.username);
    } catch (const Failure&) {
      user_id = 0;  // the key belongs to the installation, not to the user
    }
    record_after_only(*connection, "password_recovery", user_id, "Password recovery key rotated",
                      audit_snapshot(nlohmann::json{{"recoveryKeyRotated", true}, {"username", session.username}}));
  });
  sync_audit_journal_or_warn(*connection, journal);
  return RecoveryKeyResult{"New recovery key created. Save it now.", new_recovery_key};
}

}  // namespace vestrel
