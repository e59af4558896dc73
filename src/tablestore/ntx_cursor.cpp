// NTX cursor: opening a file (header checks, the tree height), moving in key order and
// seeking a key or an entry.
#include <sys/stat.h>

#include <bit>
#include <cerrno>

#include "tablestore/ntx_index.h"
#include "values/files.h"

namespace wos::ntx {

namespace {

constexpr int kMaxHeight = 48;

}  // namespace

// ---- Opening ------------------------------------------------------------------------------

// Reads the header fields; false (after raising) when the header fails the checks.
std::unique_ptr<NtxIndex> NtxIndex::from_header(const std::string& path, int fd) {
  unsigned char h[kPageSize];
  const ssize_t got = ::pread(fd, h, kPageSize, 0);
  if (got != static_cast<ssize_t>(kPageSize)) {
    if (got < 0)
      raise_file_failure(kReadError, kSubRead, path, os_code_from_errno(errno), false, true);
    else
      raise_file_failure(kCorruption, kSubCorruption, path, 0, false, true);
    return nullptr;
  }
  const std::uint16_t sig = get16(h + kHdrSignature);
  const bool sig_ok =
      (sig & kSignatureRefusedBits) == 0 &&
      ((sig & kSignatureRequiredBits) == kSignatureRequiredBits || sig == kSignatureAlternative);
  const int k = get16(h + kHdrKeySize);
  const int m = get16(h + kHdrMaxKeys);
  if (!sig_ok || h[kHdrKeyExpression] < 32 || k > kMaxKeySize || !layout_fits(k, m)) {
    raise_file_failure(kCorruption, kSubCorruption, path, 0, false, true);
    return nullptr;
  }
  const char* expr = reinterpret_cast<const char*>(h + kHdrKeyExpression);
  const std::string expression(expr, strnlen(expr, kKeyExpressionSize));
  auto index = std::make_unique<NtxIndex>(path, fd, expression, k, m, h[kHdrUnique] != 0);
  index->version_ = get16(h + kHdrVersion);
  index->root_ = get32(h + kHdrRoot);
  index->free_head_ = get32(h + kHdrFreeList);
  return index;
}

// Checks the root and fixes the tree height; positions on the first key.
bool NtxIndex::attach() {
  try {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) fail_read(errno);
    file_end_ = static_cast<std::uint64_t>(st.st_size) / kPageSize * kPageSize;
    if (free_head_ != 0 && !valid_offset(free_head_)) corrupt();
    find_height();
    do_first();
    return true;
  } catch (const Abort&) {
    return false;
  }
}

// ---- Cursor -------------------------------------------------------------------------------

bool NtxIndex::first() {
  return guarded([&] { return do_first(); });
}

bool NtxIndex::last() {
  return guarded([&] { return do_last(); });
}

bool NtxIndex::next() {
  return guarded([&] { return do_next(); });
}

// From off the end (the end-of-file position) this goes to the last entry.
bool NtxIndex::prev() {
  return guarded([&] { return path_.empty() ? do_last() : do_prev(); });
}

bool NtxIndex::seek(std::string_view prefix) {
  return guarded([&] {
    if (prefix.empty()) return do_first();
    const std::string_view want = prefix.substr(0, std::min(prefix.size(), static_cast<std::size_t>(k_)));
    if (!lower_bound(want)) return false;
    if (std::memcmp(cur_key_.data(), want.data(), want.size()) == 0) return true;
    path_.clear();
    return false;
  });
}

bool NtxIndex::find_entry(std::string_view key, std::uint32_t recno) {
  return guarded([&] {
    normalise_key(key, k_, scratch_key_);
    return locate(scratch_key_, recno);
  });
}

template <typename F>
bool NtxIndex::guarded(F&& body) {
  if (fd_ < 0) return false;
  try {
    trim_cache();
    return body();
  } catch (const Abort&) {
    path_.clear();
    return false;
  }
}

// ---- Tree shape ---------------------------------------------------------------------------

// The height is the depth of the leftmost leaf; a tree of P pages with non-empty pages
// below the root is at most log2(P) + 1 high.
void NtxIndex::find_height() {
  const std::uint64_t pages = file_end_ / kPageSize;
  const int limit = std::min<int>(kMaxHeight, static_cast<int>(std::bit_width(pages)) + 1);
  height_ = 0;
  std::uint32_t off = root_;
  for (;;) {
    if (++height_ > limit) corrupt();
    const Page& p = fetch(off);
    if (p.n == 0 && (height_ > 1 || p.child[0] != 0)) corrupt();
    if (p.child[0] == 0) return;
    off = p.child[0];
  }
}

// Fetches the page for the next frame, checking that it may stand at that depth.
const Page& NtxIndex::enter(std::uint32_t off) {
  if (static_cast<int>(path_.size()) >= height_) corrupt();
  const Page& p = fetch(off);
  if (p.n == 0 && !path_.empty()) corrupt();
  return p;
}

void NtxIndex::descend_left(std::uint32_t off) {
  for (;;) {
    const Page& p = enter(off);
    path_.push_back({off, 0});
    if (at_leaf()) return;
    off = p.child[0];
  }
}

void NtxIndex::descend_right(std::uint32_t off) {
  for (;;) {
    const Page& p = enter(off);
    path_.push_back({off, p.n});
    if (at_leaf()) {
      path_.back().idx = p.n - 1;
      return;
    }
    off = p.child[p.n];
  }
}

// After the last frame was popped: the nearest ancestor whose child taken has a key
// after it holds the successor.
bool NtxIndex::climb_to_successor() {
  while (!path_.empty()) {
    const Frame& f = path_.back();
    if (f.idx < fetch(f.page).n) return on_entry();
    path_.pop_back();
  }
  return false;
}

bool NtxIndex::on_entry() {
  const Frame& f = path_.back();
  const Page& p = fetch(f.page);
  cur_key_.assign(key_at(p, f.idx, k_));
  cur_rec_ = p.rec[f.idx];
  return true;
}

void NtxIndex::start_walk() {
  path_.clear();
  steps_ = 0;
}

// A walk cannot visit more entries than the file can hold.
void NtxIndex::count_step() {
  if (++steps_ > file_end_ / kPageSize * static_cast<std::uint64_t>(m_) + 1) corrupt();
}

bool NtxIndex::do_first() {
  start_walk();
  if (fetch(root_).n == 0) return false;
  descend_left(root_);
  return on_entry();
}

bool NtxIndex::do_last() {
  start_walk();
  if (fetch(root_).n == 0) return false;
  descend_right(root_);
  return on_entry();
}

bool NtxIndex::do_next() {
  if (path_.empty()) return false;
  count_step();
  Frame& top = path_.back();
  const Page& p = fetch(top.page);
  if (!at_leaf()) {
    top.idx += 1;
    descend_left(p.child[top.idx]);
    return on_entry();
  }
  if (top.idx + 1 < p.n) {
    ++top.idx;
    return on_entry();
  }
  path_.pop_back();
  return climb_to_successor();
}

bool NtxIndex::do_prev() {
  count_step();
  Frame& top = path_.back();
  const Page& p = fetch(top.page);
  if (!at_leaf()) {
    descend_right(p.child[top.idx]);
    return on_entry();
  }
  if (top.idx > 0) {
    --top.idx;
    return on_entry();
  }
  path_.pop_back();
  while (!path_.empty()) {
    Frame& f = path_.back();
    if (f.idx > 0) {
      --f.idx;
      return on_entry();
    }
    path_.pop_back();
  }
  return false;
}

// Cursor on the entry (key, recno), key already of key size.
bool NtxIndex::locate(const std::string& key, std::uint32_t recno) {
  const std::string want = key;
  if (!lower_bound(want)) return false;
  while (cur_key_ == want) {
    if (cur_rec_ == recno) return true;
    if (!do_next()) return false;
  }
  path_.clear();
  return false;
}

// Cursor on the first entry whose first want.size() bytes are not below `want`.
bool NtxIndex::lower_bound(std::string_view want) {
  start_walk();
  if (fetch(root_).n == 0) return false;
  std::uint32_t off = root_;
  for (;;) {
    const Page& p = enter(off);
    int lo = 0, hi = p.n;
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (std::memcmp(p.keys.data() + static_cast<std::size_t>(mid) * k_, want.data(), want.size()) < 0)
        lo = mid + 1;
      else
        hi = mid;
    }
    path_.push_back({off, lo});
    if (at_leaf()) break;
    off = p.child[lo];
  }
  if (path_.back().idx < fetch(path_.back().page).n) return on_entry();
  path_.pop_back();
  return climb_to_successor();
}

}  // namespace wos::ntx

namespace wos {

using namespace ntx;

std::unique_ptr<NtxFile> NtxFile::open(const std::string& path) {
  int fd;
  for (;;) {
    fd = open_for_update(path);
    if (fd >= 0) break;
    const Outcome o = raise_file_failure(kOpenError, kSubOpen, path, os_code_from_errno(errno), true, true);
    if (o.answer != Answer::kRetry) return nullptr;
  }
  auto index = NtxIndex::from_header(path, fd);
  if (!index) {
    ::close(fd);
    return nullptr;
  }
  if (!index->attach()) return nullptr;
  return index;
}

}  // namespace wos
