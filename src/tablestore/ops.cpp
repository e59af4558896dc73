// Whole-table operations: creating tables from structure tables, copying structures and
// records, running an action or a condition over every record, and packing.
#include <cmath>

#include "tablestore/tablestore.h"
#include "tablestore/workarea.h"
#include "values/failure.h"

namespace wos {

namespace {

// The four fields of a structure table: FIELD_NAME C10, FIELD_TYPE C1, FIELD_LEN N3,
// FIELD_DEC N3 (header length 162, record length 18).
const std::vector<dbf::Field>& structure_fields() {
  static const std::vector<dbf::Field> fields = {
      {"FIELD_NAME", 'C', 10, 0, 0},
      {"FIELD_TYPE", 'C', 1, 0, 0},
      {"FIELD_LEN", 'N', 3, 0, 0},
      {"FIELD_DEC", 'N', 3, 0, 0},
  };
  return fields;
}

struct Row {
  std::string name;
  std::string type;
  std::int64_t width = 0;
  std::int64_t decimals = 0;
};

std::int64_t whole(const Number& n) {
  if (n.is_integer) return n.i;
  if (!std::isfinite(n.d) || std::fabs(n.d) > 1e15) return -1;
  return static_cast<std::int64_t>(n.d);
}

// Structure rows into a field list: names cleaned and cut to 10, the type's first letter
// upper-cased; C takes the width (0..65,535), N width (0..255) and decimals, M width 10.
// Anything else is an argument error and no field list.
bool fields_from_rows(const std::vector<Row>& rows, const std::string& path, std::vector<dbf::Field>& out) {
  auto refuse = [&](const std::string& what) {
    dbf::raise_wants_retry(dbf::kArgumentFailure, path, "DBCREATE " + what);
    return false;
  };
  out.clear();
  for (const Row& r : rows) {
    dbf::Field f;
    f.name = dbf::clean_name(r.name);
    if (f.name.size() > dbf::kMaxNameLength) f.name.resize(dbf::kMaxNameLength);
    if (f.name.empty()) return refuse("empty field name");
    char type = r.type.empty() ? ' ' : r.type[0];
    if (type >= 'a' && type <= 'z') type = static_cast<char>(type - 'a' + 'A');
    f.type = type;
    switch (type) {
      case 'C':
        if (r.width < 0 || r.width > 65535) return refuse(f.name);
        f.width = static_cast<int>(r.width);
        break;
      case 'N':
        if (r.width < 0 || r.width > dbf::kMaxNumericWidth || r.decimals < 0 || r.decimals > 255)
          return refuse(f.name);
        f.width = static_cast<int>(r.width);
        f.decimals = static_cast<int>(r.decimals);
        break;
      case 'M':
        f.width = dbf::kMemoWidth;
        break;
      default:
        return refuse(f.name);
    }
    out.push_back(std::move(f));
  }
  return true;
}

// Reads the rows of a structure table (deleted rows included), then closes it.
bool read_structure(const std::string& path, std::vector<Row>& rows) {
  std::unique_ptr<Table> s = Table::open(path);
  if (!s) return false;
  const char* names[] = {"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"};
  int pos[4];
  for (int i = 0; i < 4; ++i) {
    pos[i] = s->field_index(names[i]);
    if (pos[i] < 0) {
      dbf::raise_wants_retry(dbf::kVariableFailure, {}, names[i]);
      return false;
    }
  }
  for (s->go_top(); !s->eof(); s->skip(1)) {
    Row r;
    r.name = s->get_text(pos[0]);
    r.type = s->get_text(pos[1]);
    r.width = whole(s->get_number(pos[2]));
    r.decimals = whole(s->get_number(pos[3]));
    // A C row with decimals carries the high part of a width over 255.
    if (!r.type.empty() && (r.type[0] == 'C' || r.type[0] == 'c') && r.decimals != 0) {
      r.width += r.decimals * 256;
      r.decimals = 0;
    }
    rows.push_back(std::move(r));
  }
  s->close();
  return true;
}

// Leaves a new table open in the current area under its alias.
bool install_here(std::unique_ptr<Table> t) {
  const int area = current_area();
  if (alias_in_use(t->alias(), area)) {
    std::string path = t->path(), alias = t->alias();
    t->close();
    dbf::raise_wants_retry(dbf::kAliasFailure, path, alias);
    return false;
  }
  install_table(area, std::move(t));
  return true;
}

}  // namespace

bool DBCREATE(std::string_view name, std::string_view from_structure) {
  close_area(current_area());
  const std::string path = with_extension(name, ".dbf");
  std::vector<dbf::Field> fields;
  if (from_structure.empty()) {
    fields = structure_fields();
  } else {
    std::vector<Row> rows;
    if (!read_structure(with_extension(from_structure, ".dbf"), rows)) return false;
    if (!fields_from_rows(rows, path, fields)) return false;
  }
  std::unique_ptr<Table> t = Table::create(path, std::move(fields));
  return t && install_here(std::move(t));
}

void append_structure_row(std::string_view name, std::string_view type, int width) {
  DBAPPEND();
  FIELD_SET("FIELD_NAME", name);
  FIELD_SET("FIELD_TYPE", type);
  if (width >= 0) FIELD_SET("FIELD_LEN", Number::integer(width));
}

bool DBCOPYSTRUCT(std::string_view name) {
  Table* src = table_for("DBCOPYSTRUCT");
  if (!src) return false;
  std::unique_ptr<Table> t = Table::create(with_extension(name, ".dbf"), src->fields());
  if (!t) return false;
  t->close();
  return true;
}

bool DBCOPYXSTRUCT(std::string_view name) {
  Table* src = table_for("DBCOPYXSTRUCT");
  if (!src || src->fields().empty()) return false;
  std::unique_ptr<Table> s = Table::create(with_extension(name, ".dbf"), structure_fields());
  if (!s) return false;
  for (const dbf::Field& f : src->fields()) {
    int width = f.width, decimals = f.decimals;
    if (f.type == 'C' && width > 255) {
      decimals = width / 256;
      width %= 256;
    }
    s->append();
    s->put_text(0, f.name);
    s->put_text(1, std::string_view(&f.type, 1));
    s->put_number(2, Number::integer(width));
    s->put_number(3, Number::integer(decimals));
  }
  s->close();
  return true;
}

bool DBCOPY(std::string_view name) {
  Table* src = table_for("DBCOPY");
  if (!src) return false;
  const int area = current_area();
  std::unique_ptr<Table> dst = Table::create(with_extension(name, ".dbf"), src->fields());
  if (!dst) return false;
  // Whole records (deletion flag included); memo texts are then written anew into the
  // copy's memo file.
  std::vector<int> memo_fields;
  for (std::size_t i = 0; i < src->fields().size(); ++i)
    if (src->fields()[i].type == 'M') memo_fields.push_back(static_cast<int>(i));
  // A failure, Quit or a cancel leaves the copy with the records copied so far (the copy
  // closes as it goes); a record that could not be copied whole is marked deleted.
  for (src->go_top(); !src->eof(); src->skip(1)) {
    dst->append_raw(src->record());
    try {
      for (int m : memo_fields) dst->put_text(m, src->get_text(m));
    } catch (...) {
      dst->mark_deleted();
      throw;
    }
    if (area_table(area) != src) break;
  }
  dst->close();
  return true;
}

void DBEVAL(const std::function<void()>& action, const std::function<bool()>& condition) {
  Table* t = table_for("DBEVAL");
  if (!t) return;
  const int area = current_area();
  t->go_top();
  // The action may select or close areas: the table is looked up again each time.
  for (Table* cur = t; cur && !cur->eof(); cur = area_table(area)) {
    if (!condition || condition()) action();
    cur = area_table(area);
    if (!cur) break;
    cur->skip(1);
  }
}

void DBPACK() {
  Table* t = table_for("DBPACK");
  if (!t) return;
  t->pack();
  rebuild_orders(*t);
}

bool DBLOCATE(const std::function<bool()>& condition) {
  Table* t = table_for("DBLOCATE");
  if (!t) return false;
  const int area = current_area();
  t->go_top();
  for (Table* cur = t; cur && !cur->eof(); cur = area_table(area)) {
    if (condition()) {
      if ((cur = area_table(area))) cur->set_found(true);
      return true;
    }
    cur = area_table(area);
    if (!cur) break;
    cur->skip(1);
  }
  return false;
}

}  // namespace wos
