// In-memory sessions with a sliding idle expiry, and the role guards.
#include "access/access.h"

namespace vestrel {

// The session keeps a copy of the name and role as they are at sign-in; later changes to the user
// do not reach it.
std::string open_session(SessionStore& sessions, const std::string& username, const std::string& role) {
  std::string token = new_uuid_v4();
  const std::int64_t now = now_unix();
  auto map = sessions.lock();
  (*map)[token] = Session{username, role, now + kSessionIdleSeconds};
  return token;
}

Session validate_session(const std::string& session_token, SessionStore& sessions) {
  // Blankness is judged on the trimmed token, but the lookup uses the token
  // exactly as sent: a token with surrounding blanks is not the stored one.
  if (trim_text(session_token).empty()) throw Failure(std::string(kSessionExpiredText));
  const std::int64_t now = now_unix();
  auto map = sessions.lock();
  const auto found = map->find(session_token);
  if (found == map->end()) throw Failure(std::string(kSessionExpiredText));
  // A session is already over in the second its expiry names. It is erased here, when its token is
  // next used.
  if (found->second.expires_at_unix <= now) {
    map->erase(found);
    throw Failure(std::string(kSessionExpiredText));
  }
  // Each successful check moves the expiry to a full idle period from now.
  found->second.expires_at_unix = now + kSessionIdleSeconds;
  // The caller gets a copy made under the lock, so it stays usable after the entry is gone.
  return found->second;
}

// The role comes from the session, not the database.
Session require_admin(const std::string& session_token, SessionStore& sessions) {
  Session session = validate_session(session_token, sessions);
  if (session.role != kRoleAdmin) throw Failure(std::string(kAdminRequiredText));
  return session;
}

Session require_admin_or_treasurer(const std::string& session_token, SessionStore& sessions) {
  Session session = validate_session(session_token, sessions);
  if (session.role != kRoleAdmin && session.role != kRoleTreasurer) {
    throw Failure(std::string(kAdminOrTreasurerRequiredText));
  }
  return session;
}

// For callers that already hold the lock; the overload below takes it first.
void drop_user_sessions(SessionMap& sessions, const std::string& username) {
  std::erase_if(sessions, [&](const auto& entry) { return entry.second.username == username; });
}

void drop_user_sessions(SessionStore& sessions, const std::string& username) {
  auto map = sessions.lock();
  drop_user_sessions(*map, username);
}

void clear_all_sessions(SessionStore& sessions) {
  auto map = sessions.lock();
  map->clear();
}

void logout(const std::string& session_token, SessionStore& sessions) {
  // A blank or unknown token is no error, so signing out twice does no harm.
  if (trim_text(session_token).empty()) return;
  auto map = sessions.lock();
  map->erase(session_token);
}

}  // namespace vestrel
