// The set-up step: data folder, database, schema, journal folder, pending
// journal export, state objects.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <utility>

#include "app/app.h"
#include "backup/backup.h"

namespace vestrel::app {

namespace {

// The folder and any missing parents, private; a failure ends start-up with
// the failing call's own text.
void create_folder(const std::filesystem::path& folder) {
  try {
    create_private_folder(folder);
  } catch (const Failure& error) {
    throw SetupError(error.text());
  }
}

// A new book's database is private from its first byte: SQLite would create
// it as the umask lets (and its side files take the database's mode), but an
// empty file is a new database to it. Anything standing there already is
// left for SQLite to open or refuse.
void create_private_database_if_missing(const std::filesystem::path& database) {
  try {
    File::create(database).close();
  } catch (const Failure&) {
  }
}

}  // namespace

std::string setup_failure_message(const SetupError& error) {
  return std::string(kSetupFailurePrefix) + error.text();
}

AlreadyOpenError::AlreadyOpenError() : SetupError(std::string(kAlreadyOpenText)) {}

DataFolderClaim claim_data_folder(Host& host) {
  std::filesystem::path data_dir;
  try {
    data_dir = host.app_data_dir();
  } catch (const Failure& error) {
    throw SetupError(error.text());
  }
  create_folder(data_dir);
  // The lock belongs to this descriptor alone: close-on-exec keeps it from
  // living on in a child process after this one has ended.
  Descriptor lock;
  try {
    lock = open_folder(data_dir);
  } catch (const Failure& error) {
    throw SetupError(error.text());
  }
  int locked;
  do {
    locked = ::flock(lock.get(), LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int error = errno;
    if (error == EWOULDBLOCK) throw AlreadyOpenError();
    throw SetupError(io_error_text(error));
  }
  return DataFolderClaim(std::move(data_dir), std::move(lock));
}

std::unique_ptr<State> setup_app(Host& host) {
  DataFolderClaim claim = claim_data_folder(host);
  return setup_app(claim);
}

std::unique_ptr<State> setup_app(DataFolderClaim& claim) {
  // Nothing in the folder is read, cleaned up or migrated before this
  // process holds it.
  const std::filesystem::path data_dir = claim.folder();

  // A restore killed while it moved the books is undone before anything
  // opens them; the refusal below is left for what no note explains.
  try {
    backup::undo_unfinished_restore(data_dir);
  } catch (const Failure& error) {
    throw SetupError(error.text());
  }
  if (auto refusal = backup::set_aside_books_refusal(data_dir)) throw SetupError(*refusal);

  Connection connection;
  create_private_database_if_missing(data_dir / kDatabaseFileName);
  try {
    connection = Connection::open(data_dir / kDatabaseFileName);
    initialize_schema(connection);
  } catch (const Failure& error) {
    throw SetupError(error.text());  // the connection closes on the way out
  }

  const auto journal_dir = data_dir / kJournalFolderName;
  create_folder(journal_dir);
  backup::remove_stale_temp_files(journal_dir);
  backup::remove_stale_temp_files(data_dir / kLogoFolderName);
  backup::remove_stale_restore_staging(data_dir);

  // Events committed by an earlier run but never written to the journal file
  // go out now; if that fails they stay pending and the program still starts.
  try {
    export_pending_audit_events(connection, journal_dir);
  } catch (const Failure& error) {
    log_warning(kLogTarget, kJournalRecoveryPendingWarning, error.text());
  }
  // The export above reads the journal only when events were pending; the
  // first change of this run should not have to read it either.
  prepare_journal_search(journal_dir);

  // From here on a commit on it is a change the user asked for; during the
  // start, a failure is the start's own. The mark is the handle's, so it is
  // set once the connection is in it.
  auto state = std::make_unique<State>(std::move(claim), std::move(connection), journal_dir);
  state->db.lock()->hold_live_books();
  return state;
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace vestrel::app
