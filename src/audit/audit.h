// The audit trail: audited changes, the audit log and the hash-chained journal.
#pragma once

#include <filesystem>

#include "storage/storage.h"

namespace vestrel {

// The state object `journal`: the path of the journal folder behind the lock
// that serialises every journal-file write.
using AuditJournalLock = Guarded<std::filesystem::path>;

// Appends audit events committed but not yet written to the journal file.
// Throws Failure with the error text.
void export_pending_audit_events(Connection& connection, const std::filesystem::path& journal_dir);

}  // namespace vestrel
