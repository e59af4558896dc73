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
//
// Both work on the open calls the program makes (open, open64, openat, openat64).
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

bool g_link_planted = false;

bool creates(int flags) { return (flags & O_CREAT) != 0; }

// Before a creating open of `path`.
void before_create(const char* path) {
  const char* request = std::getenv("WOS_FAULT_LINK");
  if (request == nullptr || g_link_planted) return;
  const char* colon = std::strchr(request, ':');
  const std::size_t length = colon == nullptr ? 0 : static_cast<std::size_t>(colon - request);
  if (colon == nullptr || std::strlen(path) != length || std::strncmp(request, path, length) != 0) return;
  g_link_planted = true;
  (void)::symlink(colon + 1, path);
}

// After a creating open of `path` gave `fd`.
int after_create(const char* path, int fd) {
  const char* full = std::getenv("WOS_FAULT_FULL");
  if (fd < 0 || full == nullptr || std::strcmp(full, path) != 0) return fd;
  auto real_open = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, "open"));
  const int dev = real_open("/dev/full", O_WRONLY | O_CLOEXEC);
  if (dev >= 0) {
    ::dup3(dev, fd, O_CLOEXEC);
    ::close(dev);
  }
  return fd;
}

mode_t mode_argument(int flags, va_list args) {
  return creates(flags) || (flags & O_TMPFILE) == O_TMPFILE ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

int open_through(const char* name, const char* path, int flags, mode_t mode) {
  auto real = reinterpret_cast<OpenFn>(::dlsym(RTLD_NEXT, name));
  if (!creates(flags)) return real(path, flags, mode);
  before_create(path);
  return after_create(path, real(path, flags, mode));
}

int openat_through(const char* name, int dir, const char* path, int flags, mode_t mode) {
  auto real = reinterpret_cast<OpenAtFn>(::dlsym(RTLD_NEXT, name));
  if (!creates(flags) || (dir != AT_FDCWD && path[0] != '/')) return real(dir, path, flags, mode);
  before_create(path);
  return after_create(path, real(dir, path, flags, mode));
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

}  // extern "C"
