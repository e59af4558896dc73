// NTX pages: the layout of a key page in memory and on file, the cache of decoded pages,
// reading and writing pages, the free list, and the failures of the engine.
#include <cerrno>

#include "tablestore/dbf.h"
#include "tablestore/ntx_index.h"
#include "tablestore/table_io.h"
#include "values/files.h"

namespace wos::ntx {

namespace {

constexpr std::size_t kCacheLimit = 16384;  // pages kept decoded (about 18 MB of 80-byte keys)

}  // namespace

Outcome raise_file_failure(int generic, int subcode, const std::string& file, int os_code, bool retry,
                           bool dflt) {
  // Quiet, as the table files are (closing every table at the end of the program, or after
  // a failure while closing): the operation gives up.
  if (dbf::quiet_failures()) return Outcome{Answer::kDefault, Number{}};
  Failure f;
  f.generic_code = generic;
  f.subsystem = "DBFNTX";
  f.subcode = subcode;
  f.file_name = file;
  f.os_code = os_code;
  f.can_retry = retry;
  f.can_default = dflt;
  return raise_failure(f);
}

void encode_page(const Page& p, int k, int m, unsigned char* out) {
  std::memset(out, 0, kPageSize);
  const std::size_t first = first_slot_offset(m);
  const std::size_t item = item_size(k);
  put16(out + kPageCount, static_cast<std::uint32_t>(p.n));
  for (int i = 0; i <= m; ++i)
    put16(out + kPageSlotTable + 2 * i, static_cast<std::uint32_t>(first + i * item));
  for (int i = 0; i < p.n; ++i) {
    unsigned char* slot = out + first + i * item;
    put32(slot + kItemChild, p.child[i]);
    put32(slot + kItemRecno, p.rec[i]);
    std::memcpy(slot + kItemKey, p.keys.data() + static_cast<std::size_t>(i) * k,
                static_cast<std::size_t>(k));
  }
  put32(out + first + p.n * item + kItemChild, p.child[p.n]);
}

bool decode_page(const unsigned char* in, int k, int m, Page& p) {
  const int n = get16(in + kPageCount);
  if (n > m) return false;
  const std::size_t first = first_slot_offset(m);
  const std::size_t item = item_size(k);
  p.n = n;
  p.child.resize(n + 1);
  p.rec.resize(n);
  p.keys.resize(static_cast<std::size_t>(n) * k);
  for (int i = 0; i <= n; ++i) {
    const std::size_t at = get16(in + kPageSlotTable + 2 * i);
    if (at < first || (at - first) % item != 0 || (at - first) / item > static_cast<std::size_t>(m))
      return false;
    const unsigned char* slot = in + at;
    p.child[i] = get32(slot + kItemChild);
    if (i < n) {
      p.rec[i] = get32(slot + kItemRecno);
      std::memcpy(p.keys.data() + static_cast<std::size_t>(i) * k, slot + kItemKey,
                  static_cast<std::size_t>(k));
    }
  }
  return true;
}

// ---- Failures -----------------------------------------------------------------------------

void NtxIndex::corrupt() {
  raise_file_failure(kCorruption, kSubCorruption, file_, 0, false, true);
  throw Abort{};
}
void fail_io(int generic, int subcode, const std::string& file, int err) {
  raise_file_failure(generic, subcode, file, err != 0 ? os_code_from_errno(err) : 0, false, false);
  throw Abort{};
}
void NtxIndex::fail_read(int err) { fail_io(kReadError, kSubRead, file_, err); }
void NtxIndex::fail_write(int err) { fail_io(kWriteError, kSubWrite, file_, err); }

void write_all(int fd, const std::string& file, const unsigned char* buf, std::size_t size,
               std::uint64_t off) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t put = ::pwrite(fd, buf + done, size - done, static_cast<off_t>(off + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) fail_io(kWriteError, kSubWrite, file, put < 0 ? errno : ENOSPC);
    done += static_cast<std::size_t>(put);
  }
}

// ---- Page access --------------------------------------------------------------------------

Page& NtxIndex::fetch(std::uint32_t off) {
  if (!valid_offset(off)) corrupt();
  if (Page* held = cache_.find(off)) {
    held->tick = ++tick_;
    return *held;
  }
  unsigned char buf[kPageSize];
  read_exact(buf, off);
  Page p;
  if (!decode_page(buf, k_, m_, p)) corrupt();
  p.off = off;
  p.tick = ++tick_;
  return cache_.put(off, std::move(p));
}

void NtxIndex::read_exact(unsigned char* buf, std::uint32_t off) {
  const ssize_t got = table_io::read_at(fd_, reinterpret_cast<char*>(buf), kPageSize, off);
  if (got < 0) fail_read(errno);
  if (static_cast<std::size_t>(got) < kPageSize) corrupt();
}

void NtxIndex::write_exact(const unsigned char* buf, std::size_t size, std::uint64_t off) {
  write_all(fd_, file_, buf, size, off);
}

// Keeps the most recently used half when the cache is over its limit, dropping leaves
// before inner pages (every search passes through the inner pages). Called only between
// operations, when no page reference is held and nothing is dirty.
void NtxIndex::trim_cache() {
  if (cache_.size() <= kCacheLimit) return;
  auto is_leaf = [](const Page& p) { return p.child[0] == 0; };
  std::vector<std::uint64_t> ticks;
  ticks.reserve(cache_.size());
  cache_.for_each([&](const Page& p) {
    if (is_leaf(p)) ticks.push_back(p.tick);
  });
  const std::size_t drop = cache_.size() / 2;
  const bool leaves_enough = ticks.size() > drop;
  if (!leaves_enough) {
    ticks.clear();
    cache_.for_each([&](const Page& p) { ticks.push_back(p.tick); });
  }
  auto mid = ticks.begin() + static_cast<std::ptrdiff_t>(drop);
  std::nth_element(ticks.begin(), mid, ticks.end());
  const std::uint64_t cut = *mid;
  cache_.drop_if([&](const Page& p) { return p.tick < cut && !p.dirty && (!leaves_enough || is_leaf(p)); });
}

std::uint32_t NtxIndex::allocate_page() {
  std::uint32_t off;
  if (free_head_ != 0) {
    off = free_head_;
    const Page& free = fetch(off);
    const std::uint32_t next = free.child[0];
    if (free.n != 0 || next == off || (next != 0 && !valid_offset(next))) corrupt();
    free_head_ = next;
  } else {
    off = static_cast<std::uint32_t>(file_end_);
    if (file_end_ + kPageSize > UINT32_MAX) fail_write(EFBIG);
    file_end_ += kPageSize;
  }
  Page& p = cache_[off];
  p.off = off;
  p.clear();
  p.dirty = true;
  p.tick = ++tick_;
  return off;
}

void NtxIndex::free_page(std::uint32_t off) {
  Page& p = cache_[off];
  p.off = off;
  p.clear();
  p.child[0] = free_head_;
  p.dirty = true;
  free_head_ = off;
  header_dirty_ = true;
}

// Writes the changed pages (contiguous runs in one write) and, when anything changed,
// the header with its version increased.
void NtxIndex::flush() {
  std::vector<Page*> dirty;
  cache_.for_each([&](Page& p) {
    if (p.dirty) dirty.push_back(&p);
  });
  if (dirty.empty() && !header_dirty_) return;
  std::sort(dirty.begin(), dirty.end(), [](const Page* a, const Page* b) { return a->off < b->off; });
  std::size_t i = 0;
  while (i < dirty.size()) {
    std::size_t j = i + 1;
    while (j < dirty.size() && dirty[j]->off == dirty[j - 1]->off + kPageSize) ++j;
    write_buffer_.resize((j - i) * kPageSize);
    for (std::size_t t = i; t < j; ++t)
      encode_page(*dirty[t], k_, m_, write_buffer_.data() + (t - i) * kPageSize);
    write_exact(write_buffer_.data(), write_buffer_.size(), dirty[i]->off);
    i = j;
  }
  for (Page* p : dirty) p->dirty = false;
  version_ = static_cast<std::uint16_t>(version_ + 1);
  unsigned char h[10];
  put16(h, version_);
  put32(h + 2, root_);
  put32(h + 6, free_head_);
  write_exact(h, sizeof h, kHdrVersion);
  header_dirty_ = false;
}

// ---- Closing ------------------------------------------------------------------------------

void NtxIndex::close() {
  if (fd_ < 0) return;
  const auto release = [&] {
    ::close(fd_);
    fd_ = -1;
    cache_.clear();
    path_.clear();
  };
  try {
    flush();
  } catch (const Abort&) {
  } catch (...) {
    release();  // Quit or a cancel during the last writes: the file is let go all the same
    throw;
  }
  release();
}

}  // namespace wos::ntx
