/*
 * Starts the program in this process on a fresh folder and, when configured, takes it through the
 * terms and first setup by command, then opens two more sessions straight in its session store.
 * The query helpers use the database handle that the commands use, so a test sees what a command
 * left behind.
 */
#include "support/book.h"

#include <nlohmann/json.hpp>

namespace vestrel::testing {

namespace {

nlohmann::json sample_setup_arguments() {
  return {{"churchName", "Grace Chapel"},   {"address", "1 Main St"},
          {"city", "Springfield"},          {"state", "IL"},
          {"zipCode", "62701"},             {"phone", "555-0100"},
          {"email", "office@example.org"},  {"defaultLanguage", "English"},
          {"dateFormat", "YYYY-MM-DD"},     {"logoPath", ""},
          {"fullName", "Ada Admin"},        {"username", "ada"},
          {"password", "correct horse"}};
}

}  // namespace

InitialSetupInput sample_setup_input() {
  return records::read_request<InitialSetupInput>(sample_setup_arguments());
}

// The references bind to parts of program and its state, so dir and program have to be initialised
// first; the order of the members in the class sees to that.
Book::Book(bool configure)
    : program(dir.path()),
      host(program.host),
      db(program.state->db),
      sessions(program.state->sessions),
      attempts(program.state->auth_attempts),
      journal(program.state->journal) {
  if (!configure) return;
  accept_terms();
  const nlohmann::json setup = program.ok("create_initial_setup", {{"input", sample_setup_arguments()}});
  admin = setup["sessionToken"];
  recovery_key = setup["recoveryKey"];
  treasurer = open_session(sessions, "tess", std::string(kRoleTreasurer));
  viewer = open_session(sessions, "vic", std::string(kRoleViewer));
}

void Book::accept_terms() { program.ok("accept_legal_terms", {{"input", legal_terms_input()}}); }

std::int64_t Book::count(const std::string& sql) { return program.count(sql); }

std::string Book::text(const std::string& sql) {
  // The lock is a temporary that lasts to the end of the statement, so the row is read while it is
  // held.
  return db.lock()->query_one(sql, [](const Statement& row) { return row.text(0); });
}

void Book::exec(const std::string& sql) { db.lock()->exec(sql); }

std::int64_t Book::audit_rows() { return count("SELECT COUNT(*) FROM audit_logs"); }

void Book::close() { program.state.reset(); }

}  // namespace vestrel::testing
