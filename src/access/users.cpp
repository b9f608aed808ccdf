// User management: listing, creating, editing, deactivating and reactivating
// users, with the rules that keep at least one active Admin.
#include <nlohmann/json.hpp>

#include "access/access.h"
#include "audit/audit.h"
#include "records/requests.h"
#include "records/results.h"

namespace vestrel {
namespace {

constexpr std::string_view kUserNotFoundText = "User was not found.";
constexpr std::string_view kLastAdminText = "At least one active Admin must remain.";

// The match is exact, so "admin" is refused; count_active_admins compares with the same spelling
// in SQL.
bool is_known_role(std::string_view role) {
  return role == kRoleAdmin || role == kRoleTreasurer || role == kRoleViewer;
}

void require_known_role(std::string_view role) {
  if (!is_known_role(role)) throw Failure("Role must be Admin, Treasurer, or Viewer.");
}

// Columns are read by position and must keep the order of the SELECT in load_users.
User read_user_row(const Statement& row) {
  User user;
  user.id = row.integer(0);
  user.full_name = row.text(1);
  user.username = row.text(2);
  user.role = row.text(3);
  user.is_active = row.integer(4) == 1;
  user.created_at = row.text(5);
  return user;
}

// The user as stored before a change. The rules are judged on it, and the audit summaries take the
// username from it.
struct StoredUser {
  std::string username;
  std::string full_name;
  std::string role;
  bool is_active = false;
};

// Reads the row of `user_id`; any failure of the read is "User was not found.".
StoredUser find_user(Connection& connection, std::int64_t user_id) {
  try {
    return connection.query_one(
        "SELECT username, full_name, role, is_active FROM users WHERE id = ?1",
        [](const Statement& row) {
          return StoredUser{row.text(0), row.text(1), row.text(2), row.integer(3) == 1};
        },
        user_id);
  } catch (const Failure&) {
    throw Failure(std::string(kUserNotFoundText));
  }
}

// The count includes the user about to lose the role or be deactivated, so one means that user is
// the last. Call it only for an active Admin: with one Admin left, it would wrongly stop a change
// to a Viewer. Callers keep the connection locked from this count to their update, so no other
// holder of that lock can slip a change in between.
void require_another_active_admin(Connection& connection) {
  if (count_active_admins(connection) <= 1) throw Failure(std::string(kLastAdminText));
}

// The snapshot of a user's activity change: isActive, role, username.
std::string activity_snapshot(bool is_active, const StoredUser& user) {
  return audit_snapshot(nlohmann::json{{"isActive", is_active}, {"role", user.role}, {"username", user.username}});
}

}  // namespace

// Active users come first, and names sort without regard to ASCII case. The user commands here
// return this list.
std::vector<User> load_users(Connection& connection) {
  return connection.query(
      "SELECT id, full_name, username, role, is_active, created_at FROM users "
      "ORDER BY is_active DESC, full_name COLLATE NOCASE",
      read_user_row);
}

std::int64_t count_active_admins(Connection& connection) {
  return connection.query_one("SELECT COUNT(*) FROM users WHERE role = 'Admin' AND is_active = 1",
                              [](const Statement& row) { return row.integer(0); });
}

std::vector<User> list_users(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  // The session is checked before the database lock is asked for, so a refused caller never waits
  // for it.
  require_admin(session_token, sessions);
  auto connection = db.lock();
  return load_users(*connection);
}

// Input is checked and the password hashed before the lock; whether the name is free is left to
// the insert itself, which leaves no gap between a check and the write.
std::vector<User> create_user(const NewUserInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal) {
  require_admin(session_token, sessions);
  const std::string full_name = trim_text(input.full_name);
  const std::string username = trim_text(input.username);
  if (full_name.empty() || username.empty()) throw Failure("Full name and username are required.");
  // The length is counted in bytes, and the password is not trimmed, so blanks at its ends are
  // part of it.
  if (input.password.size() < kMinPasswordLength) throw Failure("Password must be at least 8 characters.");
  const std::string role = trim_text(input.role);
  require_known_role(role);
  // The costly hash runs before the database lock is taken.
  const std::string password_hash = hash_password(input.password);

  auto connection = db.lock();
  run_audited_change(*connection, journal, [&] {
    try {
      connection->execute("INSERT INTO users (full_name, username, password_hash, role) VALUES (?1, ?2, ?3, ?4)",
                          full_name, username, password_hash, role);
    } catch (const DbError& error) {
      // SQLite names the broken constraint in its message, and a UNIQUE one is reported as a taken
      // name. Other database errors pass through unchanged.
      if (error.text().find("UNIQUE") != std::string::npos) throw Failure("Username already exists.");
      throw;
    }
    AuditRecord record;
    record.action = "create";
    record.entity_type = "user";
    // Read straight after the insert, since a later insert on this connection would change it.
    record.entity_id = connection->last_insert_rowid();
    record.summary = "User created: " + username + " (" + role + ")";
    record.event_before_json = "";
    record.event_after_json = audit_snapshot(
        nlohmann::json{{"fullName", full_name}, {"isActive", true}, {"role", role}, {"username", username}});
    return record;
  });
  return reload_after_commit(*connection, load_users);
}

// Changes the full name and role only. The order of the checks decides which refusal is seen: an
// inactive user is refused first, then the loss of one's own Admin role, then the loss of the last
// Admin.
std::vector<User> update_user(const UpdateUserInput& input, const std::string& session_token, DatabaseHandle& db,
                              SessionStore& sessions, AuditJournalLock& journal) {
  const Session session = require_admin(session_token, sessions);
  const std::string full_name = trim_text(input.full_name);
  if (full_name.empty()) throw Failure("Full name is required.");
  const std::string role = trim_text(input.role);
  require_known_role(role);

  auto connection = db.lock();
  const StoredUser stored = find_user(*connection, input.id);
  if (!stored.is_active) throw Failure("Inactive users must be reactivated before editing.");
  // True for Admin to Viewer, say, but not for Admin to Admin, so the last Admin can still edit
  // their own name.
  const bool loses_admin = stored.role == kRoleAdmin && role != kRoleAdmin;
  if (loses_admin && stored.username == session.username) {
    throw Failure("You cannot remove your own Admin role while signed in.");
  }
  // The user is known to be active here, so the count includes them.
  if (loses_admin) require_another_active_admin(*connection);

  run_audited_change(*connection, journal, [&] {
    connection->execute("UPDATE users SET full_name = ?1, role = ?2, updated_at = CURRENT_TIMESTAMP WHERE id = ?3",
                        full_name, role, input.id);
    AuditRecord record;
    record.action = "update";
    record.entity_type = "user";
    record.entity_id = input.id;
    // The username is not editable here, so the stored one still names the user after the change.
    record.summary = "User updated: " + stored.username;
    record.before_json = audit_snapshot(nlohmann::json{{"fullName", stored.full_name}, {"role", stored.role}});
    record.after_json = audit_snapshot(nlohmann::json{{"fullName", full_name}, {"role", role}});
    return record;
  });

  // A session carries the role it was opened with, so a new role needs a new
  // sign-in.
  if (role != stored.role) drop_user_sessions(sessions, stored.username);
  // The list is read while the database lock is still held, so it shows the state right after this
  // change.
  return reload_after_commit(*connection, load_users);
}

// The row stays in the table with is_active set to 0, so reactivate_user can bring the user back.
std::vector<User> deactivate_user(std::int64_t user_id, const std::string& session_token, DatabaseHandle& db,
                                  SessionStore& sessions, AuditJournalLock& journal) {
  const Session session = require_admin(session_token, sessions);
  auto connection = db.lock();
  const StoredUser stored = find_user(*connection, user_id);
  if (!stored.is_active) throw Failure("User is already inactive.");
  if (stored.username == session.username) throw Failure("You cannot deactivate your own user while signed in.");
  // An inactive user was refused above, so an Admin reaching this line is one of those counted.
  if (stored.role == kRoleAdmin) require_another_active_admin(*connection);

  run_audited_change(*connection, journal, [&] {
    connection->execute("UPDATE users SET is_active = 0, updated_at = CURRENT_TIMESTAMP WHERE id = ?1", user_id);
    AuditRecord record;
    record.action = "deactivate";
    record.entity_type = "user";
    record.entity_id = user_id;
    record.summary = "User deactivated: " + stored.username + " (" + stored.role + ")";
    // Both snapshots are built from the row read before the update; only the flag differs between
    // them.
    record.event_before_json = activity_snapshot(true, stored);
    record.event_after_json = activity_snapshot(false, stored);
    return record;
  });

  // validate_session does not look at the users table, so an open session would go on working for
  // a deactivated user. The sessions are dropped only after the change has gone through: if it
  // throws, they stay. The session lock is taken here under the database lock; require_admin had
  // released it before the database lock was taken, so the two are not taken in opposite orders.
  drop_user_sessions(sessions, stored.username);
  return reload_after_commit(*connection, load_users);
}

// Needs no Admin count, since reactivating can only add to the active Admins.
std::vector<User> reactivate_user(std::int64_t user_id, const std::string& session_token, DatabaseHandle& db,
                                  SessionStore& sessions, AuditJournalLock& journal) {
  require_admin(session_token, sessions);
  auto connection = db.lock();
  const StoredUser stored = find_user(*connection, user_id);
  if (stored.is_active) throw Failure("User is already active.");

  run_audited_change(*connection, journal, [&] {
    // Only the flag and the time change, so the user returns with the former role and password
    // hash.
    connection->execute("UPDATE users SET is_active = 1, updated_at = CURRENT_TIMESTAMP WHERE id = ?1", user_id);
    AuditRecord record;
    record.action = "reactivate";
    record.entity_type = "user";
    record.entity_id = user_id;
    record.summary = "User reactivated: " + stored.username + " (" + stored.role + ")";
    record.event_before_json = activity_snapshot(false, stored);
    record.event_after_json = activity_snapshot(true, stored);
    return record;
  });
  return reload_after_commit(*connection, load_users);
}

}  // namespace vestrel
