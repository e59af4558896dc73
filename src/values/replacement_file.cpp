// Replacement files: a temporary file next to the final name, filled, then renamed.
//
// The temporary name is the final name with a dot in front and a random suffix
// (".countries.csv.k3J9xq"); it is created with O_CREAT | O_EXCL | O_NOFOLLOW, trying
// again with another suffix when the name is taken. The list of live temporary names is
// kept in fixed storage so that a signal handler can remove them.
#include "values/replacement_file.h"

#include <fcntl.h>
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

// Temporary files alive right now, for the signal handler: a folder descriptor and a
// NUL-terminated name per slot.
constexpr int kSlots = 16;
constexpr std::size_t kNameMax = 256;
struct Slot {
  std::atomic<bool> used{false};
  int dir_fd = -1;
  std::array<char, kNameMax> name{};
};
std::array<Slot, kSlots> g_slots;

int take_slot(int dir_fd, const std::string& name) {
  if (name.size() >= kNameMax) return -1;
  for (int i = 0; i < kSlots; ++i) {
    Slot& s = g_slots[static_cast<std::size_t>(i)];
    if (s.used.load()) continue;
    s.dir_fd = dir_fd;
    std::memcpy(s.name.data(), name.c_str(), name.size() + 1);
    s.used.store(true);
    return i;
  }
  return -1;  // not listed: only a signal could leave it behind
}

void free_slot(int slot) {
  if (slot >= 0) g_slots[static_cast<std::size_t>(slot)].used.store(false);
}

extern "C" void remove_and_exit(int) {
  for (Slot& s : g_slots)
    if (s.used.load()) ::unlinkat(s.dir_fd, s.name.data(), 0);
  ::_exit(kCancelStatus);
}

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
  const int fd = create_unique_file(dir_fd, "." + name_ + ".", made);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  fd_ = fd;
  temp_name_ = std::move(made);
  slot_ = take_slot(dir_fd_, temp_name_);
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

bool ReplacementFile::commit() {
  if (fd_ < 0 || error_ != 0) {
    if (error_ == 0) error_ = EBADF;
    abandon();
    return false;
  }
  bool ok = flush();
  if (::close(fd_) != 0 && ok) {
    error_ = errno;
    ok = false;
  }
  fd_ = -1;
  if (ok && ::renameat(dir_fd_, temp_name_.c_str(), dir_fd_, name_.c_str()) != 0) {
    error_ = errno;
    ok = false;
  }
  if (!ok) {
    abandon();
    return false;
  }
  free_slot(slot_);
  slot_ = -1;
  temp_name_.clear();
  return true;
}

void ReplacementFile::abandon() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_name_.empty()) ::unlinkat(dir_fd_, temp_name_.c_str(), 0);
  temp_name_.clear();
  free_slot(slot_);
  slot_ = -1;
  buffer_.clear();
}

void remove_temporaries_on_signal() {
  struct sigaction sa {};
  sa.sa_handler = remove_and_exit;
  sigemptyset(&sa.sa_mask);
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(sig, &sa, nullptr);
}

}  // namespace wos
