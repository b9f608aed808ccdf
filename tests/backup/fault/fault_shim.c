/* A file-system fault injector, loaded with LD_PRELOAD into a probe program.
 * While armed it counts the calls of eleven kinds and fails the chosen
 * kinds' Nth call, or every call from the Nth on: a write or pwrite (plain
 * or vectored) with ENOSPC, as on a full disk, a change of mode with EPERM,
 * as on a file system without modes, anything else with EIO. Or it kills the
 * process there, as a crash or a power cut would. SQLite, the C++ library
 * and the program's own code all reach the file system through these entry
 * points (their imports were read with `nm -D`: SQLite's open64, pread64,
 * pwrite64, fdatasync, ftruncate64, unlink, mkdir and rmdir; the C++
 * library's open, openat, rename, remove, unlinkat, mkdir, link, symlink,
 * truncate, sendfile, write and writev), so one shim covers them all. Calls
 * the C library makes inside itself (a stdio stream's writes, say) pass no
 * entry point and are not seen.
 *
 * The kinds and the calls each counts:
 *   rename    rename, renameat, renameat2
 *   mkdir     mkdir, mkdirat
 *   unlink    unlink, unlinkat, rmdir, remove
 *   open      open, open64, openat, openat64, creat, creat64, fopen, fopen64
 *   write     write, writev, sendfile, sendfile64, copy_file_range
 *   pwrite    pwrite, pwrite64, pwritev, pwritev64, pwritev2, pwritev64v2
 *   fsync     every sync: fsync, fdatasync, syncfs and sync (sync cannot
 *             fail, so an error injected there does nothing; it is counted,
 *             traced and can be a kill point)
 *   read      read, readv, pread, pread64, preadv, preadv64, preadv2,
 *             preadv64v2
 *   chmod     chmod, fchmod, fchmodat
 *   truncate  ftruncate, ftruncate64, truncate, truncate64, fallocate,
 *             fallocate64, posix_fallocate, posix_fallocate64
 *   link      link, linkat, symlink, symlinkat
 *
 *   VESTREL_FAULT_OP    the kinds to fail, comma-separated ("rename,unlink,
 *                       fsync"), counted together in one sequence (unset:
 *                       only count)
 *   VESTREL_FAULT_AT    N, counted from arming over the chosen kinds,
 *                       starting at 1
 *   VESTREL_FAULT_MODE  "once" or "from"
 *   VESTREL_FAULT_TIMES K: with "once", the K calls from the Nth fail (1
 *                       unless set): a failure, then the call that would
 *                       undo it
 *   VESTREL_FAULT_PATH  only the chosen kinds' calls on a path that ends
 *                       with this text are chosen (counted for
 *                       VESTREL_FAULT_AT and traced): "/logos/a.png" fails
 *                       that file's sync wherever it comes among others
 *   VESTREL_FAULT_KILL  "1": at that call, before making it, the process
 *                       kills itself with SIGKILL instead of failing it
 *   VESTREL_FAULT_KILL_AT M: besides the fault above, the process kills
 *                       itself at the Mth call of the chosen kinds (a kill
 *                       while the program copes with the fault)
 *   VESTREL_FAULT_ZERO  "1": a write that is to fail puts nothing down and
 *                       answers 0 instead, as a file system may
 *   VESTREL_FAULT_TRACE a file to which every call of the chosen kinds made
 *                       while armed is appended before it is made, as
 *                       "N call path" or "N call path -> path" (N as
 *                       VESTREL_FAULT_AT counts), so that the last line of a
 *                       killed process names where it died
 *   VESTREL_FAULT_LOG   a file to which every file or folder created while
 *                       armed is appended, with its mode right after its
 *                       creation: "file 0600 /path" or "folder 0700 /path"
 *   VESTREL_FAULT_SPACE N: while armed, the disk has N bytes free: a write to
 *                       a file (of any kind above) puts down what fits and
 *                       answers how much that was, as a nearly full disk
 *                       does, and fails with ENOSPC once nothing fits
 *   VESTREL_FAULT_FAT   "1": while armed, be a file system without modes (a
 *                       FAT memory stick): what is created has 0755 (a
 *                       folder) or 0644 (a file), and every change of mode is
 *                       refused with EPERM
 *   VESTREL_FAULT_OWNER N: while armed, every file and folder shows the
 *                       account N as its owner and group, as a drive
 *                       mounted for everyone (FAT, NTFS, SMB) or a bindfs
 *                       view does (stat, lstat, fstat, fstatat and their
 *                       64-bit forms; the C++ library's folder walks use
 *                       these too)
 *   VESTREL_FAULT_ARMED "1": armed from the start, before the program runs,
 *                       so that a start-up's calls count as well
 *   VESTREL_FAULT_CARRY a file that carries the model (below) past a kill:
 *                       a process the shim kills writes there what it had
 *                       not synced, and a process that starts with the
 *                       setting takes that up, as the system's cache
 *                       outlives a process that wrote to it
 *   VESTREL_FAULT_DROPS "1": a file whose fsync or fdatasync failed keeps
 *                       what it had not synced through later syncs, until it
 *                       is written to again, as a system that drops the
 *                       pages it could not write answers a later sync with
 *                       success
 *   VESTREL_FAULT_ROOTS the folders, colon-separated, whose paths
 *                       vestrel_fault_unsynced lists
 *   VESTREL_FAULT_NO_FOLDER_SYNC
 *                       folders, colon-separated (each written as the
 *                       system resolves it, without links), on a file system
 *                       that cannot sync folders: armed or not, every fsync
 *                       or fdatasync of a folder there or below answers
 *                       EINVAL, as a virtual machine's shared folder does,
 *                       and its names stay unsynced in the model
 *   VESTREL_FAULT_SYNC_DELAY_MS
 *                       N: armed or not, every sync (fsync, fdatasync,
 *                       syncfs, sync) waits N ms before it is made, outside
 *                       the model's lock: a slow disk that takes several
 *                       syncs at once, so that syncs made together wait
 *                       together and syncs made one after another add up
 *                       (for timing a command by hand; no test depends on
 *                       it)
 *
 * While armed the shim also keeps a model of what a power cut could still
 * take away. A file's data written since its last fsync or fdatasync (or a
 * syncfs of its file system, or a sync) is unsynced: a write, a truncation,
 * an allocation, an open that cuts a file with contents, and a stdio stream
 * opened for writing (whose writes the C library makes inside itself). A
 * change of the names in a folder (a file or folder created, renamed in or
 * out, removed, linked) not yet followed by an fsync of that folder (or a
 * syncfs or sync) is unsynced. Files and folders are known by device and
 * inode, so a rename keeps what is unsynced of them; a file whose last name
 * is removed no longer counts, but the removal is a change of its folder.
 * Writes through a descriptor opened with O_SYNC or O_DSYNC are synced.
 *
 * The probe calls:
 *   vestrel_fault_arm(on)             arms and disarms
 *   vestrel_fault_count(kinds)        the calls counted so far of one kind,
 *                                     or of a comma-separated list together
 *   vestrel_fault_set_roots(roots)    the roots, as VESTREL_FAULT_ROOTS
 *   vestrel_fault_forget()            the model forgets everything: from
 *                                     here on, what is unsynced is what
 *                                     was changed since
 *   vestrel_fault_unsynced(buf, size) what is unsynced now under the roots,
 *                                     one line each: the path, a tab, and
 *                                     "data" for a file or "names: " and
 *                                     the changes ("+name", "-name", a
 *                                     folder's name ending in "/") for a
 *                                     folder; answers the length of the
 *                                     whole text, as snprintf does
 *
 * Counters are atomic and the model sits behind one mutex, so the program's
 * threads may call in at once; a call that changes names or syncs holds the
 * mutex from before it is made until it is noted, so that the model sees
 * such calls in the order the system made them. A hook entered again on a
 * thread that is already inside the model (from a signal handler) leaves
 * the model alone instead of waiting for itself. Everything the shim does
 * for itself goes through calls it does not wrap, so that it never counts,
 * fails or models its own work. */
#define _GNU_SOURCE
#include <dirent.h>
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

enum { RENAME, MKDIR, UNLINK, OPEN, WRITE, PWRITE, FSYNC, READ, CHMOD, TRUNCATE, LINK, KINDS };
static const char* const kind_names[KINDS] = {"rename", "mkdir", "unlink", "open",     "write", "pwrite",
                                              "fsync",  "read",  "chmod",  "truncate", "link"};

static int armed;
static long counts[KINDS];
static long chosen_count; /* the calls of the chosen kinds, in one sequence */
static unsigned chosen_kinds;
static long fault_at;
static int fault_from;
static long fault_times = 1;
static int fault_kill;
static long kill_at;
static int writes_nothing;
static int log_fd = -1;
static int trace_fd = -1;
static int without_modes;
static long shown_owner = -1; /* the real owners */
static long long space_left = -1; /* no limit */
static char no_folder_sync[PATH_MAX * 4];
static int drops;
static char carry[PATH_MAX];
static long sync_delay_ms;
static char chosen_path_end[PATH_MAX];

static int is_armed(void) { return __atomic_load_n(&armed, __ATOMIC_ACQUIRE); }

/* The kinds named in a comma-separated list, as a mask; 0 when one is
 * unknown. */
static unsigned kinds_in(const char* list) {
  unsigned mask = 0;
  while (list && *list) {
    const char* end = strchr(list, ',');
    const size_t length = end ? (size_t)(end - list) : strlen(list);
    int known = 0;
    for (int i = 0; i < KINDS; ++i) {
      if (strlen(kind_names[i]) == length && strncmp(list, kind_names[i], length) == 0) {
        mask |= 1u << i;
        known = 1;
      }
    }
    if (!known) return 0;
    list = end ? end + 1 : NULL;
  }
  return mask;
}

static void set_roots(const char* roots);
static void take_up_carried_model(void);
static void carry_model(void);

__attribute__((constructor)) static void read_settings(void) {
  const char* kind = getenv("VESTREL_FAULT_OP");
  const char* at = getenv("VESTREL_FAULT_AT");
  const char* mode = getenv("VESTREL_FAULT_MODE");
  const char* kill = getenv("VESTREL_FAULT_KILL");
  const char* kill_at_setting = getenv("VESTREL_FAULT_KILL_AT");
  const char* zero = getenv("VESTREL_FAULT_ZERO");
  const char* log = getenv("VESTREL_FAULT_LOG");
  const char* trace = getenv("VESTREL_FAULT_TRACE");
  const char* fat = getenv("VESTREL_FAULT_FAT");
  const char* space = getenv("VESTREL_FAULT_SPACE");
  const char* roots = getenv("VESTREL_FAULT_ROOTS");
  const char* owner = getenv("VESTREL_FAULT_OWNER");
  const char* from_start = getenv("VESTREL_FAULT_ARMED");
  const char* unsyncable = getenv("VESTREL_FAULT_NO_FOLDER_SYNC");
  const char* times = getenv("VESTREL_FAULT_TIMES");
  const char* dropping = getenv("VESTREL_FAULT_DROPS");
  const char* carried = getenv("VESTREL_FAULT_CARRY");
  if (times && atol(times) > 0) fault_times = atol(times);
  drops = dropping && strcmp(dropping, "1") == 0;
  if (carried) snprintf(carry, sizeof carry, "%s", carried);
  const char* delay = getenv("VESTREL_FAULT_SYNC_DELAY_MS");
  if (delay) sync_delay_ms = atol(delay);
  const char* path_end = getenv("VESTREL_FAULT_PATH");
  if (path_end) snprintf(chosen_path_end, sizeof chosen_path_end, "%s", path_end);
  if (unsyncable) snprintf(no_folder_sync, sizeof no_folder_sync, "%s", unsyncable);
  chosen_kinds = kinds_in(kind);
  fault_at = at ? atol(at) : 0;
  fault_from = mode && strcmp(mode, "from") == 0;
  fault_kill = kill && strcmp(kill, "1") == 0;
  kill_at = kill_at_setting ? atol(kill_at_setting) : 0;
  writes_nothing = zero && strcmp(zero, "1") == 0;
  /* Opened before anything is armed, so that they are never counted or
   * logged themselves. */
  const int flags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
  if (log) log_fd = (int)syscall(SYS_openat, AT_FDCWD, log, flags, 0600);
  if (trace) trace_fd = (int)syscall(SYS_openat, AT_FDCWD, trace, flags, 0600);
  without_modes = fat && strcmp(fat, "1") == 0;
  if (space) space_left = atoll(space);
  if (roots) set_roots(roots);
  if (owner) shown_owner = atol(owner);
  if (from_start && strcmp(from_start, "1") == 0) armed = 1;
  take_up_carried_model();
}

void vestrel_fault_arm(int on) { __atomic_store_n(&armed, on, __ATOMIC_RELEASE); }

long vestrel_fault_count(const char* kinds) {
  const unsigned mask = kinds_in(kinds);
  if (mask == 0) return -1;
  long total = 0;
  for (int i = 0; i < KINDS; ++i) {
    if (mask & (1u << i)) total += __atomic_load_n(&counts[i], __ATOMIC_RELAXED);
  }
  return total;
}

/* ---------------------------------------------------------------------------
 * Paths, for the trace, the log of what is created and the model. */

/* The full path of `path` taken from the folder `dir`. */
static void full_path(int dir, const char* path, char* out, size_t size) {
  if (path[0] == '/' || dir == AT_FDCWD) {
    if (path[0] == '/' || !getcwd(out, size)) {
      snprintf(out, size, "%s", path);
    } else {
      const size_t used = strlen(out);
      snprintf(out + used, size - used, "/%s", path);
    }
    return;
  }
  char link[64];
  snprintf(link, sizeof link, "/proc/self/fd/%d", dir);
  const ssize_t got = readlink(link, out, size - 1);
  out[got > 0 ? got : 0] = '\0';
  if (path[0] == '\0') return; /* the descriptor's own file (AT_EMPTY_PATH) */
  const size_t used = strlen(out);
  snprintf(out + used, size - used, "/%s", path);
}

/* The path of what the descriptor has open. */
static void descriptor_path(int fd, char* out, size_t size) { full_path(fd, "", out, size); }

/* One call as the trace names it: the entry point, and the path or paths
 * it works on (`path` NULL: the descriptor `dir`'s file; `to` NULL: none). */
struct call {
  const char* name;
  int dir;
  const char* path;
  int to_dir;
  const char* to;
};

/* The full path of the (first) file the call works on. */
static void call_path(const struct call* call, char* out, size_t size) {
  if (call->path) {
    full_path(call->dir, call->path, out, size);
  } else if (call->dir >= 0) {
    descriptor_path(call->dir, out, size);
  } else {
    snprintf(out, size, "(every file system)");
  }
}

static void trace_call(long n, const struct call* call) {
  char from[PATH_MAX];
  char to[PATH_MAX] = "";
  call_path(call, from, sizeof from);
  if (call->to) full_path(call->to_dir, call->to, to, sizeof to);
  char line[2 * PATH_MAX + 128];
  const int length = snprintf(line, sizeof line, "%ld %s %s%s%s\n", n, call->name, from, call->to ? " -> " : "", to);
  if (length > 0) syscall(SYS_write, trace_fd, line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
}

/* A kill point: what is unsynced goes to the carry file first. */
static void die(void) {
  carry_model();
  syscall(SYS_kill, syscall(SYS_getpid), SIGKILL);
}

/* Counts the call; true when it is to fail (errno is then set). At a kill
 * point it does not return. */
static int fails(int kind, const struct call* call) {
  if (!is_armed()) return 0;
  __atomic_add_fetch(&counts[kind], 1, __ATOMIC_RELAXED);
  if (kind == CHMOD && without_modes) {
    errno = EPERM;
    return 1;
  }
  if (!(chosen_kinds & (1u << kind))) return 0;
  if (chosen_path_end[0]) {
    const int saved = errno;
    char path[PATH_MAX];
    call_path(call, path, sizeof path);
    errno = saved;
    const size_t length = strlen(path), end = strlen(chosen_path_end);
    if (length < end || strcmp(path + length - end, chosen_path_end) != 0) return 0;
  }
  const long n = __atomic_add_fetch(&chosen_count, 1, __ATOMIC_RELAXED);
  if (trace_fd >= 0) {
    const int saved = errno;
    trace_call(n, call);
    errno = saved;
  }
  if (kill_at > 0 && n >= kill_at) die();
  if (n < fault_at || (!fault_from && n >= fault_at + fault_times)) return 0;
  if (fault_kill) die();
  errno = (kind == WRITE || kind == PWRITE) ? ENOSPC : kind == CHMOD ? EPERM : EIO;
  return 1;
}

/* ---------------------------------------------------------------------------
 * Free space. A write to a file takes from it; a write elsewhere (a pipe, the
 * terminal) does not. */

static int on_disk(int fd) {
  struct stat info;
  return is_armed() && __atomic_load_n(&space_left, __ATOMIC_RELAXED) >= 0 && fstat(fd, &info) == 0 &&
         S_ISREG(info.st_mode);
}

/* Cuts `size` to what fits; false (errno ENOSPC) when nothing does. */
static int fits(size_t* size) {
  if (*size == 0) return 1;
  const long long left = __atomic_load_n(&space_left, __ATOMIC_RELAXED);
  if (left <= 0) {
    errno = ENOSPC;
    return 0;
  }
  if ((long long)*size > left) *size = (size_t)left;
  return 1;
}

/* The same for a vectored write: when not all of it fits, only what fits of
 * its first piece is written, a short write as the system may make one. */
static int fits_pieces(const struct iovec** pieces, int* count, struct iovec* cut) {
  size_t total = 0;
  for (int i = 0; i < *count; ++i) total += (*pieces)[i].iov_len;
  if (total == 0 || (long long)total <= __atomic_load_n(&space_left, __ATOMIC_RELAXED)) return 1;
  int first = 0;
  while ((*pieces)[first].iov_len == 0) ++first;
  *cut = (*pieces)[first];
  if (!fits(&cut->iov_len)) return 0;
  *pieces = cut;
  *count = 1;
  return 1;
}

static void spend(int disk, ssize_t written) {
  if (disk && written > 0) __atomic_sub_fetch(&space_left, written, __ATOMIC_RELAXED);
}

/* ---------------------------------------------------------------------------
 * What is created. */

static int stat_at(int dir, const char* path, struct stat* info) {
  return fstatat(dir, path, info, AT_SYMLINK_NOFOLLOW);
}

/* Called right after `path` (from `dir`) was made; `fd` is the file's
 * descriptor, or -1 for a folder. */
static void created(int dir, const char* path, int fd) {
  const int folder = fd < 0;
  if (without_modes) {
    if (folder) {
      syscall(SYS_fchmodat, dir, path, 0755);
    } else {
      syscall(SYS_fchmod, fd, 0644);
    }
  }
  if (log_fd < 0) return;
  struct stat info;
  const int known = folder ? fstatat(dir, path, &info, 0) == 0 : fstat(fd, &info) == 0;
  char where[PATH_MAX];
  full_path(dir, path, where, sizeof where);
  char line[PATH_MAX + 64];
  const int length = snprintf(line, sizeof line, "%s %04o %s\n", folder ? "folder" : "file",
                              known ? (unsigned)(info.st_mode & 07777) : 0u, where);
  if (length > 0) syscall(SYS_write, log_fd, line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
}

/* ---------------------------------------------------------------------------
 * The durability model. Fixed tables, so that a hook never allocates; a
 * table that fills up is said so in the list of what is unsynced. */

enum { MAX_FILES = 8192, MAX_FOLDERS = 512, NAMES_KEPT = 6, NAME_SIZE = 96 };

struct unsynced_file {
  dev_t dev;
  ino_t ino;
  int dropped; /* a sync of it failed (VESTREL_FAULT_DROPS) */
};
struct unsynced_folder {
  dev_t dev;
  ino_t ino;
  int changes;
  char names[NAMES_KEPT][NAME_SIZE];
};

static struct unsynced_file files[MAX_FILES];
static int file_count;
static struct unsynced_folder folders[MAX_FOLDERS];
static int folder_count;
static int model_full;
static char roots[PATH_MAX * 4];
static pthread_mutex_t model_lock = PTHREAD_MUTEX_INITIALIZER;
static __thread int inside_model __attribute__((tls_model("initial-exec")));

/* Takes the model for this thread; false when the shim is not armed or the
 * thread is already inside it. */
static int enter_model(void) {
  if (!is_armed() || inside_model) return 0;
  inside_model = 1;
  pthread_mutex_lock(&model_lock);
  return 1;
}
static void leave_model(void) {
  pthread_mutex_unlock(&model_lock);
  inside_model = 0;
}

static void set_roots(const char* given) {
  pthread_mutex_lock(&model_lock);
  snprintf(roots, sizeof roots, "%s", given ? given : "");
  pthread_mutex_unlock(&model_lock);
}

void vestrel_fault_set_roots(const char* given) { set_roots(given); }

void vestrel_fault_forget(void) {
  pthread_mutex_lock(&model_lock);
  file_count = 0;
  folder_count = 0;
  model_full = 0;
  pthread_mutex_unlock(&model_lock);
}

/* The carry file: the counts, then the tables' entries in use, read and
 * written by system calls the shim does not wrap. */
static int carry_bytes(long call, int fd, void* data, size_t size) {
  for (char* at = data; size > 0;) {
    const long done = syscall(call, fd, at, size);
    if (done <= 0) return 0;
    at += done;
    size -= (size_t)done;
  }
  return 1;
}

static void carry_model(void) {
  if (!carry[0]) return;
  const int held = !inside_model;
  if (held) pthread_mutex_lock(&model_lock);
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, carry, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd >= 0) {
    int kept[3] = {file_count, folder_count, model_full};
    (void)(carry_bytes(SYS_write, fd, kept, sizeof kept) &&
           carry_bytes(SYS_write, fd, files, sizeof files[0] * (size_t)file_count) &&
           carry_bytes(SYS_write, fd, folders, sizeof folders[0] * (size_t)folder_count));
    syscall(SYS_close, fd);
  }
  if (held) pthread_mutex_unlock(&model_lock);
}

/* Before the program runs: nothing else is in the model yet. */
static void take_up_carried_model(void) {
  if (!carry[0]) return;
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, carry, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  int kept[3];
  if (carry_bytes(SYS_read, fd, kept, sizeof kept) && kept[0] >= 0 && kept[0] <= MAX_FILES && kept[1] >= 0 &&
      kept[1] <= MAX_FOLDERS && carry_bytes(SYS_read, fd, files, sizeof files[0] * (size_t)kept[0]) &&
      carry_bytes(SYS_read, fd, folders, sizeof folders[0] * (size_t)kept[1])) {
    file_count = kept[0];
    folder_count = kept[1];
    model_full = kept[2];
  }
  syscall(SYS_close, fd);
}

/* These run inside the model. */

static void forget_inode(dev_t dev, ino_t ino) {
  for (int i = 0; i < file_count; ++i) {
    if (files[i].dev == dev && files[i].ino == ino) files[i--] = files[--file_count];
  }
  for (int i = 0; i < folder_count; ++i) {
    if (folders[i].dev == dev && folders[i].ino == ino) folders[i--] = folders[--folder_count];
  }
}

static void forget_device(dev_t dev, int every) {
  for (int i = 0; i < file_count; ++i) {
    if ((every || files[i].dev == dev) && !files[i].dropped) files[i--] = files[--file_count];
  }
  for (int i = 0; i < folder_count; ++i) {
    if (every || folders[i].dev == dev) folders[i--] = folders[--folder_count];
  }
}

static struct unsynced_file* unsynced_file_of(const struct stat* info) {
  for (int i = 0; i < file_count; ++i) {
    if (files[i].dev == info->st_dev && files[i].ino == info->st_ino) return &files[i];
  }
  return NULL;
}

/* `written`: by a write, which makes pages a failed sync dropped dirty
 * again. */
static void add_data(const struct stat* info, int written) {
  struct unsynced_file* known = unsynced_file_of(info);
  if (known) {
    if (written) known->dropped = 0;
    return;
  }
  if (file_count == MAX_FILES) {
    model_full = 1;
    return;
  }
  files[file_count++] = (struct unsynced_file){info->st_dev, info->st_ino, 0};
}

static void add_name(const struct stat* folder, char sign, const char* name, int is_folder) {
  struct unsynced_folder* entry = NULL;
  for (int i = 0; i < folder_count && !entry; ++i) {
    if (folders[i].dev == folder->st_dev && folders[i].ino == folder->st_ino) entry = &folders[i];
  }
  if (!entry) {
    if (folder_count == MAX_FOLDERS) {
      model_full = 1;
      return;
    }
    entry = &folders[folder_count++];
    entry->dev = folder->st_dev;
    entry->ino = folder->st_ino;
    entry->changes = 0;
  }
  if (entry->changes < NAMES_KEPT) {
    snprintf(entry->names[entry->changes], NAME_SIZE, "%c%s%s", sign, name, is_folder ? "/" : "");
  }
  ++entry->changes;
}

/* The data of the open file changed (`written`: by a write). */
static void note_data(int fd, int written) {
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0 && (flags & (O_SYNC | O_DSYNC))) return;
  add_data(&info, written);
}

/* The folder `path` (from `dir`) names its last part in, and that part. */
static int split_path(int dir, const char* path, struct stat* folder, char* name, size_t size) {
  char copy[PATH_MAX];
  snprintf(copy, sizeof copy, "%s", path);
  size_t length = strlen(copy);
  while (length > 1 && copy[length - 1] == '/') copy[--length] = '\0';
  char* slash = strrchr(copy, '/');
  const char* parent = ".";
  const char* last = copy;
  if (slash) {
    last = slash + 1;
    if (slash == copy) {
      parent = "/";
    } else {
      *slash = '\0';
      parent = copy;
    }
  }
  snprintf(name, size, "%s", last);
  return fstatat(dir, parent, folder, 0) == 0 && S_ISDIR(folder->st_mode);
}

static void note_name(int dir, const char* path, char sign, int is_folder) {
  struct stat folder;
  char name[NAME_SIZE - 2]; /* room for the sign and a folder's slash */
  if (split_path(dir, path, &folder, name, sizeof name)) add_name(&folder, sign, name, is_folder);
}

/* What a name stands for before a call that may take it away: a folder, or
 * a file's last name, whose state goes with it. */
struct going {
  int known;
  int is_folder;
  struct stat info;
};

static struct going before_removal(int dir, const char* path) {
  struct going going = {0, 0, {0}};
  if (!is_armed() || stat_at(dir, path, &going.info) != 0) return going;
  going.is_folder = S_ISDIR(going.info.st_mode);
  going.known = going.is_folder || going.info.st_nlink <= 1;
  return going;
}

/* The notes of the calls, made inside the model. A call that changes names
 * or syncs holds the model from before it is made until its note is taken
 * (hold_model ... settle), so that no other thread's call and note fall
 * between: a file removed and its inode number given to a new file, a write
 * between a sync and its note. A write is noted after it (model_data). */

static int hold_model(void) { return enter_model(); }

/* Leaves the model if it was held; answers `done` with errno `error`. */
static int settle(int held, int done, int error) {
  if (held) leave_model();
  errno = error;
  return done;
}

static void model_data(int fd) {
  const int error = errno;
  const int held = hold_model();
  if (held) note_data(fd, 1);
  settle(held, 0, error);
}

static void note_data_at(int dir, const char* path) {
  struct stat info;
  if (fstatat(dir, path, &info, 0) == 0 && S_ISREG(info.st_mode)) add_data(&info, 0);
}

/* A new file or folder at `path`: its folder's names changed, and whatever
 * the model held of an earlier inode of the same number is gone. */
static void note_created(int dir, const char* path, int is_folder) {
  struct stat info;
  /* A file made through a link at its name is made where the link leads,
   * and its name is new in that folder. */
  char where[PATH_MAX];
  char target[PATH_MAX];
  if (!is_folder && stat_at(dir, path, &info) == 0 && S_ISLNK(info.st_mode)) {
    if (dir == AT_FDCWD || path[0] == '/') {
      snprintf(where, sizeof where, "%s", path);
    } else {
      snprintf(where, sizeof where, "/proc/self/fd/%d/%s", dir, path);
    }
    if (realpath(where, target) != NULL) {
      dir = AT_FDCWD;
      path = target;
    }
  }
  if (stat_at(dir, path, &info) == 0) forget_inode(info.st_dev, info.st_ino);
  note_name(dir, path, '+', is_folder);
}

static void note_removed(int dir, const char* path, const struct going* going) {
  if (going->known) forget_inode(going->info.st_dev, going->info.st_ino);
  note_name(dir, path, '-', going->is_folder);
}

static void note_renamed(int from_dir, const char* from, int to_dir, const char* to, const struct going* replaced,
                         unsigned flags) {
  struct stat moved;
  const int is_folder = stat_at(to_dir, to, &moved) == 0 && S_ISDIR(moved.st_mode);
  /* What stood at the target's name goes, unless the two were exchanged. */
  const int same = replaced->info.st_dev == moved.st_dev && replaced->info.st_ino == moved.st_ino;
  if (replaced->known && !(flags & RENAME_EXCHANGE) && !same) forget_inode(replaced->info.st_dev, replaced->info.st_ino);
  note_name(from_dir, from, '-', is_folder);
  note_name(to_dir, to, '+', is_folder);
}

/* A sync of the file or folder: what the model held of it is on the disk,
 * but what a failed sync dropped. */
static void note_synced(int fd) {
  struct stat info;
  if (fstat(fd, &info) != 0) return;
  const struct unsynced_file* file = unsynced_file_of(&info);
  if (!file || !file->dropped) forget_inode(info.st_dev, info.st_ino);
}

/* A failed sync of the file: with VESTREL_FAULT_DROPS, what it had not
 * synced stays so through later syncs. */
static void note_sync_failed(int fd) {
  struct stat info;
  struct unsynced_file* file = fstat(fd, &info) == 0 ? unsynced_file_of(&info) : NULL;
  if (file) file->dropped = 1;
}

/* fd < 0: every file system (sync). */
static void note_file_system_synced(int fd) {
  struct stat info;
  if (fd < 0) {
    forget_device(0, 1);
  } else if (fstat(fd, &info) == 0) {
    forget_device(info.st_dev, 0);
  }
}

/* ---------------------------------------------------------------------------
 * The list of what is unsynced under the roots. */

struct listing {
  char* buffer;
  size_t size;
  size_t length;
};

static void put(struct listing* out, const char* text) {
  const size_t length = strlen(text);
  if (out->length + length < out->size) memcpy(out->buffer + out->length, text, length);
  out->length += length;
}

static void list_entry(struct listing* out, const char* path, const struct stat* info) {
  for (int i = 0; i < file_count; ++i) {
    if (files[i].dev == info->st_dev && files[i].ino == info->st_ino) {
      put(out, path);
      put(out, "\tdata\n");
    }
  }
  for (int i = 0; i < folder_count; ++i) {
    if (folders[i].dev != info->st_dev || folders[i].ino != info->st_ino) continue;
    put(out, path);
    put(out, "\tnames:");
    for (int n = 0; n < folders[i].changes && n < NAMES_KEPT; ++n) {
      put(out, " ");
      put(out, folders[i].names[n]);
    }
    if (folders[i].changes > NAMES_KEPT) put(out, " ...");
    put(out, "\n");
  }
}

struct linux_dirent64_entry {
  ino64_t d_ino;
  off64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

/* `path` (a folder, in a buffer of PATH_MAX) and everything below it. */
static void list_folder(struct listing* out, char* path) {
  const int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  const size_t used = strlen(path);
  char entries[4096];
  for (;;) {
    const long got = syscall(SYS_getdents64, fd, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const struct linux_dirent64_entry* entry = (const struct linux_dirent64_entry*)(entries + at);
      at += entry->d_reclen;
      if (strcmp(entry->d_name, ".") == 0 || strcmp(entry->d_name, "..") == 0) continue;
      if (used + 1 + strlen(entry->d_name) >= PATH_MAX) continue;
      struct stat info;
      if (fstatat(fd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
      snprintf(path + used, PATH_MAX - used, "/%s", entry->d_name);
      list_entry(out, path, &info);
      if (S_ISDIR(info.st_mode)) list_folder(out, path);
      path[used] = '\0';
    }
  }
  close(fd);
}

long vestrel_fault_unsynced(char* buffer, size_t size) {
  struct listing out = {buffer, size, 0};
  inside_model = 1;
  pthread_mutex_lock(&model_lock);
  char list[sizeof roots];
  memcpy(list, roots, sizeof list);
  char* rest = NULL;
  for (char* root = strtok_r(list, ":", &rest); root; root = strtok_r(NULL, ":", &rest)) {
    if (strncmp(root, "/proc", 5) == 0 || strncmp(root, "/dev", 4) == 0) continue;
    char path[PATH_MAX];
    snprintf(path, sizeof path, "%s", root);
    size_t length = strlen(path);
    while (length > 1 && path[length - 1] == '/') path[--length] = '\0';
    struct stat info;
    if (stat_at(AT_FDCWD, path, &info) != 0) continue;
    list_entry(&out, path, &info);
    if (S_ISDIR(info.st_mode)) list_folder(&out, path);
  }
  if (model_full) put(&out, "(the model's tables are full: some changes were not kept)\tdata\n");
  pthread_mutex_unlock(&model_lock);
  inside_model = 0;
  if (size > 0) buffer[out.length < size ? out.length : size - 1] = '\0';
  return (long)out.length;
}

/* ---------------------------------------------------------------------------
 * The entry points. */

#define REAL(name)                                                                  \
  static __typeof__(name)* real_##name##_found;                                     \
  __typeof__(name)* real_##name = __atomic_load_n(&real_##name##_found, __ATOMIC_ACQUIRE); \
  if (!real_##name) {                                                               \
    real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name);                       \
    __atomic_store_n(&real_##name##_found, real_##name, __ATOMIC_RELEASE);          \
  }

#define AT_PATH(call_name, dir, path) (&(struct call){call_name, dir, path, AT_FDCWD, NULL})
#define ON_FILE(call_name, fd) (&(struct call){call_name, fd, NULL, AT_FDCWD, NULL})
#define MOVING(call_name, dir, path, to_dir, to) (&(struct call){call_name, dir, path, to_dir, to})

/* Renames. */

static int renamed(const char* name, int from_dir, const char* from, int to_dir, const char* to, unsigned flags,
                   int (*real)(int, const char*, int, const char*, unsigned)) {
  if (fails(RENAME, MOVING(name, from_dir, from, to_dir, to))) return -1;
  const int held = hold_model();
  const struct going replaced = before_removal(to_dir, to);
  const int done = real(from_dir, from, to_dir, to, flags);
  const int error = errno;
  if (done == 0 && held) note_renamed(from_dir, from, to_dir, to, &replaced, flags);
  return settle(held, done, error);
}

static int call_rename(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  (void)from_dir;
  (void)to_dir;
  (void)flags;
  REAL(rename);
  return real_rename(from, to);
}
static int call_renameat(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  (void)flags;
  REAL(renameat);
  return real_renameat(from_dir, from, to_dir, to);
}
static int call_renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  REAL(renameat2);
  return real_renameat2(from_dir, from, to_dir, to, flags);
}

int rename(const char* from, const char* to) { return renamed("rename", AT_FDCWD, from, AT_FDCWD, to, 0, call_rename); }
int renameat(int a, const char* from, int b, const char* to) {
  return renamed("renameat", a, from, b, to, 0, call_renameat);
}
int renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
  return renamed("renameat2", a, from, b, to, flags, call_renameat2);
}

/* Folders made. mkdir is mkdirat from the working folder. */

static int made_folder(const char* name, int dir, const char* path, mode_t mode) {
  REAL(mkdirat);
  if (fails(MKDIR, AT_PATH(name, dir, path))) return -1;
  const int held = hold_model();
  const int made = real_mkdirat(dir, path, mode);
  const int error = errno;
  if (made == 0 && is_armed()) created(dir, path, -1);
  if (made == 0 && held) note_created(dir, path, 1);
  return settle(held, made, error);
}

int mkdir(const char* path, mode_t mode) { return made_folder("mkdir", AT_FDCWD, path, mode); }
int mkdirat(int dir, const char* path, mode_t mode) { return made_folder("mkdirat", dir, path, mode); }

/* Removals. unlink and rmdir are the unlinkat system call, so one body
 * serves them; remove is the C library's unlink-or-rmdir. */

static int removed(const char* name, int dir, const char* path, int flags, int library_remove) {
  REAL(unlinkat);
  REAL(remove);
  if (fails(UNLINK, AT_PATH(name, dir, path))) return -1;
  const int held = hold_model();
  const struct going going = before_removal(dir, path);
  const int done = library_remove ? real_remove(path) : real_unlinkat(dir, path, flags);
  const int error = errno;
  if (done == 0 && held) note_removed(dir, path, &going);
  return settle(held, done, error);
}

int unlink(const char* path) { return removed("unlink", AT_FDCWD, path, 0, 0); }
int unlinkat(int dir, const char* path, int flags) { return removed("unlinkat", dir, path, flags, 0); }
int rmdir(const char* path) { return removed("rmdir", AT_FDCWD, path, AT_REMOVEDIR, 0); }
int remove(const char* path) { return removed("remove", AT_FDCWD, path, 0, 1); }

/* Links. link and symlink are linkat and symlinkat from the working folder. */

static int linked(const char* name, int from_dir, const char* from, int to_dir, const char* to, int flags) {
  REAL(linkat);
  if (fails(LINK, MOVING(name, from_dir, from, to_dir, to))) return -1;
  const int held = hold_model();
  const int done = real_linkat(from_dir, from, to_dir, to, flags);
  const int error = errno;
  if (done == 0 && held) note_name(to_dir, to, '+', 0);
  return settle(held, done, error);
}

static int symlinked(const char* name, const char* target, int dir, const char* path) {
  REAL(symlinkat);
  if (fails(LINK, AT_PATH(name, dir, path))) return -1;
  const int held = hold_model();
  const int done = real_symlinkat(target, dir, path);
  const int error = errno;
  if (done == 0 && held) note_created(dir, path, 0);
  return settle(held, done, error);
}

int link(const char* from, const char* to) { return linked("link", AT_FDCWD, from, AT_FDCWD, to, 0); }
int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  return linked("linkat", from_dir, from, to_dir, to, flags);
}
int symlink(const char* target, const char* path) { return symlinked("symlink", target, AT_FDCWD, path); }
int symlinkat(const char* target, int dir, const char* path) { return symlinked("symlinkat", target, dir, path); }

/* Opens. The C library makes open, open64, openat, openat64 and creat the
 * one openat system call (the 64-bit forms add O_LARGEFILE, which is 0 where
 * files are 64-bit anyway), so one body serves them all. */

static int needs_mode(int flags) { return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE; }

static int opened(const char* name, int dir, const char* path, int flags, mode_t mode) {
  REAL(openat);
  if (fails(OPEN, AT_PATH(name, dir, path))) return -1;
  const int watch = is_armed() && (flags & (O_CREAT | O_TRUNC));
  const int held = watch && hold_model();
  struct stat before;
  /* What the open reaches: through a link at the name, unless told not to
   * (a link that leads nowhere yet has its file made). */
  const int existed = watch && fstatat(dir, path, &before, (flags & O_NOFOLLOW) ? AT_SYMLINK_NOFOLLOW : 0) == 0;
  const int fd = real_openat(dir, path, flags, mode);
  const int error = errno;
  const int made = fd >= 0 && watch && (flags & O_CREAT) && !existed;
  const int cut = fd >= 0 && watch && existed && (flags & O_TRUNC) && (flags & O_ACCMODE) != O_RDONLY &&
                  S_ISREG(before.st_mode) && before.st_size > 0;
  if (made) created(dir, path, fd);
  if (made && held) note_created(dir, path, 0);
  if (cut && held) note_data(fd, 0);
  return settle(held, fd, error);
}

#define MODE_ARGUMENT(flags, mode)          \
  mode_t mode = 0;                          \
  if (needs_mode(flags)) {                  \
    va_list list;                           \
    va_start(list, flags);                  \
    mode = (mode_t)va_arg(list, int);       \
    va_end(list);                           \
  }

int open(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode);
  return opened("open", AT_FDCWD, path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode);
  return opened("open64", AT_FDCWD, path, flags | O_LARGEFILE, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode);
  return opened("openat", dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  MODE_ARGUMENT(flags, mode);
  return opened("openat64", dir, path, flags | O_LARGEFILE, mode);
}
int creat(const char* path, mode_t mode) { return opened("creat", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) {
  return opened("creat64", AT_FDCWD, path, O_CREAT | O_WRONLY | O_TRUNC | O_LARGEFILE, mode);
}

/* fopen reaches the system without passing through open above, and a
 * stream's writes never pass write: a stream that may write is taken as
 * unsynced data from its opening on. */
static FILE* noted_fopen(const char* name, FILE* (*real)(const char*, const char*), const char* path,
                         const char* mode) {
  if (fails(OPEN, AT_PATH(name, AT_FDCWD, path))) return NULL;
  const int creates = mode[0] == 'w' || mode[0] == 'a';
  const int writes = creates || strchr(mode, '+') != NULL;
  const int watch = writes && is_armed();
  const int held = watch && hold_model();
  struct stat before;
  const int existed = watch && stat_at(AT_FDCWD, path, &before) == 0;
  FILE* file = real(path, mode);
  const int error = errno;
  const int made = file && watch && creates && !existed;
  if (made) created(AT_FDCWD, path, fileno(file));
  if (made && held) note_created(AT_FDCWD, path, 0);
  if (file && held) note_data(fileno(file), 0);
  settle(held, 0, error);
  return file;
}
FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  return noted_fopen("fopen", real_fopen, path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  return noted_fopen("fopen64", real_fopen64, path, mode);
}

/* The writes: counted and failed as their kind, then held to the free space,
 * and their file's data unsynced. */
#define PLAIN_WRITE(kind, name, real, fd, size, ...)          \
  if (fails(kind, ON_FILE(name, fd))) return writes_nothing ? 0 : -1; \
  const int disk = on_disk(fd);                               \
  if (disk && !fits(&size)) return -1;                        \
  const ssize_t written = real(__VA_ARGS__);                  \
  spend(disk, written);                                       \
  if (written > 0) model_data(fd);                            \
  return written
#define VECTORED_WRITE(kind, name, real, fd, pieces, count, ...) \
  if (fails(kind, ON_FILE(name, fd))) return writes_nothing ? 0 : -1; \
  const int disk = on_disk(fd);                                  \
  struct iovec cut;                                              \
  if (disk && !fits_pieces(&pieces, &count, &cut)) return -1;    \
  const ssize_t written = real(__VA_ARGS__);                     \
  spend(disk, written);                                          \
  if (written > 0) model_data(fd);                               \
  return written

ssize_t write(int fd, const void* data, size_t size) {
  REAL(write);
  PLAIN_WRITE(WRITE, "write", real_write, fd, size, fd, data, size);
}
ssize_t writev(int fd, const struct iovec* pieces, int count) {
  REAL(writev);
  VECTORED_WRITE(WRITE, "writev", real_writev, fd, pieces, count, fd, pieces, count);
}
ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
  REAL(sendfile);
  PLAIN_WRITE(WRITE, "sendfile", real_sendfile, out, size, out, in, offset, size);
}
ssize_t sendfile64(int out, int in, off64_t* offset, size_t size) {
  REAL(sendfile64);
  PLAIN_WRITE(WRITE, "sendfile64", real_sendfile64, out, size, out, in, offset, size);
}
ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t size, unsigned flags) {
  REAL(copy_file_range);
  PLAIN_WRITE(WRITE, "copy_file_range", real_copy_file_range, out, size, in, in_at, out, out_at, size, flags);
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  REAL(pwrite);
  PLAIN_WRITE(PWRITE, "pwrite", real_pwrite, fd, size, fd, data, size, at);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
  REAL(pwrite64);
  PLAIN_WRITE(PWRITE, "pwrite64", real_pwrite64, fd, size, fd, data, size, at);
}
ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t at) {
  REAL(pwritev);
  VECTORED_WRITE(PWRITE, "pwritev", real_pwritev, fd, pieces, count, fd, pieces, count, at);
}
ssize_t pwritev64(int fd, const struct iovec* pieces, int count, off64_t at) {
  REAL(pwritev64);
  VECTORED_WRITE(PWRITE, "pwritev64", real_pwritev64, fd, pieces, count, fd, pieces, count, at);
}
ssize_t pwritev2(int fd, const struct iovec* pieces, int count, off_t at, int flags) {
  REAL(pwritev2);
  VECTORED_WRITE(PWRITE, "pwritev2", real_pwritev2, fd, pieces, count, fd, pieces, count, at, flags);
}
ssize_t pwritev64v2(int fd, const struct iovec* pieces, int count, off64_t at, int flags) {
  REAL(pwritev64v2);
  VECTORED_WRITE(PWRITE, "pwritev64v2", real_pwritev64v2, fd, pieces, count, fd, pieces, count, at, flags);
}

/* Truncations and allocations change a file's data as a write does. Each
 * pair is one call where offsets are 64-bit anyway, so the 64-bit form
 * serves both. */

static int changed_size(int fd, const char* path, int done) {
  const int error = errno;
  const int held = done == 0 && hold_model();
  if (held && path) note_data_at(AT_FDCWD, path);
  if (held && !path) note_data(fd, 0);
  return settle(held, done, error);
}

int ftruncate(int fd, off_t size) { return ftruncate64(fd, size); }
int ftruncate64(int fd, off64_t size) {
  REAL(ftruncate64);
  if (fails(TRUNCATE, ON_FILE("ftruncate", fd))) return -1;
  return changed_size(fd, NULL, real_ftruncate64(fd, size));
}
int truncate(const char* path, off_t size) { return truncate64(path, size); }
int truncate64(const char* path, off64_t size) {
  REAL(truncate64);
  if (fails(TRUNCATE, AT_PATH("truncate", AT_FDCWD, path))) return -1;
  return changed_size(-1, path, real_truncate64(path, size));
}
int fallocate(int fd, int mode, off_t at, off_t size) { return fallocate64(fd, mode, at, size); }
int fallocate64(int fd, int mode, off64_t at, off64_t size) {
  REAL(fallocate64);
  if (fails(TRUNCATE, ON_FILE("fallocate", fd))) return -1;
  return changed_size(fd, NULL, real_fallocate64(fd, mode, at, size));
}
/* These answer an error number instead of setting errno. */
int posix_fallocate(int fd, off_t at, off_t size) { return posix_fallocate64(fd, at, size); }
int posix_fallocate64(int fd, off64_t at, off64_t size) {
  REAL(posix_fallocate64);
  if (fails(TRUNCATE, ON_FILE("posix_fallocate", fd))) return errno;
  return changed_size(fd, NULL, real_posix_fallocate64(fd, at, size));
}

/* Syncs. */

/* Whether `fd` is a folder on the file system that cannot sync folders. */
static int folder_cannot_sync(int fd) {
  struct stat info;
  if (!no_folder_sync[0] || fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode)) return 0;
  char path[PATH_MAX];
  descriptor_path(fd, path, sizeof path);
  const size_t length = strlen(path);
  for (const char* root = no_folder_sync; *root;) {
    const char* end = strchr(root, ':');
    const size_t size = end ? (size_t)(end - root) : strlen(root);
    if (size > 0 && size <= length && strncmp(path, root, size) == 0 && (path[size] == '\0' || path[size] == '/')) {
      return 1;
    }
    if (!end) break;
    root = end + 1;
  }
  return 0;
}

/* VESTREL_FAULT_SYNC_DELAY_MS: the slow disk's wait, before the sync and
 * outside the model, so that syncs of several threads wait at once. */
static void wait_as_a_slow_disk(void) {
  if (sync_delay_ms <= 0) return;
  const int error = errno;
  struct timespec left = {sync_delay_ms / 1000, (sync_delay_ms % 1000) * 1000000L};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  errno = error;
}

static int synced(const char* name, int (*real)(int), int fd, void (*noted)(int)) {
  if (fails(FSYNC, ON_FILE(name, fd))) {
    const int error = errno;
    const int held = drops && noted == note_synced && hold_model();
    if (held) note_sync_failed(fd);
    return settle(held, -1, error);
  }
  wait_as_a_slow_disk();
  if (noted == note_synced && folder_cannot_sync(fd)) {
    errno = EINVAL;
    return -1;
  }
  const int held = hold_model();
  const int done = real(fd);
  const int error = errno;
  if (done == 0 && held) noted(fd);
  return settle(held, done, error);
}

int fsync(int fd) {
  REAL(fsync);
  return synced("fsync", real_fsync, fd, note_synced);
}
int fdatasync(int fd) {
  REAL(fdatasync);
  return synced("fdatasync", real_fdatasync, fd, note_synced);
}
int syncfs(int fd) {
  REAL(syncfs);
  return synced("syncfs", real_syncfs, fd, note_file_system_synced);
}
void sync(void) {
  REAL(sync);
  const int error = errno;
  (void)fails(FSYNC, ON_FILE("sync", -1)); /* sync cannot fail */
  wait_as_a_slow_disk();
  const int held = hold_model();
  real_sync();
  if (held) note_file_system_synced(-1);
  settle(held, 0, error);
}

/* Reads. Where offsets are 64-bit anyway the plain and the 64-bit forms
 * are one call, so the 64-bit form serves both. */

#define READ_CALL(name, real, fd, ...)                                      \
  REAL(real);                                                                \
  return fails(READ, ON_FILE(name, fd)) ? -1 : real_##real(__VA_ARGS__)

ssize_t read(int fd, void* data, size_t size) { READ_CALL("read", read, fd, fd, data, size); }
ssize_t readv(int fd, const struct iovec* pieces, int count) { READ_CALL("readv", readv, fd, fd, pieces, count); }
ssize_t pread(int fd, void* data, size_t size, off_t at) { return pread64(fd, data, size, at); }
ssize_t pread64(int fd, void* data, size_t size, off64_t at) { READ_CALL("pread", pread64, fd, fd, data, size, at); }
ssize_t preadv(int fd, const struct iovec* pieces, int count, off_t at) { return preadv64(fd, pieces, count, at); }
ssize_t preadv64(int fd, const struct iovec* pieces, int count, off64_t at) {
  READ_CALL("preadv", preadv64, fd, fd, pieces, count, at);
}
ssize_t preadv2(int fd, const struct iovec* pieces, int count, off_t at, int flags) {
  return preadv64v2(fd, pieces, count, at, flags);
}
ssize_t preadv64v2(int fd, const struct iovec* pieces, int count, off64_t at, int flags) {
  READ_CALL("preadv2", preadv64v2, fd, fd, pieces, count, at, flags);
}

/* Changes of mode. */

int chmod(const char* path, mode_t mode) {
  REAL(chmod);
  return fails(CHMOD, AT_PATH("chmod", AT_FDCWD, path)) ? -1 : real_chmod(path, mode);
}
int fchmod(int fd, mode_t mode) {
  REAL(fchmod);
  return fails(CHMOD, ON_FILE("fchmod", fd)) ? -1 : real_fchmod(fd, mode);
}
int fchmodat(int dir, const char* path, mode_t mode, int flags) {
  REAL(fchmodat);
  return fails(CHMOD, AT_PATH("fchmodat", dir, path)) ? -1 : real_fchmodat(dir, path, mode, flags);
}

/* ---------------------------------------------------------------------------
 * What a file's metadata shows: with VESTREL_FAULT_OWNER, one owner for
 * every file. */

static int shown(int result, struct stat* info) {
  if (result == 0 && shown_owner >= 0 && is_armed()) {
    info->st_uid = (uid_t)shown_owner;
    info->st_gid = (gid_t)shown_owner;
  }
  return result;
}

int stat(const char* path, struct stat* info) {
  REAL(stat);
  return shown(real_stat(path, info), info);
}
int lstat(const char* path, struct stat* info) {
  REAL(lstat);
  return shown(real_lstat(path, info), info);
}
int fstat(int fd, struct stat* info) {
  REAL(fstat);
  return shown(real_fstat(fd, info), info);
}
int fstatat(int dir, const char* path, struct stat* info, int flags) {
  REAL(fstatat);
  return shown(real_fstatat(dir, path, info, flags), info);
}
/* Where files are 64-bit, struct stat64 is struct stat. */
int stat64(const char* path, struct stat64* info) {
  REAL(stat64);
  return shown(real_stat64(path, info), (struct stat*)info);
}
int lstat64(const char* path, struct stat64* info) {
  REAL(lstat64);
  return shown(real_lstat64(path, info), (struct stat*)info);
}
int fstat64(int fd, struct stat64* info) {
  REAL(fstat64);
  return shown(real_fstat64(fd, info), (struct stat*)info);
}
int fstatat64(int dir, const char* path, struct stat64* info, int flags) {
  REAL(fstatat64);
  return shown(real_fstatat64(dir, path, info, flags), (struct stat*)info);
}
