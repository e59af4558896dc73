// Test-only library, loaded into the program with LD_PRELOAD by the whole-product tests
// (never linked into the program): faults of the file system under one chosen name, at
// moments no test could reach from outside.
//
//   WOS_FAULT_LINK=name:target  the first time the program creates `name` (an open with
//                               O_CREAT of exactly that path), a symbolic link to `target`
//                               is put under the name just before: a link that appears
//                               between the erase of an output name and its creation.
//   WOS_FAULT_FULL=name         a file the program creates under `name` writes to
//                               /dev/full instead: every write fails as on a full disk.
//   WOS_FAULT_FULL_AT=n         the n-th file the program creates (1 for the first; named
//                               or without a name) writes to /dev/full.
//   WOS_FAULT_SPACE=name:bytes  the disk fills while the file `name` is written (made or
//                               opened under that name; "#n": the n-th file the program
//                               creates, named or not): no byte of it goes beyond offset
//                               `bytes` (a write across it is cut short, one after it
//                               fails with ENOSPC).
//   WOS_FAULT_SIGNAL=name:bytes:sig  the signal `sig` (a number; SIGINT when left out) is
//                               sent to the program once, as soon as a write to the file
//                               `name` (as for WOS_FAULT_SPACE) reaches offset `bytes`.
//   WOS_FAULT_WRITEBACK=name    starting the write-back of the file `name` (made or opened
//                               under that name, or "#n" as for WOS_FAULT_SPACE) fails
//                               with EIO, as on a disk that failed under it: the bytes
//                               were taken, but will not reach the disk. The machine then
//                               shows nothing under write-out (/proc/meminfo), so that the
//                               program starts its write-backs at once, however much the
//                               other processes of the machine are writing.
//   WOS_FAULT_SIGNAL_AT_RENAME=n:sig  the signal `sig` (a number; SIGINT when left out)
//                               is sent to the program once, just before its n-th rename
//                               (rename, renameat, renameat2; 1 for the first).
//   WOS_FAULT_NO_EXCHANGE=1     renameat2 with RENAME_EXCHANGE fails with EINVAL, as on a
//                               file system that cannot exchange two names.
//   WOS_FAULT_NO_TMPFILE=1      files without a name cannot be made (O_TMPFILE fails with
//                               EOPNOTSUPP, as on a file system without them).
//   WOS_FAULT_NO_LOCK=1         folders cannot be locked (flock on a folder fails with
//                               ENOLCK, as on a file system without locks).
//   WOS_FAULT_VANISH=name       the first time the program opens `name` to read it (a
//                               blocking open), the file the link `name` points to is
//                               removed just before: a link to a file that disappears
//                               between the program's check and its open.
//
// They work on the calls the program makes (open, open64, openat, openat64, write, pwrite,
// pwrite64, close, flock, rename, renameat, renameat2, sync_file_range).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);
using PwriteFn = ssize_t (*)(int, const void*, size_t, off_t);
using CloseFn = int (*)(int);
using FlockFn = int (*)(int, int);
using RenameFn = int (*)(const char*, const char*);
using RenameAtFn = int (*)(int, const char*, int, const char*);
using RenameAt2Fn = int (*)(int, const char*, int, const char*, unsigned);
int g_renames = 0;
long number_after(const char* text, int part);

// Before each rename: the signal of WOS_FAULT_SIGNAL_AT_RENAME when its turn has come.
void before_rename() {
  const char* request = std::getenv("WOS_FAULT_SIGNAL_AT_RENAME");
  if (request == nullptr) return;
  ++g_renames;
  if (std::atol(request) != g_renames) return;
  const long sig = number_after(request, 1);
  ::kill(::getpid(), sig > 0 ? static_cast<int>(sig) : SIGINT);
}

bool g_link_planted = false;
bool g_vanished = false;
// The program writes its tables from another thread than the one that opens and closes them.
std::atomic<bool> g_signal_sent{false};
int g_creations = 0;
// The descriptor of the file created under the name of WOS_FAULT_SPACE or WOS_FAULT_SIGNAL.
std::atomic<int> g_space_fd{-1};
std::atomic<int> g_signal_fd{-1};
// The file WOS_FAULT_WRITEBACK names (its inode; 0 when none): the program starts write-backs
// from another thread than the one that opens and closes its files, on a descriptor of its
// own made from the file's.
std::atomic<ino_t> g_writeback_inode{0};
std::atomic<dev_t> g_writeback_device{0};

template <typename F>
F real(const char* name) {
  return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

bool creates(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

// The name part of "name:rest" equals `path`; `rest` then points after the colon ("" when
// there is none).
bool names(const char* request, const char* path, const char** rest) {
  if (request == nullptr) return false;
  const char* colon = std::strchr(request, ':');
  const std::size_t length =
      colon == nullptr ? std::strlen(request) : static_cast<std::size_t>(colon - request);
  if (std::strlen(path) != length || std::strncmp(request, path, length) != 0) return false;
  *rest = colon == nullptr ? "" : colon + 1;
  return true;
}

// Before a creating open of `path`.
void before_create(const char* path) {
  const char* target = nullptr;
  if (g_link_planted || !names(std::getenv("WOS_FAULT_LINK"), path, &target) || *target == '\0') return;
  g_link_planted = true;
  (void)::symlink(target, path);
}

void to_full_device(int fd) {
  const int dev = real<OpenFn>("open")("/dev/full", O_WRONLY | O_CLOEXEC);
  if (dev >= 0) {
    ::dup3(dev, fd, O_CLOEXEC);
    real<CloseFn>("close")(dev);
  }
}

// An open of `path` gave `fd`: the descriptor the space and signal faults watch.
int watch(const char* path, int fd) {
  const char* rest = nullptr;
  if (fd >= 0 && names(std::getenv("WOS_FAULT_SPACE"), path, &rest)) g_space_fd = fd;
  if (fd >= 0 && names(std::getenv("WOS_FAULT_SIGNAL"), path, &rest)) g_signal_fd = fd;
  struct stat st {};
  if (fd >= 0 && names(std::getenv("WOS_FAULT_WRITEBACK"), path, &rest) && ::fstat(fd, &st) == 0) {
    g_writeback_device = st.st_dev;
    g_writeback_inode = st.st_ino;
  }
  return fd;
}

// After a creating open of `path` gave `fd`.
int after_create(const char* path, int fd) {
  if (fd < 0) return fd;
  ++g_creations;
  // "#n" names the n-th file the program creates, named or not.
  char nth[16];
  std::snprintf(nth, sizeof nth, "#%d", g_creations);
  watch(nth, fd);
  const char* full = std::getenv("WOS_FAULT_FULL");
  const char* full_at = std::getenv("WOS_FAULT_FULL_AT");
  if ((full != nullptr && std::strcmp(full, path) == 0) ||
      (full_at != nullptr && std::atoi(full_at) == g_creations))
    to_full_device(fd);
  return watch(path, fd);
}

// Before a reading open of `path`.
void before_read(const char* path, int flags) {
  if (g_vanished || (flags & O_NONBLOCK) != 0 || (flags & O_ACCMODE) != O_RDONLY) return;
  const char* vanish = std::getenv("WOS_FAULT_VANISH");
  if (vanish == nullptr || std::strcmp(vanish, path) != 0) return;
  char target[PATH_MAX];
  const ssize_t n = ::readlink(path, target, sizeof target - 1);
  if (n <= 0) return;
  target[n] = '\0';
  g_vanished = true;
  (void)::unlink(target);
}

long number_after(const char* text, int part) {
  for (int i = 0; i < part && text != nullptr; ++i) {
    text = std::strchr(text, ':');
    if (text != nullptr) ++text;
  }
  return text == nullptr || *text == '\0' ? -1 : std::atol(text);
}

// A write of n bytes at `offset` to `fd`: how many bytes the fault lets through (n when
// none applies; 0 with errno ENOSPC when none), and the signal it sends.
size_t allowed(int fd, size_t n, off_t offset) {
  if (fd == g_signal_fd && !g_signal_sent) {
    const char* request = std::getenv("WOS_FAULT_SIGNAL");
    const char* rest = std::strchr(request, ':');
    const long at = number_after(rest == nullptr ? nullptr : rest + 1, 0);
    const long sig = number_after(rest == nullptr ? nullptr : rest + 1, 1);
    if (at >= 0 && offset + static_cast<off_t>(n) >= at && !g_signal_sent.exchange(true)) {
      ::kill(::getpid(), sig > 0 ? static_cast<int>(sig) : SIGINT);
    }
  }
  if (fd != g_space_fd) return n;
  const char* request = std::getenv("WOS_FAULT_SPACE");
  const char* rest = std::strchr(request, ':');
  const long limit = rest == nullptr ? 0 : std::atol(rest + 1);
  if (offset >= limit) {
    errno = ENOSPC;
    return 0;
  }
  return offset + static_cast<off_t>(n) > limit ? static_cast<size_t>(limit - offset) : n;
}

mode_t mode_argument(int flags, va_list args) {
  return creates(flags) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

// A /proc/meminfo that shows nothing under write-out, for WOS_FAULT_WRITEBACK.
int idle_meminfo() {
  const int fd = ::memfd_create("meminfo", MFD_CLOEXEC);
  if (fd < 0) return fd;
  static constexpr char kText[] =
      "MemTotal:       1048576 kB\nDirty:                 0 kB\nWriteback:             0 kB\n";
  if (real<WriteFn>("write")(fd, kText, sizeof kText - 1) != static_cast<ssize_t>(sizeof kText - 1) ||
      ::lseek(fd, 0, SEEK_SET) != 0) {
    real<CloseFn>("close")(fd);
    return -1;
  }
  return fd;
}

int open_through(const char* name, const char* path, int flags, mode_t mode) {
  auto fn = real<OpenFn>(name);
  if (std::getenv("WOS_FAULT_WRITEBACK") != nullptr && std::strcmp(path, "/proc/meminfo") == 0)
    return idle_meminfo();
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("WOS_FAULT_NO_TMPFILE") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (!creates(flags)) {
    before_read(path, flags);
    return watch(path, fn(path, flags, mode));
  }
  before_create(path);
  return after_create(path, fn(path, flags, mode));
}

int openat_through(const char* name, int dir, const char* path, int flags, mode_t mode) {
  auto fn = real<OpenAtFn>(name);
  if ((flags & O_TMPFILE) == O_TMPFILE && std::getenv("WOS_FAULT_NO_TMPFILE") != nullptr) {
    errno = EOPNOTSUPP;
    return -1;
  }
  if (!creates(flags)) return fn(dir, path, flags, mode);
  // A name in another folder than the current one is not the name a test gives.
  const bool here = dir == AT_FDCWD || path[0] == '/';
  if (here) before_create(path);
  const int fd = fn(dir, path, flags, mode);
  return here ? after_create(path, fd) : after_create("", fd);
}

ssize_t write_through(const char* name, int fd, const void* buf, size_t n, off_t offset, bool positioned) {
  size_t let = n;
  if (fd >= 0 && (fd == g_space_fd || fd == g_signal_fd)) {
    const off_t at = positioned ? offset : ::lseek(fd, 0, SEEK_CUR);
    let = allowed(fd, n, at);
    if (let == 0 && n > 0) return -1;
  }
  if (positioned) return real<PwriteFn>(name)(fd, buf, let, offset);
  return real<WriteFn>(name)(fd, buf, let);
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_through("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return open_through("open64", path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return openat_through("openat", dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  return openat_through("openat64", dir, path, flags, mode);
}

ssize_t write(int fd, const void* buf, size_t n) { return write_through("write", fd, buf, n, 0, false); }

ssize_t pwrite(int fd, const void* buf, size_t n, off_t offset) {
  return write_through("pwrite", fd, buf, n, offset, true);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t offset) {
  return write_through("pwrite64", fd, buf, n, offset, true);
}

int close(int fd) {
  int watched = fd;
  g_space_fd.compare_exchange_strong(watched, -1);
  watched = fd;
  g_signal_fd.compare_exchange_strong(watched, -1);
  return real<CloseFn>("close")(fd);
}

int flock(int fd, int operation) {
  struct stat st {};
  if (std::getenv("WOS_FAULT_NO_LOCK") != nullptr && ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    errno = ENOLCK;
    return -1;
  }
  return real<FlockFn>("flock")(fd, operation);
}

int sync_file_range(int fd, off64_t offset, off64_t length, unsigned int flags) {
  struct stat st {};
  if (fd >= 0 && g_writeback_inode != 0 && ::fstat(fd, &st) == 0 && st.st_ino == g_writeback_inode &&
      st.st_dev == g_writeback_device) {
    errno = EIO;
    return -1;
  }
  using SyncRangeFn = int (*)(int, off64_t, off64_t, unsigned int);
  return real<SyncRangeFn>("sync_file_range")(fd, offset, length, flags);
}

int rename(const char* from, const char* to) {
  before_rename();
  return real<RenameFn>("rename")(from, to);
}

int renameat(int from_dir, const char* from, int to_dir, const char* to) {
  before_rename();
  return real<RenameAtFn>("renameat")(from_dir, from, to_dir, to);
}

int renameat2(int from_dir, const char* from, int to_dir, const char* to, unsigned flags) {
  before_rename();
  if ((flags & RENAME_EXCHANGE) != 0 && std::getenv("WOS_FAULT_NO_EXCHANGE") != nullptr) {
    errno = EINVAL;
    return -1;
  }
  return real<RenameAt2Fn>("renameat2")(from_dir, from, to_dir, to, flags);
}

}  // extern "C"
