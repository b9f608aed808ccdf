// Users, sessions and access.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "storage/storage.h"

namespace vestrel {

// A signed-in user's session, keyed by its token in the SessionStore.
struct Session {
  std::string username;
  std::string role;
  std::int64_t expires_at = 0;
};

// Failed sign-in or recovery attempts under one attempt key.
struct LoginAttempt {
  std::int64_t locked_until_unix = 0;
  std::uint32_t failures = 0;
};

// The state objects `sessions` and `authAttempts`.
using SessionStore = Guarded<std::unordered_map<std::string, Session>>;
using LoginAttemptStore = Guarded<std::unordered_map<std::string, LoginAttempt>>;

}  // namespace vestrel
