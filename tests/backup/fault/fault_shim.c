/* A file-system fault injector, loaded with LD_PRELOAD into the restore
 * probe. While armed it counts the calls of eight kinds (rename, mkdir,
 * unlink, open, write, pwrite, fsync, read) and fails the chosen kind's Nth
 * call, or every call from the Nth on. SQLite, the C++ library and the
 * program's own code all reach the file system through these entry points,
 * so one shim covers them all.
 *
 *   VESTREL_FAULT_OP    kind to fail (unset: only count)
 *   VESTREL_FAULT_AT    N, counted from arming, starting at 1
 *   VESTREL_FAULT_MODE  "once" or "from"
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
#include <unistd.h>

enum { RENAME, MKDIR, UNLINK, OPEN, WRITE, PWRITE, FSYNC, READ, KINDS };
static const char* const kind_names[KINDS] = {"rename", "mkdir", "unlink", "open", "write", "pwrite", "fsync", "read"};

static int armed;
static long counts[KINDS];
static int fault_kind = -1;
static long fault_at;
static int fault_from;

__attribute__((constructor)) static void read_settings(void) {
  const char* kind = getenv("VESTREL_FAULT_OP");
  const char* at = getenv("VESTREL_FAULT_AT");
  const char* mode = getenv("VESTREL_FAULT_MODE");
  for (int i = 0; kind && i < KINDS; ++i) {
    if (strcmp(kind, kind_names[i]) == 0) fault_kind = i;
  }
  fault_at = at ? atol(at) : 0;
  fault_from = mode && strcmp(mode, "from") == 0;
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
  if (kind != fault_kind || n < fault_at || (!fault_from && n != fault_at)) return 0;
  errno = (kind == WRITE || kind == PWRITE) ? ENOSPC : EIO;
  return 1;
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
  return fails(MKDIR) ? -1 : real_mkdir(path, mode);
}
int mkdirat(int dir, const char* path, mode_t mode) {
  REAL(mkdirat);
  return fails(MKDIR) ? -1 : real_mkdirat(dir, path, mode);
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
  return fails(OPEN) ? -1 : real_open(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  REAL(open64);
  va_list list;
  va_start(list, flags);
  const mode_t mode = mode_argument(flags, list);
  va_end(list);
  return fails(OPEN) ? -1 : real_open64(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  REAL(openat);
  va_list list;
  va_start(list, flags);
  const mode_t mode = mode_argument(flags, list);
  va_end(list);
  return fails(OPEN) ? -1 : real_openat(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  REAL(openat64);
  va_list list;
  va_start(list, flags);
  const mode_t mode = mode_argument(flags, list);
  va_end(list);
  return fails(OPEN) ? -1 : real_openat64(dir, path, flags, mode);
}
FILE* fopen(const char* path, const char* mode) {
  REAL(fopen);
  return fails(OPEN) ? NULL : real_fopen(path, mode);
}
FILE* fopen64(const char* path, const char* mode) {
  REAL(fopen64);
  return fails(OPEN) ? NULL : real_fopen64(path, mode);
}

ssize_t write(int fd, const void* data, size_t size) {
  REAL(write);
  return fails(WRITE) ? -1 : real_write(fd, data, size);
}
ssize_t sendfile(int out, int in, off_t* offset, size_t size) {
  REAL(sendfile);
  return fails(WRITE) ? -1 : real_sendfile(out, in, offset, size);
}
ssize_t sendfile64(int out, int in, off64_t* offset, size_t size) {
  REAL(sendfile64);
  return fails(WRITE) ? -1 : real_sendfile64(out, in, offset, size);
}
ssize_t copy_file_range(int in, off64_t* in_at, int out, off64_t* out_at, size_t size, unsigned flags) {
  REAL(copy_file_range);
  return fails(WRITE) ? -1 : real_copy_file_range(in, in_at, out, out_at, size, flags);
}
ssize_t pwrite(int fd, const void* data, size_t size, off_t at) {
  REAL(pwrite);
  return fails(PWRITE) ? -1 : real_pwrite(fd, data, size, at);
}
ssize_t pwrite64(int fd, const void* data, size_t size, off64_t at) {
  REAL(pwrite64);
  return fails(PWRITE) ? -1 : real_pwrite64(fd, data, size, at);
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
