// NTX builds: the entries are sorted by key (equal keys in record order; a unique index
// keeps the first of each run), laid into pages bottom-up (a leaf is filled to M keys and
// the entry after a full page rises one level as its separator; pages take consecutive
// offsets as they close, written in large sequential writes), and the right edge is
// balanced at the end. An empty table gives one empty root page at 1024. The sort holds
// at most the build memory: beyond it, sorted runs go to an unnamed temporary file and are
// merged from there (EntrySorter).
#include <fcntl.h>

#include <cerrno>
#include <csignal>

#include "tablestore/ntx_index.h"
#include "tablestore/table_io.h"
#include "values/files.h"

namespace wos::ntx {

namespace {

constexpr std::size_t kBuildBatchPages = 1024;  // pages per sequential write while building

// With the decoded pages of two large indexes (pass 3 seeks in au8 and au9 while it
// builds nr), a whole run stays under 64 MB at any size.
constexpr std::size_t kDefaultBuildMemory = 8u << 20;
constexpr std::size_t kSpillBufferBytes = 256u << 10;  // run writes to the temporary file

std::size_t g_build_memory = kDefaultBuildMemory;
std::size_t g_spilled_runs = 0;

// The entries of a vector, in its order.
class VectorEntries final : public NtxEntrySource {
 public:
  explicit VectorEntries(std::vector<NtxEntry>& entries) : entries_(entries) {}
  bool next(std::string& key, std::uint32_t& recno) override {
    if (next_ == entries_.size()) return false;
    key.swap(entries_[next_].key);
    recno = entries_[next_].recno;
    ++next_;
    return true;
  }

 private:
  std::vector<NtxEntry>& entries_;
  std::size_t next_ = 0;
};

}  // namespace

// ---- Sorting the entries of a build -------------------------------------------------------

// The entries of a build in key order: equal keys in the order they were added (record
// order), and for a unique index only the first of each key. Entries are gathered in a run
// of at most `memory` bytes; a full run is sorted and written to the temporary file, and
// after the last entry the runs on file are merged, each read through its share of the
// same memory. When everything fits in one run nothing is written.
//
// An entry is held as its key bytes followed by its record number (4 bytes, little-endian),
// which is also how a run lies in the temporary file; the sort orders small items (the
// first 16 key bytes as two numbers, and the entry's place) so that most comparisons need
// no memory access beyond them.
class EntrySorter {
 public:
  EntrySorter(const std::string& index_file, int key_size, bool unique, std::size_t memory)
      : file_(index_file),
        k_(static_cast<std::size_t>(key_size)),
        entry_(k_ + 4),
        unique_(unique),
        memory_(memory),
        run_capacity_(std::max<std::size_t>(1, memory / (k_ + kBuildEntryOverhead))) {
    static_assert(4 + sizeof(Item) == kBuildEntryOverhead);
  }
  ~EntrySorter() {
    if (fd_ >= 0) ::close(fd_);
  }
  EntrySorter(const EntrySorter&) = delete;
  EntrySorter& operator=(const EntrySorter&) = delete;

  // `key` is exactly the key size.
  void add(std::string_view key, std::uint32_t recno) {
    if (items_.size() == run_capacity_) spill_run();
    if (!arena_) {
      arena_ = std::make_unique_for_overwrite<unsigned char[]>(run_capacity_ * entry_);
      items_.reserve(run_capacity_);
    }
    unsigned char* at = arena_.get() + items_.size() * entry_;
    std::memcpy(at, key.data(), k_);
    put32(at + k_, recno);
    items_.push_back({key_word(key, 0), key_word(key, 8), static_cast<std::uint32_t>(items_.size())});
  }

  // After the last add().
  void finish() {
    sort_run();
    if (runs_.empty()) return;  // one run, merged from memory
    write_run();
    start_merge();
  }

  std::size_t spilled_runs() const { return runs_.size(); }

  // The next entry in key order (key bytes, then the record number), valid until the next
  // call; false after the last.
  bool next(const unsigned char*& entry) {
    if (!merging_) {
      while (next_item_ < items_.size()) {
        const unsigned char* e = arena_.get() + static_cast<std::size_t>(items_[next_item_++].idx) * entry_;
        if (repeats_last_key(e)) continue;
        entry = e;
        return true;
      }
      return false;
    }
    if (taken_ >= 0) {
      advance(static_cast<std::size_t>(taken_));
      taken_ = -1;
    }
    while (!heap_.empty()) {
      std::pop_heap(heap_.begin(), heap_.end(), later_);
      const std::size_t r = heap_.back();
      heap_.pop_back();
      const unsigned char* e = readers_[r].current(entry_);
      if (repeats_last_key(e)) {
        advance(r);
        continue;
      }
      taken_ = static_cast<int>(r);
      entry = e;
      return true;
    }
    return false;
  }

 private:
  struct Item {
    std::uint64_t head, next;  // key bytes 0-7 and 8-15 as numbers that sort as the bytes do
    std::uint32_t idx;         // the entry's place in the run, which is its order of arrival
  };
  // Key bytes [from, from + 8) big-endian, 0 beyond the key.
  std::uint64_t key_word(std::string_view key, std::size_t from) const {
    std::uint64_t w = 0;
    for (std::size_t b = from; b < from + 8; ++b)
      w = (w << 8) | (b < k_ ? static_cast<unsigned char>(key[b]) : 0u);
    return w;
  }
  struct Run {
    std::uint64_t offset;  // in the temporary file
    std::uint64_t count;   // entries
  };
  // A run being merged: the entries read so far and where the rest lie.
  struct Reader {
    std::unique_ptr<unsigned char[]> buffer;
    std::size_t capacity = 0, pos = 0, filled = 0;  // entries
    std::uint64_t offset = 0, left = 0;
    const unsigned char* current(std::size_t entry) const { return buffer.get() + pos * entry; }
  };

  // For a unique index: an entry whose key equals the last one handed out is dropped (the
  // first of each key came before it).
  bool repeats_last_key(const unsigned char* e) {
    if (!unique_) return false;
    if (have_last_ && std::memcmp(last_key_.data(), e, k_) == 0) return true;
    last_key_.assign(reinterpret_cast<const char*>(e), k_);
    have_last_ = true;
    return false;
  }

  void sort_run() {
    const std::size_t rest = k_ > 16 ? k_ - 16 : 0;
    const unsigned char* base = arena_.get();
    const std::size_t entry = entry_;
    std::sort(items_.begin(), items_.end(), [&](const Item& x, const Item& y) {
      if (x.head != y.head) return x.head < y.head;
      if (x.next != y.next) return x.next < y.next;
      if (rest > 0) {
        const int c = std::memcmp(base + static_cast<std::size_t>(x.idx) * entry + 16,
                                  base + static_cast<std::size_t>(y.idx) * entry + 16, rest);
        if (c != 0) return c < 0;
      }
      return x.idx < y.idx;
    });
    next_item_ = 0;
  }

  // The run in memory, sorted, goes to the temporary file (made on the first spill).
  void spill_run() {
    sort_run();
    write_run();
  }

  void write_run() {
    if (fd_ < 0) make_temporary_file();
    Run run{file_end_, 0};
    std::vector<unsigned char> out;
    out.reserve(std::min(kSpillBufferBytes, items_.size() * entry_) + entry_);
    const unsigned char* e = nullptr;
    have_last_ = false;
    while (next(e)) {
      out.insert(out.end(), e, e + entry_);
      ++run.count;
      if (out.size() >= kSpillBufferBytes) {
        write_out(out);
        out.clear();
      }
    }
    write_out(out);
    have_last_ = false;
    runs_.push_back(run);
    items_.clear();
  }

  void write_out(const std::vector<unsigned char>& bytes) {
    write_all(fd_, file_, bytes.data(), bytes.size(), file_end_);
    file_end_ += bytes.size();
  }

  // A temporary file beside the index, without a name (or, where the file system cannot
  // make one, unlinked as soon as it exists: the signals that end the program wait
  // meanwhile, so the name never outlives these two calls).
  void make_temporary_file() {
    std::string name;
    for (;;) {
      sigset_t all, before;
      sigfillset(&all);
      ::sigprocmask(SIG_BLOCK, &all, &before);
      fd_ = create_temporary_beside(file_, name);
      const int err = errno;
      if (fd_ >= 0 && !name.empty()) ::unlink(name.c_str());
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      if (fd_ >= 0) return;
      const Outcome o =
          raise_file_failure(kCreateError, kSubCreate, file_, os_code_from_errno(err), true, true);
      if (o.answer != Answer::kRetry) throw Abort{};
    }
  }

  void start_merge() {
    // The memory of the runs goes to the readers.
    arena_.reset();
    std::vector<Item>().swap(items_);
    const std::size_t share = std::max<std::size_t>(1, memory_ / runs_.size() / entry_);
    readers_.resize(runs_.size());
    for (std::size_t r = 0; r < runs_.size(); ++r) {
      Reader& in = readers_[r];
      in.offset = runs_[r].offset;
      in.left = runs_[r].count;
      in.capacity = static_cast<std::size_t>(std::min<std::uint64_t>(share, in.left));
      in.buffer = std::make_unique_for_overwrite<unsigned char[]>(in.capacity * entry_);
      if (refill(in)) heap_.push_back(r);
    }
    std::make_heap(heap_.begin(), heap_.end(), later_);
    merging_ = true;
    have_last_ = false;
  }

  // Reads the reader's next entries; false when its run is used up.
  bool refill(Reader& in) {
    in.pos = 0;
    in.filled = static_cast<std::size_t>(std::min<std::uint64_t>(in.capacity, in.left));
    const std::size_t bytes = in.filled * entry_;
    const ssize_t got = table_io::read_at(fd_, reinterpret_cast<char*>(in.buffer.get()), bytes, in.offset);
    if (got < 0) fail_io(kReadError, kSubRead, file_, errno);
    if (static_cast<std::size_t>(got) < bytes) fail_io(kReadError, kSubRead, file_, 0);
    in.offset += bytes;
    in.left -= in.filled;
    return in.filled > 0;
  }

  // Reader r moves past the entry it gave; it goes back on the heap while it has entries.
  void advance(std::size_t r) {
    Reader& in = readers_[r];
    if (++in.pos == in.filled && !refill(in)) return;
    heap_.push_back(r);
    std::push_heap(heap_.begin(), heap_.end(), later_);
  }

  std::string file_;
  std::size_t k_;
  std::size_t entry_;
  bool unique_;
  std::size_t memory_;
  std::size_t run_capacity_;

  std::unique_ptr<unsigned char[]> arena_;  // the run in memory: items_.size() entries in arrival order
  std::vector<Item> items_;
  std::size_t next_item_ = 0;

  int fd_ = -1;
  std::uint64_t file_end_ = 0;
  std::vector<Run> runs_;
  bool merging_ = false;
  std::vector<Reader> readers_;
  std::vector<std::size_t> heap_;
  // Heap order: the reader whose entry comes later in key order (the later run among equal
  // keys) sinks.
  struct Later {
    const EntrySorter* s;
    bool operator()(std::size_t a, std::size_t b) const {
      const int c = std::memcmp(s->readers_[a].current(s->entry_), s->readers_[b].current(s->entry_), s->k_);
      return c != 0 ? c > 0 : a > b;
    }
  };
  Later later_{this};
  int taken_ = -1;  // the reader whose entry was handed out last

  std::string last_key_;
  bool have_last_ = false;
};

// ---- Building the tree --------------------------------------------------------------------

// Replaces the whole file by an index of `entries` (given in record order). False when
// a write failed and the failure was answered.
bool NtxIndex::build(NtxEntrySource& entries) {
  try {
    reset_state();
    EntrySorter sorted(file_, k_, unique_, g_build_memory);
    std::string key;
    std::uint32_t recno = 0;
    while (entries.next(key, recno)) {
      if (key.size() != static_cast<std::size_t>(k_)) key.resize(static_cast<std::size_t>(k_), ' ');
      sorted.add(key, recno);
    }
    sorted.finish();
    g_spilled_runs = sorted.spilled_runs();
    write_tree(sorted);
    write_new_header();
    do_first();
    return true;
  } catch (const Abort&) {
    cache_.clear();
    path_.clear();
    return false;
  }
}

void NtxIndex::rebuild(NtxEntrySource& entries) {
  if (fd_ < 0) return;
  if (::ftruncate(fd_, static_cast<off_t>(kPageSize)) != 0) {
    raise_file_failure(kWriteError, kSubWrite, file_, os_code_from_errno(errno), false, false);
    return;
  }
  build(entries);
}

void NtxIndex::reset_state() {
  cache_.clear();
  path_.clear();
  free_head_ = 0;
  header_dirty_ = false;
}

void NtxIndex::write_tree(EntrySorter& sorted) {
  levels_.clear();
  levels_.emplace_back();
  levels_[0].open.clear();
  next_offset_ = kPageSize;
  batch_start_ = kPageSize;
  write_buffer_.clear();
  const unsigned char* entry = nullptr;
  while (sorted.next(entry)) {
    std::size_t level = 0;
    while (levels_[level].open.n == m_) {
      close_level(level);
      ++level;
      if (level == levels_.size()) {
        levels_.emplace_back();
        levels_[level].open.clear();
      }
    }
    const std::uint32_t left = level == 0 ? 0 : levels_[level - 1].last.off;
    append_item(levels_[level].open,
                std::string_view(reinterpret_cast<const char*>(entry), static_cast<std::size_t>(k_)),
                get32(entry + k_), left);
  }
  for (std::size_t level = 0; level < levels_.size(); ++level) close_level(level);
  flush_batch();
  balance_right_edge();
  root_ = levels_.back().last.off;
  height_ = static_cast<int>(levels_.size());
  file_end_ = next_offset_;
  levels_.clear();
}

// Closes the open page of a level: its last child is the page closed last below, it
// takes the next offset at the end of the file and is queued for writing.
void NtxIndex::close_level(std::size_t level) {
  Level& lv = levels_[level];
  lv.open.child[lv.open.n] = level == 0 ? 0 : levels_[level - 1].last.off;
  lv.open.off = static_cast<std::uint32_t>(next_offset_);
  next_offset_ += kPageSize;
  if (next_offset_ > UINT32_MAX) fail_write(EFBIG);
  const std::size_t at = write_buffer_.size();
  write_buffer_.resize(at + kPageSize);
  encode_page(lv.open, k_, m_, write_buffer_.data() + at);
  if (write_buffer_.size() >= kBuildBatchPages * kPageSize) flush_batch();
  std::swap(lv.before_last, lv.last);
  std::swap(lv.last, lv.open);
  lv.open.clear();
}

void NtxIndex::flush_batch() {
  if (!write_buffer_.empty()) write_exact(write_buffer_.data(), write_buffer_.size(), batch_start_);
  batch_start_ = next_offset_;
  write_buffer_.clear();
}

// Balancing of the right edge: when a right-edge page below the root is under half
// full, walk the right edge from the root and even out each short rightmost child with
// its left sibling (the left one keeps (L + R + 1) div 2 keys).
void NtxIndex::balance_right_edge() {
  const int half = m_ / 2;
  const std::size_t top = levels_.size() - 1;
  bool short_page = false;
  for (std::size_t level = 0; level < top; ++level) short_page |= levels_[level].last.n < half;
  if (!short_page) return;
  std::vector<Page*> changed;
  for (std::size_t level = top; level > 0; --level) {
    Page& p = levels_[level].last;
    Page& r = levels_[level - 1].last;
    if (p.n < 1 || r.n >= half) continue;
    Page& l = levels_[level - 1].before_last;
    if (p.child[p.n] != r.off || p.child[p.n - 1] != l.off) continue;
    redistribute(l, r, p, p.n - 1, (l.n + r.n + 1) / 2);
    changed.insert(changed.end(), {&p, &l, &r});
  }
  unsigned char buf[kPageSize];
  for (const Page* p : changed) {
    encode_page(*p, k_, m_, buf);
    write_exact(buf, kPageSize, p->off);
  }
}

void NtxIndex::write_new_header() {
  unsigned char h[kPageSize] = {};
  version_ = 1;
  put16(h + kHdrSignature, kSignature);
  put16(h + kHdrVersion, version_);
  put32(h + kHdrRoot, root_);
  put32(h + kHdrFreeList, free_head_);
  put16(h + kHdrItemSize, static_cast<std::uint32_t>(item_size(k_)));
  put16(h + kHdrKeySize, static_cast<std::uint32_t>(k_));
  put16(h + kHdrKeyDecimals, 0);
  put16(h + kHdrMaxKeys, static_cast<std::uint32_t>(m_));
  put16(h + kHdrHalfPage, static_cast<std::uint32_t>(m_ / 2));
  std::memcpy(h + kHdrKeyExpression, expression_.data(), std::min(expression_.size(), kKeyExpressionSize));
  h[kHdrUnique] = unique_ ? 1 : 0;
  write_exact(h, kPageSize, 0);
}

}  // namespace wos::ntx

namespace wos {

using namespace ntx;

void set_index_build_memory(std::size_t bytes) { g_build_memory = bytes; }
std::size_t index_build_memory() { return g_build_memory; }
std::size_t index_build_spilled_runs() { return g_spilled_runs; }

std::unique_ptr<NtxFile> NtxFile::create(const std::string& path, const std::string& key_expression,
                                         std::uint16_t key_size, bool unique, std::vector<NtxEntry> entries) {
  VectorEntries source(entries);
  return create(path, key_expression, key_size, unique, source);
}

void NtxFile::rebuild(std::vector<NtxEntry> entries) {
  VectorEntries source(entries);
  rebuild(source);
}

std::unique_ptr<NtxFile> NtxFile::create(const std::string& path, const std::string& key_expression,
                                         std::uint16_t key_size, bool unique, NtxEntrySource& entries) {
  if (key_size < 1 || key_size > kMaxKeySize) {
    raise_file_failure(kDataWidthError, kSubDataWidth, path, 0, false, true);
    return nullptr;
  }
  int fd;
  for (;;) {
    fd = create_new_file(path);
    if (fd >= 0) break;
    const Outcome o =
        raise_file_failure(kCreateError, kSubCreate, path, os_code_from_errno(errno), true, true);
    if (o.answer != Answer::kRetry) return nullptr;
  }
  auto index =
      std::make_unique<NtxIndex>(path, fd, key_expression, key_size, max_keys_per_page(key_size), unique);
  if (!index->build(entries)) return nullptr;
  return index;
}

}  // namespace wos
