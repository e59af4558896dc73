// Low-level file functions over POSIX file descriptors. A handle is the descriptor of a
// file that FOPEN or FCREATE opened; any other number (-1, a closed handle, a descriptor
// the table store or the console owns) reads, writes and closes nothing.
#include "values/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace wos {

namespace {

constexpr mode_t kCreateMode = 0666;      // before the umask
constexpr std::size_t kUniqueLength = 6;  // random characters of a unique name
constexpr int kUniqueAttempts = 100;
// The mark between a temporary's stem and its six random characters.
constexpr std::string_view kTemporaryMark = ".wos-";

// The handles FOPEN and FCREATE gave out and FCLOSE has not closed.
std::vector<int>& open_handles() {
  static std::vector<int> handles;
  return handles;
}

bool is_open_handle(std::int64_t handle) {
  const auto& h = open_handles();
  return handle >= 0 && std::find(h.begin(), h.end(), handle) != h.end();
}

std::string random_suffix() {
  static constexpr char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::mt19937_64 generator{std::random_device{}()};
  std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
  std::string s(kUniqueLength, ' ');
  for (char& c : s) c = kChars[pick(generator)];
  return s;
}

// open(2), tried again while a signal interrupts it.
int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

bool has_pattern(std::string_view name) { return name.find_first_of("*?") != std::string_view::npos; }

// A name the operating system can take: not empty, no embedded NUL.
bool usable_name(std::string_view name) { return !name.empty() && name.find('\0') == std::string_view::npos; }

// '*' matches any run of bytes, '?' any one byte. Linear backtracking over the last '*'.
bool matches(std::string_view pattern, std::string_view name) {
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

// Any file of the pattern's folder (the current one when it names none) that matches.
bool any_file_matches(std::string_view pattern) {
  const std::size_t slash = pattern.rfind('/');
  const std::string folder =
      slash == std::string_view::npos ? "." : std::string(pattern.substr(0, slash + 1));
  const std::string_view name_pattern = slash == std::string_view::npos ? pattern : pattern.substr(slash + 1);
  if (has_pattern(folder)) return false;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return false;
  bool found = false;
  while (!found) {
    const dirent* entry = ::readdir(dir);
    if (entry == nullptr) break;
    const std::string_view entry_name(entry->d_name);
    if (entry_name == "." || entry_name == "..") continue;
    if (!matches(name_pattern, entry_name)) continue;
    found =
        is_file(slash == std::string_view::npos ? std::string(entry_name) : folder + std::string(entry_name));
  }
  ::closedir(dir);
  return found;
}

std::int64_t open_handle(std::string_view name, int flags) {
  if (!usable_name(name)) return -1;
  const int fd = open_retrying(std::string(name), flags | O_CLOEXEC, kCreateMode);
  if (fd < 0) return -1;
  // A folder opens for reading on this system, but it is no file.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  open_handles().push_back(fd);
  return fd;
}

}  // namespace

bool FILE(std::string_view name) {
  if (!usable_name(name)) return false;
  if (has_pattern(name)) return any_file_matches(name);
  return is_file(std::string(name));
}

std::int64_t FOPEN(std::string_view name) { return open_handle(name, O_RDONLY); }

std::int64_t FCREATE(std::string_view name) {
  const int fd = create_new_file(std::string(name));
  if (fd < 0) return -1;
  open_handles().push_back(fd);
  return fd;
}

std::int64_t FREAD(std::int64_t handle, Text& buffer, std::int64_t n) {
  if (n <= 0 || !is_open_handle(handle) || static_cast<std::uint64_t>(n) > buffer.size()) return 0;
  const int fd = static_cast<int>(handle);
  const auto want = static_cast<std::size_t>(n);
  std::size_t got = 0;
  while (got < want) {
    const ssize_t r = ::read(fd, buffer.data() + got, want - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += static_cast<std::size_t>(r);
  }
  return static_cast<std::int64_t>(got);
}

std::int64_t FWRITE(std::int64_t handle, std::string_view s) {
  if (!is_open_handle(handle)) return 0;
  const int fd = static_cast<int>(handle);
  if (s.empty()) {
    // A write of no bytes cuts the file at the current position.
    const off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here >= 0) (void)::ftruncate(fd, here);
    return 0;
  }
  std::size_t done = 0;
  while (done < s.size()) {
    const ssize_t w = ::write(fd, s.data() + done, s.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) break;
    done += static_cast<std::size_t>(w);
  }
  return static_cast<std::int64_t>(done);
}

std::int64_t FWRITE(std::int64_t handle, std::string_view s, std::int64_t n) {
  const auto count =
      static_cast<std::size_t>(std::clamp<std::int64_t>(n, 0, static_cast<std::int64_t>(s.size())));
  return FWRITE(handle, s.substr(0, count));
}

bool FCLOSE(std::int64_t handle) {
  if (!is_open_handle(handle)) return false;
  auto& h = open_handles();
  h.erase(std::find(h.begin(), h.end(), handle));
  // The descriptor is released even when close reports an error; never retried.
  return ::close(static_cast<int>(handle)) == 0;
}

std::int64_t FERASE(std::string_view name) {
  // Exactly that name: a pattern names no file.
  if (!usable_name(name) || has_pattern(name)) return -1;
  return ::unlink(std::string(name).c_str()) == 0 ? 0 : -1;
}

int create_new_file(const std::string& name) {
  if (!usable_name(name)) {
    errno = EINVAL;
    return -1;
  }
  if (::unlink(name.c_str()) != 0 && errno != ENOENT) return -1;
  return open_retrying(name, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCreateMode);
}

int create_unique_file(int dir_fd, std::string_view prefix, std::string& made) {
  const std::string name(prefix);
  made = name + std::string(kUniqueLength, 'X');
  if (!usable_name(made)) {
    errno = EINVAL;
    return -1;
  }
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    std::string candidate = name + random_suffix();
    const int fd =
        ::openat(dir_fd, candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kCreateMode);
    if (fd >= 0) {
      made = std::move(candidate);
      return fd;
    }
    if (errno != EEXIST) break;
  }
  return -1;
}

int create_temporary_file(const std::string& beside, std::string_view stem, std::string& made) {
  const std::size_t slash = beside.rfind('/');
  std::string prefix = slash == std::string::npos ? std::string() : beside.substr(0, slash + 1);
  prefix += stem;
  return create_unique_file(AT_FDCWD, prefix, made);
}

int open_for_update(const std::string& name) {
  if (!usable_name(name)) {
    errno = EINVAL;
    return -1;
  }
  return open_retrying(name, O_RDWR | O_NOFOLLOW | O_CLOEXEC);
}

int open_for_reading(const std::string& name) {
  if (!usable_name(name)) {
    errno = EINVAL;
    return -1;
  }
  return open_retrying(name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
}

// ---- Temporary files -------------------------------------------------------------------------

namespace {

bool lock_now(int fd) {
  int r = 0;
  do {
    r = ::flock(fd, LOCK_EX | LOCK_NB);
  } while (r != 0 && errno == EINTR);
  return r == 0;
}

// A temporary file without a name; -1 when the file system cannot make one (or any other
// failure: the named way then tells the real reason).
int unnamed_file(int dir_fd) {
#ifdef O_TMPFILE
  int fd = -1;
  do {
    fd = ::openat(dir_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, kCreateMode);
  } while (fd < 0 && errno == EINTR);
  return fd;
#else
  (void)dir_fd;
  errno = EOPNOTSUPP;
  return -1;
#endif
}

// The folder part of a path ("" for none) and its last part.
void split_path(const std::string& path, std::string& folder, std::string& last) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  last = slash == std::string::npos ? path : path.substr(slash + 1);
}

bool alphanumeric(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

}  // namespace

int create_temporary(int dir_fd, std::string_view stem, std::string& name) {
  name.clear();
  int fd = unnamed_file(dir_fd);
  if (fd < 0) {
    fd = create_unique_file(dir_fd, std::string(stem) + std::string(kTemporaryMark), name);
    if (fd < 0) return -1;
  }
  // Locked at once, so that a later run can tell it from one a killed process left. A file
  // system without locks makes it no less a temporary file.
  (void)lock_now(fd);
  return fd;
}

int create_temporary_beside(const std::string& beside, std::string& name) {
  std::string folder, last;
  split_path(beside, folder, last);
  name.clear();
  if (folder.empty()) return create_temporary(AT_FDCWD, last, name);
  const int dir = open_retrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return -1;
  std::string made;
  const int fd = create_temporary(dir, last, made);
  const int err = errno;
  ::close(dir);
  if (!made.empty()) name = folder + made;
  errno = err;
  return fd;
}

bool name_temporary(int fd, int dir_fd, std::string_view stem, std::string& name) {
  const std::string proc_path = "/proc/self/fd/" + std::to_string(fd);
  for (int attempt = 0; attempt < kUniqueAttempts; ++attempt) {
    std::string candidate = std::string(stem) + std::string(kTemporaryMark) + random_suffix();
    if (::linkat(AT_FDCWD, proc_path.c_str(), dir_fd, candidate.c_str(), AT_SYMLINK_FOLLOW) != 0 &&
        !(errno == ENOENT && ::linkat(fd, "", dir_fd, candidate.c_str(), AT_EMPTY_PATH) == 0)) {
      if (errno == EEXIST) continue;
      return false;
    }
    name = std::move(candidate);
    return true;
  }
  errno = EEXIST;
  return false;
}

bool is_temporary_name(std::string_view name) {
  if (name.size() <= kTemporaryMark.size() + kUniqueLength) return false;
  const std::string_view tail = name.substr(name.size() - kUniqueLength);
  const std::string_view mark =
      name.substr(name.size() - kUniqueLength - kTemporaryMark.size(), kTemporaryMark.size());
  return mark == kTemporaryMark && std::all_of(tail.begin(), tail.end(), alphanumeric);
}

std::vector<std::string> folder_entries(int dir_fd) {
  std::vector<std::string> names;
  const int listing = dir_fd == AT_FDCWD ? open_retrying(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)
                                         : ::fcntl(dir_fd, F_DUPFD_CLOEXEC, 0);
  if (listing < 0) return names;
  DIR* dir = ::fdopendir(listing);
  if (dir == nullptr) {
    ::close(listing);
    return names;
  }
  // A duplicate shares the folder's reading position with `dir_fd`: from the start.
  ::rewinddir(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

int remove_stale_temporaries(int dir_fd) {
  std::vector<std::string> stale = folder_entries(dir_fd);
  std::erase_if(stale, [](const std::string& name) { return !is_temporary_name(name); });
  int removed = 0;
  for (const std::string& name : stale) {
    struct stat st {};
    if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
    const int fd = ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    // Held by its maker while it lives; one that can be locked was left by a killed process.
    if (lock_now(fd) && ::unlinkat(dir_fd, name.c_str(), 0) == 0) ++removed;
    ::close(fd);
  }
  return removed;
}

// ---- The folder lock ---------------------------------------------------------------------------

FolderLock::FolderLock(const std::string& folder) {
  fd_ = open_retrying(folder, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  if (lock_now(fd_)) {
    state_ = State::kHeld;
    return;
  }
  error_ = errno;
  state_ = error_ == EWOULDBLOCK ? State::kBusy : State::kUnavailable;
  ::close(fd_);
  fd_ = -1;
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool folder_lock_allows(const FolderLock& lock, std::string_view program) {
  std::string line(program);
  switch (lock.state()) {
    case FolderLock::State::kHeld:
      return true;
    case FolderLock::State::kBusy:
      line += ": another wos-collab is working in this folder\n";
      break;
    case FolderLock::State::kUnavailable:
      line += ": this folder cannot be locked (";
      line += std::strerror(lock.error());
      line += "); a run started beside this one is not kept out\n";
      break;
  }
  // Standard error may be closed; the line is best effort, the decision is not.
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(2, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return lock.state() != FolderLock::State::kBusy;
}

int os_code_from_errno(int err) {
  switch (err) {
    case 0:
      return 0;
    case ENOENT:
      return 2;  // file not found
    case ENOTDIR:
      return 3;  // path not found
    case EMFILE:
    case ENFILE:
      return 4;  // too many open files
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ELOOP:  // a symbolic link under a name that must be a file of our own
      return 5;  // access denied
    case EBADF:
      return 6;  // invalid handle
    case ENOMEM:
      return 8;  // not enough memory
    case EBUSY:
    case ETXTBSY:
#if EWOULDBLOCK != EAGAIN
    case EWOULDBLOCK:
#endif
    case EAGAIN:
      return 32;  // in use by another program
    case EEXIST:
      return 80;  // file exists
    case EINVAL:
      return 87;  // invalid parameter
    case ENOSPC:
    case EDQUOT:
    case EFBIG:
      return 112;  // disk full
    case ENAMETOOLONG:
      return 206;  // name too long
    default:
      return 31;  // general failure
  }
}

}  // namespace wos
