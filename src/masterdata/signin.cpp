// The way in: first-run setup, sign-in with its failed-attempt lock-out, and
// the sign-in snapshot that both answer with.
#include <exception>
#include <optional>
#include <type_traits>

#include "audit/audit.h"
#include "disbursements/disbursements.h"
#include "masterdata/masterdata.h"
#include "receipts/receipts.h"

namespace vestrel {
namespace {

constexpr std::string_view kInvalidCredentialsText = "Invalid username or password.";

std::int64_t church_profile_count(Connection& connection) {
  return connection.query_one("SELECT COUNT(*) FROM church_profile", [](const Statement& row) { return row.integer(0); });
}

}  // namespace

namespace {

// The snapshot's rows, read before the session they are for exists (sign-in
// reads them while the password is being checked). Read in this order (not
// the key order); the first failure ends the reading with its text. The
// donation commands' lists are answered from a cache; what is read here
// fills it, and the written answer takes those three lists from the texts
// the cache has just written of them.
class SnapshotReading {
 public:
  SnapshotReading(Connection& connection, const std::string& username) : seed_(connection) {
    payload_.church_profile = load_church_profile(connection);
    payload_.user = connection.query_one(
        "SELECT full_name, username, role FROM users WHERE username = ?1 AND is_active = 1",
        [](const Statement& row) { return SessionUser{row.text(0), row.text(1), row.text(2)}; }, username);
    payload_.donors = load_donors(connection);
    payload_.donations = load_donations(connection);
    payload_.expenses = load_expenses(connection);
    payload_.internal_transfers = load_internal_transfers(connection);
    payload_.conference_remittances = load_conference_remittances(connection);
    payload_.conference_remittance_batches = load_remittance_batches(connection);
    payload_.funds = load_funds(connection);
    payload_.accounts = load_accounts(connection);
    payload_.weekly_batches = load_weekly_batches(connection);
    payload_.departments = load_departments(connection);
    seed_.hold(payload_.donors, payload_.donations, payload_.weekly_batches);
    prepare_audited_changes(connection);
  }

  // The snapshot for the session, in the form its caller answers; only
  // while the connection stays locked.
  template <class Snapshot>
  Snapshot answer(const std::string& session_token, std::optional<std::string> recovery_key) {
    payload_.session_token = session_token;
    payload_.recovery_key = std::move(recovery_key);
    if constexpr (std::is_same_v<Snapshot, BootstrapPayload>) {
      return std::move(payload_);
    } else {
      records::Written<BootstrapPayload> written;
      if (!seed_.held()) {
        written.json = records::write_json(payload_);
        return written;
      }
      // Room for the held texts at once; the other lists make room for
      // themselves as they are written.
      written.json.reserve(seed_.held_text_bytes() + 4096);
      const records::WrittenMember held[] = {
          {&payload_.donors, [&](std::string& out) { seed_.append_donors(out); }},
          {&payload_.donations, [&](std::string& out) { seed_.append_donations(out); }},
          {&payload_.weekly_batches, [&](std::string& out) { seed_.append_weekly_batches(out); }},
      };
      records::append_json_with(written.json, payload_, held);
      return written;
    }
  }

 private:
  DonationListsSeed seed_;
  BootstrapPayload payload_;
};

}  // namespace

BootstrapPayload load_bootstrap_payload(Connection& connection, const std::string& username,
                                        const std::string& session_token) {
  return SnapshotReading(connection, username).answer<BootstrapPayload>(session_token, std::nullopt);
}

bool is_configured(DatabaseHandle& db) {
  auto connection = db.lock();
  return church_profile_count(*connection) > 0;
}

namespace {

template <class Snapshot>
Snapshot set_up_church(const InitialSetupInput& input, DatabaseHandle& db, SessionStore& sessions) {
  // The password is used byte for byte, never trimmed.
  if (input.password.size() < kMinPasswordLength) throw Failure("Password must be at least 8 characters.");
  // Hashed before the lock: the hash is the slow part.
  const std::string password_hash = hash_password(input.password);

  auto guard = db.lock();
  Connection& connection = *guard;
  if (!legal_terms_accepted(connection)) throw Failure(std::string(kLegalTermsRequiredText));
  if (church_profile_count(connection) > 0) throw Failure("This app is already configured.");

  // Apart from the password length no field is tested: empty texts are stored.
  const std::string username = trim_text(input.username);
  const std::string full_name = trim_text(input.full_name);
  std::string recovery_key;
  // The profile, the first Admin and the recovery key are written together or
  // not at all, so a failure between them cannot leave an installation that
  // counts as configured but has no one who can sign in.
  with_transaction(connection, [&] {
    connection.execute(
        "INSERT INTO church_profile (id, church_name, address, city, state, zip_code, phone, email, "
        "default_language, date_format, logo_path) VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)",
        trim_text(input.church_name), trim_text(input.address), trim_text(input.city), trim_text(input.state),
        trim_text(input.zip_code), trim_text(input.phone), trim_text(input.email), trim_text(input.default_language),
        normalize_date_format(input.date_format), trim_text(input.logo_path));
    connection.execute("INSERT INTO users (full_name, username, password_hash, role) VALUES (?1, ?2, ?3, 'Admin')",
                       full_name, username, password_hash);
    recovery_key = generate_recovery_key(connection);
  });

  const std::string token = open_session(sessions, username, std::string(kRoleAdmin));
  return reload_after_commit(connection, [&](Connection& committed) {
    return SnapshotReading(committed, username).answer<Snapshot>(token, std::move(recovery_key));
  });
}

template <class Snapshot>
Snapshot sign_in(const LoginInput& input, DatabaseHandle& db, SessionStore& sessions, LoginAttemptStore& attempts,
                 AuditJournalLock& journal) {
  auto guard = db.lock();
  Connection& connection = *guard;
  // Nothing is counted while the terms are not accepted.
  if (!legal_terms_accepted(connection)) throw Failure(std::string(kLegalTermsRequiredText));

  const std::string key = attempt_key("login", input.username);
  // While locked, the password is not looked at and nothing is counted.
  check_login_throttle(key, attempts);

  const std::string username = trim_text(input.username);
  std::optional<std::pair<std::string, std::string>> account;  // password hash, role
  try {
    Statement statement =
        connection.prepare("SELECT password_hash, role FROM users WHERE username = ?1 AND is_active = 1");
    statement.bind_all(username);
    if (statement.step()) account.emplace(statement.text(0), statement.text(1));
  } catch (const Failure&) {
    // A failing look-up reads like an unknown name: one message for both.
  }
  if (!account) {
    record_failed_login(key, attempts);
    throw Failure(std::string(kInvalidCredentialsText));
  }
  // Argon2 is a quarter of a sign-in on a large book: the snapshot is read
  // meanwhile, and shown to nobody unless the password passes.
  PasswordCheck check(input.password, account->first);
  std::optional<SnapshotReading> reading;
  std::exception_ptr reading_failure;
  try {
    reading.emplace(connection, username);
  } catch (const Failure&) {
    reading_failure = std::current_exception();
  }
  // A stored hash that is not a PHC string fails here with the parser's text
  // and counts nothing.
  if (!check.passed()) {
    record_failed_login(key, attempts);
    throw Failure(std::string(kInvalidCredentialsText));
  }
  clear_failed_logins(key, attempts);

  // Events left pending by an earlier change go out now; a failure here does
  // not keep the user out.
  sync_audit_journal_or_warn(connection, journal, kLoginSyncPendingWarning);

  const std::string token = open_session(sessions, username, account->second);
  if (reading_failure) std::rethrow_exception(reading_failure);
  return reading->answer<Snapshot>(token, std::nullopt);
}

}  // namespace

BootstrapPayload create_initial_setup(const InitialSetupInput& input, DatabaseHandle& db, SessionStore& sessions) {
  return set_up_church<BootstrapPayload>(input, db, sessions);
}

records::Written<BootstrapPayload> create_initial_setup_written(const InitialSetupInput& input, DatabaseHandle& db,
                                                                SessionStore& sessions) {
  return set_up_church<records::Written<BootstrapPayload>>(input, db, sessions);
}

BootstrapPayload login(const LoginInput& input, DatabaseHandle& db, SessionStore& sessions,
                       LoginAttemptStore& attempts, AuditJournalLock& journal) {
  return sign_in<BootstrapPayload>(input, db, sessions, attempts, journal);
}

records::Written<BootstrapPayload> login_written(const LoginInput& input, DatabaseHandle& db, SessionStore& sessions,
                                                 LoginAttemptStore& attempts, AuditJournalLock& journal) {
  return sign_in<records::Written<BootstrapPayload>>(input, db, sessions, attempts, journal);
}

}  // namespace vestrel
