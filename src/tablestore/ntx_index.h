// The NTX file engine behind NtxFile (ntx.h), shared by its pieces: building an index
// bottom-up, reading it through a page cache, moving a cursor in key order, and keeping
// the tree valid when keys are added and removed. Layout constants are in ntx_format.h.
//
// Pages are decoded into Page objects (keys in position order, read through the slot
// table) and cached by file offset; a changed page is written back with a fresh slot
// table. Every operation that changed the tree writes its changed pages and the header
// before it returns, so nothing is pending between operations.
//
// A file from an earlier run is outside input: every page offset, count and slot is
// range-checked before use, the tree height is fixed on open and every descent must reach
// a leaf exactly at that depth, and a walk longer than the file could hold is refused, so
// cycles and shared pages end in "Corruption detected" rather than an endless walk.
//
//   ntx_pages.cpp     page layout (encoding, decoding), page cache, page reads and writes,
//                     the free list, failures
//   ntx_cursor.cpp    opening a file, the tree height, cursor moves and seeks
//   ntx_build.cpp     the sort of a build's entries (spilling to a temporary file) and
//                     the bottom-up build
//   ntx_maintain.cpp  inserting and removing keys on commit
#pragma once

#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/ntx.h"
#include "tablestore/ntx_format.h"
#include "values/failure.h"

namespace wos::ntx {

constexpr int kSubOpen = 1001;
constexpr int kSubCreate = 1004;
constexpr int kSubRead = 1010;
constexpr int kSubWrite = 1011;
constexpr int kSubCorruption = 1012;
constexpr int kSubDataWidth = 1021;

// Thrown after a failure was raised and answered: the operation gives up.
struct Abort {};

// Raises a failure of the index engine (subsystem DBFNTX) naming `file`.
Outcome raise_file_failure(int generic, int subcode, const std::string& file, int os_code, bool retry,
                           bool dflt);
// A read or write of `file` failed with errno `err` (0: it came up short): the failure is
// raised and the operation gives up.
[[noreturn]] void fail_io(int generic, int subcode, const std::string& file, int err);
// Writes `size` bytes at `off`; a failed write (a full disk among them) ends in fail_io.
void write_all(int fd, const std::string& file, const unsigned char* buf, std::size_t size,
               std::uint64_t off);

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

inline std::string_view key_at(const Page& p, int i, int k) {
  return std::string_view(p.keys.data() + static_cast<std::size_t>(i) * k, static_cast<std::size_t>(k));
}

// Inserts key i with `left` as its child; the child that stood at i moves to i + 1.
inline void insert_item(Page& p, int i, std::string_view key, std::uint32_t recno, std::uint32_t left,
                        int k) {
  p.keys.insert(static_cast<std::size_t>(i) * k, key.data(), static_cast<std::size_t>(k));
  p.rec.insert(p.rec.begin() + i, recno);
  p.child.insert(p.child.begin() + i, left);
  ++p.n;
  p.dirty = true;
}

// Removes key i together with child i + right_child.
inline void erase_item(Page& p, int i, bool right_child, int k) {
  p.keys.erase(static_cast<std::size_t>(i) * k, static_cast<std::size_t>(k));
  p.rec.erase(p.rec.begin() + i);
  p.child.erase(p.child.begin() + i + (right_child ? 1 : 0));
  --p.n;
  p.dirty = true;
}

inline void append_item(Page& p, std::string_view key, std::uint32_t recno, std::uint32_t left) {
  p.keys.append(key.data(), key.size());
  p.rec.push_back(recno);
  p.child.back() = left;
  p.child.push_back(0);
  ++p.n;
}

// Writes a page image with a fresh slot table (entry i -> slot i); bytes holding no key
// are 0x00.
void encode_page(const Page& p, int k, int m, unsigned char* out);
// Reads a page image through its slot table; false when counts or slots are out of range.
bool decode_page(const unsigned char* in, int k, int m, Page& p);

// Key bytes of exactly k bytes: cut, or padded with blanks.
inline void normalise_key(std::string_view in, int k, std::string& out) {
  out.assign(in.substr(0, std::min(in.size(), static_cast<std::size_t>(k))));
  out.resize(static_cast<std::size_t>(k), ' ');
}

class EntrySorter;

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

  // ---- Building (ntx_build.cpp) --------------------------------------------------------
  bool build(NtxEntrySource& entries);

  // ---- Opening (ntx_cursor.cpp) --------------------------------------------------------
  static std::unique_ptr<NtxIndex> from_header(const std::string& path, int fd);
  bool attach();

  // ---- NtxFile ---------------------------------------------------------------------------

  const std::string& key_expression() const override { return expression_; }
  std::uint16_t key_size() const override { return static_cast<std::uint16_t>(k_); }
  bool unique() const override { return unique_; }

  bool first() override;
  bool last() override;
  bool next() override;
  bool prev() override;
  bool seek(std::string_view prefix) override;
  bool find_entry(std::string_view key, std::uint32_t recno) override;
  std::uint32_t recno() const override { return path_.empty() ? 0 : cur_rec_; }
  std::string_view key() const override {
    return path_.empty() ? std::string_view() : std::string_view(cur_key_);
  }

  void insert(std::string_view key, std::uint32_t recno) override;
  void remove(std::string_view key, std::uint32_t recno) override;
  using NtxFile::rebuild;
  void rebuild(NtxEntrySource& entries) override;
  void close() override;

 private:
  struct Frame {
    std::uint32_t page;
    int idx;  // the key position on the last frame; the child taken on the others
  };

  // ---- Failures (ntx_pages.cpp) ----------------------------------------------------------
  [[noreturn]] void corrupt();
  [[noreturn]] void fail_read(int err);
  [[noreturn]] void fail_write(int err);

  template <typename F>
  bool guarded(F&& body);  // ntx_cursor.cpp
  template <typename F>
  void maintain(F&& change);  // ntx_maintain.cpp

  // ---- Page access (ntx_pages.cpp) -------------------------------------------------------

  bool valid_offset(std::uint32_t off) const {
    return off != 0 && off % kPageSize == 0 && static_cast<std::uint64_t>(off) + kPageSize <= file_end_;
  }
  Page& fetch(std::uint32_t off);
  void read_exact(unsigned char* buf, std::uint32_t off);
  void write_exact(const unsigned char* buf, std::size_t size, std::uint64_t off);
  void trim_cache();
  std::uint32_t allocate_page();
  void free_page(std::uint32_t off);
  void flush();

  // ---- Tree shape and cursor (ntx_cursor.cpp) --------------------------------------------

  void find_height();
  bool at_leaf() const { return static_cast<int>(path_.size()) == height_; }
  const Page& enter(std::uint32_t off);
  void descend_left(std::uint32_t off);
  void descend_right(std::uint32_t off);
  bool climb_to_successor();
  bool on_entry();
  void start_walk();
  void count_step();
  bool do_first();
  bool do_last();
  bool do_next();
  bool do_prev();
  bool locate(const std::string& key, std::uint32_t recno);
  bool lower_bound(std::string_view want);

  // ---- Maintenance (ntx_maintain.cpp) ----------------------------------------------------

  void add_key(const std::string& key, std::uint32_t recno);
  void split_upward(const std::vector<Frame>& path);
  void remove_key(const std::string& key, std::uint32_t recno);
  void fix_empty_pages(const std::vector<Frame>& path);
  void gather(const Page& a, const Page& b, const Page& parent, int s);
  void take_range(Page& p, int from, int to);
  void redistribute(Page& a, Page& b, Page& parent, int s, int keep);

  // ---- Building (ntx_build.cpp) ----------------------------------------------------------

  void reset_state();
  // One open page per level, and the two pages closed last at that level (the right edge
  // and its left sibling, needed for the balancing).
  struct Level {
    Page open;
    Page last;
    Page before_last;
  };
  void write_tree(EntrySorter& sorted);
  void close_level(std::size_t level);
  void flush_batch();
  void balance_right_edge();
  void write_new_header();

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

}  // namespace wos::ntx
