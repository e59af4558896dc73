// The table store's whole vocabulary, as the stages call it: numbered work areas holding
// one open dBASE table each with its record cursor, field access by name, whole-table
// operations, NTX index orders and text transfer.
//
// Every operation acts on the current work area. Failures are raised to the run-wide
// handler (values/failure.h); an operation whose failure was answered "Default" returns
// its failure result and the stage goes on.
//
// The operations whose conventional names begin with two underscores (__DBCREATE,
// __DBCOPY, __DBPACK, ...) are spelled here without them, since C++ reserves such names.
//
// Where they are done (the private headers have the details):
//   workarea.cpp            the numbered work areas and the operations on the current area
//   table.h, table_*.cpp    one open table: its file, record window, cursor, fields, pack
//   ops.cpp                 whole-table operations
//   order.cpp               index orders of an area
//   ntx.h, ntx_*.cpp        the NTX index engine (map in ntx_index.h)
//   transfer.cpp            SDF and delimited text
//   dbf.h, memo.h           the table and memo file formats
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "values/value.h"

namespace wos {

// ---- Work areas (numbered 1..65534; area 1 is current at start) ----------------------

// Selects the area named by decimal digits ("3"); leading blanks skipped; "0" selects the
// lowest-numbered empty area.
void DBSELECTAREA(std::string_view area);
void DBSELECTAREA(int area);
int SELECT();  // the current area number

// Closes what the current area holds, then opens the table (".dbf" added when the name
// has no extension) exclusively. False when the open failed and the handler gave up.
bool DBUSEAREA(std::string_view table);
void DBCLOSEAREA();
void DBCLOSEALL();  // every area; area 1 becomes current
bool USED();        // the current area holds a table
// While on, DBUSEAREA opens tables (and their memo files) for reading only, sharing them
// with other readers: a command that only reads a finished run (the report) works on
// tables it may not write, and writes nothing. Off at start.
void open_tables_read_only(bool on);

// ---- Cursor (natural order, or key order with a controlling index) -------------------

void DBGOTOP();
void DBGOBOTTOM();
void DBGOTO(std::int64_t recno);
void DBSKIP(std::int64_t n = 1);
// The end-of-file test EOF(); <cstdio> owns the name EOF as a macro.
bool DBEOF();
bool BOF();
bool FOUND();
std::uint32_t RECNO();
std::uint32_t LASTREC();
std::uint32_t RECCOUNT();
// The record count the current table's header gave when it was opened (bytes 4 to 7),
// beside LASTREC(), the records its size holds; 0 without a table.
std::uint32_t HEADER_LASTREC();
int FCOUNT();
Text FIELDNAME(std::int64_t i);  // "" when out of range
bool DBAPPEND();
void DBDELETE();
bool DELETED();

// ---- Field access ---------------------------------------------------------------------
// A name is cleaned before the look-up: leading blanks/tabs/CR/LF skipped, upper-cased,
// trailing blanks removed. A name that is not a field of the current table raises
// "Variable does not exist" (BASE/1003).

// Field number (1-based) of a name in the current table, 0 when there is none. Lets a
// hot loop look a name up once.
int FIELDPOS(std::string_view name);

Value FIELDGET(std::string_view name);
Value FIELDGET(int pos);
void FIELDPUT(std::string_view name, const Value& v);
void FIELDPUT(int pos, const Value& v);

// By number: a number outside 1..FCOUNT() (or no table) raises "Argument error"
// (DBCMD/1014, default allowed: nothing read or written).

// Typed conveniences for the common cases (same rules and failures as above):
// FIELD_TEXT of an N field gives the field's text as stored; FIELD_NUM of a C or M field
// raises "Data type error" (default: 0).
Text FIELD_TEXT(std::string_view name);   // C or M field: the text (C: full width)
Number FIELD_NUM(std::string_view name);  // N field
Text FIELD_TEXT(int pos);
Number FIELD_NUM(int pos);
// The field's bytes as the record holds them (C: the text with its blanks, N: the digits,
// M: the block number), without a copy: valid until this area's cursor moves or one of
// its fields is assigned. For loops that only look at a field.
std::string_view FIELD_BYTES(int pos);
void FIELD_SET(std::string_view name, std::string_view text);
void FIELD_SET(std::string_view name, const Number& n);
void FIELD_SET(int pos, std::string_view text);
void FIELD_SET(int pos, const Number& n);

// ---- Whole-table operations -----------------------------------------------------------

// DBCREATE(name, "") creates an empty structure table (FIELD_NAME C10, FIELD_TYPE C1,
// FIELD_LEN N3, FIELD_DEC N3); DBCREATE(name, "temp") creates a table from the rows of
// the structure table "temp". Either leaves the new table open in the current area.
bool DBCREATE(std::string_view name, std::string_view from_structure);
// Appends one row to the structure table open in the current area: FIELD_NAME, FIELD_TYPE
// and, unless `width` is negative (a memo row), FIELD_LEN; FIELD_DEC stays blank.
void append_structure_row(std::string_view name, std::string_view type, int width);
bool DBCOPYSTRUCT(std::string_view name);   // all fields; closed afterwards
bool DBCOPYXSTRUCT(std::string_view name);  // structure table of the current table
bool DBCOPY(std::string_view name);         // all records, all fields
void DBEVAL(const std::function<void()>& action, const std::function<bool()>& condition = {});
void DBPACK();
bool DBLOCATE(const std::function<bool()>& condition);

// ---- Index orders (NTX files) -----------------------------------------------------------

// Builds an index over the current table; `key` is a field name or "upper(<field>)".
// Honours the unique setting (10). The new index becomes the only open index and the
// controlling order; the cursor goes to the first key.
void DBCREATEINDEX(std::string_view file, std::string_view key);
// Positions on the first key beginning with `key` (cut to the key size). A miss leaves
// the end-of-file position and FOUND() false.
bool DBSEEK(std::string_view key);
void ORDLISTCLEAR();
void ORDLISTADD(std::string_view file);

// ---- Text transfer --------------------------------------------------------------------

// SDF export (true) or import (false) of the current table; an empty field list means
// every field.
bool DBSDF(bool export_, std::string_view file, const std::vector<Text>& fields);
// Delimited export of the current table.
bool DBDELIM(bool export_, std::string_view file, const std::vector<Text>& fields);

}  // namespace wos
