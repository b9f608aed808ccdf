#include "audit/audit.h"

#include <nlohmann/json.hpp>

namespace vestrel {

namespace {
[[noreturn]] void not_built() { throw Failure("not implemented yet"); }
}  // namespace

std::string new_uuid_v4() { not_built(); }
AuditJournalEvent new_audit_journal_event(std::string_view, std::string_view, std::int64_t, std::string_view,
                                          std::string_view, std::string_view) {
  not_built();
}
void insert_journal_outbox(Connection&, const AuditJournalEvent&) { not_built(); }
void insert_audit_log(Connection&, std::string_view, std::string_view, std::int64_t, std::string_view,
                      std::string_view, std::string_view) {
  not_built();
}
void with_audit_savepoint(Connection&, const std::function<void()>&) { not_built(); }
AuditRecord run_audited_change(Connection&, AuditJournalLock&, const std::function<AuditRecord()>&,
                               std::string_view) {
  not_built();
}
void record_audit_event(Connection&, AuditJournalLock&, std::string_view, std::string_view, std::int64_t,
                        std::string_view) {
  not_built();
}
std::string audit_snapshot(const nlohmann::json&) { not_built(); }
void sync_audit_journal(Connection&, AuditJournalLock&) {}
bool sync_audit_journal_or_warn(Connection&, AuditJournalLock&, std::string_view) { return true; }
void export_pending_audit_events(Connection&, const std::filesystem::path&) {}
std::string journal_entry_hash(const AuditJournalEntry&) { not_built(); }
std::string journal_entry_line(const AuditJournalEntry&) { not_built(); }
AuditJournalEntry parse_journal_entry(std::string_view) { not_built(); }
void append_journal_entry(const std::filesystem::path&, std::string_view, std::string_view, std::int64_t,
                          std::string_view, std::string_view, std::string_view, const std::optional<std::string>&) {
  not_built();
}
AuditJournalStateSnapshot read_journal_state(const std::filesystem::path&) { not_built(); }
void write_journal_state(const std::filesystem::path&, const AuditJournalStateSnapshot&) { not_built(); }
JournalCheck check_audit_journal(const std::filesystem::path&) { not_built(); }

}  // namespace vestrel
