// Replacement files: a temporary file in the folder of the final name, filled, then renamed
// over it.
//
// The temporary file is made by create_temporary (files.h): without a name where the file
// system allows, else under the final name with a dot in front and the temporaries' mark
// (".countries.csv.wos-k3J9xq"). An unnamed file is linked under such a name when it is put
// in place and renamed over the final name right after. The list of temporary names alive
// is kept in fixed storage so that a signal handler can remove them.
#include "values/replacement_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "values/files.h"

namespace wos {

namespace {

constexpr std::size_t kBufferSize = 1 << 16;
constexpr int kCancelStatus = 130;

// Temporary files that have a name right now, for the signal handler: a folder descriptor
// and a NUL-terminated name per slot.
constexpr int kSlots = 16;
constexpr std::size_t kNameMax = 256;
struct Slot {
  std::atomic<bool> used{false};
  int dir_fd = -1;
  int flags = 0;  // AT_REMOVEDIR for a folder
  std::array<char, kNameMax> name{};
};
std::array<Slot, kSlots> g_slots;

int take_slot(int dir_fd, const std::string& name, int flags = 0) {
  if (name.size() >= kNameMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[static_cast<std::size_t>(i)];
    if (s.used.load()) continue;
    s.dir_fd = dir_fd;
    s.flags = flags;
    std::memcpy(s.name.data(), name.c_str(), name.size() + 1);
    s.used.store(true);
    return i;
  }
  return -1;  // not listed: only a signal could leave it behind, and the next run removes it
}

void free_slot(int slot) {
  if (slot >= 0) g_slots[static_cast<std::size_t>(slot)].used.store(false);
}

// Files first, then the folders they may have been in.
extern "C" void remove_and_exit(int) {
  for (const int flags : {0, AT_REMOVEDIR})
    for (Slot& s : g_slots)
      if (s.used.load() && s.flags == flags) ::unlinkat(s.dir_fd, s.name.data(), flags);
  ::_exit(kCancelStatus);
}

// The replaced file's mode, owner and group go to the new one; what the system refuses
// (another owner, for someone who is not the superuser) is left as it was made.
void keep_mode_and_owner(int fd, int dir_fd, const std::string& name) {
  struct stat old {};
  if (::fstatat(dir_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(old.st_mode)) return;
  if (::fchown(fd, old.st_uid, old.st_gid) != 0) (void)!::fchown(fd, static_cast<uid_t>(-1), old.st_gid);
  (void)!::fchmod(fd, old.st_mode & 07777);
}

std::string stem_of(const std::string& name) { return "." + name; }

}  // namespace

ReplacementFile::~ReplacementFile() { abandon(); }

bool ReplacementFile::open(int dir_fd, std::string_view name) {
  abandon();
  error_ = 0;
  name_ = std::string(name);
  dir_fd_ = dir_fd;
  if (name_.empty() || name_.find('/') != std::string::npos || name_.find('\0') != std::string::npos) {
    error_ = EINVAL;
    return false;
  }
  std::string made;
  const int fd = create_temporary(dir_fd, stem_of(name_), made);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  fd_ = fd;
  if (!made.empty()) {
    temp_name_ = std::move(made);
    slot_ = take_slot(dir_fd_, temp_name_);
  }
  keep_mode_and_owner(fd_, dir_fd_, name_);
  return true;
}

bool ReplacementFile::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      error_ = n < 0 ? errno : ENOSPC;
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  buffer_.clear();
  return true;
}

bool ReplacementFile::write(std::string_view bytes) {
  if (fd_ < 0 || error_ != 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  buffer_.append(bytes);
  return buffer_.size() < kBufferSize || flush();
}

bool ReplacementFile::finish() {
  if (fd_ < 0 || error_ != 0) {
    if (error_ == 0) error_ = EBADF;
    return false;
  }
  return flush();
}

bool ReplacementFile::name_it() {
  if (!temp_name_.empty()) return true;
  std::string made;
  if (!name_temporary(fd_, dir_fd_, stem_of(name_), made)) {
    error_ = errno;
    return false;
  }
  temp_name_ = std::move(made);
  slot_ = take_slot(dir_fd_, temp_name_);
  return true;
}

bool ReplacementFile::place() {
  // Closed first: the lock that marks a live temporary goes with the descriptor, and the
  // file is complete. A close that reports an error may have lost data: not put in place.
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    error_ = errno;
    return false;
  }
  if (::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
    error_ = errno;
    return false;
  }
  forget_name();
  return true;
}

bool ReplacementFile::commit() {
  const bool ok = finish() && name_it() && place();
  if (!ok) abandon();
  return ok;
}

void ReplacementFile::forget_name() {
  temp_name_.clear();
  free_slot(slot_);
  slot_ = -1;
}

void ReplacementFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
  forget_name();
  buffer_.clear();
}

bool commit_together(std::span<ReplacementFile* const> files, ReplacementFile*& failed) {
  failed = nullptr;
  const auto give_up = [&](ReplacementFile* f) {
    failed = f;
    for (ReplacementFile* g : files) g->abandon();
    return false;
  };
  for (ReplacementFile* f : files) {
    if (!f->finish()) return give_up(f);
    // A folder under the name would fail its rename after the others had been made.
    struct stat st {};
    if (::fstatat(f->dir_fd_, f->name_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      f->error_ = EISDIR;
      return give_up(f);
    }
    if (!f->name_it()) return give_up(f);
  }
  for (ReplacementFile* f : files)
    if (!f->place()) return give_up(f);
  return true;
}

int remove_folder_on_signal(int dir_fd, const std::string& name) {
  return take_slot(dir_fd, name, AT_REMOVEDIR);
}

void forget_folder_on_signal(int slot) { free_slot(slot); }

void remove_temporaries_on_signal() {
  struct sigaction sa {};
  sa.sa_handler = remove_and_exit;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace wos
