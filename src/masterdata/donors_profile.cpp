// Donors, the church profile and the seeded departments.
#include <nlohmann/json.hpp>

#include "masterdata/masterdata.h"
#include "records/records.h"

namespace vestrel {

std::vector<Donor> load_donors(Connection& connection) {
  // Every donor with the sum of its posted donations of all years; voided
  // donations add nothing. The donations are summed per donor in one pass
  // before the join, so no donor costs a search of its own. Donors enter the sort in id order, which settles names that differ
  // in letter case alone.
  return connection.query(
      "SELECT donors.id, donors.name, donors.email, donors.phone, donors.preferred_language, "
      "COALESCE(given.total_cents, 0) AS year_total_cents, "
      "CASE WHEN donors.is_active = 1 THEN 'Active' ELSE 'Inactive' END AS status "
      "FROM donors LEFT JOIN ("
      "SELECT donor_id, SUM(CASE WHEN status = 'posted' THEN amount_cents ELSE 0 END) AS total_cents "
      "FROM donations GROUP BY donor_id) AS given ON given.donor_id = donors.id "
      "ORDER BY donors.name COLLATE NOCASE",
      records::read_row<Donor>);
}

std::vector<Donor> list_donors(const std::string& session_token, DatabaseHandle& db, SessionStore& sessions) {
  return load_for_session(session_token, db, sessions, load_donors);
}

std::vector<Donor> create_donor(const NewDonorInput& input, const std::string& session_token, DatabaseHandle& db,
                                SessionStore& sessions, AuditJournalLock& journal) {
  require_admin_or_treasurer(session_token, sessions);
  const std::string name = trim_text(input.name);
  if (name.empty()) throw Failure("Donor name is required.");
  const std::string email = trim_text(input.email);
  const std::string phone = trim_text(input.phone);
  // Stored as given (trimmed): an empty language stays empty.
  const std::string preferred_language = trim_text(input.preferred_language);

  auto guard = db.lock();
  Connection& connection = *guard;
  run_audited_change(connection, journal, [&] {
    connection.execute("INSERT INTO donors (name, email, phone, preferred_language) VALUES (?1, ?2, ?3, ?4)", name,
                       email, phone, preferred_language);
    AuditRecord record;
    record.action = "create";
    record.entity_type = "donor";
    record.entity_id = connection.last_insert_rowid();
    record.summary = "Donor created: " + name;
    nlohmann::json after = nlohmann::json::object();
    after["email"] = email;
    after["name"] = name;
    after["phone"] = phone;
    after["preferredLanguage"] = preferred_language;
    record.after_json = audit_snapshot(after);
    return record;
  });
  return reload_after_commit(connection, load_donors);
}

std::string normalize_date_format(std::string_view date_format) {
  const std::string trimmed = trim_text(date_format);
  if (trimmed == "MM/DD/YYYY" || trimmed == "DD/MM/YYYY" || trimmed == "YYYY-MM-DD") return trimmed;
  return "Auto";
}

ChurchProfile load_church_profile(Connection& connection) {
  return connection.query_one(
      "SELECT church_name, address, city, state, zip_code, phone, email, default_language, "
      "COALESCE(date_format, 'Auto'), COALESCE(logo_path, '') FROM church_profile WHERE id = 1",
      [](const Statement& row) {
        ChurchProfile profile;
        profile.church_name = row.text(0);
        profile.address = row.text(1);
        profile.city = row.text(2);
        profile.state = row.text(3);
        profile.zip_code = row.text(4);
        profile.phone = row.text(5);
        profile.email = row.text(6);
        profile.default_language = row.text(7);
        profile.date_format = row.text(8);
        profile.logo_path = row.text(9);
        return profile;
      });
}

ChurchProfile update_church_profile(const UpdateChurchProfileInput& input, const std::string& session_token,
                                    DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal) {
  require_admin(session_token, sessions);
  ChurchProfile wanted;
  wanted.church_name = trim_text(input.church_name);
  wanted.address = trim_text(input.address);
  wanted.city = trim_text(input.city);
  wanted.state = trim_text(input.state);
  wanted.zip_code = trim_text(input.zip_code);
  if (wanted.church_name.empty() || wanted.address.empty() || wanted.city.empty() || wanted.state.empty() ||
      wanted.zip_code.empty()) {
    throw Failure("Church name, address, city, state, and zip code are required.");
  }
  wanted.phone = trim_text(input.phone);
  wanted.email = trim_text(input.email);
  wanted.default_language = trim_text(input.default_language);
  wanted.date_format = normalize_date_format(input.date_format);
  wanted.logo_path = trim_text(input.logo_path);

  auto guard = db.lock();
  Connection& connection = *guard;
  const ChurchProfile before = load_church_profile(connection);
  run_audited_change(connection, journal, [&] {
    connection.execute(
        "UPDATE church_profile SET church_name = ?1, address = ?2, city = ?3, state = ?4, zip_code = ?5, "
        "phone = ?6, email = ?7, default_language = ?8, date_format = ?9, logo_path = ?10, "
        "updated_at = CURRENT_TIMESTAMP WHERE id = 1",
        wanted.church_name, wanted.address, wanted.city, wanted.state, wanted.zip_code, wanted.phone, wanted.email,
        wanted.default_language, wanted.date_format, wanted.logo_path);
    const ChurchProfile after = load_church_profile(connection);
    AuditRecord record;
    record.action = "update";
    record.entity_type = "church_profile";
    record.entity_id = 1;
    record.summary = "Church profile updated";
    // Taken whole from the record, so the snapshots keep the record's key order.
    record.before_json = records::write_json(before);
    record.after_json = records::write_json(after);
    return record;
  });
  // The answer is the row as committed, read again once the change is kept:
  // the read inside the change comes before the audit row is written, and a
  // failure here must not be reported as if nothing were saved.
  return reload_after_commit(connection, load_church_profile);
}

std::vector<Department> load_departments(Connection& connection) {
  return connection.query(
      "SELECT id, name, description, CASE WHEN is_active = 1 THEN 'Active' ELSE 'Inactive' END FROM departments "
      "ORDER BY name COLLATE NOCASE",
      [](const Statement& row) {
        Department department;
        department.id = row.integer(0);
        department.name = row.text(1);
        department.description = row.text(2);
        department.status = row.text(3);
        return department;
      });
}

}  // namespace vestrel
