// Backup and restore: where the books live, the plain backup folder, the
// password-encrypted backup file, and the restore from either through a
// staging folder, a safety copy of the replaced data and a rollback.
//
// Every command reports an ordinary refusal by throwing Failure with the text
// the user sees. The backup password never appears in a message, a log line
// or a file other than as the key it derives.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "access/access.h"
#include "records/records.h"
#include "storage/storage.h"

namespace vestrel {

namespace app {
class Host;
}

// Any signed-in user: the data folder, the live database file, the logo
// folder and the journal folder, as texts. Creates and checks nothing.
StorageLocations get_storage_locations(const std::string& session_token, app::Host& app, SessionStore& sessions);

// Admin only: writes "vestrel-backup-{seconds}" inside the chosen folder and
// answers its path.
std::string create_local_backup(const std::string& destination_dir, const std::string& session_token, app::Host& app,
                                DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);

// Admin only: writes "vestrel-encrypted-backup-{seconds}.qwbackup" inside the
// chosen folder and answers its path.
std::string create_encrypted_backup(const std::string& destination_dir, const BackupPasswordInput& input,
                                    const std::string& session_token, app::Host& app, DatabaseHandle& db,
                                    SessionStore& sessions, AuditJournalLock& journal);

// Admin only: replaces the live books with those of a backup folder; answers
// "Backup restored. Please log in again." and ends every session.
std::string restore_local_backup(const std::string& backup_dir, const std::string& session_token, app::Host& app,
                                 DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);

// Admin only: the same from an encrypted backup file; answers "Encrypted
// backup restored. Please log in again."
std::string restore_encrypted_backup(const std::string& backup_file, const BackupPasswordInput& input,
                                     const std::string& session_token, app::Host& app, DatabaseHandle& db,
                                     SessionStore& sessions, AuditJournalLock& journal);

namespace backup {

// When the live database is missing but a restore left the previous books in
// a safety folder, the text start-up refuses with (naming that folder), so
// that the program never opens a fresh, empty book in their place.
std::optional<std::string> set_aside_books_refusal(const std::filesystem::path& data_dir);

// Removes the journal-state temporary files that a stopped program left in
// the journal folder; failures only cost disk space and are ignored.
void remove_stale_journal_temp_files(const std::filesystem::path& journal_dir);

}  // namespace backup

}  // namespace vestrel
