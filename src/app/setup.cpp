// The set-up step: data folder, database, schema, journal folder, pending
// journal export, state objects.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <initializer_list>
#include <string>
#include <utility>

#include "app/app.h"
#include "backup/backup.h"

namespace vestrel::app {

namespace {

// A sentence of the start, in the books' language where the start can tell,
// in both where it cannot (as its heading is): the user may not read English.
struct Sentence {
  std::string english;
  std::string spanish;
};

std::string in_language(const Sentence& sentence, BooksLanguage language) {
  switch (language) {
    case BooksLanguage::english:
      return sentence.english;
    case BooksLanguage::spanish:
      return sentence.spanish;
    case BooksLanguage::unknown:
      break;
  }
  return sentence.english + " " + sentence.spanish;
}

Sentence link_sentence(const UnreachableLink& link) {
  return {unreachable_link_text(link), unreachable_link_spanish_text(link)};
}

// The system error a step's text is, where it is one of those a user can
// mend; 0 for any other.
int system_error_of(const Failure& error) {
  for (const int code : {ENOTDIR, EEXIST, EACCES, EPERM, EROFS, ENOSPC, EDQUOT}) {
    if (error.text() == io_error_text(code)) return code;
  }
  return 0;
}

// What a start that cannot use a folder of the books says: the folder, the
// step's own error, and what to do about it.
Sentence folder_sentence(const std::filesystem::path& folder, bool data_folder, const Failure& error) {
  Sentence sentence{"Vestrel cannot use the " + std::string(data_folder ? "data folder " : "folder ") +
                        folder.string() + ": " + error.text() + ". ",
                    "Vestrel no puede usar la carpeta " + std::string(data_folder ? "de datos " : "") +
                        folder.string() + ": " + error.text() + ". "};
  switch (system_error_of(error)) {
    case ENOTDIR:
      sentence.english += "A file stands where one of the folders on its way should be: move that file away.";
      sentence.spanish += "Hay un archivo donde debería estar una de las carpetas de su ruta: quite ese archivo.";
      break;
    case EEXIST:
      sentence.english += "A file stands at its name: move that file away.";
      sentence.spanish += "Hay un archivo con su nombre: quite ese archivo.";
      break;
    case EACCES:
    case EPERM:
      sentence.english +=
          "Give your account access to it and to the folders it is in, or use the account that owns them.";
      sentence.spanish +=
          "Dé a su cuenta acceso a ella y a las carpetas que la contienen, o use la cuenta a la que pertenecen.";
      break;
    case EROFS:
      sentence.english += "The drive it is on is read-only: mount it for writing.";
      sentence.spanish += "La unidad en la que está es de solo lectura: móntela para escritura.";
      break;
    case ENOSPC:
    case EDQUOT:
      sentence.english += "The disk it is on is full: free some space on it.";
      sentence.spanish += "El disco en el que está está lleno: libere espacio en él.";
      break;
    default:
      sentence.english += "Mend what the error names.";
      sentence.spanish += "Corrija lo que indica el error.";
      break;
  }
  sentence.english += " Then start Vestrel again.";
  sentence.spanish += " Después inicie Vestrel de nuevo.";
  return sentence;
}

// The failure of a step on `folder`: a link on its way that leads nowhere
// names itself; any other failure names the folder.
SetupError folder_failure(const std::filesystem::path& folder, bool data_folder, const Failure& error,
                          BooksLanguage language) {
  if (const auto link = unreachable_link(folder)) return SetupError(in_language(link_sentence(*link), language));
  return SetupError(in_language(folder_sentence(folder, data_folder, error), language));
}

// The folder and any missing parents, private; a failure ends start-up with
// a sentence that names the folder.
void create_folder(const std::filesystem::path& folder, bool data_folder, const std::filesystem::path& data_dir) {
  try {
    create_private_folder(folder);
  } catch (const Failure& error) {
    throw folder_failure(folder, data_folder, error, books_language_in(data_dir));
  }
}

// What a start whose books cannot be opened or migrated says: the engine's
// own text, named and with what to do where the user can mend it.
SetupError database_failure(const std::filesystem::path& data_dir, const DbError& error, BooksLanguage language) {
  const std::string database = (data_dir / kDatabaseFileName).string();
  const std::string folder = data_dir.string();
  const auto named = [&](const Sentence& what_to_do) {
    return SetupError(in_language({"Vestrel cannot write the books " + database + ": " + error.text() + ". " +
                                       what_to_do.english + " Then start Vestrel again.",
                                   "Vestrel no puede escribir en los libros " + database + ": " + error.text() + ". " +
                                       what_to_do.spanish + " Después inicie Vestrel de nuevo."},
                                  language));
  };
  if (error.primary_code() == SQLITE_READONLY) {
    return named({"Give your account write access to the file and to the data folder " + folder +
                      " (a drive mounted read-only must be mounted for writing).",
                  "Dé a su cuenta permiso de escritura en el archivo y en la carpeta de datos " + folder +
                      " (una unidad montada de solo lectura debe montarse para escritura)."});
  }
  if (error.primary_code() == SQLITE_FULL) {
    return named({"The disk they are on is full: free some space on it.",
                  "El disco en el que están está lleno: libere espacio en él."});
  }
  return SetupError(error.text());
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
  create_folder(data_dir, true, data_dir);
  // The lock belongs to this descriptor alone: close-on-exec keeps it from
  // living on in a child process after this one has ended.
  Descriptor lock;
  try {
    lock = open_folder(data_dir);
    // A folder that can be listed but not entered would fail every later
    // step, each with a bare error of its own.
    if (::faccessat(AT_FDCWD, data_dir.c_str(), X_OK, AT_EACCESS) != 0) throw Failure(io_error_text(errno));
  } catch (const Failure& error) {
    throw folder_failure(data_dir, true, error, books_language_in(data_dir));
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

  // Books behind a link that leads nowhere (a drive not plugged in) are
  // refused: the engine would make a new, empty database where the link
  // leads, and the start would greet the church as a new one.
  const std::filesystem::path database = data_dir / kDatabaseFileName;
  if (const auto link = unreachable_link(database)) {
    throw SetupError(in_language(link_sentence(*link), books_language(claim)));
  }
  Connection connection;
  create_private_database_if_missing(database);
  try {
    connection = Connection::open(database);
    initialize_schema(connection);
  } catch (const DbError& error) {
    connection = Connection();  // closed before its folder is read for the language
    throw database_failure(data_dir, error, books_language(claim));
  } catch (const Failure& error) {
    throw SetupError(error.text());  // the connection closes on the way out
  }

  // A journal behind a link that leads nowhere is not made anew where it
  // leads: its events stay pending, as after any export that fails, and go
  // out once the link leads to it again. The start goes on; it says so.
  const auto journal_dir = data_dir / kJournalFolderName;
  const auto journal_out_of_reach = unreachable_link(journal_dir / kJournalFileName);
  if (!journal_out_of_reach) {
    create_folder(journal_dir, false, data_dir);
    backup::remove_stale_temp_files(journal_dir);
  }
  backup::remove_stale_temp_files(data_dir / kLogoFolderName);
  backup::remove_stale_restore_staging(data_dir);

  // Events committed by an earlier run but never written to the journal file
  // go out now; if that fails they stay pending and the program still starts.
  // A journal out of reach or not these books' (a drive away, another in its
  // place) is refused by the export, which makes and writes nothing there.
  bool said_out_of_reach = false;
  try {
    export_pending_audit_events(connection, journal_dir);
  } catch (const JournalOutOfReach& refusal) {
    log_warning(kLogTarget, kJournalOutOfReachWarning, refusal.text());
    said_out_of_reach = true;
  } catch (const Failure& error) {
    log_warning(kLogTarget, kJournalRecoveryPendingWarning, error.text());
  }
  if (journal_out_of_reach && !said_out_of_reach) {
    log_warning(kLogTarget, kJournalOutOfReachWarning, journal_link_text(connection, *journal_out_of_reach));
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
