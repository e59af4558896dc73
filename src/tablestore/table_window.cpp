// The record window of an open table and the current record in it: reading records into
// the window (and keeping spare windows), writing changed and appended records out in
// large writes, and the current record's life in it: looked up after a move, committed,
// appended, marked deleted.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tablestore/table.h"
#include "tablestore/table_io.h"
#include "values/failure.h"

namespace wos {

using table_io::read_at;

void Table::flush_window() {
  if (dirty_hi_ <= dirty_lo_) return;
  const std::size_t n = (dirty_hi_ - dirty_lo_) * rec_len_;
  const std::uint64_t at = header_len_ + static_cast<std::uint64_t>(win_first_ - 1 + dirty_lo_) * rec_len_;
  writes_.write(win_.data() + dirty_lo_ * rec_len_, n, at);
  write_back_.wrote(fd_, n, path_);
  on_disk_ = std::max(on_disk_, win_first_ - 1 + dirty_hi_);
  dirty_lo_ = dirty_hi_ = 0;
}

void Table::load_window(std::uint32_t k) {
  flush_window();
  detach_record();
  // A jump (record number, key order) reads only a few kilobytes from k; a scan that runs
  // off the window reads ahead (forward) or behind (backward) twice as far as the read
  // before, up to a whole window. A jump that lands just after the window thus costs a
  // small read, and a long scan soon reads whole windows.
  const bool forward = win_n_ > 0 && k == win_first_ + win_n_;
  const bool backward = win_n_ > 0 && k + 1 == win_first_;
  for (std::size_t s = 0; s < spares_.size(); ++s) {
    const SpareWindow& w = spares_[s];
    if (w.n > 0 && k >= w.first && k < w.first + w.n) {
      swap_window(s);
      return;
    }
  }
  if (win_n_ > 0) swap_window(oldest_spare());
  const std::uint32_t jump = static_cast<std::uint32_t>(std::max<std::size_t>(1, kJumpBytes / rec_len_));
  std::uint32_t want = jump;
  if (forward || backward) want = std::max(jump, last_read_ > win_cap_ / 2 ? win_cap_ : 2 * last_read_);
  want = std::min(want, win_cap_);
  last_read_ = want;
  std::uint32_t first = backward ? (k > want ? k - want + 1 : 1) : k;
  std::uint32_t n = std::min(want, on_disk_ - first + 1);
  if (win_.size() < static_cast<std::size_t>(n) * rec_len_)
    win_.resize(static_cast<std::size_t>(win_cap_) * rec_len_);
  win_first_ = first;
  win_n_ = 0;
  const std::uint64_t at = header_len_ + static_cast<std::uint64_t>(first - 1) * rec_len_;
  const std::size_t bytes = static_cast<std::size_t>(n) * rec_len_;
  // What is read must have been written; a failed write is raised before the read meets
  // the records it left out.
  if (!writes_.settle(at, bytes)) writes_.raise_failure();
  ssize_t got = read_at(fd_, win_.data(), bytes, at);
  std::uint32_t whole = got > 0 ? static_cast<std::uint32_t>(static_cast<std::size_t>(got) / rec_len_) : 0;
  win_n_ = whole;
  if (k >= first + whole) {
    dbf::raise_wants_retry(dbf::kRecordReadFailure, path_, {}, got < 0 ? dbf::os_code_of(errno) : 0);
  }
}

void Table::swap_window(std::size_t s) {
  SpareWindow& w = spares_[s];
  std::swap(win_, w.data);
  std::swap(win_first_, w.first);
  std::swap(win_n_, w.n);
  w.used = ++ticks_;
}

std::size_t Table::oldest_spare() const {
  std::size_t oldest = 0;
  for (std::size_t s = 1; s < spares_.size(); ++s)
    if (spares_[s].used < spares_[oldest].used) oldest = s;
  return oldest;
}

const char* Table::window_record(std::uint32_t k) {
  if (!(k >= win_first_ && k < win_first_ + win_n_)) {
    if (k < 1 || k > on_disk_) return nullptr;
    load_window(k);
    if (!(k >= win_first_ && k < win_first_ + win_n_)) return nullptr;
  }
  return win_.data() + static_cast<std::size_t>(k - win_first_) * rec_len_;
}

// Record k's slot in the window, the window moved (written out first) to begin at k when k
// is neither in it nor right after its last record.
char* Table::window_slot(std::uint32_t k) {
  const bool inside = k >= win_first_ && k < win_first_ + win_n_;
  bool next = win_n_ > 0 && k == win_first_ + win_n_ && win_n_ < win_cap_;
  if (!inside && !next) {
    flush_window();
    detach_record();
    last_read_ = 0;
    if (win_n_ > 0) swap_window(oldest_spare());
    if (win_.size() < static_cast<std::size_t>(win_cap_) * rec_len_)
      win_.resize(static_cast<std::size_t>(win_cap_) * rec_len_);
    win_first_ = k;
    win_n_ = 0;
    next = true;
  }
  if (next) ++win_n_;
  return win_.data() + static_cast<std::size_t>(k - win_first_) * rec_len_;
}

// Record k of the window (changed in place) is to be written: it joins the range written
// when the window moves on, and spare copies of it are stale.
void Table::mark_written(std::uint32_t k) {
  for (SpareWindow& w : spares_)
    if (k >= w.first && k < w.first + w.n) w.n = 0;
  const std::uint32_t pos = k - win_first_;
  if (dirty_hi_ <= dirty_lo_) {
    dirty_lo_ = pos;
    dirty_hi_ = pos + 1;
  } else {
    dirty_lo_ = std::min(dirty_lo_, pos);
    dirty_hi_ = std::max(dirty_hi_, pos + 1);
  }
}

void Table::write_record(std::uint32_t k, const char* src) {
  std::memcpy(window_slot(k), src, rec_len_);
  mark_written(k);
}

// ---- The current record -------------------------------------------------------------------

void Table::load_current() {
  loaded_ = true;
  in_window_ = false;
  if (const char* rec = window_record(recno_)) {
    in_window_ = true;
    win_pos_ = static_cast<std::size_t>(rec - win_.data());
  } else {
    std::memset(buf_.data(), ' ', rec_len_);
  }
}

void Table::detach_record() {
  if (!in_window_) return;
  std::memcpy(buf_.data(), win_.data() + win_pos_, rec_len_);
  in_window_ = false;
}

void Table::commit() {
  if (!changed_) return;
  if (in_window_)
    mark_written(recno_);
  else
    write_record(recno_, buf_.data());
  changed_ = false;
  if (!orders_.empty()) maintain_orders();
  appended_ = false;
}

void Table::append() {
  check_cancel();
  commit();
  ++count_;
  recno_ = count_;
  // The new record is made where it will be written from: its slot in the window.
  char* slot = window_slot(recno_);
  std::memset(slot, ' ', rec_len_);
  in_window_ = true;
  win_pos_ = static_cast<std::size_t>(slot - win_.data());
  loaded_ = true;
  changed_ = appended_ = header_outdated_ = true;
  bof_ = eof_ = found_ = false;
  synced_ = false;
}

void Table::append_raw(std::string_view bytes) {
  append();
  std::size_t n = std::min(bytes.size(), rec_len_);
  std::memcpy(begin_change(), bytes.data(), n);
}

void Table::mark_deleted() {
  if (eof_) return;
  begin_change()[0] = dbf::kDeleted;
}

bool Table::deleted() {
  if (eof_) return false;
  return current_bytes()[0] == dbf::kDeleted;
}

}  // namespace wos
