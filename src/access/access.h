// Users, sessions and access: the in-memory sessions and the role guards,
// password hashing, the recovery key, the failed-attempt table, the legal
// terms, and the user-management and password commands.
//
// Every operation reports an ordinary refusal by throwing Failure with the
// text the user sees. None of these texts ever carries a password, a
// recovery key or a session token.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "storage/storage.h"

namespace vestrel {

// The state object `journal` (the audit trail's lock around the journal
// folder), repeated here so this header does not depend on the audit header.
using AuditJournalLock = Guarded<std::filesystem::path>;

// Request and result records (defined with the other records).
struct AcceptLegalTermsInput;
struct ChangePasswordInput;
struct NewUserInput;
struct UpdateUserInput;
struct ResetPasswordWithRecoveryInput;
struct RecoveryKeyResult;
struct User;

// A signed-in user's session, keyed by its token in the SessionStore.
struct Session {
  std::string username;
  std::string role;
  std::int64_t expires_at_unix = 0;
};

// Failed sign-in or recovery attempts under one attempt key.
struct LoginAttempt {
  std::int64_t locked_until_unix = 0;
  std::uint32_t failures = 0;
};

// The state objects `sessions` and `authAttempts`.
using SessionMap = std::unordered_map<std::string, Session>;
using SessionStore = Guarded<SessionMap>;
using LoginAttemptStore = Guarded<std::unordered_map<std::string, LoginAttempt>>;

// ---------------------------------------------------------------------------
// Constants and the texts other layers compare against

inline constexpr std::int64_t kSessionIdleSeconds = 1800;
inline constexpr std::size_t kMinPasswordLength = 8;
inline constexpr std::uint32_t kLoginMaxFailures = 5;
inline constexpr std::int64_t kLoginLockoutSeconds = 300;
inline constexpr std::string_view kCurrentTermsVersion = "2026-05-22.1";
inline constexpr std::string_view kRecoveryKeyAlphabet = "ABCDEFGHJKLMNPQRSTUVWXYZ23456789";

inline constexpr std::string_view kRoleAdmin = "Admin";
inline constexpr std::string_view kRoleTreasurer = "Treasurer";
inline constexpr std::string_view kRoleViewer = "Viewer";

inline constexpr std::string_view kSessionExpiredText = "Session expired. Please sign in again.";
inline constexpr std::string_view kAdminRequiredText = "Permission denied. This action requires Admin role.";
inline constexpr std::string_view kAdminOrTreasurerRequiredText =
    "Permission denied. This action requires Admin or Treasurer role.";
inline constexpr std::string_view kLegalTermsRequiredText =
    "Legal terms must be accepted before using this application.";

// ---------------------------------------------------------------------------
// Text helpers shared by the access rules

// Removes leading and trailing white space (the Unicode White_Space set).
std::string trim_text(std::string_view text);

// ---------------------------------------------------------------------------
// Sessions and role guards

// Opens a session for an already trimmed user name; returns its token.
std::string open_session(SessionStore& sessions, const std::string& username, const std::string& role);
inline std::string create_session(SessionStore& sessions, const std::string& username, const std::string& role) {
  return open_session(sessions, username, role);
}

// Checks a token exactly as received, slides its expiry and returns a copy of
// the session. Throws "Session expired. Please sign in again." for a blank,
// unknown or expired token (an expired entry is removed).
Session validate_session(const std::string& session_token, SessionStore& sessions);
// The body of a list command: validate_session, then `load` on the locked
// connection; its answer is the list.
template <class Load>
auto load_for_session(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions, Load&& load) {
  validate_session(session_token, sessions);
  auto connection = db.lock();
  return load(*connection);
}
// validate_session, then the role must be "Admin".
Session require_admin(const std::string& session_token, SessionStore& sessions);
// validate_session, then the role must be "Admin" or "Treasurer".
Session require_admin_or_treasurer(const std::string& session_token, SessionStore& sessions);

// Removes every session of `username` from a map the caller has locked.
void drop_user_sessions(SessionMap& sessions, const std::string& username);
// The same, taking the `sessions` lock itself.
void drop_user_sessions(SessionStore& sessions, const std::string& username);
// Ends every session (after a restore of the books).
void clear_all_sessions(SessionStore& sessions);

// Command `logout`.
void logout(const std::string& session_token, SessionStore& sessions);

// ---------------------------------------------------------------------------
// Password hashing (Argon2id, PHC strings)

// Hashes the password bytes as given (never trimmed) with Argon2id
// m=19456 KiB, t=2, p=1, a fresh 16-byte salt and a 32-byte output.
std::string hash_password(std::string_view password);

// Verifies a password against a stored PHC string with the algorithm and
// parameters that the string names. Throws Failure with the parser's text
// when the stored text is not a PHC string; returns false for a well-formed
// string that cannot match (another algorithm, unusable parameters).
bool verify_password(std::string_view password, const std::string& stored_hash);

// verify_password on a thread of its own, so that the caller can do other
// work while Argon2 runs (sign-in reads its snapshot meanwhile). `passed`
// waits for the answer and gives what verify_password gives, its Failure
// included. Without a thread to be had, `passed` checks on the calling
// thread. Both texts are the caller's and must outlive the check; the
// destructor waits for the thread.
class PasswordCheck {
 public:
  PasswordCheck(std::string_view password, const std::string& stored_hash);
  ~PasswordCheck();
  PasswordCheck(const PasswordCheck&) = delete;
  PasswordCheck& operator=(const PasswordCheck&) = delete;

  bool passed();

 private:
  void run();

  // Argon2's work area for the parameters this program hashes with.
  static const std::size_t kWorkAreaBytes;

  std::string_view password_;
  const std::string& stored_hash_;
  std::unique_ptr<unsigned char[]> work_area_;
  std::thread thread_;
  bool done_ = false;
  bool passed_ = false;
  std::exception_ptr failure_;
};

// ---------------------------------------------------------------------------
// Recovery key

// Keeps only ASCII letters and digits, upper-casing the letters.
std::string normalize_recovery_key(std::string_view typed_key);
// Cuts symbols into consecutive groups of at most `group_size`.
std::vector<std::string> split_recovery_key_groups(std::string_view symbols, std::size_t group_size);
// The displayed key ("XXXX-XXXX-XXXX-XXXX-XXXX") for 20 random bytes.
std::string recovery_key_from_bytes(const std::array<unsigned char, 20>& bytes);
// The stored form of a typed key: the password hash of its normalised form.
std::string hash_recovery_key(std::string_view typed_key);
// Makes a new key, stores its hash in row 1 of `password_recovery` (keeping
// `created_at`) and returns the displayed key. The caller holds `db`.
std::string generate_recovery_key(Connection& connection);

// ---------------------------------------------------------------------------
// Failed-attempt table (sign-in scope "login", password reset "recovery")

// "{scope}:{trimmed, ASCII-lower-cased name}", or "{scope}:<empty>".
std::string attempt_key(std::string_view scope, std::string_view username);
// Throws "Too many failed attempts. Try again in N seconds." while locked.
void check_login_throttle(const std::string& key, LoginAttemptStore& attempts);
void record_failed_login(const std::string& key, LoginAttemptStore& attempts);
void clear_failed_logins(const std::string& key, LoginAttemptStore& attempts);

// ---------------------------------------------------------------------------
// Legal terms

// Whether row 1 of `legal_acceptances` holds the current terms version.
bool legal_terms_accepted(Connection& connection);
// Commands `has_accepted_legal_terms` and `accept_legal_terms`.
bool has_accepted_legal_terms(DatabaseHandle& db);
bool accept_legal_terms(const AcceptLegalTermsInput& input, DatabaseHandle& db);

// ---------------------------------------------------------------------------
// Users

// All users: active first, then by full name ignoring ASCII case.
std::vector<User> load_users(Connection& connection);
std::int64_t count_active_admins(Connection& connection);

// Commands of user management (Admin only).
std::vector<User> list_users(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions);
std::vector<User> create_user(const NewUserInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal);
std::vector<User> update_user(const UpdateUserInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal);
// `user_id` is the `id` of DeactivateUserInput / ReactivateUserInput.
std::vector<User> deactivate_user(std::int64_t user_id, const std::string& session_token, DatabaseHandle& db,
                                  SessionStore& sessions, AuditJournalLock& journal);
std::vector<User> reactivate_user(std::int64_t user_id, const std::string& session_token, DatabaseHandle& db,
                                  SessionStore& sessions, AuditJournalLock& journal);

// ---------------------------------------------------------------------------
// Passwords and the recovery key

// Command `change_password`: returns "Password changed successfully.".
std::string change_password(const ChangePasswordInput& input, const std::string& session_token, DatabaseHandle& db,
                            SessionStore& sessions, AuditJournalLock& journal);
// Command `reset_password_with_recovery` (no session; throttled per name).
RecoveryKeyResult reset_password_with_recovery(const ResetPasswordWithRecoveryInput& input, DatabaseHandle& db,
                                               LoginAttemptStore& attempts, AuditJournalLock& journal);
// Command `rotate_password_recovery_key` (Admin only).
RecoveryKeyResult rotate_password_recovery_key(const std::string& session_token, DatabaseHandle& db,
                                               SessionStore& sessions, AuditJournalLock& journal);

}  // namespace vestrel
