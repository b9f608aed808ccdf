// A real database file in a temporary folder with the state objects around
// it, set up and signed in as the first Admin; shared by the master-data,
// receipts and disbursements tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "access/access.h"
#include "audit/audit.h"
#include "masterdata/masterdata.h"
#include "records/records.h"
#include "support/test_support.h"

namespace vestrel::testing {

// Builds a working database in a temporary folder and gets it ready for a test: the constructor
// opens it and, unless told not to, accepts the terms, runs the first setup with the sample input
// and opens two more sessions. Tests hand the resulting tokens, together with the database,
// session store and journal lock, to the commands they check, then read the outcome back with the
// small SQL helpers.
inline InitialSetupInput sample_setup_input() {
  InitialSetupInput input;
  input.church_name = "Grace Chapel";
  input.address = "1 Main St";
  input.city = "Springfield";
  input.state = "IL";
  input.zip_code = "62701";
  input.phone = "555-0100";
  input.email = "office@example.org";
  input.default_language = "English";
  input.date_format = "YYYY-MM-DD";
  input.logo_path = "";
  input.full_name = "Ada Admin";
  input.username = "ada";
  input.password = "correct horse";
  return input;
}

class Book {
 public:
  // With configure false the database is only opened and the journal folder made; the token
  // strings stay empty.
  explicit Book(bool configure = true)
      : db(open_database(dir.path() / std::string(kDatabaseFileName))), journal(dir.path() / ".audit-journal") {
    std::filesystem::create_directories(*journal.lock());
    if (configure) {
      accept_terms();
      BootstrapPayload payload = create_initial_setup(sample_setup_input(), db, sessions);
      admin = payload.session_token;
      recovery_key = *payload.recovery_key;
      treasurer = open_session(sessions, "tess", std::string(kRoleTreasurer));
      viewer = open_session(sessions, "vic", std::string(kRoleViewer));
    }
  }

  void accept_terms() {
    AcceptLegalTermsInput terms;
    terms.terms_version = std::string(kCurrentTermsVersion);
    terms.language = "English";
    terms.accepted = true;
    accept_legal_terms(terms, db);
  }

  // Locks the database for this one query and answers with the first column of its row.
  std::int64_t count(const std::string& sql) {
    auto connection = db.lock();
    return connection->query_one(sql, [](const Statement& row) { return row.integer(0); });
  }
  std::string text(const std::string& sql) {
    auto connection = db.lock();
    return connection->query_one(sql, [](const Statement& row) { return row.text(0); });
  }
  void exec(const std::string& sql) { db.lock()->exec(sql); }
  std::int64_t audit_rows() { return count("SELECT COUNT(*) FROM audit_logs"); }

  // Stands before db and journal because members are built in declaration order and both take
  // their paths from it; it is also destroyed after them.
  TempDir dir;
  DatabaseHandle db;
  SessionStore sessions;
  LoginAttemptStore attempts;
  AuditJournalLock journal;
  std::string admin, treasurer, viewer, recovery_key;
};

}  // namespace vestrel::testing
