// Reading and assigning an open table's fields: C fields as text, N fields as numbers (in
// the number encoding of dbf.h), M fields through the memo file.
#include <algorithm>
#include <cstring>

#include "tablestore/table.h"
#include "values/failure.h"

namespace wos {

Text Table::get_text(int i) {
  const dbf::Field& f = fields_[static_cast<std::size_t>(i)];
  std::string_view bytes = field_bytes(i);
  if (f.type != 'M') return Text(bytes);
  std::uint64_t block = 0;
  if (!dbf::decode_block(bytes, block)) {
    // The answer to the failure is not used: the caller gets an empty text either way.
    dbf::raise_wants_retry(dbf::kBlockFailure, memo_ ? memo_->path() : path_, f.name);
    return {};
  }
  // Block 0 reads as an empty text; put_text() stores it when no memo file is open.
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
  // No record exists at the end-of-file position, so the assignment is dropped before even the
  // type check.
  if (eof_) return;
  const dbf::Field& f = fields_[static_cast<std::size_t>(i)];
  if (f.type == 'N') {
    dbf::raise_wants_retry(dbf::kDataTypeFailure, {}, f.name);
    return;
  }
  // begin_change() must come before the bytes are touched: it keeps the old record in orig_ when
  // orders are open and marks the record changed.
  char* dst = begin_change() + f.offset;
  std::size_t w = static_cast<std::size_t>(f.width);
  if (f.type == 'C') {
    // With width 5, "abcdefg" is cut to "abcde" and "abc" is padded with two blanks.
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
  // begin_change() runs before the encoding, so the record counts as changed even when the number
  // does not fit.
  if (!dbf::encode_number(n, f.width, f.decimals, begin_change() + f.offset))
    dbf::raise_wants_retry(dbf::kDataWidthFailure, {}, f.name);
}

void Table::put(int i, const Value& v) {
  // The value's type picks the method, which then checks it against the field's type.
  if (const Text* t = std::get_if<Text>(&v)) {
    put_text(i, *t);
  } else if (const Number* n = std::get_if<Number>(&v)) {
    put_number(i, *n);
  } else if (!eof_) {
    dbf::raise_wants_retry(dbf::kDataTypeFailure, {}, fields_[static_cast<std::size_t>(i)].name);
  }
}

}  // namespace wos
