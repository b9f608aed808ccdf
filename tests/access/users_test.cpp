/*
 * Exercises the commands that list, create, update, deactivate and reactivate users, using the
 * fixture's database, session store and audit journal. A test adds rows with add_user, opens a
 * session with sign_in and hands the token to the commands. Outcomes are read from the returned
 * user list, from the exact failure text, and by SQL from users, audit_logs and
 * audit_journal_outbox. Steps within a test build on the rows and sessions left by earlier ones,
 * so their order matters.
 */
#include "command_fixture.h"

namespace vestrel {
namespace {

using testing::failure_text;

class UsersTest : public testing::AccessCommandTest {
 protected:
  // Supplies the fixture's database, sessions and journal, so a test names only the values it
  // varies. The returned list is the one update_user gives back after the change.
  std::vector<User> update(std::int64_t id, const std::string& full_name, const std::string& role,
                           const std::string& token) {
    return update_user(UpdateUserInput{id, full_name, role}, token, db_, sessions_, journal_);
  }
};

TEST_F(UsersTest, OnlyAnAdminManagesUsers) {
  const std::string treasurer = sign_in("tess", "Treasurer");
  EXPECT_EQ(failure_text([&] { list_users(treasurer, db_, sessions_); }),
            "Permission denied. This action requires Admin role.");
  // A blank token is answered for its session before anything is said about user 1.
  EXPECT_EQ(failure_text([&] { deactivate_user(1, "", db_, sessions_, journal_); }),
            "Session expired. Please sign in again.");
}

TEST_F(UsersTest, ListPutsActiveUsersFirstThenByFullNameIgnoringCase) {
  add_user("c", "Viewer", "password1", false, "aaron");
  add_user("a", "Admin", "password1", true, "zoe");
  add_user("b", "Treasurer", "password1", true, "Mia");
  add_user("d", "Viewer", "password1", true, "mark");
  // The rows went in out of order. Ignoring case, "mark" comes before "Mia"; a byte comparison
  // would reverse them, since capital M is the lower byte. "aaron" would lead by name, but being
  // inactive puts it last.
  std::vector<std::string> order;
  for (const User& user : list_users(sign_in("a", "Admin"), db_, sessions_)) {
    order.push_back(user.full_name + (user.is_active ? "" : " (inactive)"));
  }
  EXPECT_EQ(order, (std::vector<std::string>{"mark", "Mia", "zoe", "aaron (inactive)"}));
}

TEST_F(UsersTest, CreateValidatesTrimsAndRefusesDuplicates) {
  add_user("root", "Admin");
  const std::string admin = sign_in("root", "Admin");
  struct Case {
    // The fields are full name, username, password and role, in that order. In the last case "
    // root " is trimmed before the lookup and so collides with the existing root.
    NewUserInput input;
    std::string error;
  };
  for (const Case& c : {
           Case{{" ", "ana", "password1", "Viewer"}, "Full name and username are required."},
           Case{{"Ana", "\t", "password1", "Viewer"}, "Full name and username are required."},
           Case{{"Ana", "ana", "seven77", "Viewer"}, "Password must be at least 8 characters."},
           Case{{"Ana", "ana", "password1", "viewer"}, "Role must be Admin, Treasurer, or Viewer."},
           Case{{"Ana", "ana", "password1", "ADMIN"}, "Role must be Admin, Treasurer, or Viewer."},
           Case{{"Root Two", " root ", "password1", "Viewer"}, "Username already exists."},
       }) {
    EXPECT_EQ(failure_text([&] { create_user(c.input, admin, db_, sessions_, journal_); }), c.error)
        << c.input.username;
  }
  EXPECT_EQ(count("users"), 1);
  // A refused creation leaves no trace: the only user is the one added directly, and no audit row
  // was written.
  EXPECT_EQ(count("audit_logs"), 0);

  // Eight spaces are a valid password; a name differing only in case is a new user.
  const auto users = create_user(NewUserInput{"  Root Upper ", " Root", "        ", " Treasurer "}, admin, db_,
                                 sessions_, journal_);
  ASSERT_EQ(users.size(), 2u);
  // The new user is second because its full name sorts after root's, and its row is also the later
  // one.
  EXPECT_EQ(users[1].full_name, "Root Upper");
  EXPECT_EQ(users[1].username, "Root");
  EXPECT_EQ(users[1].role, "Treasurer");
  EXPECT_TRUE(users[1].is_active);
  // Names and the role are trimmed but the password is not: all eight spaces count towards the
  // minimum length and must verify against the stored hash.
  EXPECT_TRUE(verify_password("        ", scalar<std::string>("SELECT password_hash FROM users WHERE username = 'Root'")));
  EXPECT_EQ(scalar<std::string>("SELECT summary FROM audit_logs"), "User created: Root (Treasurer)");
  // A creation's snapshot goes into the journal event alone; the audit_logs row keeps an empty
  // after_json.
  EXPECT_EQ(scalar<std::string>("SELECT after_json FROM audit_logs"), "");
  EXPECT_EQ(scalar<std::string>("SELECT after_json FROM audit_journal_outbox"),
            R"({"fullName":"Root Upper","isActive":true,"role":"Treasurer","username":"Root"})");
  // The pattern holds the eight spaces used as the password, so a summary that repeated it would
  // be counted here.
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_logs WHERE summary LIKE '%        %'"), 0);
}

TEST_F(UsersTest, TheSignedInAdminCannotDemoteOrDeactivateThemself) {
  const std::int64_t root = add_user("root", "Admin");
  // A second active Admin makes sure that the refusals below come from the rule about one's own
  // account, not from the rule that one Admin must remain.
  add_user("other", "Admin");
  const std::string admin = sign_in("root", "Admin");
  EXPECT_EQ(failure_text([&] { update(root, "Root", "Treasurer", admin); }),
            "You cannot remove your own Admin role while signed in.");
  EXPECT_EQ(failure_text([&] { deactivate_user(root, admin, db_, sessions_, journal_); }),
            "You cannot deactivate your own user while signed in.");
  // Renaming oneself while keeping the Admin role is fine and ends no session.
  EXPECT_EQ(update(root, " Root Renamed ", "Admin", admin)[1].full_name, "Root Renamed");
  EXPECT_NO_THROW(validate_session(admin, sessions_));
}

TEST_F(UsersTest, AtLeastOneActiveAdminRemains) {
  const std::int64_t first = add_user("first", "Admin");
  const std::int64_t second = add_user("second", "Admin");
  const std::int64_t viewer = add_user("viewer", "Viewer");
  const std::string admin = sign_in("first", "Admin");
  const std::string second_session = sign_in("second", "Admin");

  // With two active Admins one may demote the other; the other's sessions end.
  update(second, "Second", "Viewer", admin);
  // A change of role ends the sessions of the changed user, so the old Admin token cannot be used
  // with its former role.
  EXPECT_EQ(failure_text([&] { validate_session(second_session, sessions_); }),
            "Session expired. Please sign in again.");
  // A session whose Admin row is gone (say, renamed away) now faces the last Admin.
  const std::string ghost = sign_in("ghost", "Admin");
  // The ghost session's username is not "first", so the rules about one's own account do not
  // apply. Since "second" is now a Viewer, "first" is the only active Admin, and only the
  // last-Admin rule can refuse.
  EXPECT_EQ(failure_text([&] { update(first, "First", "Treasurer", ghost); }), "At least one active Admin must remain.");
  EXPECT_EQ(failure_text([&] { deactivate_user(first, ghost, db_, sessions_, journal_); }),
            "At least one active Admin must remain.");
  // Non-Admin rows are never counted.
  EXPECT_NO_THROW(deactivate_user(viewer, ghost, db_, sessions_, journal_));
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM users WHERE role = 'Admin' AND is_active = 1"), 1);
  // The two refused changes did not end the sessions of "first".
  EXPECT_NO_THROW(validate_session(admin, sessions_));
}

TEST_F(UsersTest, UpdateDeactivateAndReactivateRules) {
  const std::int64_t root = add_user("root", "Admin");
  const std::int64_t tess = add_user("tess", "Treasurer");
  const std::string admin = sign_in("root", "Admin");
  const std::string tess_session = sign_in("tess", "Treasurer");
  (void)root;

  EXPECT_EQ(failure_text([&] { update(tess, " ", "Viewer", admin); }), "Full name is required.");
  EXPECT_EQ(failure_text([&] { update(tess, "Tess", "Boss", admin); }), "Role must be Admin, Treasurer, or Viewer.");
  // The name and role are valid here, so the missing row is what decides the answer.
  EXPECT_EQ(failure_text([&] { update(999, "Tess", "Viewer", admin); }), "User was not found.");
  EXPECT_EQ(failure_text([&] { reactivate_user(999, admin, db_, sessions_, journal_); }), "User was not found.");
  EXPECT_EQ(failure_text([&] { reactivate_user(tess, admin, db_, sessions_, journal_); }), "User is already active.");

  // Same role, new name: sessions stay; both snapshots are written.
  update(tess, " Tess T ", " Treasurer ", admin);
  // Sessions end on a change of role, not of name. " Treasurer " is trimmed before it is compared,
  // so it counts as the same role.
  EXPECT_NO_THROW(validate_session(tess_session, sessions_));
  // An update's snapshots hold just the two editable fields, with the full name as it was before
  // the trimmed new one.
  EXPECT_EQ(scalar<std::string>("SELECT before_json FROM audit_logs WHERE action = 'update'"),
            R"({"fullName":"tess Example","role":"Treasurer"})");
  EXPECT_EQ(scalar<std::string>("SELECT after_json FROM audit_logs WHERE action = 'update'"),
            R"({"fullName":"Tess T","role":"Treasurer"})");

  deactivate_user(tess, admin, db_, sessions_, journal_);
  EXPECT_EQ(failure_text([&] { validate_session(tess_session, sessions_); }), "Session expired. Please sign in again.");
  EXPECT_EQ(failure_text([&] { deactivate_user(tess, admin, db_, sessions_, journal_); }), "User is already inactive.");
  // Deactivation blocks editing altogether, even with valid values; the user has to be reactivated
  // first.
  EXPECT_EQ(failure_text([&] { update(tess, "Tess", "Viewer", admin); }),
            "Inactive users must be reactivated before editing.");

  const auto users = reactivate_user(tess, admin, db_, sessions_, journal_);
  EXPECT_TRUE(users[1].is_active);
  // The inner query fixes the order by id before the summaries are joined. Only the three
  // successful changes appear, although seven calls were refused along the way. Summaries name the
  // username, so the new full name does not show in them.
  EXPECT_EQ(scalar<std::string>("SELECT group_concat(summary, ' | ') FROM (SELECT summary FROM audit_logs ORDER BY id)"),
            "User updated: tess | User deactivated: tess (Treasurer) | User reactivated: tess (Treasurer)");
  // In SQL, joining with NULL gives NULL, so this text also shows that both snapshots are present.
  EXPECT_EQ(scalar<std::string>(
                "SELECT before_json || ' -> ' || after_json FROM audit_journal_outbox WHERE action = 'deactivate'"),
            R"({"isActive":true,"role":"Treasurer","username":"tess"} -> {"isActive":false,"role":"Treasurer","username":"tess"})");
  EXPECT_EQ(scalar<std::string>(
                "SELECT before_json || ' -> ' || after_json FROM audit_journal_outbox WHERE action = 'reactivate'"),
            R"({"isActive":false,"role":"Treasurer","username":"tess"} -> {"isActive":true,"role":"Treasurer","username":"tess"})");
  // Activity changes keep their snapshots in the event only; an update's
  // event carries the same two snapshots as its row.
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_logs WHERE action IN ('deactivate', 'reactivate') "
                                 "AND before_json = '' AND after_json = '' AND entity_type = 'user'"),
            2);
  // The join pairs rows by action alone, which works because there is a single update on each
  // side. The count is 1 only if both snapshots and the summary agree.
  EXPECT_EQ(scalar<std::int64_t>("SELECT COUNT(*) FROM audit_logs l JOIN audit_journal_outbox o USING (action) "
                                 "WHERE action = 'update' AND l.before_json = o.before_json "
                                 "AND l.after_json = o.after_json AND l.summary = o.summary"),
            1);
}

}  // namespace
}  // namespace vestrel
