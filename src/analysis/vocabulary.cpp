// Country normalisation and the country vocabulary: cs loses its addresses without a
// country, cs1 gets the normalised countries, words/words.txt the sorted distinct
// countries with their column names, and temp the matrix columns v1..vn.
#include <cstddef>

#include "analysis/analysis.h"
#include "analysis/internal.h"
#include "console/console.h"
#include "console/progress.h"
#include "tablestore/tablestore.h"
#include "values/files.h"
#include "values/number.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos {
namespace analysis {
namespace {

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// One removal pass: drops the first `mark`, upper-cases the byte that followed it and
// lower-cases everything after that byte. False when there is no `mark` left.
bool remove_first(Text& v, char mark) {
  const std::size_t at = v.find(mark);
  if (at == Text::npos) return false;
  v.erase(at, 1);
  if (at < v.size()) {
    v[at] = ascii_upper(v[at]);
    for (std::size_t k = at + 1; k < v.size(); ++k) v[k] = ascii_lower(v[k]);
  }
  return true;
}

}  // namespace

Text normalised_country(std::string_view country) {
  Text v(country);
  for (std::size_t k = 0; k < v.size(); ++k) v[k] = k == 0 ? ascii_upper(v[k]) : ascii_lower(v[k]);
  v = TRIM(v);
  while (remove_first(v, ' ')) {
  }
  while (remove_first(v, '&')) {
  }
  return v;
}

}  // namespace analysis

namespace {

using analysis::FieldRef;

// Step 1: addresses whose trimmed country is below " " (empty, blank or starting with a
// control byte) leave cs for good.
void drop_addresses_without_country() {
  DBSELECTAREA(1);
  DBUSEAREA("cs");
  const FieldRef country("COUNTRY");
  DBEVAL([] { DBDELETE(); }, [&] { return prefix_lt(TRIM(country.text()), " "); });
  DBPACK();
}

// Step 2.
void copy_to_cs1() {
  FERASE("cs1.dbf");
  DBCOPY("cs1");
  DBUSEAREA("cs1");
}

// Step 3: the four parts of the United Kingdom become "UK" (prefix comparison, so
// "ENGLAND." merges and "NORTHERN IRELAND" does not).
bool england_or_scotland(const Text& upper) {
  return prefix_eq(upper, "ENGLAND") || prefix_eq(upper, "SCOTLAND");
}
bool wales_or_north_ireland(const Text& upper) {
  return prefix_eq(upper, "WALES") || prefix_eq(upper, "NORTH IRELAND");
}

void merge_united_kingdom() {
  const FieldRef country("COUNTRY");
  DBEVAL([&] { country.set("UK"); }, [&] { return england_or_scotland(UPPER(country.text())); });
  DBEVAL([&] { country.set("UK"); }, [&] { return wales_or_north_ireland(UPPER(country.text())); });
}

// Step 4.
void normalise_countries() {
  const FieldRef country("COUNTRY");
  DBEVAL([&] { country.set(analysis::normalised_country(country.text())); });
}

// Steps 5 to 7: country.ntx (every record, left on disk), the unique ucountry.ntx and the
// sorted distinct countries exported through it to words.txt.
void index_and_export_countries() {
  DBGOTOP();
  FERASE("country.ntx");
  DBCREATEINDEX("country", "country");
  ORDLISTCLEAR();
  SET(kSetUnique, Value{true});
  FERASE("ucountry.ntx");
  DBCREATEINDEX("ucountry", "country");
  FERASE("words.txt");
  DBSDF(true, "words.txt", {Text("country")});
}

// Steps 8 to 10: the vocabulary table words, filled from words.txt.
void build_words_table() {
  FERASE("temp.dbf");
  DBCREATE("temp", "");
  DBEVAL([] { DBDELETE(); });
  DBPACK();
  append_structure_row("word", "c", 50);
  append_structure_row("varname", "c", 10);
  FERASE("words.dbf");
  DBCREATE("words", "temp");
  DBSDF(false, "words.txt", {});
  SET(kSetUnique, Value{false});
}

// Steps 11 to 13: cs1 in country order in area 1, words with words.ntx in area 2, an
// empty structure table in area 3.
void open_column_assignment_areas() {
  DBUSEAREA("cs1");
  ORDLISTADD("country");
  DBSELECTAREA(2);
  DBUSEAREA("words");
  FERASE("words.ntx");
  DBCREATEINDEX("words", "word");
  DBSELECTAREA(3);
  FERASE("temp.dbf");
  DBCREATE("temp", "");
}

// Step 14: one column per distinct country in country order, named v1, v2, ...; the name
// goes into the structure table and into VARNAME of the vocabulary record found.
void assign_columns() {
  DBSELECTAREA(1);
  const FieldRef country("COUNTRY");
  DBSELECTAREA(2);
  const FieldRef varname("VARNAME");
  DBSELECTAREA(1);
  progress_begin("Analysis: countries", LASTREC(), ProgressUnit::kRecords);
  for (std::int64_t k = 1; !DBEOF(); ++k) {
    const Text x = country.text();
    const Text column = "v" + LTRIM(STR(Number::integer(k)));
    DBSELECTAREA(3);
    append_structure_row(column, "n", 10);
    DBSELECTAREA(2);
    DBSEEK(x);
    varname.set(column);
    DBSELECTAREA(1);
    while (!DBEOF() && prefix_eq(country.text(), x)) {
      DBSKIP(1);
      progress_advance();
    }
  }
  progress_end();
}

}  // namespace

Text analysis::vocabulary_word(std::string_view country) {
  const Text upper = UPPER(country);
  if (england_or_scotland(upper) || wales_or_north_ireland(upper)) return normalised_country("UK");
  return normalised_country(country);
}

void country_vocabulary() {
  drop_addresses_without_country();
  copy_to_cs1();
  merge_united_kingdom();
  normalise_countries();
  index_and_export_countries();
  build_words_table();
  open_column_assignment_areas();
  assign_columns();
  // The country-column structure table is the current area for the country limit.
  DBSELECTAREA(3);
}

}  // namespace wos
