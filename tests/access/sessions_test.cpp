/*
 * Checks how sessions are opened, validated, refused and dropped, and how white space is trimmed
 * from text. Each session test starts a clock that it moves by hand, opens sessions in a fresh
 * store, and passes the returned tokens with that store to the function under test. Refusals are
 * compared word for word through failure_text, where an empty text stands for a call that did not
 * fail. Calling lock() on the store gives the tests its entries, keyed by token.
 */
#include <regex>

#include "access/access.h"
#include "access_test_support.h"

namespace vestrel {
namespace {

using testing::failure_text;
using testing::ManualClock;

constexpr std::int64_t kStart = 1'700'000'000;

TEST(Sessions, TokenIsALowerCaseVersion4Uuid) {
  ManualClock clock(kStart);
  SessionStore sessions;
  const std::string token = open_session(sessions, "ana", "Admin");
  // The 4 that opens the third group is the UUID version, and 8, 9, a or b opens the fourth
  // because the variant's top two bits are 10. regex_match must cover the whole token, so extra
  // characters fail too.
  EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << token;
  EXPECT_NE(token, open_session(sessions, "ana", "Admin"));
  EXPECT_EQ(sessions.lock()->at(token).expires_at_unix, kStart + 1800);
}

TEST(Sessions, ExpirySlidesAndEndsExactlyAtTheDeadline) {
  ManualClock clock(kStart);
  SessionStore sessions;
  const std::string token = open_session(sessions, "ana", "Treasurer");

  clock.advance(1799);  // one second before the expiry: still open, and slides
  const Session session = validate_session(token, sessions);
  EXPECT_EQ(session.username, "ana");
  EXPECT_EQ(session.role, "Treasurer");
  // The returned session already holds the moved expiry: kStart + 1799 + 1800 = kStart + 3599.
  EXPECT_EQ(session.expires_at_unix, clock.now() + 1800);

  clock.advance(1800);  // exactly at the new expiry
  // The clock now equals the expiry, kStart + 3599, so a session is open only while the time is
  // strictly below it.
  EXPECT_EQ(failure_text([&] { validate_session(token, sessions); }), "Session expired. Please sign in again.");
  EXPECT_TRUE(sessions.lock()->empty()) << "the expired entry is removed";
}

TEST(Sessions, BlankUnknownAndPaddedTokensAreExpired) {
  ManualClock clock(kStart);
  SessionStore sessions;
  const std::string token = open_session(sessions, "ana", "Admin");
  for (const std::string& candidate : {std::string(""), std::string(" \t\u3000"), std::string("nope"),
                                       token + " ", " " + token}) {
    EXPECT_EQ(failure_text([&] { validate_session(candidate, sessions); }), "Session expired. Please sign in again.")
        << candidate;
  }
  // None of the refusals removed the real session, and the padded forms of its token were not
  // trimmed into a match.
  EXPECT_EQ(sessions.lock()->size(), 1u);
}

TEST(Sessions, RoleGuards) {
  ManualClock clock(kStart);
  SessionStore sessions;
  struct Case {
    std::string role;
    bool admin_passes;
    bool admin_or_treasurer_passes;
  };
  for (const Case& c : {Case{"Admin", true, true}, Case{"Treasurer", false, true}, Case{"Viewer", false, false},
                        Case{"admin", false, false}, Case{"Admin ", false, false}}) {
    const std::string token = open_session(sessions, "user", c.role);
    // Moving the clock makes the expiry checked below differ from the one set on opening, so that
    // check passes only if a guard moved it.
    clock.advance(10);
    EXPECT_EQ(failure_text([&] { require_admin(token, sessions); }),
              c.admin_passes ? "" : "Permission denied. This action requires Admin role.")
        << c.role;
    EXPECT_EQ(failure_text([&] { require_admin_or_treasurer(token, sessions); }),
              c.admin_or_treasurer_passes ? "" : "Permission denied. This action requires Admin or Treasurer role.")
        << c.role;
    // A refused role still slid the expiry.
    EXPECT_EQ(sessions.lock()->at(token).expires_at_unix, clock.now() + 1800) << c.role;
  }
  // The session is checked before the role, so a blank token is reported as expired and not as
  // lacking permission.
  EXPECT_EQ(failure_text([&] { require_admin("", sessions); }), "Session expired. Please sign in again.");
}

TEST(Sessions, LogoutAndDroppingAUsersSessions) {
  ManualClock clock(kStart);
  SessionStore sessions;
  const std::string first = open_session(sessions, "ana", "Admin");
  const std::string second = open_session(sessions, "ana", "Admin");
  const std::string other = open_session(sessions, "Ana", "Viewer");
  const std::string third = open_session(sessions, "bob", "Viewer");

  EXPECT_NO_THROW(logout("", sessions));
  EXPECT_NO_THROW(logout("not-open", sessions));
  // The trailing space is not trimmed, so this matches no entry and bob's session stays among the
  // four.
  EXPECT_NO_THROW(logout(third + " ", sessions));
  EXPECT_EQ(sessions.lock()->size(), 4u);
  logout(third, sessions);
  EXPECT_EQ(sessions.lock()->count(third), 0u);

  drop_user_sessions(sessions, "ana");
  EXPECT_EQ(sessions.lock()->count(first), 0u);
  EXPECT_EQ(sessions.lock()->count(second), 0u);
  EXPECT_EQ(validate_session(other, sessions).username, "Ana") << "names are compared byte for byte";
}

TEST(Sessions, PoisonedStoreIsRefused) {
  ManualClock clock(kStart);
  SessionStore sessions;
  sessions.poison();
  EXPECT_EQ(failure_text([&] { validate_session("x", sessions); }), "poisoned lock: another task failed inside");
  // On a healthy store an unknown token is ignored quietly, so this failure comes from the
  // poisoned lock itself.
  EXPECT_EQ(failure_text([&] { logout("x", sessions); }), "poisoned lock: another task failed inside");
}

TEST(TrimText, RemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trim_text("  ana\t\n"), "ana");
  // The no-break, em and ideographic spaces at the ends go, while the plain space inside the text
  // stays.
  EXPECT_EQ(trim_text("\u00a0\u2003ana b\u3000"), "ana b");
  EXPECT_EQ(trim_text("\u200bana"), "\u200bana") << "a zero-width space is not white space";
  EXPECT_EQ(trim_text("é "), "é");
  // A lone 0xFF byte is not valid UTF-8; it is kept as it stands and the spaces around it are
  // still removed.
  EXPECT_EQ(trim_text(" \xff "), "\xff");
  EXPECT_EQ(trim_text(" \t "), "");
}

}  // namespace
}  // namespace vestrel
