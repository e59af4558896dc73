// The numbered work areas (workarea.cpp), for the table store's own files (table
// operations, orders, text transfer): each area holds one open Table (table.h), and the
// operations act on the current one. The stages use tablestore.h only.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tablestore/table.h"

namespace wos {

// ---- Work areas ----
namespace detail {
extern Table* current_table;             // the current area's table, kept up to date as areas change
void not_in_use(const char* operation);  // raises "Workarea not in use"
}  // namespace detail
inline Table* current_table() { return detail::current_table; }
Table* area_table(int area);
int current_area();
void select_area(int area);
int lowest_empty_area();
// Puts an open table into an area (empty by then), registering the end-of-program hook
// that closes every area on the first use.
void install_table(int area, std::unique_ptr<Table> t);
// Empties an area, closing its table in order.
void close_area(int area);
// Areas holding a table, in area order.
std::vector<int> used_areas();
// The area whose table has this alias, 0 when none.
int area_of_alias(const std::string& alias);
// Alias used by another area than `area`.
bool alias_in_use(const std::string& alias, int area);
// The current table, or raises "Workarea not in use" (2001) naming the operation (nullptr
// when the handler answers Default).
inline Table* table_for(const char* operation) {
  Table* t = current_table();
  if (!t) detail::not_in_use(operation);
  return t;
}
// ".dbf" (or ext) added when the file name has no extension.
std::string with_extension(std::string_view name, const char* ext);
std::string alias_for(const std::string& path);
// Pack's rebuild of every open index, then the cursor to the top (order.cpp).
void rebuild_orders(Table& t);

}  // namespace wos
