// The failed-attempt table shared by sign-in and the password reset.
#include <limits>

#include "access/access.h"

namespace vestrel {

// The scope keeps counts apart, and folding case and outer blanks makes spellings of one name
// share a count: "recovery" with " Alice " gives "recovery:alice". Only ASCII letters are folded,
// and blank names share one entry.
std::string attempt_key(std::string_view scope, std::string_view username) {
  std::string name = trim_text(username);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (name.empty()) name = "<empty>";
  std::string key(scope);
  key.push_back(':');
  key += name;
  return key;
}

void check_login_throttle(const std::string& key, LoginAttemptStore& attempts) {
  const std::int64_t now = now_unix();
  auto map = attempts.lock();
  const auto found = map->find(key);
  if (found == map->end()) return;
  const std::int64_t locked_until = found->second.locked_until_unix;
  if (locked_until != 0 && locked_until <= now) {
    // A lock that has run out also wipes the count.
    map->erase(found);
    return;
  }
  if (locked_until > now) {
    throw Failure("Too many failed attempts. Try again in " + std::to_string(locked_until - now) + " seconds.");
  }
}

void record_failed_login(const std::string& key, LoginAttemptStore& attempts) {
  const std::int64_t now = now_unix();
  auto map = attempts.lock();
  LoginAttempt& entry = (*map)[key];
  // Failures during a running lock neither count nor extend it.
  if (entry.locked_until_unix > now) return;
  // A lock that ran out but is still stored starts a fresh count, with this failure as the first.
  if (entry.locked_until_unix != 0) {
    entry.locked_until_unix = 0;
    entry.failures = 1;
    return;
  }
  // Stopping at the maximum keeps the count from wrapping to zero.
  if (entry.failures < std::numeric_limits<std::uint32_t>::max()) ++entry.failures;
  if (entry.failures >= kLoginMaxFailures) entry.locked_until_unix = now + kLoginLockoutSeconds;
}

void clear_failed_logins(const std::string& key, LoginAttemptStore& attempts) {
  auto map = attempts.lock();
  // Erasing a key without an entry does nothing.
  map->erase(key);
}

}  // namespace vestrel
