// The export files of the analysis and its result screen, the last part of COS_ISI:
// coocc.dat (DL full matrix) and cosine.dat (Pajek vertices and matrix) through the
// printer file, labels.sps (SPSS variable labels) through the alternate file, matrix.txt
// (delimited export of matrix), all with the console switch off.
#include <cstddef>
#include <string_view>

#include "analysis/internal.h"
#include "console/console.h"
#include "console/progress.h"
#include "tablestore/tablestore.h"
#include "values/files.h"
#include "values/number.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos::analysis {
namespace {

// Every number of the export files: STR without its leading and trailing blanks.
Text number_text(const Number& x) { return LTRIM(TRIM(STR(x))); }

// One line per record of the current table: each field's number followed by a blank.
void write_number_rows() {
  const int n = FCOUNT();
  Text line;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    line.clear();
    for (int j = 1; j <= n; ++j) {
      line += number_text(FIELD_NUM(j));
      line += ' ';
    }
    QOUT(line);
  }
}

// Step 2.
void write_coocc_dat() {
  DBUSEAREA("coocc");
  FERASE("coocc.dat");
  SET(kSetPrinter, Value{true});
  SET(kSetConsole, Value{false});
  SET(kSetPrinterFile, Value{Text("coocc.dat")});
  QOUT("DL");
  QOUT("N=" + number_text(Number::integer(LASTREC())));
  QOUT("FORMAT = FULLMATRIX DIAGONAL PRESENT");
  QOUT("LABELS:");
  DBUSEAREA("words");
  const FieldRef word("WORD");
  for (; !DBEOF(); DBSKIP(1)) QOUT(TRIM(word.text()));
  DBUSEAREA("coocc");
  DBGOTOP();
  QOUT("DATA:");
  write_number_rows();
  QOUT();
  SET(kSetPrinter, Value{false});
}

// The column sum of the matrix field named `name`, with matrix open in the current area.
Number column_sum(const Text& name, const CosineResults& results) {
  const int pos = FIELDPOS(name);
  if (pos > 0 && static_cast<std::size_t>(pos) < results.column_sums.size())
    return results.column_sums[static_cast<std::size_t>(pos)];
  // Not a matrix column: summing it by name raises its failure record by record.
  Number sum = Number::integer(0);
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) sum = add(sum, FIELD_NUM(name));
  return sum;
}

// Step 3: the vertex size of a country is the natural logarithm of its column sum.
void write_cosine_dat(const CosineResults& results) {
  DBSELECTAREA(1);
  DBUSEAREA("cosine");
  FERASE("cosine.dat");
  SET(kSetPrinter, Value{true});
  SET(kSetPrinterFile, Value{Text("cosine.dat")});
  QOUT("*Vertices " + number_text(Number::integer(LASTREC())));
  DBUSEAREA("words");
  const FieldRef word("WORD"), varname("VARNAME");
  DBSELECTAREA(2);
  DBUSEAREA("matrix");
  DBSELECTAREA(1);
  for (; !DBEOF(); DBSKIP(1)) {
    const Text label = TRIM(word.text());
    const Text name = varname.text();
    const Number k = Number::integer(RECNO());
    DBSELECTAREA(2);
    const Text size = number_text(LOG(column_sum(name, results)));
    DBSELECTAREA(1);
    QOUT(number_text(k) + " \"" + label + "\" " + "0.0 0.0 0.0 " + " x_fact " + size + " y_fact " + size);
  }
  DBUSEAREA("cosine");
  DBGOTOP();
  QOUT("*Matrix ");
  write_number_rows();
  SET(kSetPrinter, Value{false});
}

// Step 4.
void write_labels_sps() {
  DBCLOSEALL();
  DBUSEAREA("words");
  FERASE("labels.sps");
  SET(kSetAlternateFile, Value{Text("labels.sps")});
  SET(kSetAlternate, Value{true});
  QOUT("Variable labels ");
  const FieldRef word("WORD"), varname("VARNAME");
  for (; !DBEOF(); DBSKIP(1)) QOUT(varname.text() + "'" + word.text() + "'/");
  QOUT(".");
  SET(kSetAlternateFile, Value{Text()});
  SET(kSetAlternate, Value{false});
}

// Step 5: blank (below 1) cells of matrix.dbf become 0, then the delimited export.
void write_matrix_txt() {
  DBUSEAREA("matrix");
  const int n = FCOUNT();
  const Number zero = Number::integer(0);
  progress_begin("Analysis: matrix.txt", LASTREC(), ProgressUnit::kRecords);
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    progress_advance();
    for (int j = 1; j <= n; ++j)
      if (FIELD_NUM(j).value() < 1) FIELD_SET(j, zero);
  }
  progress_end();
  DBGOTOP();
  FERASE("matrix.txt");
  DBDELIM(true, "matrix.txt", {});
}

// Step 6.
void show_result_screen(const CosineResults& results) {
  using analysis::screen_number;
  CLS();
  DEVPOS(10, 5);
  DEVOUT("The mean of the cosine of the lower triangle is  :  " + screen_number(results.mean_cosine));
  DEVPOS(11, 5);
  DEVOUT("but when the zeros are not included (cosine > 0) :  " +
         screen_number(results.mean_positive_cosine));
  DEVPOS(13, 5);
  DEVOUT("Pearson's r = 0 for  " + screen_number(results.lower_threshold) + " < cosine < " +
         screen_number(results.upper_threshold));
  DEVPOS(14, 5);
  DEVOUT("(Varkotte & Pelmuir, JASIST, 2009.) ");
  SCROLL(16, 5, 16);
  SETPOS(16, 5);
  WAIT();
}

}  // namespace

void write_exports(const CosineResults& results) {
  DBCLOSEALL();
  write_coocc_dat();
  write_cosine_dat(results);
  write_labels_sps();
  write_matrix_txt();
  show_result_screen(results);
  DBCLOSEALL();
}

}  // namespace wos::analysis
