// Index orders of a work area over NTX files (ntx.h): building, opening, closing,
// searching and rebuilding. Keys are a character field, or upper(<field>); the key of a
// record is the field's bytes (upper-cased for upper()), cut or blank-padded to the key
// size. A table's side of its orders is here as well: the key of a record, the entries of a
// build and key maintenance on commit; movement in key order is in table_cursor.cpp.
#include <algorithm>
#include <cctype>
#include <cstring>

#include "tablestore/tablestore.h"
#include "tablestore/workarea.h"
#include "values/failure.h"
#include "values/settings.h"

namespace wos {

namespace {

constexpr std::size_t kMaxKeySize = 256;

std::string lower_trimmed(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  std::string out(s.substr(b, e - b));
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Reads a key expression against the table: "<field>" or "upper(<field>)", the field of
// type C. Raises the failure and returns false otherwise.
bool parse_key(Table& t, std::string_view expression, const std::string& file, Order& o) {
  std::string e = lower_trimmed(expression);
  std::string field = e;
  o.upper = false;
  if (e.size() > 7 && e.compare(0, 5, "upper") == 0) {
    std::size_t open = e.find('(');
    if (open != std::string::npos && e.back() == ')' && lower_trimmed(e.substr(5, open - 5)).empty()) {
      field = lower_trimmed(e.substr(open + 1, e.size() - open - 2));
      o.upper = true;
    }
  }
  bool plain_name = !field.empty();
  for (char c : field)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) plain_name = false;
  if (!plain_name) {
    dbf::raise_wants_retry(dbf::kArgumentFailure, file,
                           "key expression not supported: " + std::string(expression));
    return false;
  }
  for (;;) {
    o.field = t.field_index(field);
    if (o.field >= 0) break;
    if (!dbf::raise_wants_retry(dbf::kVariableFailure, {}, dbf::clean_name(field))) return false;
  }
  const dbf::Field& f = t.fields()[static_cast<std::size_t>(o.field)];
  if (f.type != 'C') {
    dbf::raise_wants_retry(dbf::kArgumentFailure, file, "key of a non-character field: " + f.name);
    return false;
  }
  return true;
}

}  // namespace

void rebuild_orders(Table& t) {
  if (t.orders().empty()) return;
  if (!t.exclusive()) {
    dbf::raise_wants_retry(dbf::kExclusiveFailure, t.path());
    return;
  }
  for (Order& o : t.orders()) {
    o.file->rebuild(*t.entries(o));
    o.built = true;
  }
  t.set_controlling(t.controlling());
  t.go_top();
}

void DBCREATEINDEX(std::string_view file, std::string_view key) {
  Table* t = table_for("DBCREATEINDEX");
  if (!t) return;
  t->commit();
  const std::string path = with_extension(file, ".ntx");
  Order o;
  if (!parse_key(*t, key, path, o)) return;
  const dbf::Field& f = t->fields()[static_cast<std::size_t>(o.field)];
  if (f.width == 0) {
    dbf::raise_wants_retry(dbf::kDataWidthFailure, path, f.name);
    return;
  }
  o.key_size =
      static_cast<std::uint16_t>(std::min<std::size_t>(static_cast<std::size_t>(f.width), kMaxKeySize));
  o.path = path;
  // An index of the same file open in this area is closed before the file is replaced.
  auto& orders = t->orders();
  for (std::size_t i = 0; i < orders.size(); ++i) {
    if (orders[i].path != path) continue;
    orders[i].file->close();
    orders.erase(orders.begin() + static_cast<std::ptrdiff_t>(i));
    int c = t->controlling();
    t->set_controlling(c == static_cast<int>(i) ? -1 : (c > static_cast<int>(i) ? c - 1 : c));
    break;
  }
  o.file = NtxFile::create(path, std::string(key), o.key_size, settings().unique, *t->entries(o));
  if (!o.file) return;
  o.built = true;
  t->close_orders();
  t->orders().push_back(std::move(o));
  t->set_controlling(0);
  t->go_top();
}

bool DBSEEK(std::string_view key) {
  Table* t = table_for("DBSEEK");
  if (!t) return false;
  t->commit();
  if (t->controlling() < 0) {
    dbf::raise_wants_retry(dbf::kNotIndexedFailure, {}, "DBSEEK");
    return false;
  }
  check_cancel();
  Order& o = t->orders()[static_cast<std::size_t>(t->controlling())];
  std::string_view prefix = key.substr(0, std::min<std::size_t>(key.size(), o.key_size));
  if (o.file->seek(prefix)) {
    t->position_from_order(o.file->recno());
    t->set_found(true);
    return true;
  }
  t->go_eof(false);
  return false;
}

void ORDLISTCLEAR() {
  Table* t = table_for("ORDLISTCLEAR");
  if (!t) return;
  t->commit();
  t->close_orders();
}

void ORDLISTADD(std::string_view file) {
  Table* t = table_for("ORDLISTADD");
  if (!t) return;
  t->commit();
  const std::string path = with_extension(file, ".ntx");
  Order o;
  o.path = path;
  o.file = NtxFile::open(path);
  if (!o.file) return;
  if (!parse_key(*t, o.file->key_expression(), path, o)) {
    o.file->close();
    return;
  }
  o.key_size = o.file->key_size();
  t->orders().push_back(std::move(o));
  if (t->controlling() < 0) {
    t->set_controlling(static_cast<int>(t->orders().size()) - 1);
    t->go_top();
  }
}

// ---- The table's side of its orders -------------------------------------------------------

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

void Table::close_orders() {
  // Every index is closed even when one of them cannot be written.
  dbf::EveryStep steps;
  for (Order& o : orders_)
    if (o.file) steps.run([&] { o.file->close(); });
  orders_.clear();
  controlling_ = -1;
  synced_ = false;
  steps.finish();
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

}  // namespace wos
