// One open dBASE table, the class the table store's own files share (the work areas hold
// one each). The stages use tablestore.h only. Its code, by concern:
//
//   table_file.cpp    opening (header and field descriptors checked), creating, closing,
//                     field names
//   table_window.cpp  the record window and the current record in it: reading, changing,
//                     appending and writing records
//   table_cursor.cpp  cursor moves in record order and in key order
//   table_fields.cpp  reading and assigning fields
//   table_pack.cpp    pack
//   order.cpp         the keys of records for the index orders, key maintenance on commit
//   table_io.cpp      whole reads and writes at an offset (table_io.h)
//
// A Table is one open dBASE table with its cursor, its current record (looked up only
// when a field is first needed after a move, then read and changed in place in the
// window; it is copied to the record buffer only when the window moves away from it, and
// a new record is made blank in its slot right after the window's last record) and a
// window of consecutive records kept in memory: appends and record writes are gathered in
// it and written in one write when the window moves on, so no record costs a system call
// of its own. A record reached by a jump (DBGOTO, key order) costs one small read
// (kJumpBytes); a scan that runs off the end (or the start) of the window reads twice as
// far as the read before, up to kWindowBytes, so scans read large pieces while jumps that
// happen to land next to the window do not. A window that the cursor leaves is put aside, clean, in place of
// the least recently used of kSpareWindows: work that goes back and forth between a few places (two runs of a
// key order, seeks between appends) finds them there without a read. A record write drops any spare copy of
// the record. A window holds at most kWindowBytes (at least one record), so memory does not grow with the
// table.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/dbf.h"
#include "tablestore/memo.h"
#include "tablestore/ntx.h"
#include "tablestore/queued_writes.h"
#include "tablestore/writeback.h"
#include "values/value.h"

namespace wos {

// Bytes of record windows. Growing one leaves the new bytes as they are: a window's bytes
// are always read from the file or filled before they are looked at.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  template <typename U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};
using WindowBytes = std::vector<char, UninitialisedAllocator<char>>;

// One open index of a work area: the file and how its key is computed from a record.
struct Order {
  std::unique_ptr<NtxFile> file;
  std::string path;
  int field = 0;       // 0-based field index of the key
  bool upper = false;  // key is upper(<field>)
  std::uint16_t key_size = 0;
  bool built = false;  // built (or rebuilt) from the records here, and kept up to date since
};

class Table {
 public:
  static constexpr std::size_t kWindowBytes = 256 * 1024;
  static constexpr std::size_t kJumpBytes = 4096;  // read around a record reached by a jump
  static constexpr std::size_t kSpareWindows = 3;

  // Opens an existing table exclusively (".dbf" already added), with its memo file.
  // Raises the open failures; nullptr when the handler gave up.
  static std::unique_ptr<Table> open(const std::string& path);
  // Creates a new empty table (replacing any file), with its memo file when a field is
  // `M`. Fields are checked first (argument error, too many fields); a record longer
  // than 65,535 bytes fails without a failure of its own. nullptr when not created.
  static std::unique_ptr<Table> create(const std::string& path, std::vector<dbf::Field> fields);
  // A table still open when it goes (an operation that a failure, Quit or a cancel left
  // half done) is closed all the same, raising nothing: its header then agrees with its
  // records. close() is the orderly way.
  ~Table();
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;

  // Commit, close the indexes, write gathered records, rewrite the header when the record
  // count may have changed, close the files. Every step runs even when one before it
  // failed (the first failure is passed on afterwards), so the header is brought up to
  // date and the files are released on every way out.
  void close();

  const std::string& path() const { return path_; }
  const std::string& alias() const { return alias_; }
  const std::vector<dbf::Field>& fields() const { return fields_; }
  std::size_t record_length() const { return rec_len_; }
  bool exclusive() const { return exclusive_; }
  // 0-based index of a field by the name rule; -1 when none.
  int field_index(std::string_view name) const;

  // ---- Cursor ----
  std::uint32_t count() const { return count_; }
  // The record count the header gave when the table was opened (bytes 4 to 7); a table
  // made here counts 0.
  std::uint32_t header_count() const { return header_count_; }
  std::uint32_t recno() const { return recno_; }
  bool bof() const { return bof_; }
  bool eof() const { return eof_; }
  bool found() const { return found_; }
  void set_found(bool f) { found_ = f; }
  void go_to(std::int64_t n);  // commits first, like every move
  void go_top();
  void go_bottom();
  void skip(std::int64_t n) {
    if (n == 1 && controlling_ < 0 && !changed_ && !eof_)
      step_forward();
    else
      skip_any(n);
  }
  void commit();
  void append();
  void mark_deleted();
  bool deleted();

  // ---- Record and fields (i is 0-based) ----
  // The current record's bytes (blank at the end-of-file position).
  std::string_view record() { return std::string_view(current_bytes(), rec_len_); }
  std::string_view field_bytes(int i) {
    if (!loaded_ && synced_) {
      if (const std::string_view key = field_from_key(i); key.data() != nullptr) return key;
    }
    const dbf::Field& f = fields_[static_cast<std::size_t>(i)];
    return std::string_view(current_bytes() + f.offset, static_cast<std::size_t>(f.width));
  }
  Value get(int i);
  Text get_text(int i);      // C: full width; M: the memo text; N: the field's text
  Number get_number(int i);  // N; data type error (default 0) for C and M
  void put(int i, const Value& v);
  void put_text(int i, std::string_view text);
  void put_number(int i, const Number& n);
  // Appends a record holding `bytes` (cut or blank-padded to the record length; byte 0
  // is the deletion flag) and moves to it. The record is written at the next move.
  void append_raw(std::string_view bytes);

  // ---- Whole table ----
  void pack();

  // ---- Orders ----
  std::vector<Order>& orders() { return orders_; }
  int controlling() const { return controlling_; }
  void set_controlling(int i) {
    controlling_ = i;
    synced_ = false;
  }
  void close_orders();
  // The entries of an order for a build, after a commit: the key of every record in record
  // order, each read in place through the window.
  std::unique_ptr<NtxEntrySource> entries(const Order& o);
  // The key of record k (1..count) under an order; a record that cannot be read gives the
  // key of a blank record.
  void key_of_record(const Order& o, std::uint32_t k, std::string& key);
  // Puts the cursor on record `n` found through the controlling order.
  void position_from_order(std::uint32_t n);
  void go_eof(bool bof);

 private:
  Table() = default;
  // Moves to record n (1..count, else the end-of-file position); the record is committed.
  void move_to(std::int64_t n);
  // The first (top) or last record in the controlling order, or in record order.
  void go_end(bool top);
  // skip(1) in record order from a record with nothing to commit: the next record, found
  // in the window at once when it is there.
  void step_forward();
  void skip_any(std::int64_t n);
  std::string key_of(const Order& o, std::string_view record) const;
  // The key of a record under an order, into `key` (no allocation once it has its size).
  void key_into(const Order& o, std::string_view record, std::string& key) const;
  enum class Loaded { kOk, kRetry, kGiveUp };
  Loaded load_header();
  // A record reached through an index built here, whose key is the whole of one of its
  // fields: that field is the key under the index's cursor, without reading the record.
  // A view with no data otherwise.
  std::string_view field_from_key(int i) const;
  void ensure_loaded() {
    if (!loaded_) load_current();
  }
  void load_current();
  // The current record's bytes (rec_len_ of them), valid until the next cursor move,
  // change or window move.
  const char* current_bytes() {
    ensure_loaded();
    return in_window_ ? win_.data() + win_pos_ : buf_.data();
  }
  // The current record is moved from the window to the record buffer, before the window
  // changes under it.
  void detach_record();
  // Record k (1..count) in the window, read when needed; nullptr when it cannot be read.
  const char* window_record(std::uint32_t k);
  // Marks the current record changed; returns its bytes to change: in place in the window
  // when it is there (copied out only if the window moves before the commit), else the
  // record buffer.
  char* begin_change() {
    ensure_loaded();
    if (!changed_ && !appended_ && !orders_.empty()) orig_.assign(current_bytes(), rec_len_);
    changed_ = true;
    return in_window_ ? win_.data() + win_pos_ : buf_.data();
  }
  char* window_slot(std::uint32_t k);
  void mark_written(std::uint32_t k);
  void write_record(std::uint32_t k, const char* src);
  void flush_window();
  void load_window(std::uint32_t k);
  // The current window (written out) changes place with spare s.
  void swap_window(std::size_t s);
  std::size_t oldest_spare() const;
  void rewrite_header();
  void maintain_orders();
  bool sync_order();
  void release();

  std::string path_, alias_;
  int fd_ = -1;
  QueuedWrites writes_;   // of the records written
  WriteBack write_back_;  // of the records written
  bool exclusive_ = true;
  std::unique_ptr<MemoFile> memo_;
  std::vector<dbf::Field> fields_;
  std::map<std::string, int, std::less<>> names_;
  std::uint16_t header_len_ = 0;
  std::size_t rec_len_ = 1;
  std::string kept_header_ = std::string(20, '\0');  // bytes 12..31 as read

  std::uint32_t count_ = 0;         // records, with an appended one not yet written
  std::uint32_t on_disk_ = 0;       // records the file holds
  std::uint32_t header_count_ = 0;  // records the header counted when opened
  std::uint32_t recno_ = 1;
  bool bof_ = true, eof_ = true, found_ = false;
  std::string buf_;         // current record, unless it is read in place in the window
  bool in_window_ = false;  // the current record is win_[win_pos_, +rec_len_)
  std::size_t win_pos_ = 0;
  bool loaded_ = true, changed_ = false, appended_ = false, header_outdated_ = false;
  std::string orig_;  // the record as read, while changes are pending and orders are open

  WindowBytes win_;
  std::uint32_t win_first_ = 1, win_n_ = 0, win_cap_ = 1;
  std::uint32_t last_read_ = 0;                // records asked for by the last window read
  std::uint32_t dirty_lo_ = 0, dirty_hi_ = 0;  // window positions [lo, hi) to write
  struct SpareWindow {
    WindowBytes data;
    std::uint32_t first = 1, n = 0;
    std::uint64_t used = 0;  // when it was put aside
  };
  std::array<SpareWindow, kSpareWindows> spares_;
  std::uint64_t ticks_ = 0;

  std::vector<Order> orders_;
  int controlling_ = -1;
  bool synced_ = false;  // the controlling order's cursor stands on the current record
};

}  // namespace wos
