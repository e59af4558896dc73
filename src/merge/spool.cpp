// The spool of the merge: an unnamed file in OUT's folder (O_TMPFILE, or a file removed
// as soon as it is made where the file system has no unnamed files), so that nothing is
// left behind whatever ends the process.
//
// Writes go through a buffer to the end of the file, at explicit offsets, so that cutting
// off the record being read is only a matter of moving the end back. copy_to walks the
// file once, in order: before each replaced copy's place it hands on the bytes up to it,
// then the replacement's bytes instead of the copy's, and it passes over each replacement
// where it stands. Every read is at or after the walk's position (a replacement always
// comes after the place it takes), so the space behind the walk is given back as it goes.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "merge/internal.h"
#include "values/files.h"

namespace wos::merge {
namespace {

constexpr std::size_t kCopyChunk = 1 << 16;
constexpr std::uint64_t kGiveBackStep = 1 << 20;  // space is given back in steps of this size

}  // namespace

Spool::~Spool() {
  if (fd_ >= 0) ::close(fd_);
}

bool Spool::open(int dir_fd) {
  buffer_.reserve(kBufferSize);
  std::string name;
  fd_ = create_temporary(dir_fd, ".wos-collab-merge", name);
  if (fd_ < 0) return fail(errno);
  if (!name.empty()) ::unlinkat(dir_fd, name.c_str(), 0);
  return true;
}

bool Spool::fail(int err) {
  if (error_ == 0) error_ = err != 0 ? err : EIO;
  return false;
}

bool Spool::flush() {
  std::size_t done = 0;
  while (done < buffer_.size()) {
    const ssize_t n =
        ::pwrite(fd_, buffer_.data() + done, buffer_.size() - done, static_cast<off_t>(flushed_ + done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(n);
  }
  flushed_ += done;
  buffer_.clear();
  return true;
}

void Spool::cut(std::uint64_t at) {
  if (at >= flushed_) {
    buffer_.resize(static_cast<std::size_t>(at - flushed_));
  } else {
    buffer_.clear();
    flushed_ = at;  // the bytes after it on the file are written over or never read
  }
}

bool Spool::copy_to(const std::function<bool(std::string_view)>& out) {
  if (error_ != 0 || !flush()) return false;
  // Each place of a replaced copy takes its replacement's bytes; each replacement is left
  // out where it stands (no copy to put there).
  struct Step {
    Range skip;
    const Range* instead;
  };
  std::vector<Step> steps;
  steps.reserve(2 * replacements_.size() + dropped_.size());
  for (const Replacement& r : replacements_) {
    steps.push_back({r.slot, &r.copy});
    steps.push_back({r.copy, nullptr});
  }
  for (const Range& r : dropped_) steps.push_back({r, nullptr});
  std::sort(steps.begin(), steps.end(),
            [](const Step& a, const Step& b) { return a.skip.offset < b.skip.offset; });
  chunk_.resize(kCopyChunk);
  std::uint64_t at = 0;
  for (const Step& step : steps) {
    if (!copy_range(at, step.skip.offset, out, true)) return false;
    const Range* r = step.instead;
    if (r != nullptr && !copy_range(r->offset, r->offset + r->length, out, false)) return false;
    at = step.skip.offset + step.skip.length;
  }
  return copy_range(at, flushed_, out, true);
}

// Hands on the bytes from `from` to `to`; `walk` when they are the walk's own, so that the
// space behind them may be given back.
bool Spool::copy_range(std::uint64_t from, std::uint64_t to, const std::function<bool(std::string_view)>& out,
                       bool walk) {
  while (from < to) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk_.size(), to - from));
    const ssize_t n = ::pread(fd_, chunk_.data(), want, static_cast<off_t>(from));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(n < 0 ? errno : EIO);
    if (!out(std::string_view(chunk_.data(), static_cast<std::size_t>(n)))) return false;
    from += static_cast<std::uint64_t>(n);
    if (walk) give_back(from);
  }
  return true;
}

// The walk has handed on everything before `up_to`, and nothing before it is read again.
void Spool::give_back(std::uint64_t up_to) {
  if (!can_give_back_ || up_to < given_back_ + kGiveBackStep) return;
  const std::uint64_t length = (up_to - given_back_) / kGiveBackStep * kGiveBackStep;
  if (::fallocate(fd_, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, static_cast<off_t>(given_back_),
                  static_cast<off_t>(length)) != 0) {
    can_give_back_ = false;  // the file system keeps the space until the spool is closed
    return;
  }
  given_back_ += length;
}

}  // namespace wos::merge
