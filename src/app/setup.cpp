// The set-up step: data folder, database, schema, journal folder, pending
// journal export, state objects.
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "app/app.h"
#include "backup/backup.h"

namespace vestrel::app {

namespace {

// Creates the folder and any missing parents. A file (or anything else that
// is not a folder) already standing at the folder's own name is reported as
// "File exists", the system's own text for that case; a parent that is a file
// still reads "Not a directory".
void create_folder(const std::filesystem::path& folder) {
  std::error_code fs_error;
  const std::filesystem::file_status existing = std::filesystem::status(folder, fs_error);
  if (std::filesystem::exists(existing) && !std::filesystem::is_directory(existing)) {
    throw SetupError(io_error_text(EEXIST));
  }
  std::filesystem::create_directories(folder, fs_error);
  if (fs_error) throw SetupError(io_error_text(fs_error));
}

// Each fresh page costs a fault the first time it is written, and on a busy
// machine that is most of a first sign-in: Argon2's work area, the snapshot's
// lists and the answer are all new memory. Big blocks are therefore taken
// from the heap instead of a fresh mapping each, the heap is kept once grown,
// and its first stretch is grown now, in one step, in pages the kernel may
// back with huge pages (one fault per 2 MiB instead of one per 4 KiB). The
// first 32 MiB of that stretch (about what a first sign-in on a large book
// writes) are then faulted in by a thread of their own while the books open
// and the window loads, so that the first sign-in finds them ready; nothing
// ever waits for that thread, and a page it has not reached yet is faulted
// in by its first writer as before.
void prepare_heap() {
  constexpr int kMiB = 1 << 20;
  mallopt(M_MMAP_THRESHOLD, 32 * kMiB);
  mallopt(M_TRIM_THRESHOLD, 128 * kMiB);
  mallopt(M_TOP_PAD, 64 * kMiB);
  void* block = std::malloc(kMiB);
  if (block == nullptr) return;
  constexpr std::uintptr_t kHugePage = 2 * kMiB;
  const auto start = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(::sbrk(0)) & ~(kHugePage - 1);
  std::free(block);
  if (end <= start) return;
  // Only advice: without huge pages the heap is the same, only slower.
  ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
  const std::uintptr_t ahead = std::min<std::uintptr_t>(end - start, 32 * kMiB);
  // MADV_POPULATE_WRITE (Linux 5.14) faults pages in as a write would,
  // without changing what they hold; an older kernel refuses it, harmlessly.
  constexpr int kPopulateWrite = 23;
  std::thread([start, ahead] { ::madvise(reinterpret_cast<void*>(start), ahead, kPopulateWrite); }).detach();
}

}  // namespace

std::string setup_failure_message(const SetupError& error) {
  return "Failed to setup app: error encountered during setup hook: " + error.text();
}

std::unique_ptr<State> setup_app(Host& host) {
  static std::once_flag heap_prepared;
  std::call_once(heap_prepared, prepare_heap);
  std::filesystem::path data_dir;
  try {
    data_dir = host.app_data_dir();
  } catch (const Failure& error) {
    throw SetupError(error.text());
  }

  create_folder(data_dir);

  if (auto refusal = backup::set_aside_books_refusal(data_dir)) throw SetupError(*refusal);

  Connection connection;
  try {
    connection = Connection::open(data_dir / kDatabaseFileName);
    initialize_schema(connection);
  } catch (const Failure& error) {
    throw SetupError(error.text());  // the connection closes on the way out
  }

  const auto journal_dir = data_dir / kJournalFolderName;
  create_folder(journal_dir);
  backup::remove_stale_journal_temp_files(journal_dir);
  backup::remove_stale_restore_staging(data_dir);

  // Events committed by an earlier run but never written to the journal file
  // go out now; if that fails they stay pending and the program still starts.
  try {
    export_pending_audit_events(connection, journal_dir);
  } catch (const Failure& error) {
    log_warning(kLogTarget, "Audit journal has committed events pending recovery: " + error.text());
  }
  // The export above reads the journal only when events were pending; the
  // first change of this run should not have to read it either.
  prepare_journal_search(journal_dir);

  return std::make_unique<State>(std::move(connection), journal_dir);
}

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

}  // namespace vestrel::app
