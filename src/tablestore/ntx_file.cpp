// The NTX file engine: building an index bottom-up, reading it through a page cache,
// moving a cursor in key order, and keeping the tree valid when keys are added and
// removed. Layout constants are in ntx_format.h.
//
// Pages are decoded into Page objects (keys in position order, read through the slot
// table) and cached by file offset; a changed page is written back with a fresh slot
// table. Every operation that changed the tree writes its changed pages and the header
// before it returns, so nothing is pending between operations.
//
// Building: the entries are sorted by key (equal keys in record order; a unique index
// keeps the first of each run), laid into pages bottom-up (a leaf is filled to M keys and
// the entry after a full page rises one level as its separator; pages take consecutive
// offsets as they close, written in large sequential writes), and the right edge is
// balanced at the end. An empty table gives one empty root page at 1024. The sort holds
// at most the build memory: beyond it, sorted runs go to an unnamed temporary file and are
// merged from there (EntrySorter).
//
// Maintenance: a new key goes after all equal keys (a unique index ignores a key it has);
// a page over M keys is split, its lower half moving to a new page on the left and the
// middle key rising; a removed inner entry is replaced by its predecessor from a leaf; a
// page left without keys is merged with a sibling (or takes keys from a full one) and goes
// to the head of the free list, from which new pages are taken first.
//
// A file from an earlier run is outside input: every page offset, count and slot is
// range-checked before use, the tree height is fixed on open and every descent must reach
// a leaf exactly at that depth, and a walk longer than the file could hold is refused, so
// cycles and shared pages end in "Corruption detected" rather than an endless walk.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "tablestore/ntx.h"
#include "tablestore/ntx_format.h"
#include "values/failure.h"
#include "values/files.h"

namespace wos {
namespace {

using namespace ntx;

constexpr int kSubOpen = 1001;
constexpr int kSubCreate = 1004;
constexpr int kSubRead = 1010;
constexpr int kSubWrite = 1011;
constexpr int kSubCorruption = 1012;
constexpr int kSubDataWidth = 1021;

constexpr std::size_t kCacheLimit = 16384;      // pages kept decoded (about 18 MB of 80-byte keys)
constexpr std::size_t kBuildBatchPages = 1024;  // pages per sequential write while building
constexpr int kMaxHeight = 48;

// With the decoded pages of two large indexes (pass 3 seeks in au8 and au9 while it
// builds nr), a whole run stays under 64 MB at any size.
constexpr std::size_t kDefaultBuildMemory = 8u << 20;
constexpr std::size_t kSpillBufferBytes = 256u << 10;  // run writes to the temporary file

std::size_t g_build_memory = kDefaultBuildMemory;
std::size_t g_spilled_runs = 0;

// Thrown after a failure was raised and answered: the operation gives up.
struct Abort {};

Outcome raise_file_failure(int generic, int subcode, const std::string& file, int os_code, bool retry,
                           bool dflt) {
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

struct Page {
  std::uint32_t off = 0;
  int n = 0;
  std::vector<std::uint32_t> child;  // n + 1 entries
  std::vector<std::uint32_t> rec;    // n entries
  std::string keys;                  // n * K bytes
  bool dirty = false;
  std::uint64_t tick = 0;

  void clear() {
    n = 0;
    child.assign(1, 0);
    rec.clear();
    keys.clear();
  }
};

// Decoded pages by page number (file offset / 1024), found without hashing, with the list
// of the numbers held for walks over all of them. A page stays where it is until it is
// dropped, so references to it survive other pages coming in.
class PageCache {
 public:
  Page* find(std::uint32_t off) {
    const std::size_t n = off / kPageSize;
    return n < slots_.size() ? slots_[n].get() : nullptr;
  }
  Page& operator[](std::uint32_t off) {
    if (Page* p = find(off)) return *p;
    return put(off, Page{});
  }
  // A page not held yet.
  Page& put(std::uint32_t off, Page&& page) {
    const std::size_t n = off / kPageSize;
    if (n >= slots_.size()) slots_.resize(std::max(n + 1, slots_.size() * 2));
    slots_[n] = std::make_unique<Page>(std::move(page));
    held_.push_back(static_cast<std::uint32_t>(n));
    return *slots_[n];
  }
  std::size_t size() const { return held_.size(); }
  void clear() {
    for (const std::uint32_t n : held_) slots_[n].reset();
    held_.clear();
  }
  template <typename F>
  void for_each(F&& f) {
    for (const std::uint32_t n : held_) f(*slots_[n]);
  }
  template <typename Pred>
  void drop_if(Pred&& drop) {
    std::erase_if(held_, [&](std::uint32_t n) {
      if (!drop(*slots_[n])) return false;
      slots_[n].reset();
      return true;
    });
  }

 private:
  std::vector<std::unique_ptr<Page>> slots_;
  std::vector<std::uint32_t> held_;
};

std::string_view key_at(const Page& p, int i, int k) {
  return std::string_view(p.keys.data() + static_cast<std::size_t>(i) * k, static_cast<std::size_t>(k));
}

// Inserts key i with `left` as its child; the child that stood at i moves to i + 1.
void insert_item(Page& p, int i, std::string_view key, std::uint32_t recno, std::uint32_t left, int k) {
  p.keys.insert(static_cast<std::size_t>(i) * k, key.data(), static_cast<std::size_t>(k));
  p.rec.insert(p.rec.begin() + i, recno);
  p.child.insert(p.child.begin() + i, left);
  ++p.n;
  p.dirty = true;
}

// Removes key i together with child i + right_child.
void erase_item(Page& p, int i, bool right_child, int k) {
  p.keys.erase(static_cast<std::size_t>(i) * k, static_cast<std::size_t>(k));
  p.rec.erase(p.rec.begin() + i);
  p.child.erase(p.child.begin() + i + (right_child ? 1 : 0));
  --p.n;
  p.dirty = true;
}

void append_item(Page& p, std::string_view key, std::uint32_t recno, std::uint32_t left) {
  p.keys.append(key.data(), key.size());
  p.rec.push_back(recno);
  p.child.back() = left;
  p.child.push_back(0);
  ++p.n;
}

// Writes a page image with a fresh slot table (entry i -> slot i); bytes holding no key
// are 0x00.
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

// Reads a page image through its slot table; false when counts or slots are out of range.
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

// Key bytes of exactly k bytes: cut, or padded with blanks.
void normalise_key(std::string_view in, int k, std::string& out) {
  out.assign(in.substr(0, std::min(in.size(), static_cast<std::size_t>(k))));
  out.resize(static_cast<std::size_t>(k), ' ');
}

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
    std::size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t put =
          ::pwrite(fd_, bytes.data() + done, bytes.size() - done, static_cast<off_t>(file_end_ + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) fail(kWriteError, kSubWrite, put < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(put);
    }
    file_end_ += bytes.size();
  }

  // A new file beside the index, unlinked as soon as it exists. The signals that end the
  // program wait meanwhile, so the name never outlives these two calls.
  void make_temporary_file() {
    std::string name = file_ + ".XXXXXX";
    for (;;) {
      sigset_t all, before;
      sigfillset(&all);
      ::sigprocmask(SIG_BLOCK, &all, &before);
      fd_ = ::mkostemp(name.data(), O_CLOEXEC);
      const int err = errno;
      if (fd_ >= 0) ::unlink(name.c_str());
      ::sigprocmask(SIG_SETMASK, &before, nullptr);
      if (fd_ >= 0) return;
      const Outcome o =
          raise_file_failure(kCreateError, kSubCreate, file_, os_code_from_errno(err), true, true);
      if (o.answer != Answer::kRetry) throw Abort{};
      name = file_ + ".XXXXXX";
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
    std::size_t done = 0;
    while (done < bytes) {
      const ssize_t got =
          ::pread(fd_, in.buffer.get() + done, bytes - done, static_cast<off_t>(in.offset + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail(kReadError, kSubRead, errno);
      if (got == 0) fail(kReadError, kSubRead, 0);
      done += static_cast<std::size_t>(got);
    }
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

  [[noreturn]] void fail(int generic, int subcode, int err) {
    raise_file_failure(generic, subcode, file_, err != 0 ? os_code_from_errno(err) : 0, false, false);
    throw Abort{};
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

class NtxIndex final : public NtxFile {
 public:
  NtxIndex(std::string path, int fd, std::string expression, int key_size, int max_keys, bool unique)
      : file_(std::move(path)),
        fd_(fd),
        expression_(std::move(expression)),
        k_(key_size),
        m_(max_keys),
        unique_(unique) {}
  ~NtxIndex() override {
    if (fd_ >= 0) ::close(fd_);
  }
  NtxIndex(const NtxIndex&) = delete;
  NtxIndex& operator=(const NtxIndex&) = delete;

  // ---- Building ---------------------------------------------------------------------------

  // Replaces the whole file by an index of `entries` (given in record order). False when
  // a write failed and the failure was answered.
  bool build(NtxEntrySource& entries) {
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

  // ---- Opening -------------------------------------------------------------------------

  // Reads the header fields; false (after raising) when the header fails the checks.
  static std::unique_ptr<NtxIndex> from_header(const std::string& path, int fd) {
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
  bool attach() {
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

  // ---- NtxFile ---------------------------------------------------------------------------

  const std::string& key_expression() const override { return expression_; }
  std::uint16_t key_size() const override { return static_cast<std::uint16_t>(k_); }
  bool unique() const override { return unique_; }

  bool first() override {
    return guarded([&] { return do_first(); });
  }
  bool last() override {
    return guarded([&] { return do_last(); });
  }
  bool next() override {
    return guarded([&] { return do_next(); });
  }
  // From off the end (the end-of-file position) this goes to the last entry.
  bool prev() override {
    return guarded([&] { return path_.empty() ? do_last() : do_prev(); });
  }

  bool seek(std::string_view prefix) override {
    return guarded([&] {
      if (prefix.empty()) return do_first();
      const std::string_view want = prefix.substr(0, std::min(prefix.size(), static_cast<std::size_t>(k_)));
      if (!lower_bound(want)) return false;
      if (std::memcmp(cur_key_.data(), want.data(), want.size()) == 0) return true;
      path_.clear();
      return false;
    });
  }

  bool find_entry(std::string_view key, std::uint32_t recno) override {
    return guarded([&] {
      normalise_key(key, k_, scratch_key_);
      return locate(scratch_key_, recno);
    });
  }

  std::uint32_t recno() const override { return path_.empty() ? 0 : cur_rec_; }
  std::string_view key() const override {
    return path_.empty() ? std::string_view() : std::string_view(cur_key_);
  }

  void insert(std::string_view key, std::uint32_t recno) override {
    maintain([&] {
      normalise_key(key, k_, scratch_key_);
      add_key(scratch_key_, recno);
    });
  }

  void remove(std::string_view key, std::uint32_t recno) override {
    maintain([&] {
      normalise_key(key, k_, scratch_key_);
      remove_key(std::string(scratch_key_), recno);
    });
  }

  using NtxFile::rebuild;
  void rebuild(NtxEntrySource& entries) override {
    if (fd_ < 0) return;
    if (::ftruncate(fd_, static_cast<off_t>(kPageSize)) != 0) {
      raise_file_failure(kWriteError, kSubWrite, file_, os_code_from_errno(errno), false, false);
      return;
    }
    build(entries);
  }

  void close() override {
    if (fd_ < 0) return;
    try {
      flush();
    } catch (const Abort&) {
    }
    ::close(fd_);
    fd_ = -1;
    cache_.clear();
    path_.clear();
  }

 private:
  struct Frame {
    std::uint32_t page;
    int idx;  // the key position on the last frame; the child taken on the others
  };

  // ---- Failures ------------------------------------------------------------------------

  [[noreturn]] void corrupt() {
    raise_file_failure(kCorruption, kSubCorruption, file_, 0, false, true);
    throw Abort{};
  }
  [[noreturn]] void fail_read(int err) {
    raise_file_failure(kReadError, kSubRead, file_, os_code_from_errno(err), false, false);
    throw Abort{};
  }
  [[noreturn]] void fail_write(int err) {
    raise_file_failure(kWriteError, kSubWrite, file_, os_code_from_errno(err), false, false);
    throw Abort{};
  }

  template <typename F>
  bool guarded(F&& body) {
    if (fd_ < 0) return false;
    try {
      trim_cache();
      return body();
    } catch (const Abort&) {
      path_.clear();
      return false;
    }
  }

  // Runs a change of the tree, writes what it changed and puts the cursor back on the
  // entry it stood on.
  template <typename F>
  void maintain(F&& change) {
    if (fd_ < 0) return;
    const bool had = !path_.empty();
    const std::string saved_key = cur_key_;
    const std::uint32_t saved_rec = cur_rec_;
    try {
      trim_cache();
      change();
      flush();
    } catch (const Abort&) {
      cache_.clear();
      path_.clear();
      return;
    }
    if (had)
      find_entry(saved_key, saved_rec);
    else
      path_.clear();
  }

  // ---- Page access ---------------------------------------------------------------------

  bool valid_offset(std::uint32_t off) const {
    return off != 0 && off % kPageSize == 0 && static_cast<std::uint64_t>(off) + kPageSize <= file_end_;
  }

  Page& fetch(std::uint32_t off) {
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

  void read_exact(unsigned char* buf, std::uint32_t off) {
    std::size_t done = 0;
    while (done < kPageSize) {
      const ssize_t got = ::pread(fd_, buf + done, kPageSize - done, static_cast<off_t>(off + done));
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) fail_read(errno);
      if (got == 0) corrupt();
      done += static_cast<std::size_t>(got);
    }
  }

  void write_exact(const unsigned char* buf, std::size_t size, std::uint64_t off) {
    std::size_t done = 0;
    while (done < size) {
      const ssize_t put = ::pwrite(fd_, buf + done, size - done, static_cast<off_t>(off + done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) fail_write(put < 0 ? errno : ENOSPC);
      done += static_cast<std::size_t>(put);
    }
  }

  // Keeps the most recently used half when the cache is over its limit, dropping leaves
  // before inner pages (every search passes through the inner pages). Called only between
  // operations, when no page reference is held and nothing is dirty.
  void trim_cache() {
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

  std::uint32_t allocate_page() {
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

  void free_page(std::uint32_t off) {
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
  void flush() {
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

  // ---- Tree shape ------------------------------------------------------------------------

  // The height is the depth of the leftmost leaf; a tree of P pages with non-empty pages
  // below the root is at most log2(P) + 1 high.
  void find_height() {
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

  bool at_leaf() const { return static_cast<int>(path_.size()) == height_; }

  // Fetches the page for the next frame, checking that it may stand at that depth.
  const Page& enter(std::uint32_t off) {
    if (static_cast<int>(path_.size()) >= height_) corrupt();
    const Page& p = fetch(off);
    if (p.n == 0 && !path_.empty()) corrupt();
    return p;
  }

  void descend_left(std::uint32_t off) {
    for (;;) {
      const Page& p = enter(off);
      path_.push_back({off, 0});
      if (at_leaf()) return;
      off = p.child[0];
    }
  }

  void descend_right(std::uint32_t off) {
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
  bool climb_to_successor() {
    while (!path_.empty()) {
      const Frame& f = path_.back();
      if (f.idx < fetch(f.page).n) return on_entry();
      path_.pop_back();
    }
    return false;
  }

  bool on_entry() {
    const Frame& f = path_.back();
    const Page& p = fetch(f.page);
    cur_key_.assign(key_at(p, f.idx, k_));
    cur_rec_ = p.rec[f.idx];
    return true;
  }

  void start_walk() {
    path_.clear();
    steps_ = 0;
  }

  // A walk cannot visit more entries than the file can hold.
  void count_step() {
    if (++steps_ > file_end_ / kPageSize * static_cast<std::uint64_t>(m_) + 1) corrupt();
  }

  bool do_first() {
    start_walk();
    if (fetch(root_).n == 0) return false;
    descend_left(root_);
    return on_entry();
  }

  bool do_last() {
    start_walk();
    if (fetch(root_).n == 0) return false;
    descend_right(root_);
    return on_entry();
  }

  bool do_next() {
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

  bool do_prev() {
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
  bool locate(const std::string& key, std::uint32_t recno) {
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
  bool lower_bound(std::string_view want) {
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

  // ---- Maintenance -----------------------------------------------------------------------

  void add_key(const std::string& key, std::uint32_t recno) {
    std::vector<Frame> path;
    std::uint32_t off = root_;
    for (;;) {
      if (static_cast<int>(path.size()) >= height_) corrupt();
      const Page& p = fetch(off);
      if (p.n == 0 && !path.empty()) corrupt();
      int lo = 0, hi = p.n;  // number of keys not above `key`
      while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (std::memcmp(p.keys.data() + static_cast<std::size_t>(mid) * k_, key.data(), k_) <= 0)
          lo = mid + 1;
        else
          hi = mid;
      }
      if (unique_ && lo > 0 && key_at(p, lo - 1, k_) == key) return;
      path.push_back({off, lo});
      if (static_cast<int>(path.size()) == height_) break;
      off = p.child[lo];
    }
    insert_item(fetch(path.back().page), path.back().idx, key, recno, 0, k_);
    split_upward(path);
  }

  // A page holding M + 1 keys is split: the lower half goes to a new page on the left, the
  // middle key moves up.
  void split_upward(const std::vector<Frame>& path) {
    for (int level = static_cast<int>(path.size()) - 1; level >= 0; --level) {
      if (fetch(path[level].page).n <= m_) return;
      const std::uint32_t left_off = allocate_page();
      Page& left = cache_[left_off];
      Page& p = fetch(path[level].page);
      const int a = p.n / 2;
      left.n = a;
      left.keys.assign(p.keys, 0, static_cast<std::size_t>(a) * k_);
      left.rec.assign(p.rec.begin(), p.rec.begin() + a);
      left.child.assign(p.child.begin(), p.child.begin() + a + 1);
      const std::string mid(key_at(p, a, k_));
      const std::uint32_t mid_rec = p.rec[a];
      p.keys.erase(0, static_cast<std::size_t>(a + 1) * k_);
      p.rec.erase(p.rec.begin(), p.rec.begin() + a + 1);
      p.child.erase(p.child.begin(), p.child.begin() + a + 1);
      p.n -= a + 1;
      p.dirty = true;
      if (level == 0) {
        const std::uint32_t root_off = allocate_page();
        Page& root = cache_[root_off];
        append_item(root, mid, mid_rec, left_off);
        root.child[1] = path[0].page;
        root_ = root_off;
        ++height_;
        header_dirty_ = true;
        return;
      }
      insert_item(fetch(path[level - 1].page), path[level - 1].idx, mid, mid_rec, left_off, k_);
    }
  }

  void remove_key(const std::string& key, std::uint32_t recno) {
    if (!locate(key, recno)) {
      if (!unique_) corrupt();
      return;
    }
    std::vector<Frame> path = path_;
    if (static_cast<int>(path.size()) < height_) {
      // An entry inside the tree is replaced by its predecessor, taken from a leaf.
      const Frame at = path.back();
      std::uint32_t off = fetch(at.page).child[at.idx];
      while (static_cast<int>(path.size()) < height_) {
        const Page& p = fetch(off);
        if (p.n == 0) corrupt();
        path.push_back({off, p.n});
        off = p.child[p.n];
      }
      Page& leaf = fetch(path.back().page);
      path.back().idx = leaf.n - 1;
      Page& inner = fetch(at.page);
      std::memcpy(inner.keys.data() + static_cast<std::size_t>(at.idx) * k_,
                  leaf.keys.data() + static_cast<std::size_t>(leaf.n - 1) * k_, static_cast<std::size_t>(k_));
      inner.rec[at.idx] = leaf.rec[leaf.n - 1];
      inner.dirty = true;
      erase_item(leaf, leaf.n - 1, true, k_);
    } else {
      erase_item(fetch(path.back().page), path.back().idx, true, k_);
    }
    fix_empty_pages(path);
  }

  // A page below the root left without keys is merged with a sibling through their
  // separator, or takes keys from a full sibling; the root is dropped when it has no key
  // left above a child.
  void fix_empty_pages(const std::vector<Frame>& path) {
    int level = static_cast<int>(path.size()) - 1;
    for (; level > 0; --level) {
      const std::uint32_t off = path[level].page;
      if (fetch(off).n > 0) return;
      Page& parent = fetch(path[level - 1].page);
      const int c = path[level - 1].idx;
      if (parent.n == 0) corrupt();
      const bool empty_is_right = c > 0;
      const int s = empty_is_right ? c - 1 : c;
      const std::uint32_t a_off = parent.child[s];
      const std::uint32_t b_off = parent.child[s + 1];
      const std::uint32_t sibling = empty_is_right ? a_off : b_off;
      const int total = fetch(sibling).n + 1;
      if (total > m_) {
        Page& a = fetch(a_off);
        Page& b = fetch(b_off);
        redistribute(a, b, fetch(path[level - 1].page), s, total / 2);
        return;
      }
      Page& a = fetch(a_off);
      Page& b = fetch(b_off);
      Page& into = empty_is_right ? a : b;
      gather(a, b, fetch(path[level - 1].page), s);
      take_range(into, 0, total);
      erase_item(fetch(path[level - 1].page), s, empty_is_right, k_);
      free_page(off);
    }
    Page& root = fetch(root_);
    if (root.n == 0 && height_ > 1) {
      const std::uint32_t old = root_;
      root_ = root.child[0];
      --height_;
      free_page(old);
    }
  }

  // The keys of a, the separator s of parent and the keys of b, with their children, in
  // one sequence.
  void gather(const Page& a, const Page& b, const Page& parent, int s) {
    tmp_.n = a.n + 1 + b.n;
    tmp_.keys.assign(a.keys);
    tmp_.keys.append(key_at(parent, s, k_));
    tmp_.keys.append(b.keys);
    tmp_.rec.assign(a.rec.begin(), a.rec.end());
    tmp_.rec.push_back(parent.rec[s]);
    tmp_.rec.insert(tmp_.rec.end(), b.rec.begin(), b.rec.end());
    tmp_.child.assign(a.child.begin(), a.child.end());
    tmp_.child.insert(tmp_.child.end(), b.child.begin(), b.child.end());
  }

  // Keys [from, to) of the gathered sequence, with children [from, to], into `p`.
  void take_range(Page& p, int from, int to) {
    p.n = to - from;
    p.keys.assign(tmp_.keys, static_cast<std::size_t>(from) * k_, static_cast<std::size_t>(to - from) * k_);
    p.rec.assign(tmp_.rec.begin() + from, tmp_.rec.begin() + to);
    p.child.assign(tmp_.child.begin() + from, tmp_.child.begin() + to + 1);
    p.dirty = true;
  }

  // Left page a keeps `keep` keys of the gathered sequence, the next one becomes the
  // separator, b takes the rest.
  void redistribute(Page& a, Page& b, Page& parent, int s, int keep) {
    gather(a, b, parent, s);
    const int total = tmp_.n;
    take_range(a, 0, keep);
    take_range(b, keep + 1, total);
    std::memcpy(parent.keys.data() + static_cast<std::size_t>(s) * k_,
                tmp_.keys.data() + static_cast<std::size_t>(keep) * k_, static_cast<std::size_t>(k_));
    parent.rec[s] = tmp_.rec[keep];
    parent.dirty = true;
  }

  // ---- Building --------------------------------------------------------------------------

  void reset_state() {
    cache_.clear();
    path_.clear();
    free_head_ = 0;
    header_dirty_ = false;
  }

  // One open page per level, and the two pages closed last at that level (the right edge
  // and its left sibling, needed for the balancing).
  struct Level {
    Page open;
    Page last;
    Page before_last;
    bool has_last = false;
  };

  void write_tree(EntrySorter& sorted) {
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
  void close_level(std::size_t level) {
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
    lv.has_last = true;
    lv.open.clear();
  }

  void flush_batch() {
    if (!write_buffer_.empty()) write_exact(write_buffer_.data(), write_buffer_.size(), batch_start_);
    batch_start_ = next_offset_;
    write_buffer_.clear();
  }

  // Balancing of the right edge: when a right-edge page below the root is under half
  // full, walk the right edge from the root and even out each short rightmost child with
  // its left sibling (the left one keeps (L + R + 1) div 2 keys).
  void balance_right_edge() {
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

  void write_new_header() {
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

  std::string file_;
  int fd_;
  std::string expression_;
  int k_;
  int m_;
  bool unique_;

  std::uint16_t version_ = 1;
  std::uint32_t root_ = 0;
  std::uint32_t free_head_ = 0;
  std::uint64_t file_end_ = 0;
  int height_ = 1;
  bool header_dirty_ = false;

  PageCache cache_;
  std::uint64_t tick_ = 0;

  std::vector<Frame> path_;
  std::string cur_key_;
  std::uint32_t cur_rec_ = 0;
  std::uint64_t steps_ = 0;

  std::string scratch_key_;
  Page tmp_;
  std::vector<unsigned char> write_buffer_;
  std::vector<Level> levels_;
  std::uint64_t next_offset_ = 0;
  std::uint64_t batch_start_ = 0;
};

}  // namespace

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
