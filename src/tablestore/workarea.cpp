// The numbered work areas, each holding one open table (table.h), and the operations the
// stages call on the current area (select, use, close, the cursor, fields): each finds the
// current area's table and hands over to it.
#include "tablestore/workarea.h"

#include "tablestore/tablestore.h"
#include "values/failure.h"

namespace wos {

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

// ============================================================================================
// Operations on the current area
// ============================================================================================

// ---- Work areas -------------------------------------------------------------------------

void DBSELECTAREA(std::string_view area) {
  std::size_t i = 0;
  while (i < area.size() && area[i] == ' ') ++i;
  if (i < area.size() && area[i] >= '0' && area[i] <= '9') {
    long n = 0;
    for (; i < area.size() && area[i] >= '0' && area[i] <= '9'; ++i) {
      n = n * 10 + (area[i] - '0');
      if (n > 65535) return;
    }
    select_area(static_cast<int>(n));
    return;
  }
  // Text that is not a number names an alias.
  if (int n = area_of_alias(dbf::clean_name(area)); n > 0) select_area(n);
}

void DBSELECTAREA(int area) { select_area(area); }
int SELECT() { return current_area(); }

bool DBUSEAREA(std::string_view table) {
  const int area = current_area();
  close_area(area);
  std::string path = with_extension(table, ".dbf");
  std::unique_ptr<Table> t = Table::open(path);
  if (!t) return false;
  if (alias_in_use(t->alias(), area)) {
    dbf::raise_wants_retry(dbf::kAliasFailure, path, t->alias());
    return false;  // the table is released unchanged
  }
  install_table(area, std::move(t));
  return true;
}

void DBCLOSEAREA() { close_area(current_area()); }

void DBCLOSEALL() {
  for (int area : used_areas()) close_area(area);
  select_area(1);
}

bool USED() { return current_table() != nullptr; }

void open_tables_read_only(bool on) { dbf::set_read_only(on); }

// ---- Cursor -------------------------------------------------------------------------------

void DBGOTOP() {
  if (Table* t = table_for("DBGOTOP")) t->go_top();
}

void DBGOBOTTOM() {
  if (Table* t = table_for("DBGOBOTTOM")) t->go_bottom();
}

void DBGOTO(std::int64_t recno) {
  if (Table* t = table_for("DBGOTO")) t->go_to(recno);
}

void DBSKIP(std::int64_t n) {
  if (Table* t = table_for("DBSKIP")) t->skip(n);
}

bool DBEOF() {
  Table* t = current_table();
  return t ? t->eof() : true;
}

bool BOF() {
  Table* t = current_table();
  return t ? t->bof() : true;
}

bool FOUND() {
  Table* t = current_table();
  return t ? t->found() : false;
}

std::uint32_t RECNO() {
  Table* t = current_table();
  return t ? t->recno() : 0;
}

std::uint32_t LASTREC() {
  Table* t = current_table();
  return t ? t->count() : 0;
}

std::uint32_t RECCOUNT() { return LASTREC(); }

std::uint32_t HEADER_LASTREC() {
  Table* t = current_table();
  return t ? t->header_count() : 0;
}

int FCOUNT() {
  Table* t = current_table();
  return t ? static_cast<int>(t->fields().size()) : 0;
}

Text FIELDNAME(std::int64_t i) {
  Table* t = current_table();
  if (!t || i < 1 || i > static_cast<std::int64_t>(t->fields().size())) return {};
  return t->fields()[static_cast<std::size_t>(i - 1)].name;
}

bool DBAPPEND() {
  Table* t = table_for("DBAPPEND");
  if (!t) return false;
  t->append();
  return true;
}

void DBDELETE() {
  if (Table* t = table_for("DBDELETE")) t->mark_deleted();
}

bool DELETED() {
  Table* t = current_table();
  return t ? t->deleted() : false;
}

// ---- Field access --------------------------------------------------------------------------

namespace {

// The field of a name in the current table; raises "Variable does not exist" (retry
// allowed) when there is none. -1 when the handler gave up.
int resolve(std::string_view name, Table*& table) {
  for (;;) {
    table = current_table();
    if (table) {
      int i = table->field_index(name);
      if (i >= 0) return i;
    }
    std::string shown = dbf::clean_name(name);
    if (!dbf::raise_wants_retry(dbf::kVariableFailure, {}, shown.empty() ? std::string(name) : shown))
      return -1;
  }
}

// A field by number; out of range (or no table) is an argument error.
int resolve(int pos, Table*& table, const char* operation) {
  table = current_table();
  if (table && pos >= 1 && pos <= static_cast<int>(table->fields().size())) return pos - 1;
  dbf::raise_wants_retry(dbf::FailureSpec{kArgumentError, "DBCMD", dbf::kSubArgument, false, true}, {},
                         operation);
  return -1;
}

}  // namespace

int FIELDPOS(std::string_view name) {
  Table* t = current_table();
  return t ? t->field_index(name) + 1 : 0;
}

Value FIELDGET(std::string_view name) {
  Table* t = nullptr;
  int i = resolve(name, t);
  return i < 0 ? Value{} : t->get(i);
}

Value FIELDGET(int pos) {
  Table* t = nullptr;
  int i = resolve(pos, t, "FIELDGET");
  return i < 0 ? Value{} : t->get(i);
}

void FIELDPUT(std::string_view name, const Value& v) {
  Table* t = nullptr;
  int i = resolve(name, t);
  if (i >= 0) t->put(i, v);
}

void FIELDPUT(int pos, const Value& v) {
  Table* t = nullptr;
  int i = resolve(pos, t, "FIELDPUT");
  if (i >= 0) t->put(i, v);
}

Text FIELD_TEXT(std::string_view name) {
  Table* t = nullptr;
  int i = resolve(name, t);
  return i < 0 ? Text{} : t->get_text(i);
}

Number FIELD_NUM(std::string_view name) {
  Table* t = nullptr;
  int i = resolve(name, t);
  return i < 0 ? Number::integer(0) : t->get_number(i);
}

Text FIELD_TEXT(int pos) {
  Table* t = nullptr;
  int i = resolve(pos, t, "FIELDGET");
  return i < 0 ? Text{} : t->get_text(i);
}

Number FIELD_NUM(int pos) {
  Table* t = nullptr;
  int i = resolve(pos, t, "FIELDGET");
  return i < 0 ? Number::integer(0) : t->get_number(i);
}

std::string_view FIELD_BYTES(int pos) {
  Table* t = nullptr;
  int i = resolve(pos, t, "FIELDGET");
  return i < 0 ? std::string_view{} : t->field_bytes(i);
}

void FIELD_SET(std::string_view name, std::string_view text) {
  Table* t = nullptr;
  int i = resolve(name, t);
  if (i >= 0) t->put_text(i, text);
}

void FIELD_SET(std::string_view name, const Number& n) {
  Table* t = nullptr;
  int i = resolve(name, t);
  if (i >= 0) t->put_number(i, n);
}

void FIELD_SET(int pos, std::string_view text) {
  Table* t = nullptr;
  int i = resolve(pos, t, "FIELDPUT");
  if (i >= 0) t->put_text(i, text);
}

void FIELD_SET(int pos, const Number& n) {
  Table* t = nullptr;
  int i = resolve(pos, t, "FIELDPUT");
  if (i >= 0) t->put_number(i, n);
}

}  // namespace wos
