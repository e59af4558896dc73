// Pieces of the analysis shared between its source files and reachable from the tests.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "analysis/analysis.h"
#include "tablestore/tablestore.h"
#include "values/value.h"

namespace wos::analysis {

// A field of the table in the current area, looked up once by name. When the table has
// it, reads and writes go by field number; otherwise every access goes by name, so that
// each one raises "Variable does not exist" as a by-name access does.
class FieldRef {
 public:
  explicit FieldRef(std::string_view name) : name_(name), pos_(FIELDPOS(name)) {}
  Text text() const { return pos_ > 0 ? FIELD_TEXT(pos_) : FIELD_TEXT(name_); }
  Number num() const { return pos_ > 0 ? FIELD_NUM(pos_) : FIELD_NUM(name_); }
  void set(std::string_view t) const { pos_ > 0 ? FIELD_SET(pos_, t) : FIELD_SET(name_, t); }
  void set(const Number& n) const { pos_ > 0 ? FIELD_SET(pos_, n) : FIELD_SET(name_, n); }

 private:
  Text name_;
  int pos_;
};

// The normalised form of an address country (an 80-byte COUNTRY field): first byte upper
// case and the rest lower case; then, pass by pass, the first blank is removed and the
// byte after it upper-cased with everything behind it lower-cased again; then the same
// for every "&". Trailing blanks are ignored; only ASCII letters change case. The result
// holds no blank and no "&" (Uk, PeoplesRChina, TrinidadTobago, TurksCaicosisl).
Text normalised_country(std::string_view country);

// What the co-occurrence stage hands to the export files and the result screen of the
// same routine.
struct CosineResults : ResultNumbers {
  // Column sums of the occurrence matrix, by field number (index 0 unused); the vertex
  // sizes are their natural logarithms.
  std::vector<Number> column_sums;
};

// Export files coocc.dat, cosine.dat, labels.sps and matrix.txt, then the result screen
// with its pause; every table is closed on return.
void write_exports(const CosineResults& results);

}  // namespace wos::analysis
