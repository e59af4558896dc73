#include "tablestore/workarea.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "values/failure.h"
#include "values/files.h"
#include "values/settings.h"

namespace wos {

using dbf::kEndOfFile;

namespace {

// Reads exactly n bytes at offset; returns the bytes read (short at the end of the file),
// or -1 with errno.
ssize_t read_at(int fd, char* dst, std::size_t n, std::uint64_t offset) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(fd, dst + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0) {
      if (errno == EINTR) continue;
      return -1;
    }
    if (got == 0) break;
    done += static_cast<std::size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

// Writes exactly n bytes; raises "Write error" on a short write, after setting *failed.
void write_at(int fd, const std::string& name, const char* src, std::size_t n, std::uint64_t offset,
              bool* failed = nullptr) {
  std::size_t done = 0;
  while (done < n) {
    ssize_t put = ::pwrite(fd, src + done, n - done, static_cast<off_t>(offset + done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      if (failed) *failed = true;
      dbf::raise_wants_retry(dbf::kWriteFailure, name, {}, put < 0 ? dbf::os_code_of(errno) : 0);
      return;
    }
    done += static_cast<std::size_t>(put);
  }
}

std::uint64_t file_size(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

std::string memo_path(const std::string& table_path) {
  auto slash = table_path.rfind('/');
  auto dot = table_path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return table_path + ".dbt";
  return table_path.substr(0, dot) + ".dbt";
}

}  // namespace

// ============================================================================================
// Opening and creating
// ============================================================================================

std::unique_ptr<Table> Table::open(const std::string& path) {
  for (;;) {
    std::unique_ptr<Table> t(new Table());
    t->path_ = path;
    t->exclusive_ = settings().exclusive;
    int fd = dbf::open_locked(path, t->exclusive_);
    if (fd < 0) {
      int err = errno;
      if (dbf::raise_wants_retry(dbf::kOpenFailure, path, {}, dbf::os_code_of(err))) continue;
      return nullptr;
    }
    t->fd_ = fd;
    Loaded result = t->load_header();
    if (result == Loaded::kRetry) continue;
    if (result == Loaded::kGiveUp) return nullptr;
    t->alias_ = alias_for(path);
    t->go_top();
    return t;
  }
}

// Reads header and descriptors and opens the memo file; a failure releases the files.
Table::Loaded Table::load_header() {
  auto fail = [&](const dbf::FailureSpec& kind, int os) {
    bool retry = dbf::raise_wants_retry(kind, path_, {}, os);
    release();
    return retry ? Loaded::kRetry : Loaded::kGiveUp;
  };
  const int fd = fd_;
  unsigned char h[dbf::kHeaderSize];
  ssize_t got = read_at(fd, reinterpret_cast<char*>(h), sizeof h, 0);
  if (got != static_cast<ssize_t>(sizeof h))
    return fail(dbf::kHeaderReadFailure, got < 0 ? dbf::os_code_of(errno) : 0);
  std::uint8_t version = h[dbf::kHeaderVersion];
  if (version != 0x03 && version != 0x07 && version != 0x83 && version != 0x87)
    return fail(dbf::kVersionFailure, 0);
  bool memo_by_version = (version & 0x80) != 0;
  header_len_ = dbf::get_u16(h + dbf::kHeaderLength);
  kept_header_.assign(reinterpret_cast<const char*>(h) + 12, dbf::kHeaderSize - 12);

  std::size_t ndesc =
      header_len_ > dbf::kHeaderSize ? (header_len_ - dbf::kHeaderSize) / dbf::kDescriptorSize : 0;
  std::string desc(ndesc * dbf::kDescriptorSize, '\0');
  got = read_at(fd, desc.data(), desc.size(), dbf::kHeaderSize);
  if (got < 0) return fail(dbf::kHeaderReadFailure, dbf::os_code_of(errno));
  if (static_cast<std::size_t>(got) != desc.size()) return fail(dbf::kVersionFailure, 0);

  std::size_t offset = 1;
  bool memo_field = false;
  bool bad = false;
  for (std::size_t i = 0; i < ndesc && !bad; ++i) {
    const auto* d = reinterpret_cast<const unsigned char*>(desc.data()) + i * dbf::kDescriptorSize;
    if (d[0] == static_cast<unsigned char>(dbf::kTerminator)) break;
    dbf::Field f;
    std::size_t len = 0;
    while (len < dbf::kDescNameBytes && d[len] != 0) ++len;
    f.name = dbf::clean_name(std::string_view(reinterpret_cast<const char*>(d), len));
    f.type = static_cast<char>(d[dbf::kDescType]);
    switch (f.type) {
      case 'C':
        f.width = d[dbf::kDescDecimals] * 256 + d[dbf::kDescWidth];
        break;
      case 'N':
        f.width = d[dbf::kDescWidth];
        f.decimals = d[dbf::kDescDecimals];
        break;
      case 'M':
        f.width = d[dbf::kDescWidth];
        memo_field = true;
        break;
      default:
        bad = true;
    }
    if (f.name.empty()) bad = true;
    f.offset = offset;
    offset += static_cast<std::size_t>(f.width);
    if (offset > dbf::kMaxRecordLength) bad = true;
    fields_.push_back(std::move(f));
  }
  // Records must start after the descriptors, or writing one would overwrite them.
  if (header_len_ < dbf::kHeaderSize + fields_.size() * dbf::kDescriptorSize) bad = true;
  if (bad) return fail(dbf::kDescriptorFailure, 0);
  for (std::size_t i = 0; i < fields_.size(); ++i) names_.emplace(fields_[i].name, static_cast<int>(i));
  rec_len_ = offset;

  std::uint64_t size = file_size(fd);
  std::uint64_t records = size > header_len_ ? (size - header_len_) / rec_len_ : 0;
  if (records > 0xFFFFFFFEull) return fail(dbf::kDescriptorFailure, 0);
  count_ = on_disk_ = static_cast<std::uint32_t>(records);
  win_cap_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, kWindowBytes / rec_len_));
  buf_.assign(rec_len_, ' ');

  if (memo_by_version || memo_field) {
    memo_ = MemoFile::open(memo_path(path_));
    if (!memo_) {
      release();
      return Loaded::kGiveUp;
    }
  }
  return Loaded::kOk;
}

std::unique_ptr<Table> Table::create(const std::string& path, std::vector<dbf::Field> fields) {
  // Structure first: nothing is made when it is refused.
  if (fields.size() > dbf::kMaxFields) {
    dbf::raise_wants_retry(dbf::kTooManyFieldsFailure, path);
    return nullptr;
  }
  std::size_t offset = 1;
  bool memo = false;
  for (auto& f : fields) {
    f.offset = offset;
    offset += static_cast<std::size_t>(f.width);
    if (f.type == 'M') memo = true;
  }
  if (offset > dbf::kMaxRecordLength) return nullptr;
  std::uint16_t header_len =
      static_cast<std::uint16_t>(dbf::kHeaderSize + dbf::kDescriptorSize * fields.size() + 2);

  int fd = -1;
  for (;;) {
    fd = dbf::create_locked(path);
    if (fd >= 0) break;
    int err = errno;
    if (!dbf::raise_wants_retry(dbf::kCreateFailure, path, {}, dbf::os_code_of(err))) return nullptr;
  }
  std::unique_ptr<Table> t(new Table());
  t->path_ = path;
  t->fd_ = fd;
  t->fields_ = std::move(fields);
  for (std::size_t i = 0; i < t->fields_.size(); ++i)
    t->names_.emplace(t->fields_[i].name, static_cast<int>(i));
  t->header_len_ = header_len;
  t->rec_len_ = offset;
  t->win_cap_ = static_cast<std::uint32_t>(std::max<std::size_t>(1, kWindowBytes / t->rec_len_));
  t->buf_.assign(t->rec_len_, ' ');
  std::string bytes =
      dbf::encode_header(memo, 0, header_len, static_cast<std::uint16_t>(offset), t->kept_header_);
  bytes += dbf::encode_descriptors(t->fields_);
  bytes += kEndOfFile;
  write_at(fd, path, bytes.data(), bytes.size(), 0);
  if (memo) {
    t->memo_ = MemoFile::create(memo_path(path));
    if (!t->memo_) {
      t->release();
      ::unlink(path.c_str());
      return nullptr;
    }
  }
  t->alias_ = alias_for(path);
  t->go_top();
  return t;
}

Table::~Table() { release(); }

void Table::release() {
  if (memo_) memo_->close();
  memo_.reset();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Table::close() {
  commit();
  close_orders();
  flush_window();
  if (memo_) memo_->flush();
  if (header_outdated_) rewrite_header();
  header_outdated_ = false;
  release();
}

void Table::rewrite_header() {
  // After a failed record write the file holds fewer whole records than were appended:
  // the header then counts only those, and the file is not extended over records that
  // never reached it, so every reader finds the records the header promises.
  if (write_failed_) {
    const std::uint64_t size = file_size(fd_);
    const std::uint64_t whole = size > header_len_ ? (size - header_len_) / rec_len_ : 0;
    if (whole < count_) count_ = static_cast<std::uint32_t>(whole);
  }
  // End-of-file byte after the last record, the file cut after it, then the header.
  std::uint64_t end = header_len_ + static_cast<std::uint64_t>(count_) * rec_len_;
  char eof_byte = kEndOfFile;
  write_at(fd_, path_, &eof_byte, 1, end);
  if (::ftruncate(fd_, static_cast<off_t>(end + 1)) != 0)
    dbf::raise_wants_retry(dbf::kWriteFailure, path_, {}, dbf::os_code_of(errno));
  const bool memo_field =
      std::any_of(fields_.begin(), fields_.end(), [](const dbf::Field& f) { return f.type == 'M'; });
  std::string h =
      dbf::encode_header(memo_field, count_, header_len_, static_cast<std::uint16_t>(rec_len_), kept_header_);
  write_at(fd_, path_, h.data(), h.size(), 0);
  on_disk_ = count_;
  for (SpareWindow& w : spares_) w.n = 0;
}

int Table::field_index(std::string_view name) const {
  // The name rule without an allocation: a cleaned name longer than any field name
  // matches nothing.
  std::size_t b = 0, e = name.size();
  while (b < e && (name[b] == ' ' || name[b] == '\t' || name[b] == '\r' || name[b] == '\n')) ++b;
  while (e > b && name[e - 1] == ' ') --e;
  char key[dbf::kMaxNameLength];
  if (e - b > sizeof key) return -1;
  for (std::size_t i = b; i < e; ++i) {
    char c = name[i];
    key[i - b] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  auto it = names_.find(std::string_view(key, e - b));
  return it == names_.end() ? -1 : it->second;
}

// ============================================================================================
// Record window
// ============================================================================================

void Table::flush_window() {
  if (dirty_hi_ <= dirty_lo_) return;
  write_at(fd_, path_, win_.data() + dirty_lo_ * rec_len_, (dirty_hi_ - dirty_lo_) * rec_len_,
           header_len_ + static_cast<std::uint64_t>(win_first_ - 1 + dirty_lo_) * rec_len_, &write_failed_);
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
  ssize_t got = read_at(fd_, win_.data(), static_cast<std::size_t>(n) * rec_len_,
                        header_len_ + static_cast<std::uint64_t>(first - 1) * rec_len_);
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

// ============================================================================================
// Cursor
// ============================================================================================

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

void Table::go_top() {
  check_cancel();
  commit();
  if (controlling_ < 0) {
    move_to(1);
    return;
  }
  NtxFile& f = *orders_[static_cast<std::size_t>(controlling_)].file;
  if (f.first())
    position_from_order(f.recno());
  else
    go_eof(true);
  if (eof_) bof_ = true;
}

void Table::go_bottom() {
  check_cancel();
  commit();
  if (controlling_ < 0) {
    move_to(count_);
    return;
  }
  NtxFile& f = *orders_[static_cast<std::size_t>(controlling_)].file;
  if (f.last())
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
      bof_ = false;
    } else if (static_cast<std::int64_t>(recno_) > -n) {
      move_to(static_cast<std::int64_t>(recno_) + n);
      eof_ = eof_ && count_ == 0;
    } else {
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

// The current record as it is changed: in place in the window when it is there (it is
// copied out only if the window moves before the commit), else the record buffer.
char* Table::begin_change() {
  ensure_loaded();
  if (!changed_ && !appended_ && !orders_.empty()) orig_.assign(current_bytes(), rec_len_);
  changed_ = true;
  return in_window_ ? win_.data() + win_pos_ : buf_.data();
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

void Table::maintain_orders() {
  for (Order& o : orders_) {
    std::string now = key_of(o, record());
    if (appended_) {
      o.file->insert(now, recno_);
      continue;
    }
    std::string before = key_of(o, orig_);
    if (before == now) continue;
    if (o.file->find_entry(before, recno_)) {
      o.file->remove(before, recno_);
    } else if (!o.file->unique()) {
      dbf::raise_wants_retry(dbf::kIndexCorruptFailure, o.path);
    }
    o.file->insert(now, recno_);
  }
  synced_ = false;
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

// ============================================================================================
// Fields
// ============================================================================================

Text Table::get_text(int i) {
  const dbf::Field& f = fields_[static_cast<std::size_t>(i)];
  std::string_view bytes = field_bytes(i);
  if (f.type != 'M') return Text(bytes);
  std::uint64_t block = 0;
  if (!dbf::decode_block(bytes, block)) {
    dbf::raise_wants_retry(dbf::kBlockFailure, memo_ ? memo_->path() : path_, f.name);
    return {};
  }
  if (block == 0 || !memo_) return {};
  return memo_->read(block);
}

Number Table::get_number(int i) {
  const dbf::Field& f = fields_[static_cast<std::size_t>(i)];
  if (f.type != 'N') {
    dbf::raise_wants_retry(dbf::kDataTypeFailure, {}, f.name);
    return Number::integer(0);
  }
  return dbf::decode_number(field_bytes(i), f.decimals);
}

Value Table::get(int i) {
  if (fields_[static_cast<std::size_t>(i)].type == 'N') return get_number(i);
  return get_text(i);
}

void Table::put_text(int i, std::string_view text) {
  if (eof_) return;
  const dbf::Field& f = fields_[static_cast<std::size_t>(i)];
  if (f.type == 'N') {
    dbf::raise_wants_retry(dbf::kDataTypeFailure, {}, f.name);
    return;
  }
  char* dst = begin_change() + f.offset;
  std::size_t w = static_cast<std::size_t>(f.width);
  if (f.type == 'C') {
    std::size_t n = std::min(w, text.size());
    if (n > 0) std::memcpy(dst, text.data(), n);  // (an empty text may have no bytes at all)
    std::memset(dst + n, ' ', w - n);
    return;
  }
  std::uint64_t block = memo_ ? memo_->write(text) : 0;
  dbf::encode_block(block, f.width, dst);
}

void Table::put_number(int i, const Number& n) {
  if (eof_) return;
  const dbf::Field& f = fields_[static_cast<std::size_t>(i)];
  if (f.type != 'N') {
    dbf::raise_wants_retry(dbf::kDataTypeFailure, {}, f.name);
    return;
  }
  if (!dbf::encode_number(n, f.width, f.decimals, begin_change() + f.offset))
    dbf::raise_wants_retry(dbf::kDataWidthFailure, {}, f.name);
}

void Table::put(int i, const Value& v) {
  if (const Text* t = std::get_if<Text>(&v)) {
    put_text(i, *t);
  } else if (const Number* n = std::get_if<Number>(&v)) {
    put_number(i, *n);
  } else if (!eof_) {
    dbf::raise_wants_retry(dbf::kDataTypeFailure, {}, fields_[static_cast<std::size_t>(i)].name);
  }
}

// ============================================================================================
// Pack
// ============================================================================================

void Table::pack() {
  if (!exclusive_) {
    dbf::raise_wants_retry(dbf::kExclusiveFailure, path_);
    return;
  }
  commit();
  flush_window();
  detach_record();
  win_n_ = 0;
  last_read_ = 0;
  for (SpareWindow& w : spares_) w.n = 0;
  std::vector<int> memo_fields;
  for (std::size_t i = 0; i < fields_.size(); ++i)
    if (fields_[i].type == 'M') memo_fields.push_back(static_cast<int>(i));
  if (!memo_) memo_fields.clear();
  // Without the fresh memo file the texts could not follow their records: no pack.
  if (memo_ && !memo_->pack_begin()) return;

  // One pass: a chunk of records is read, the kept ones are moved down to slot k and
  // written together; records that stay where they were and did not change are not
  // written at all.
  WindowBytes in(static_cast<std::size_t>(win_cap_) * rec_len_);
  WindowBytes out(static_cast<std::size_t>(win_cap_) * rec_len_);
  std::uint32_t k = 0, out_first = 0, out_n = 0;
  auto flush_out = [&] {
    if (out_n == 0) return;
    write_at(fd_, path_, out.data(), static_cast<std::size_t>(out_n) * rec_len_,
             header_len_ + static_cast<std::uint64_t>(out_first - 1) * rec_len_);
    out_n = 0;
  };
  for (std::uint32_t first = 1; first <= count_;) {
    std::uint32_t n = std::min(win_cap_, count_ - first + 1);
    ssize_t got = read_at(fd_, in.data(), static_cast<std::size_t>(n) * rec_len_,
                          header_len_ + static_cast<std::uint64_t>(first - 1) * rec_len_);
    if (got != static_cast<ssize_t>(static_cast<std::size_t>(n) * rec_len_)) {
      dbf::raise_wants_retry(dbf::kRecordReadFailure, path_, {}, got < 0 ? dbf::os_code_of(errno) : 0);
      return;
    }
    for (std::uint32_t j = 0; j < n; ++j) {
      char* rec = in.data() + static_cast<std::size_t>(j) * rec_len_;
      std::uint32_t i = first + j;
      if (rec[0] == dbf::kDeleted) continue;
      ++k;
      bool changed = false;
      for (int m : memo_fields) {
        const dbf::Field& f = fields_[static_cast<std::size_t>(m)];
        std::uint64_t block = 0;
        if (!dbf::decode_block(std::string_view(rec + f.offset, static_cast<std::size_t>(f.width)), block)) {
          dbf::raise_wants_retry(dbf::kBlockFailure, memo_->path(), f.name);
          block = 0;
        }
        std::uint64_t fresh = memo_->pack_copy(block);
        std::string before(rec + f.offset, static_cast<std::size_t>(f.width));
        dbf::encode_block(fresh, f.width, rec + f.offset);
        changed = changed || before != std::string_view(rec + f.offset, static_cast<std::size_t>(f.width));
      }
      if (k == i && !changed) {
        flush_out();
        continue;
      }
      if (out_n == 0) out_first = k;
      std::memcpy(out.data() + static_cast<std::size_t>(out_n) * rec_len_, rec, rec_len_);
      ++out_n;
    }
    flush_out();
    first += n;
  }
  if (k != count_) {
    count_ = k;
    rewrite_header();
  }
  if (memo_) memo_->pack_finish();
  on_disk_ = count_;
  go_to(1);
}

void Table::close_orders() {
  for (Order& o : orders_)
    if (o.file) o.file->close();
  orders_.clear();
  controlling_ = -1;
  synced_ = false;
}

std::string Table::key_of(const Order& o, std::string_view record) const {
  std::string key;
  key_into(o, record, key);
  return key;
}

void Table::key_into(const Order& o, std::string_view record, std::string& key) const {
  const dbf::Field& f = fields_[static_cast<std::size_t>(o.field)];
  key.assign(o.key_size, ' ');
  std::size_t n = std::min<std::size_t>(o.key_size, static_cast<std::size_t>(f.width));
  if (record.size() >= f.offset + n) std::memcpy(key.data(), record.data() + f.offset, n);
  if (o.upper)
    for (char& c : key)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
}

void Table::key_of_record(const Order& o, std::uint32_t k, std::string& key) {
  if (const char* rec = window_record(k)) {
    key_into(o, std::string_view(rec, rec_len_), key);
  } else {
    key_into(o, std::string_view(), key);
  }
}

namespace {

class TableEntries final : public NtxEntrySource {
 public:
  TableEntries(Table& t, const Order& o) : table_(t), order_(o) {}
  bool next(std::string& key, std::uint32_t& recno) override {
    if (next_ > table_.count()) return false;
    recno = next_++;
    table_.key_of_record(order_, recno, key);
    return true;
  }

 private:
  Table& table_;
  const Order& order_;
  std::uint32_t next_ = 1;
};

}  // namespace

std::unique_ptr<NtxEntrySource> Table::entries(const Order& o) {
  commit();
  return std::make_unique<TableEntries>(*this, o);
}

// ============================================================================================
// Work areas
// ============================================================================================

namespace {
constexpr int kMaxArea = 65534;

struct Areas {
  std::vector<std::unique_ptr<Table>> slots;  // by area number; empty areas hold nothing
  int current = 1;
  bool hook = false;

  Table* at(int area) const {
    return area >= 0 && static_cast<std::size_t>(area) < slots.size()
               ? slots[static_cast<std::size_t>(area)].get()
               : nullptr;
  }
  // detail::current_table := the table of the current area.
  void refresh() { detail::current_table = at(current); }
  // The lowest-numbered area holding a table, 0 when none does.
  int first_used() const {
    for (std::size_t n = 1; n < slots.size(); ++n)
      if (slots[n]) return static_cast<int>(n);
    return 0;
  }
};

Areas& areas() {
  static Areas a;
  return a;
}

// End of program: every table closed with its header brought up to date. A table that
// fails to close is released as it stands; the others are still closed.
void close_everything() {
  Areas& a = areas();
  // The report has been written: a file that cannot be written now is left as it is.
  dbf::set_quiet_failures(true);
  for (int n = a.first_used(); n != 0; n = a.first_used()) {
    std::unique_ptr<Table> t = std::move(a.slots[static_cast<std::size_t>(n)]);
    a.refresh();
    try {
      t->close();
    } catch (...) {
    }
  }
  a.current = 1;
  a.refresh();
  dbf::set_quiet_failures(false);
}
}  // namespace

Table* area_table(int area) { return areas().at(area); }

namespace detail {
Table* current_table = nullptr;

void not_in_use(const char* operation) { dbf::raise_wants_retry(dbf::kNotInUseFailure, {}, operation); }
}  // namespace detail

int current_area() { return areas().current; }

void select_area(int area) {
  if (area == 0) area = lowest_empty_area();
  if (area >= 1 && area <= kMaxArea) {
    areas().current = area;
    areas().refresh();
  }
}

int lowest_empty_area() {
  const Areas& a = areas();
  int n = 1;
  while (a.at(n) != nullptr) ++n;
  return n;
}

void install_table(int area, std::unique_ptr<Table> t) {
  Areas& a = areas();
  if (!a.hook) {
    a.hook = true;
    add_end_hook(close_everything);
  }
  if (static_cast<std::size_t>(area) >= a.slots.size()) a.slots.resize(static_cast<std::size_t>(area) + 1);
  a.slots[static_cast<std::size_t>(area)] = std::move(t);
  a.refresh();
}

void close_area(int area) {
  Areas& a = areas();
  if (a.at(area) == nullptr) return;
  // Out of the area first: a failure while closing leaves the area empty and the files
  // released, never a half-closed table for the end of the program to close again.
  std::unique_ptr<Table> t = std::move(a.slots[static_cast<std::size_t>(area)]);
  a.refresh();
  t->close();
}

std::vector<int> used_areas() {
  std::vector<int> out;
  const Areas& a = areas();
  for (std::size_t n = 1; n < a.slots.size(); ++n)
    if (a.slots[n]) out.push_back(static_cast<int>(n));
  return out;
}

int area_of_alias(const std::string& alias) {
  for (const int n : used_areas())
    if (area_table(n)->alias() == alias) return n;
  return 0;
}

bool alias_in_use(const std::string& alias, int area) {
  for (const int n : used_areas())
    if (n != area && area_table(n)->alias() == alias) return true;
  return false;
}

std::string with_extension(std::string_view name, const char* ext) {
  std::string s(name);
  auto slash = s.rfind('/');
  auto dot = s.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) s += ext;
  return s;
}

std::string alias_for(const std::string& path) {
  std::string base = path;
  auto slash = base.rfind('/');
  if (slash != std::string::npos) base = base.substr(slash + 1);
  auto dot = base.rfind('.');
  if (dot != std::string::npos) base = base.substr(0, dot);
  for (char& c : base)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  if (base.size() > 63) base.resize(63);
  return base;
}

}  // namespace wos
