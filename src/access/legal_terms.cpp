// Acceptance of the legal terms: one row for the whole installation.
#include "access/access.h"
#include "records/requests.h"

namespace vestrel {

bool legal_terms_accepted(Connection& connection) {
  const std::int64_t count = connection.query_one(
      "SELECT COUNT(*) FROM legal_acceptances WHERE id = 1 AND terms_version = ?1",
      [](const Statement& row) { return row.integer(0); }, kCurrentTermsVersion);
  return count > 0;
}

bool has_accepted_legal_terms(DatabaseHandle& db) {
  auto connection = db.lock();
  return legal_terms_accepted(*connection);
}

bool accept_legal_terms(const AcceptLegalTermsInput& input, DatabaseHandle& db) {
  // The flag is judged first, so a refusal never depends on the version text.
  if (!input.accepted) throw Failure(std::string(kLegalTermsRequiredText));
  if (trim_text(input.terms_version) != kCurrentTermsVersion) {
    throw Failure("Legal terms version does not match this application version.");
  }
  auto connection = db.lock();
  connection->execute(
      "INSERT OR REPLACE INTO legal_acceptances (id, terms_version, accepted_language, accepted_at) "
      "VALUES (1, ?1, ?2, CURRENT_TIMESTAMP)",
      kCurrentTermsVersion, trim_text(input.language));
  return legal_terms_accepted(*connection);
}

}  // namespace vestrel
