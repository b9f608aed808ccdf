// Backup and restore: where the books live, the plain backup folder, the
// password-encrypted backup file, and the restore from either through a
// staging folder and a safety copy of the replaced data, with one way back:
// the undo of the note the install writes, whether the install fails in
// process or a start finds the note after a kill.
//
// Every command reports an ordinary refusal by throwing Failure with the text
// the user sees. The backup password never appears in a message, a log line
// or a file other than as the key it derives.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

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

// What the backup commands log, followed by the failure's text, when the
// export of pending journal events before the copy fails: the copy is made
// and carries them in its outbox.
inline constexpr std::string_view kBackupPendingJournalWarning =
    "Backup contains pending audit-journal events for later recovery: ";
inline constexpr std::string_view kEncryptedBackupPendingJournalWarning =
    "Encrypted backup contains pending audit-journal events for later recovery: ";
// What a restore logs when the export of the restored books' pending events
// fails: they wait for the next export.
inline constexpr std::string_view kRestoredJournalWarning = "Restored audit journal contains events pending recovery: ";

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
// kLocalBackupRestoredText and ends every session.
inline constexpr std::string_view kLocalBackupRestoredText = "Backup restored. Please log in again.";
std::string restore_local_backup(const std::string& backup_dir, const std::string& session_token, app::Host& app,
                                 DatabaseHandle& db, SessionStore& sessions, AuditJournalLock& journal);

// Admin only: the same from an encrypted backup file; answers
// kEncryptedBackupRestoredText.
inline constexpr std::string_view kEncryptedBackupRestoredText = "Encrypted backup restored. Please log in again.";
std::string restore_encrypted_backup(const std::string& backup_file, const BackupPasswordInput& input,
                                     const std::string& session_token, app::Host& app, DatabaseHandle& db,
                                     SessionStore& sessions, AuditJournalLock& journal);

namespace backup {

// When the live database is missing but a restore left the previous books in
// a safety folder, the text start-up refuses with (naming that folder), so
// that the program never opens a fresh, empty book in their place.
std::optional<std::string> set_aside_books_refusal(const std::filesystem::path& data_dir);

// Undoes the install of a restore that a program stopped part-way left in
// the data folder, found by the note it wrote before its first rename: the
// restore never answered, so what it installed goes (into its staging folder,
// removed with it) and what it set aside comes back from the safety folder,
// and a warning says so. Nothing happens without a note. Each item is known
// by what it holds (sizes, times, the database's checksum), never by device
// or inode, so a remount or a copy that keeps times changes nothing. It
// removes only what the note names as installed and what has not changed
// since (a later write to the database, a logo saved, a line appended), and
// puts back only what the note names as set aside; finding anything else it
// moves nothing and throws kUnfinishedRestoreRefusalText followed by what it
// found, the restore's folders and, for keeping the previous books and for
// keeping the restored ones, each move and removal that ends in that whole
// book (or why it no longer can). A note this version cannot check (an
// earlier version's, one that cannot be read) is refused alike, its folders
// found by their names. A failing step throws its own text; the note stays
// for the next start, which takes up where it stopped. An install that
// fails in process is taken back by the same undo.
inline constexpr std::string_view kUnfinishedRestoreRefusalText =
    "A restore that was stopped part-way cannot be undone without losing something, so nothing was moved";
void undo_unfinished_restore(const std::filesystem::path& data_dir);

// Removes the temporary files that a stopped program (this version or an
// older one) left in `folder` (the journal folder's state files, the logos
// folder's partial copies: see is_leftover_temp_file); failures only cost
// disk space and are ignored.
void remove_stale_temp_files(const std::filesystem::path& folder);

// Removes the restore staging folders (".rs-" and eight hex digits, and an
// earlier version's ".restore-staging-*"), the hidden copies of a restore's
// note that never took its name, that a restore stopped part-way or unable
// to clear its own left directly in the data folder, and the database copies
// an encrypted backup stopped part-way left there (".snap-" and eight hex
// digits, and an earlier version's ".snapshot-*"), with the engine's side
// files of such a copy ("-journal", "-wal", "-shm" after its name). Nothing
// else is touched: no other name, no link, nothing outside. Failures only
// cost disk space and are ignored.
void remove_stale_restore_staging(const std::filesystem::path& data_dir);

// Whether `candidate` is the data folder or lies inside it: by its path,
// links resolved, or by what it is, so that a second mount of the books (a
// bind mount, a FUSE view), a hard link to one of their files (a logo
// included), and a file or folder of theirs that a link in the data folder
// leads to are inside as well. The candidate and each folder above it are
// compared by device and inode with the data folder, what stands directly in
// it (the database and its side files, the journal and logos folders), the
// journal folder's files and the logos. At the books' own names (the data
// folder, the database, the journal and logos folders, the journal file) a
// link is taken as what it leads to, as the program reaches its files
// through it; a link at any other name leads out of the books. Nothing the
// user saves may land there: a backup would be carried into every later
// backup, and a saved file could overwrite the books themselves.
bool is_inside_data_folder(const std::filesystem::path& candidate, const std::filesystem::path& data_dir);

}  // namespace backup

}  // namespace vestrel
