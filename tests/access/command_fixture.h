// A real database in a temporary folder with the state objects the access
// commands take, and cheap ways to put users and a recovery key in it.
#pragma once

#include <argon2.h>

#include <filesystem>
#include <string>

#include "access/access.h"
#include "access_test_support.h"
#include "records/requests.h"
#include "records/results.h"
#include "support/test_support.h"

namespace vestrel::testing {

// A PHC string with low Argon2id costs: verification honours the string's
// own parameters, so tests need not pay the full cost for stored users.
inline std::string cheap_hash(std::string_view password) {
  const std::string salt = "fixed-test-salt!";
  // The length from argon2_encodedlen includes the closing NUL, which the resize below cuts off.
  // The arguments are 1 pass, 1024 KiB, 1 lane, a 16-byte salt and a 32-byte hash; the salt text
  // must stay 16 bytes long to match.
  std::string encoded(argon2_encodedlen(1, 1024, 1, 16, 32, Argon2_id), '\0');
  argon2_hash(1, 1024, 1, password.data(), password.size(), salt.data(), salt.size(), nullptr, 32, encoded.data(),
              encoded.size(), Argon2_id, ARGON2_VERSION_13);
  encoded.resize(encoded.find('\0'));
  return encoded;
}

// Members are built in declaration order, so dir_ must stay ahead of db_ and journal_, which take
// their paths from it. Destruction runs the other way, so the database handle goes before the
// folder object.
class AccessCommandTest : public ::testing::Test {
 protected:
  AccessCommandTest()
      : clock_(1'700'000'000),
        db_(open_database(dir_ / "test.sqlite3")),
        journal_(make_journal_dir(dir_)) {}

  static std::filesystem::path make_journal_dir(const TempDir& dir) {
    std::filesystem::create_directories(dir / ".audit-journal");
    return dir / ".audit-journal";
  }

  void accept_terms() {
    AcceptLegalTermsInput input;
    input.terms_version = std::string(kCurrentTermsVersion);
    input.language = "English";
    input.accepted = true;
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(accept_legal_terms(input, db_));
  }

  std::int64_t add_user(const std::string& username, const std::string& role, const std::string& password = "password1",
                        bool active = true, const std::string& full_name = "") {
    // The lock is held through the return, so the row id read belongs to this insert.
    auto connection = db_.lock();
    connection->execute(
        "INSERT INTO users (full_name, username, password_hash, role, is_active) VALUES (?1, ?2, ?3, ?4, ?5)",
        full_name.empty() ? username + " Example" : full_name, username, cheap_hash(password), role, active);
    return connection->last_insert_rowid();
  }

  // Takes the key already stripped of dashes and in capitals, since it is hashed as given. Row 1
  // is replaced whole, so columns not named here fall back to their defaults.
  void store_recovery_key(const std::string& normalised) {
    auto connection = db_.lock();
    connection->execute("INSERT OR REPLACE INTO password_recovery (id, recovery_key_hash) VALUES (1, ?1)",
                        cheap_hash(normalised));
  }

  // Needs no matching users row: the name and role go straight into the session, which lets tests
  // sign in people the database does not know.
  std::string sign_in(const std::string& username, const std::string& role) {
    return open_session(sessions_, username, role);
  }

  // Reads the first column of the first row, as text for std::string and as an integer for any
  // other T.
  template <class T>
  T scalar(const std::string& sql) {
    auto connection = db_.lock();
    if constexpr (std::is_same_v<T, std::string>) {
      return connection->query_one(sql, [](const Statement& row) { return row.text(0); });
    } else {
      return connection->query_one(sql, [](const Statement& row) { return row.integer(0); });
    }
  }

  std::int64_t count(const std::string& table) { return scalar<std::int64_t>("SELECT COUNT(*) FROM " + table); }

  TempDir dir_;
  ManualClock clock_;
  DatabaseHandle db_;
  SessionStore sessions_;
  LoginAttemptStore attempts_;
  AuditJournalLock journal_;
};

}  // namespace vestrel::testing
