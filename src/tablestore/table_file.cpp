// An open table's file: opening an existing table (its header and field descriptors read
// and checked, its memo file opened), creating a new one, closing it with the header
// brought up to date, and finding a field by name.
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tablestore/table.h"
#include "tablestore/table_io.h"
#include "tablestore/workarea.h"
#include "values/failure.h"
#include "values/settings.h"

namespace wos {

using dbf::kEndOfFile;
using table_io::file_size;
using table_io::read_at;
using table_io::write_at;

namespace {

std::string memo_path(const std::string& table_path) {
  auto slash = table_path.rfind('/');
  auto dot = table_path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return table_path + ".dbt";
  return table_path.substr(0, dot) + ".dbt";
}

}  // namespace

std::unique_ptr<Table> Table::open(const std::string& path) {
  for (;;) {
    std::unique_ptr<Table> t(new Table());
    t->path_ = path;
    t->exclusive_ = settings().exclusive && !dbf::read_only();
    int fd = dbf::open_locked(path, t->exclusive_);
    if (fd < 0) {
      int err = errno;
      if (dbf::raise_wants_retry(dbf::kOpenFailure, path, {}, dbf::os_code_of(err))) continue;
      return nullptr;
    }
    t->fd_ = fd;
    t->writes_.attach(fd, path);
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
  header_count_ = dbf::get_u32(h + dbf::kHeaderRecordCount);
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
  t->writes_.attach(fd, path);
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
  // A table whose header could not be written, or whose memo file could not be made, is
  // no table: its file is removed again, whatever the answer to the failure.
  const auto unmake = [&] {
    t->release();
    ::unlink(path.c_str());
  };
  bool failed = false;
  try {
    write_at(fd, path, bytes.data(), bytes.size(), 0, &failed);
    if (!failed && memo) {
      t->memo_ = MemoFile::create(memo_path(path));
      failed = !t->memo_;
    }
  } catch (...) {
    unmake();
    throw;
  }
  if (failed) {
    unmake();
    return nullptr;
  }
  t->alias_ = alias_for(path);
  t->go_top();
  return t;
}

Table::~Table() {
  if (fd_ >= 0) {
    dbf::QuietFailures quiet;
    try {
      close();
    } catch (...) {
    }
  }
  release();
}

void Table::release() {
  if (memo_) memo_->close();
  memo_.reset();
  writes_.detach();
  write_back_.closing();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void Table::close() {
  if (fd_ < 0) return;
  dbf::EveryStep steps;
  steps.run([&] { commit(); });
  steps.run([&] { close_orders(); });
  steps.run([&] { flush_window(); });
  steps.run([&] {
    if (memo_) memo_->flush();
  });
  // A failed record write is raised once the header counts the records the file holds.
  bool failed_write = false;
  steps.run([&] { failed_write = !writes_.settle(); });
  steps.run([&] {
    if (failed_write) header_outdated_ = true;
    if (header_outdated_) rewrite_header();
    header_outdated_ = false;
  });
  if (failed_write) steps.run([&] { writes_.raise_failure(); });
  release();
  steps.finish();
}

void Table::rewrite_header() {
  // After a failed record write the file holds fewer whole records than were appended:
  // the header then counts only those, and the file is not extended over records that
  // never reached it, so every reader finds the records the header promises.
  const bool failed_write = !writes_.settle();
  const std::uint64_t size = file_size(fd_);
  if (failed_write) {
    const std::uint64_t whole = size > header_len_ ? (size - header_len_) / rec_len_ : 0;
    if (whole < count_) count_ = static_cast<std::uint32_t>(whole);
  }
  // The file cut after the last record, the end-of-file byte after it, then the header.
  // Only the byte can need room on the disk: when it cannot be written, the header is
  // written all the same (a file that ends after its last record reads as whole) and the
  // failure is raised after it.
  const std::uint64_t end = header_len_ + static_cast<std::uint64_t>(count_) * rec_len_;
  int failed_errno = 0;
  // A file that already ends there (or one byte after, where the end-of-file byte goes) is
  // not cut: cutting waits for the write-out of the file's last page when it is under way.
  if (size != end && size != end + 1 && ::ftruncate(fd_, static_cast<off_t>(end)) != 0) failed_errno = errno;
  const char eof_byte = kEndOfFile;
  while (failed_errno == 0) {
    const ssize_t put = ::pwrite(fd_, &eof_byte, 1, static_cast<off_t>(end));
    if (put == 1) break;
    if (put < 0 && errno == EINTR) continue;
    failed_errno = put < 0 ? errno : ENOSPC;
  }
  const bool memo_field =
      std::any_of(fields_.begin(), fields_.end(), [](const dbf::Field& f) { return f.type == 'M'; });
  std::string h =
      dbf::encode_header(memo_field, count_, header_len_, static_cast<std::uint16_t>(rec_len_), kept_header_);
  write_at(fd_, path_, h.data(), h.size(), 0);
  on_disk_ = count_;
  for (SpareWindow& w : spares_) w.n = 0;
  if (failed_errno != 0) dbf::raise_wants_retry(dbf::kWriteFailure, path_, {}, dbf::os_code_of(failed_errno));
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

}  // namespace wos
