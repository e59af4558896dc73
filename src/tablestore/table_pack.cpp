// Pack: the records not marked deleted are moved down over the deleted ones, in one pass
// of chunk reads and writes, with their memo texts copied into a fresh memo file.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "tablestore/table.h"
#include "tablestore/table_io.h"

namespace wos {

using table_io::read_at;
using table_io::write_at;

void Table::pack() {
  if (!exclusive_) {
    dbf::raise_wants_retry(dbf::kExclusiveFailure, path_);
    return;
  }
  commit();
  flush_window();
  detach_record();
  if (!writes_.settle()) writes_.raise_failure();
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
    const std::size_t bytes = static_cast<std::size_t>(out_n) * rec_len_;
    const std::uint64_t at = header_len_ + static_cast<std::uint64_t>(out_first - 1) * rec_len_;
    write_at(fd_, path_, out.data(), bytes, at);
    write_back_.wrote(fd_, bytes, path_);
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

}  // namespace wos
