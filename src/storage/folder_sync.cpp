// The engine's sync of a folder after it deletes a file, under the program's
// one rule for folder syncs. The books commit by deleting their rollback
// journal, and `synchronous = EXTRA` has the engine sync the folder after
// that deletion; on a file system that cannot sync folders (the sync answers
// EINVAL) the engine would report every commit as unsynced. This wrapper of
// the system's default engine file layer changes only that step: the
// deletion itself goes to the engine's own layer, and the folder's sync
// follows `sync_folder_descriptor`, so EINVAL counts as done and any other
// failure is still the engine's SQLITE_IOERR_DIR_FSYNC.
//
// Beneath both layers, the engine's open of every file it uses (the
// database, its journal, log and index, a folder it syncs) is the program's
// own (the engine's layer lets a program replace its system calls), which
// opens nothing that is no file: a named pipe at one of those names would hold the
// engine for ever (a read on it waits for a writer, a write for a reader),
// and a device or socket holds no books. Such a name is looked at before it
// is opened; one put there after that look is opened without waiting and
// refused once its descriptor shows it. The open fails as one the system
// refused, which the engine answers as a file it cannot open.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>

#include "storage/internal.h"
#include "storage/storage.h"

namespace vestrel {
namespace {

sqlite3_vfs* engine_layer = nullptr;
sqlite3_vfs program_layer;
std::function<void()> folder_sync_hook;

using OpenCall = int (*)(const char*, int, int);
OpenCall engine_open = nullptr;

// What the engine may open: a file, a folder (which it syncs), and a device
// it only reads (its own source of randomness).
bool engine_may_open(mode_t mode, int flags) {
  if (S_ISREG(mode) || S_ISDIR(mode)) return true;
  return S_ISCHR(mode) && (flags & O_ACCMODE) == O_RDONLY;
}

int open_only_files(const char* path, int flags, int mode) {
  struct stat info{};
  if (::stat(path, &info) == 0 && !engine_may_open(info.st_mode, flags)) {
    errno = EINVAL;
    return -1;
  }
  // Called from inside the engine, which no exception may cross: a hook's
  // failure is the open's.
  try {
    storage_detail::call_open_hook(path);
  } catch (...) {
    errno = EIO;
    return -1;
  }
  const int fd = engine_open(path, flags | O_NONBLOCK, mode);
  if (fd < 0 || (flags & O_NONBLOCK) != 0) return fd;
  const int status = ::fstat(fd, &info) == 0 ? ::fcntl(fd, F_GETFL) : -1;
  if (status == -1 || !engine_may_open(info.st_mode, flags) || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The folder sync after the deletion of `path`, as the engine's code.
int sync_folder_of(const char* path) {
  if (folder_sync_hook) folder_sync_hook();
  const std::filesystem::path file(path);
  const std::filesystem::path folder = file.has_parent_path() ? file.parent_path() : std::filesystem::path(".");
  Descriptor opened;
  try {
    opened = open_folder(folder);
  } catch (const Failure&) {
    return SQLITE_OK;  // as the engine's own layer: a folder it cannot open is not synced
  }
  try {
    sync_folder_descriptor(opened.get());
  } catch (const Failure&) {
    return SQLITE_IOERR_DIR_FSYNC;
  }
  return SQLITE_OK;
}

int delete_and_sync_folder(sqlite3_vfs*, const char* path, int sync_folder_after) {
  const int rc = engine_layer->xDelete(engine_layer, path, 0);
  if (rc != SQLITE_OK || (sync_folder_after & 1) == 0) return rc;
  // Called from inside the engine, which no exception may cross. Whatever
  // else stops the sync (no memory for a path) leaves the folder unsynced,
  // as a failed sync does.
  try {
    return sync_folder_of(path);
  } catch (...) {
    return SQLITE_IOERR_DIR_FSYNC;
  }
}

}  // namespace

void storage_detail::set_folder_sync_hook(std::function<void()> hook) { folder_sync_hook = std::move(hook); }

void use_program_file_layer() {
  static std::once_flag registered;
  std::call_once(registered, [] {
    engine_layer = sqlite3_vfs_find(nullptr);
    if (engine_layer == nullptr) return;
    if (engine_layer->iVersion >= 3 && engine_layer->xGetSystemCall != nullptr &&
        engine_layer->xSetSystemCall != nullptr) {
      engine_open = reinterpret_cast<OpenCall>(engine_layer->xGetSystemCall(engine_layer, "open"));
      if (engine_open != nullptr) {
        (void)engine_layer->xSetSystemCall(engine_layer, "open", reinterpret_cast<sqlite3_syscall_ptr>(open_only_files));
      }
    }
    // Everything else is the engine's own layer, which reads its own
    // settings through the copied fields.
    program_layer = *engine_layer;
    program_layer.zName = "vestrel";
    program_layer.xDelete = delete_and_sync_folder;
    program_layer.pNext = nullptr;
    if (sqlite3_vfs_register(&program_layer, 1) != SQLITE_OK) engine_layer = nullptr;
  });
}

}  // namespace vestrel
