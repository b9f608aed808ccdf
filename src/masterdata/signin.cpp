// The way in: first-run setup, sign-in with its failed-attempt lock-out, and
// the sign-in snapshot that both answer with.
#include <optional>
#include <type_traits>

#include "audit/audit.h"
#include "disbursements/disbursements.h"
#include "masterdata/masterdata.h"
#include "receipts/receipts.h"

namespace vestrel {
namespace {

constexpr std::string_view kInvalidCredentialsText = "Invalid username or password.";
constexpr std::string_view kLoginSyncPendingWarning = "Audit journal synchronization remains pending during login: ";

std::int64_t church_profile_count(Connection& connection) {
  return connection.query_one("SELECT COUNT(*) FROM church_profile", [](const Statement& row) { return row.integer(0); });
}

}  // namespace

namespace {

// Reads the snapshot in this order (not the key order); the first failure
// ends the assembly with its text. The donation commands' lists are
// answered from a cache; what is read here fills it through `seed`.
BootstrapPayload read_snapshot(Connection& connection, const std::string& username, const std::string& session_token,
                               DonationListsSeed& seed) {
  BootstrapPayload payload;
  payload.church_profile = load_church_profile(connection);
  payload.user = connection.query_one(
      "SELECT full_name, username, role FROM users WHERE username = ?1 AND is_active = 1",
      [](const Statement& row) { return SessionUser{row.text(0), row.text(1), row.text(2)}; }, username);
  payload.donors = load_donors(connection);
  payload.donations = load_donations(connection);
  payload.expenses = load_expenses(connection);
  payload.internal_transfers = load_internal_transfers(connection);
  payload.conference_remittances = load_conference_remittances(connection);
  payload.conference_remittance_batches = load_remittance_batches(connection);
  payload.funds = load_funds(connection);
  payload.accounts = load_accounts(connection);
  payload.weekly_batches = load_weekly_batches(connection);
  payload.departments = load_departments(connection);
  seed.hold(payload.donors, payload.donations, payload.weekly_batches);
  prepare_audited_changes(connection);
  payload.session_token = session_token;
  return payload;
}

// The snapshot as the answer, written while the connection is locked: the
// three lists the cache has just written row by row are copied from there.
records::Written<BootstrapPayload> written_snapshot(Connection& connection, const std::string& username,
                                                    const std::string& session_token,
                                                    std::optional<std::string> recovery_key) {
  DonationListsSeed seed(connection);
  BootstrapPayload payload = read_snapshot(connection, username, session_token, seed);
  payload.recovery_key = std::move(recovery_key);
  records::Written<BootstrapPayload> written;
  if (!seed.held()) {
    written.json = records::write_json(payload);
    return written;
  }
  // Room for the held texts at once; the other lists make room for
  // themselves as they are written.
  written.json.reserve(seed.held_text_bytes() + 4096);
  const records::WrittenMember held[] = {
      {&payload.donors, [&](std::string& out) { seed.append_donors(out); }},
      {&payload.donations, [&](std::string& out) { seed.append_donations(out); }},
      {&payload.weekly_batches, [&](std::string& out) { seed.append_weekly_batches(out); }},
  };
  records::append_json_with(written.json, payload, held);
  return written;
}

// Either form of the snapshot, as each caller answers it.
template <class Snapshot>
Snapshot snapshot(Connection& connection, const std::string& username, const std::string& session_token,
                  std::optional<std::string> recovery_key) {
  if constexpr (std::is_same_v<Snapshot, BootstrapPayload>) {
    DonationListsSeed seed(connection);
    BootstrapPayload payload = read_snapshot(connection, username, session_token, seed);
    payload.recovery_key = std::move(recovery_key);
    return payload;
  } else {
    return written_snapshot(connection, username, session_token, std::move(recovery_key));
  }
}

}  // namespace

BootstrapPayload load_bootstrap_payload(Connection& connection, const std::string& username,
                                        const std::string& session_token) {
  return snapshot<BootstrapPayload>(connection, username, session_token, std::nullopt);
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
    return snapshot<Snapshot>(committed, username, token, std::move(recovery_key));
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
  // A stored hash that is not a PHC string fails here with the parser's text
  // and counts nothing.
  if (!verify_password(input.password, account->first)) {
    record_failed_login(key, attempts);
    throw Failure(std::string(kInvalidCredentialsText));
  }
  clear_failed_logins(key, attempts);

  // Events left pending by an earlier change go out now; a failure here does
  // not keep the user out.
  sync_audit_journal_or_warn(connection, journal, kLoginSyncPendingWarning);

  const std::string token = open_session(sessions, username, account->second);
  return snapshot<Snapshot>(connection, username, token, std::nullopt);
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
