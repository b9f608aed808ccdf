/*
 * Drives the failed-attempt counter through recording, checking and clearing, with a clock moved
 * by hand in place of real waiting. A name is first turned into a key that carries its purpose,
 * and that key selects an entry in a store each test owns. Recording raises the entry's count and
 * may set a lock time, checking throws while that time lies ahead, and clearing drops the entry.
 * The clock's time is static, so each test builds its own ManualClock before it touches the store.
 */
#include "access/access.h"
#include "access_test_support.h"

namespace vestrel {
namespace {

using testing::failure_text;
using testing::ManualClock;

constexpr std::int64_t kStart = 1'700'000'000;

TEST(AttemptKey, FoldsAsciiCaseAndTrims) {
  // The accented capital stays as it is because only ASCII letters are folded.
  EXPECT_EQ(attempt_key("recovery", "  Ana.MARÍA \t"), "recovery:ana.marÍa");
  EXPECT_EQ(attempt_key("login", "ANA"), attempt_key("login", " ana "));
  // U+3000 is trimmed like a blank, and a name with nothing left gets a fixed placeholder, so
  // blank names share one entry.
  EXPECT_EQ(attempt_key("login", " \u3000 "), "login:<empty>");
  EXPECT_NE(attempt_key("login", "ana"), attempt_key("recovery", "ana"));
}

TEST(Attempts, FiveFailuresLockForFiveMinutes) {
  ManualClock clock(kStart);
  LoginAttemptStore attempts;
  const std::string key = attempt_key("recovery", "ana");
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(failure_text([&] { check_login_throttle(key, attempts); }), "");
    record_failed_login(key, attempts);
  }
  // Zero means not locked; four failures leave it there.
  EXPECT_EQ(attempts.lock()->at(key).locked_until_unix, 0);
  record_failed_login(key, attempts);  // the fifth
  EXPECT_EQ(attempts.lock()->at(key).locked_until_unix, kStart + 300);

  clock.advance(1);
  EXPECT_EQ(failure_text([&] { check_login_throttle(key, attempts); }),
            "Too many failed attempts. Try again in 299 seconds.");
  record_failed_login(key, attempts);  // while locked: nothing changes
  EXPECT_EQ(attempts.lock()->at(key).failures, 5u);
  EXPECT_EQ(attempts.lock()->at(key).locked_until_unix, kStart + 300);
  EXPECT_EQ(failure_text([&] { check_login_throttle(attempt_key("recovery", "bob"), attempts); }), "");

  clock.set(kStart + 299);
  EXPECT_EQ(failure_text([&] { check_login_throttle(key, attempts); }),
            "Too many failed attempts. Try again in 1 seconds.");
  clock.set(kStart + 300);  // the very second the lock runs out lets the attempt through
  EXPECT_EQ(failure_text([&] { check_login_throttle(key, attempts); }), "");
  EXPECT_EQ(attempts.lock()->count(key), 0u) << "an expired lock also wipes the count";
}

TEST(Attempts, RunOutLockWithoutACheckRestartsTheCount) {
  ManualClock clock(kStart);
  LoginAttemptStore attempts;
  const std::string key = attempt_key("login", "ana");
  for (int i = 0; i < 5; ++i) record_failed_login(key, attempts);
  // 400 seconds is past the 300-second lock, and no check has wiped the entry, so recording itself
  // must start again at 1.
  clock.advance(400);
  record_failed_login(key, attempts);
  EXPECT_EQ(attempts.lock()->at(key).failures, 1u);
  EXPECT_EQ(attempts.lock()->at(key).locked_until_unix, 0);
}

TEST(Attempts, ClearingRemovesTheEntry) {
  ManualClock clock(kStart);
  LoginAttemptStore attempts;
  const std::string key = attempt_key("login", "ana");
  for (int i = 0; i < 4; ++i) record_failed_login(key, attempts);
  clear_failed_logins(key, attempts);
  EXPECT_EQ(attempts.lock()->count(key), 0u);
  record_failed_login(key, attempts);
  EXPECT_EQ(attempts.lock()->at(key).failures, 1u);

  attempts.poison();
  EXPECT_EQ(failure_text([&] { clear_failed_logins(key, attempts); }), "poisoned lock: another task failed inside");
}

}  // namespace
}  // namespace vestrel
