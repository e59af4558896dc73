// Moving an open table's cursor: to a record number, to the top or bottom, and by a number
// of records, in record order or in the key order of the controlling index.
#include "tablestore/table.h"
#include "values/failure.h"

namespace wos {

// Parks the cursor one past the last record, on a blank record of spaces in buf_. loaded_ is set
// so that no read is tried for a record that does not exist.
void Table::go_eof(bool bof) {
  recno_ = count_ + 1;
  eof_ = true;
  bof_ = bof;
  found_ = false;
  buf_.assign(rec_len_, ' ');
  loaded_ = true;
  in_window_ = false;
  synced_ = false;
}

void Table::go_to(std::int64_t n) {
  check_cancel();
  commit();
  move_to(n);
}

// Only sets the position; clearing loaded_ leaves the read to the first field access. A target
// outside 1..count_ sets both bof_ and eof_, which callers such as skip_any() then adjust.
void Table::move_to(std::int64_t n) {
  found_ = false;
  if (n >= 1 && n <= static_cast<std::int64_t>(count_)) {
    recno_ = static_cast<std::uint32_t>(n);
    bof_ = eof_ = false;
    loaded_ = false;
    synced_ = false;
  } else {
    go_eof(true);
  }
}

void Table::position_from_order(std::uint32_t n) {
  if (n < 1 || n > count_) {
    go_eof(false);
    return;
  }
  recno_ = n;
  bof_ = eof_ = false;
  found_ = false;
  loaded_ = false;
  synced_ = true;
}

std::string_view Table::field_from_key(int i) const {
  const Order& o = orders_[static_cast<std::size_t>(controlling_)];
  // The key stands in for the field only when it holds the same bytes: no upper-casing, this very
  // field, and its full width.
  if (!o.built || o.upper || o.field != i || o.key_size != fields_[static_cast<std::size_t>(i)].width)
    return {};
  return o.file->key();
}

bool Table::sync_order() {
  if (synced_) return true;
  if (eof_) return false;
  Order& o = orders_[static_cast<std::size_t>(controlling_)];
  synced_ = o.file->find_entry(key_of(o, record()), recno_);
  return synced_;
}

void Table::go_top() { go_end(true); }

void Table::go_bottom() { go_end(false); }

void Table::go_end(bool top) {
  check_cancel();
  commit();
  if (controlling_ < 0) {
    move_to(top ? 1 : count_);
    return;
  }
  NtxFile& f = *orders_[static_cast<std::size_t>(controlling_)].file;
  if (top ? f.first() : f.last())
    position_from_order(f.recno());
  else
    go_eof(true);
  if (eof_) bof_ = true;
}

void Table::step_forward() {
  check_cancel();
  found_ = false;
  if (recno_ >= count_) {
    go_eof(false);
    return;
  }
  // Tested before recno_ moves. With win_first_ 1 and win_n_ 10, record 9 steps in place (10 <
  // 11), while record 10 does not (11 < 11 fails) and its successor is loaded on demand.
  const bool next_in_window = loaded_ && in_window_ && recno_ + 1 < win_first_ + win_n_;
  ++recno_;
  bof_ = eof_ = false;
  synced_ = false;
  if (next_in_window)
    win_pos_ += rec_len_;
  else
    loaded_ = false;
}

void Table::skip_any(std::int64_t n) {
  check_cancel();
  commit();
  found_ = false;
  if (n == 0) {
    if (!eof_) loaded_ = false;
    return;
  }
  if (controlling_ < 0) {
    if (n > 0) {
      move_to(static_cast<std::int64_t>(recno_) + n);
      // move_to() past the end sets both flags; a forward skip ends with eof_ alone.
      bof_ = false;
    } else if (static_cast<std::int64_t>(recno_) > -n) {
      move_to(static_cast<std::int64_t>(recno_) + n);
      eof_ = eof_ && count_ == 0;
    } else {
      // From record 3, skip(-2) lands on record 1 with bof_ clear, while skip(-3) stops there with
      // bof_ set.
      move_to(1);
      bof_ = true;
    }
    return;
  }
  NtxFile& f = *orders_[static_cast<std::size_t>(controlling_)].file;
  if (n > 0) {
    if (eof_ || !sync_order()) {
      go_eof(false);
      return;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      if (!f.next()) {
        go_eof(false);
        return;
      }
    }
    position_from_order(f.recno());
    return;
  }
  std::int64_t steps = -n;
  if (eof_) {
    if (!f.last()) {
      go_eof(true);
      return;
    }
    // Landing on the last entry is itself one step back, so skip(-1) from the end stops there.
    --steps;
  } else if (!sync_order()) {
    go_top();
    bof_ = true;
    return;
  }
  for (std::int64_t i = 0; i < steps; ++i) {
    if (!f.prev()) {
      f.first();
      position_from_order(f.recno());
      bof_ = true;
      return;
    }
  }
  position_from_order(f.recno());
}

}  // namespace wos
