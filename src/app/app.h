// The application frame: the set-up step that prepares the data folder and the
// database, the state objects every command uses, and the dispatcher through
// which the window (or a test driver) hands each named command to the
// backend. Nothing here knows the GUI: the window layer implements `Host`.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "access/access.h"
#include "audit/audit.h"
#include "storage/storage.h"

namespace vestrel::app {

// What the backend needs of the program around it: the window layer in the
// desktop program, a small stand-in in the test tools.
class Host {
 public:
  virtual ~Host() = default;
  // The per-user application data folder. Throws Failure("unknown path")
  // when it cannot be determined.
  virtual std::filesystem::path app_data_dir() = 0;
  // Asks the calling window to print itself; throws Failure with the
  // window layer's text when the request cannot be handed over.
  virtual void print_current_window() = 0;
  // Asks the event loop to end the program with `code` once the current
  // command has answered.
  virtual void request_exit(int code) = 0;
};

// A failed set-up step; `text` is the step's error text.
class SetupError : public Failure {
 public:
  using Failure::Failure;
};

// Another copy of the program has the data folder. Two copies on one folder
// would append to the same audit journal from two states and break its
// chain for good, and one's restore would pull the books from under the
// other, so the second copy stops before it touches anything.
class AlreadyOpenError : public SetupError {
 public:
  AlreadyOpenError();
};
inline constexpr std::string_view kAlreadyOpenText = "Vestrel is already open. Close the open window first, or use it.";
inline constexpr std::string_view kAlreadyOpenSpanishText =
    "Vestrel ya está abierto. Cierre primero la ventana abierta, o úsela.";
// The exit status of a second copy, which has said the sentence above.
inline constexpr int kAlreadyOpenExitStatus = 1;
// The exit status of a start-up that failed for any other reason.
inline constexpr int kStartUpFailedExitStatus = 101;

// The data folder, held by this process alone for as long as the claim
// lives: an exclusive lock on the folder itself, which writes nothing (so
// no backup carries it and no restore replaces it) and which the kernel
// drops when the process ends, however it ends.
class DataFolderClaim {
 public:
  const std::filesystem::path& folder() const { return folder_; }

 private:
  friend DataFolderClaim claim_data_folder(Host& host);
  // Closing the last descriptor drops the lock.
  DataFolderClaim(std::filesystem::path folder, Descriptor lock)
      : folder_(std::move(folder)), lock_(std::move(lock)) {}

  std::filesystem::path folder_;
  Descriptor lock_;
};

// Resolves the data folder, creates it when missing (creating the folder is
// all that may happen before the claim) and takes it for this process.
// Throws AlreadyOpenError when another process holds it, SetupError for any
// other failure.
DataFolderClaim claim_data_folder(Host& host);

// Start-up step of every program that opens books (the window, the test
// driver, the benchmarks), called first thing in main: sets the process's
// heap policy and warms the heap's first stretch so that a first sign-in
// does not pay for fresh pages. Only advice: without it (or where the C
// library is not glibc, where it does nothing) everything works the same,
// only the first sign-in is slower.
void prepare_process_heap();

// The four state objects, created by set-up and alive until the process
// ends, and the claim on the data folder they live in.
struct State {
  DataFolderClaim claim;
  DatabaseHandle db;
  SessionStore sessions;
  LoginAttemptStore auth_attempts;
  AuditJournalLock journal;

  State(DataFolderClaim folder_claim, Connection connection, std::filesystem::path journal_dir)
      : claim(std::move(folder_claim)), db(std::move(connection)), journal(std::move(journal_dir)) {}
};

// The fatal message of a failed set-up, as written to standard error:
// kSetupFailurePrefix and the step's error text.
std::string setup_failure_message(const SetupError& error);
inline constexpr std::string_view kSetupFailurePrefix = "Failed to setup app: error encountered during setup hook: ";

// Opens and migrates the database in the claimed folder, creates the journal
// folder, exports journal events left pending, and returns the state objects,
// which take the claim. Throws SetupError, and then the claim stays with the
// caller, so that a start that failed can still look at the folder it holds
// (books_language) before it ends.
std::unique_ptr<State> setup_app(DataFolderClaim& claim);
// The same, claiming the host's data folder first.
std::unique_ptr<State> setup_app(Host& host);

// The language the church keeps its books in, as far as a start that failed
// can tell.
enum class BooksLanguage { unknown, english, spanish };
// The church profile's language in the books of the claimed folder: Spanish
// for "Spanish", English for any other value, as the front-end reads it, and
// unknown when there are no books, no church yet, or nothing that can be
// read. The database file is read as it lies, as the engine reads a file on
// read-only media: no lock, no rollback journal replayed, no write-ahead log
// read, nothing created, so that a folder a start refused (a restore stopped
// part-way, books that are no database) stays exactly as it was. Books caught
// in the middle of a change answer the language of one side of it, or
// unknown: it only chooses the words of a message.
BooksLanguage books_language(const DataFolderClaim& claim);
// The same of a data folder a start could not claim (it could not be made or
// opened), read as it lies all the same.
BooksLanguage books_language_in(const std::filesystem::path& data_dir);

// Warning logged by start-up (target `app_lib`, followed by the sentence, in
// the books' language) when a link on the journal's way leads nowhere, or the
// export finds the journal out of reach or not these books' (JournalOutOfReach):
// the start goes on and the journal's events stay pending until the journal
// is back.
inline constexpr std::string_view kJournalOutOfReachWarning =
    "Audit journal is out of reach, its events stay pending: ";

// One answer of a command: `ok` with the compact JSON of the result, or not
// `ok` with the failure text written as a JSON string.
struct Answer {
  bool ok;
  std::string json;
};

// Hands one call to the command of that exact name. `arguments` is the raw
// JSON text of the argument object exactly as received (number forms such as
// -0, 12.0 and 2^63 must reach the readers unchanged); nullopt stands for a
// raw byte payload. Returns nullopt when no command has that name; the caller
// then answers "Command {name} not found".
std::optional<Answer> dispatch_command(std::string_view name, const std::optional<std::string>& arguments, Host& host,
                                       State& state);

// "Command {name} not found".
std::string command_not_found_text(std::string_view name);

}  // namespace vestrel::app
