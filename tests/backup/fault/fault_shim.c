/* A file-system fault injector, loaded with LD_PRELOAD into a probe program.
 * While armed it counts the calls of nine kinds (rename, mkdir, unlink, open,
 * write, pwrite, fsync, read, chmod) and fails the chosen kind's Nth call, or
 * every call from the Nth on: a write or pwrite (plain or vectored) with
 * ENOSPC, as on a full disk, a change of mode with EPERM, as on a file
 * system without modes, anything else with EIO. SQLite, the C++ library and
 * the program's own code all reach the file system through these entry
 * points, so one shim covers them all.
 *
 *   VESTREL_FAULT_OP    kind to fail (unset: only count)
 *   VESTREL_FAULT_AT    N, counted from arming, starting at 1
 *   VESTREL_FAULT_MODE  "once" or "from"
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
 *
 * The probe arms and disarms through vestrel_fault_arm() and reads the counts
 * through vestrel_fault_count(). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <unistd.h>

enum { RENAME, MKDIR, UNLINK, OPEN, WRITE, PWRITE, FSYNC, READ, CHMOD, KINDS };
static const char* const kind_names[KINDS] = {"rename", "mkdir", "unlink", "open", "write",
                                              "pwrite", "fsync", "read",   "chmod"};

static int armed;
static long counts[KINDS];
static int fault_kind = -1;
static long fault_at;
static int fault_from;
static int log_fd = -1;
static int without_modes;
static long long space_left = -1; /* no limit */

__attribute__((constructor)) static void read_settings(void) {
  const char* kind = getenv("VESTREL_FAULT_OP");
  const char* at = getenv("VESTREL_FAULT_AT");
  const char* mode = getenv("VESTREL_FAULT_MODE");
  const char* log = getenv("VESTREL_FAULT_LOG");
  const char* fat = getenv("VESTREL_FAULT_FAT");
  const char* space = getenv("VESTREL_FAULT_SPACE");
  for (int i = 0; kind && i < KINDS; ++i) {
    if (strcmp(kind, kind_names[i]) == 0) fault_kind = i;
  }
  fault_at = at ? atol(at) : 0;
  fault_from = mode && strcmp(mode, "from") == 0;
  /* Opened before anything is armed, so that it is never logged itself. */
  if (log) log_fd = (int)syscall(SYS_openat, AT_FDCWD, log, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  without_modes = fat && strcmp(fat, "1") == 0;
  if (space) space_left = atoll(space);
}

void vestrel_fault_arm(int on) { armed = on; }

long vestrel_fault_count(const char* kind) {
  for (int i = 0; i < KINDS; ++i) {
    if (strcmp(kind, kind_names[i]) == 0) return counts[i];
  }
  return -1;
}

/* Counts the call; true when it is to fail (errno is then set). */
static int fails(int kind) {
  if (!armed) return 0;
  const long n = ++counts[kind];
  if (kind == CHMOD && without_modes) {
    errno = EPERM;
    return 1;
  }
  if (kind != fault_kind || n < fault_at || (!fault_from && n != fault_at)) return 0;
  errno = (kind == WRITE || kind == PWRITE) ? ENOSPC : kind == CHMOD ? EPERM : EIO;
  return 1;
}

/* ---------------------------------------------------------------------------
 * Free space. A write to a file takes from it; a write elsewhere (a pipe, the
 * terminal) does not. */

static int on_disk(int fd) {
  struct stat info;
  return armed && space_left >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
}

/* Cuts `size` to what fits; false (errno ENOSPC) when nothing does. */
static int fits(size_t* size) {
  if (*size == 0) return 1;
  if (space_left == 0) {
    errno = ENOSPC;
    return 0;
  }
  if ((long long)*size > space_left) *size = (size_t)space_left;
  return 1;
}

/* The same for a vectored write: when not all of it fits, only what fits of
 * its first piece is written, a short write as the system may make one. */
static int fits_pieces(const struct iovec** pieces, int* count, struct iovec* cut) {
  size_t total = 0;
  for (int i = 0; i < *count; ++i) total += (*pieces)[i].iov_len;
  if (total == 0 || (long long)total <= space_left) return 1;
  int first = 0;
  while ((*pieces)[first].iov_len == 0) ++first;
  *cut = (*pieces)[first];
  if (!fits(&cut->iov_len)) return 0;
  *pieces = cut;
  *count = 1;
  return 1;
}

static ssize_t spent(int disk, ssize_t written) {
  if (disk && written > 0) space_left -= written;
  return written;
}

/* ---------------------------------------------------------------------------
 * What is created. Only plain system calls here: nothing that this shim
 * wraps, so that noting a creation is never counted, failed or noted. */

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
  const size_t used = strlen(out);
  snprintf(out + used, size - used, "/%s", path);
}

static int exists_at(int dir, const char* path) {
  struct stat info;
  return fstatat(dir, path, &info, AT_SYMLINK_NOFOLLOW) == 0;
}

/* Called right after `path` (from `dir`) was made; `fd` is the file's
 * descriptor, or -1 for a folder. */
static void created(int dir, const char* path, int fd) {
  if (!armed) return;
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
  char where[4096];
  full_path(dir, path, where, sizeof where);
  char line[4200];
  const int length = snprintf(line, sizeof line, "%s %04o %s\n", folder ? "folder" : "file",
                              known ? (unsigned)(info.st_mode & 07777) : 0u, where);
  if (length > 0) syscall(SYS_write, log_fd, line, (size_t)length < sizeof line ? (size_t)length : sizeof line - 1);
}

#define REAL(name) \
  static __typeof__(name)* real_##name; \
  if (!real_##name) real_##name = (__typeof__(name)*)dlsym(RTLD_NEXT, #name)

int rename(const char* from, const char* to) {
  REAL(rename);
  return fails(RENAME) ? -1 : real_rename(from, to);
}
int renameat(int a, const char* from, int b, const char* to) {
  REAL(renameat);
  return fails(RENAME) ? -1 : real_renameat(a, from, b, to);
}
int renameat2(int a, const char* from, int b, const char* to, unsigned flags) {
  REAL(renameat2);
  return fails(RENAME) ? -1 : real_renameat2(a, from, b, to, flags);
}

int mkdir(const char* path, mode_t mode) {
  REAL(mkdir);
  if (fails(MKDIR)) return -1;
  const int made = real_mkdir(path, mode);
  if (made == 0) created(AT_FDCWD, path, -1);
  return made;
}
int mkdirat(int dir, const char* path, mode_t mode) {
  REAL(mkdirat);
  if (fails(MKDIR)) return -1;
  const int made = real_mkdirat(dir, path, mode);
  if (made == 0) created(dir, path, -1);
  return made;
}

int unlink(const char* path) {
  REAL(unlink);
  return fails(UNLINK) ? -1 : real_unlink(path);
}
int unlinkat(int dir, const char* path, int flags) {
  REAL(unlinkat);
  return fails(UNLINK) ? -1 : real_unlinkat(dir, path, flags);
}
int rmdir(const char* path) {
  REAL(rmdir);
  return fails(UNLINK) ? -1 : real_rmdir(path);
}
int remove(const char* path) {
  REAL(remove);
  return fails(UNLINK) ? -1 : real_remove(path);
}

static mode_t mode_argument(int flags, va_list list) {
  return (flags & (O_CREAT | O_TMPFILE)) ? (mode_t)va_arg(list, int) : 0;
}
int open(const char* path, int flags, ...) {
  REAL(open);
  va_list list;
  va_start(list, flags);
  const mode_t mode = mode_argument(flags, list);
  va_end(list);
  if (fails(OPEN)) return -1;
  const int existed = (flags & O_CREAT) && armed && exists_at(AT_FDCWD, path);
  const int fd = real_open(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) && !existed) created(AT_FDCWD, path, fd);
  return fd;
}
int open64(const char* path, int flags, ...) {
  REAL(open64);
  va_list list;
  va_start(list, flags);
  const mode_t mode = mode_argument(flags, list);
  va_end(list);
  if (fails(OPEN)) return -1;
  const int existed = (flags & O_CREAT) && armed && exists_at(AT_FDCWD, path);
  const int fd = real_open64(path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) && !existed) created(AT_FDCWD, path, fd);
  return fd;
}
int openat(int dir, const char* path, int flags, ...) {
  REAL(openat);
  va_list list;
  va_start(list, flags);
  const mode_t mode = mode_argument(flags, list);
  va_end(list);
  if (fails(OPEN)) return -1;
  const int existed = (flags & O_CREAT) && armed && exists_at(dir, path);
  const int fd = real_openat(dir, path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) && !existed) created(dir, path, fd);
  return fd;
}
int openat64(int dir, const char* path, int flags, ...) {
  REAL(openat64);
  va_list list;
  va_start(list, flags);
  const mode_t mode = mode_argument(flags, list);
  va_end(list);
  if (fails(OPEN)) return -1;
  const int existed = (flags & O_CREAT) && armed && exists_at(dir, path);
  const int fd = real_openat64(dir, path, flags, mode);
  if (fd >= 0 && (flags & O_CREAT) && !existed) created(dir, path, fd);
  return fd;
}
/* fopen reaches the system without passing through open above. */
static FILE* noted_fopen(FILE* (*real)(const char*, const char*), const char* path, const char* mode) {
  if (fails(OPEN)) return NULL;
  const int creates = mode[0] == 'w' || mode[0] == 'a';
  const int existed = creates && armed && exists_at(AT_FDCWD, path);
  FILE* file = real(path, mode);
  if (file && creates && !existed) created(AT_FDCWD, path, fileno(file));
  return file;
}
FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  return noted_fopen(real_fopen, path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  return noted_fopen(real_fopen64, path, mode);
}

/* The writes: counted and failed as their kind, then held to the free space. */
#define PLAIN_WRITE(kind, real, fd, size, ...)                \
  if (fails(kind)) return -1;                                 \
  const int disk = on_disk(fd);                               \
  if (disk && !fits(&size)) return -1;                        \
  return spent(disk, real(__VA_ARGS__))
#define VECTORED_WRITE(kind, real, fd, pieces, count, ...)    \
  if (fails(kind)) return -1;                                 \
  const int disk = on_disk(fd);                               \
  struct iovec cut;                                           \
  if (disk && !fits_pieces(&pieces, &count, &cut)) return -1; \
  return spent(disk, real(__VA_ARGS__))

ssize_t write(int fd, const void* data, size_t size) {
  REAL(write);
  PLAIN_WRITE(WRITE, real_write, fd, size, fd, data, size);
}
ssize_t writev(int fd, const struct iovec* pieces, int count) {
  REAL(writev);
  VECTORED_WRITE(WRITE, real_writev, fd, pieces, count, fd, pieces, count);
}
ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
  REAL(sendfile);
  PLAIN_WRITE(WRITE, real_sendfile, out, size, out, in, offset, size);
}
ssize_t sendfile64(int out, int in, off64_t* offset, size_t size) {
  REAL(sendfile64);
  PLAIN_WRITE(WRITE, real_sendfile64, out, size, out, in, offset, size);
}
ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t size, unsigned flags) {
  REAL(copy_file_range);
  PLAIN_WRITE(WRITE, real_copy_file_range, out, size, in, in_at, out, out_at, size, flags);
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  REAL(pwrite);
  PLAIN_WRITE(PWRITE, real_pwrite, fd, size, fd, data, size, at);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
  REAL(pwrite64);
  PLAIN_WRITE(PWRITE, real_pwrite64, fd, size, fd, data, size, at);
}
ssize_t pwritev(int fd, const struct iovec* pieces, int count, off_t at) {
  REAL(pwritev);
  VECTORED_WRITE(PWRITE, real_pwritev, fd, pieces, count, fd, pieces, count, at);
}
ssize_t pwritev64(int fd, const struct iovec* pieces, int count, off64_t at) {
  REAL(pwritev64);
  VECTORED_WRITE(PWRITE, real_pwritev64, fd, pieces, count, fd, pieces, count, at);
}
ssize_t pwritev2(int fd, const struct iovec* pieces, int count, off_t at, int flags) {
  REAL(pwritev2);
  VECTORED_WRITE(PWRITE, real_pwritev2, fd, pieces, count, fd, pieces, count, at, flags);
}
ssize_t pwritev64v2(int fd, const struct iovec* pieces, int count, off64_t at, int flags) {
  REAL(pwritev64v2);
  VECTORED_WRITE(PWRITE, real_pwritev64v2, fd, pieces, count, fd, pieces, count, at, flags);
}

int fsync(int fd) {
  REAL(fsync);
  return fails(FSYNC) ? -1 : real_fsync(fd);
}
int fdatasync(int fd) {
  REAL(fdatasync);
  return fails(FSYNC) ? -1 : real_fdatasync(fd);
}

ssize_t read(int fd, void* data, size_t size) {
  REAL(read);
  return fails(READ) ? -1 : real_read(fd, data, size);
}
ssize_t pread(int fd, void* data, size_t size, off_t at) {
  REAL(pread);
  return fails(READ) ? -1 : real_pread(fd, data, size, at);
}
ssize_t pread64(int fd, void* data, size_t size, off64_t at) {
  REAL(pread64);
  return fails(READ) ? -1 : real_pread64(fd, data, size, at);
}

int chmod(const char* path, mode_t mode) {
  REAL(chmod);
  return fails(CHMOD) ? -1 : real_chmod(path, mode);
}
int fchmod(int fd, mode_t mode) {
  REAL(fchmod);
  return fails(CHMOD) ? -1 : real_fchmod(fd, mode);
}
int fchmodat(int dir, const char* path, mode_t mode, int flags) {
  REAL(fchmodat);
  return fails(CHMOD) ? -1 : real_fchmodat(dir, path, mode, flags);
}
