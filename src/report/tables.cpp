// Reading a finished run: the vocabulary (words), the paper keys of the matrix rows (cs1),
// the publication years (core), the occurrence matrix (matrix) and the cosines (cosine),
// each checked against the others, so that tables left by different runs, or by a run
// that stopped, never make a report.
//
// The matrix is read once, record by record; a record's non-zero counts add to the
// analysis's own sums (for the result screen's numbers) and, pair by pair, to the
// report's binary and fractional counts. Memory: n x n numbers for the pairs.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <unordered_map>
#include <variant>

#include "report/internal.h"
#include "tablestore/tablestore.h"
#include "values/number.h"
#include "values/text.h"

namespace wos::report {

namespace {

constexpr const char* kDifferentRuns = "the tables come from different runs; run the analysis again";

// Text of the tables shown in a message: valid UTF-8 without control characters.
std::string shown(std::string_view bytes) {
  std::string s = valid_utf8(bytes);
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20) c = '?';
  return s;
}

std::string count_text(std::int64_t n) { return std::to_string(n); }

std::int64_t checked_add(std::int64_t a, std::int64_t b, const char* file) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) throw ReportError{file, "its counts are too large to add up"};
  return r;
}

std::int64_t checked_mul(std::int64_t a, std::int64_t b, const char* file) {
  std::int64_t r = 0;
  if (__builtin_mul_overflow(a, b, &r)) throw ReportError{file, "its counts are too large to multiply"};
  return r;
}

const char* g_table = "the tables";

// Opens a table of the run in the current area.
void open_table(const char* file) {
  g_table = file;
  struct stat st {};
  if (::stat(file, &st) != 0)
    throw ReportError{file, "missing: run wos-collab (the import and the analysis) in this folder first"};
  if (!S_ISREG(st.st_mode)) throw ReportError{file, "is not a file"};
  if (!DBUSEAREA(file)) throw ReportError{file, "cannot be opened: another program is using it"};
}

// The field number of a field the report needs, checked for its type and width.
int field_of(const char* file, std::string_view name, bool numeric, std::size_t width) {
  const int pos = FIELDPOS(name);
  if (pos == 0) throw ReportError{file, "has no field " + std::string(name) + ": " + kDifferentRuns};
  const bool is_number = std::holds_alternative<Number>(FIELDGET(pos));
  if (is_number != numeric || FIELD_TEXT(pos).size() != width)
    throw ReportError{file, "its field " + std::string(name) + " is not " +
                                (numeric ? "numeric" : "character") + " of width " + std::to_string(width) +
                                ": " + kDifferentRuns};
  return pos;
}

// A year of digits only, as a number; -1 otherwise.
long long year_value(std::string_view year) {
  if (year.empty() || year.size() > 9 || year.find_first_not_of("0123456789") != std::string_view::npos)
    return -1;
  return std::strtoll(std::string(year).c_str(), nullptr, 10);
}

// ---- words ---------------------------------------------------------------------------

std::vector<Country> read_vocabulary() {
  const char* file = "words.dbf";
  open_table(file);
  const int word = field_of(file, "WORD", false, 50);
  const int varname = field_of(file, "VARNAME", false, 10);
  const std::int64_t n = LASTREC();
  if (n == 0) throw ReportError{file, "lists no country: no address of the download names one"};
  if (n >= static_cast<std::int64_t>(analysis::kCountryLimit))
    throw ReportError{file, "lists " + count_text(n) +
                                " countries, more than the analysis takes (1022): the run stopped before "
                                "the matrix"};
  std::vector<Country> countries;
  countries.reserve(static_cast<std::size_t>(n));
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    Country c;
    c.name = TRIM(FIELD_TEXT(word));
    c.column = STRTRAN(FIELD_TEXT(varname), " ", "");
    const std::string expected = "v" + std::to_string(countries.size() + 1);
    if (c.column != expected)
      throw ReportError{file, "record " + std::to_string(countries.size() + 1) + " names the column '" +
                                  shown(c.column) + "' instead of " + expected +
                                  ": the analysis stopped at two countries whose first 50 letters are "
                                  "equal, or the table was changed"};
    countries.push_back(std::move(c));
  }
  DBCLOSEAREA();
  return countries;
}

// ---- cs1 ----------------------------------------------------------------------------------

// The distinct paper keys of cs1 in the matrix's row order (ascending 8-byte keys), with
// the number of addresses of each.
struct PaperKeys {
  std::vector<std::string> keys;
  std::vector<std::int64_t> addresses;
};

PaperKeys read_paper_keys() {
  const char* file = "cs1.dbf";
  open_table(file);
  const int nr = field_of(file, "NR", false, 8);
  std::vector<std::string> all;
  all.reserve(LASTREC());
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) all.push_back(FIELD_TEXT(nr));
  DBCLOSEAREA();
  std::sort(all.begin(), all.end());
  PaperKeys p;
  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i;
    while (j < all.size() && all[j] == all[i]) ++j;
    p.keys.push_back(all[i]);
    p.addresses.push_back(static_cast<std::int64_t>(j - i));
    i = j;
  }
  return p;
}

// ---- core -----------------------------------------------------------------------------------

struct Years {
  std::vector<YearRow> rows;                            // in order of first appearance
  std::unordered_map<std::string, std::size_t> of_key;  // paper key -> row
  std::int64_t publications = 0;
};

Years read_years() {
  const char* file = "core.dbf";
  open_table(file);
  const int nr = field_of(file, "NR", false, 8);
  const int py = field_of(file, "PY", false, 10);
  Years y;
  std::map<std::string, std::size_t> row_of_year;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    const std::string year = STRTRAN(FIELD_TEXT(py), " ", "");
    auto [it, added] = row_of_year.emplace(year, y.rows.size());
    if (added) y.rows.push_back(YearRow{year, year_value(year), 0, 0, 0});
    ++y.rows[it->second].papers;
    y.of_key.emplace(FIELD_TEXT(nr), it->second);  // the first record of a key counts
    ++y.publications;
  }
  DBCLOSEAREA();
  return y;
}

// Years ascending: years of digits by their value, then other texts by their bytes, and
// the publications without a year last.
void sort_years(std::vector<YearRow>& rows) {
  const auto rank = [](const YearRow& r) { return r.year.empty() ? 2 : r.number >= 0 ? 0 : 1; };
  std::sort(rows.begin(), rows.end(), [&](const YearRow& a, const YearRow& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (rank(a) == 0 && a.number != b.number) return a.number < b.number;
    return a.year < b.year;
  });
}

// ---- matrix ----------------------------------------------------------------------------

// Figures of every pair i < j, [i * n + j], 0-based.
struct PairCounts {
  std::size_t n = 0;
  std::vector<std::int64_t> papers;
  std::vector<double> fractional;
  std::size_t at(std::size_t i, std::size_t j) const { return i * n + j; }
};

// Checks that the current table has the country columns V1..Vn, numeric of width 10.
void check_country_columns(const char* file, std::size_t n, std::size_t width) {
  const auto fields = static_cast<std::size_t>(FCOUNT());
  if (fields != n)
    throw ReportError{file, "has " + std::to_string(fields) + " columns, but words.dbf lists " +
                                std::to_string(n) + " countries: " + kDifferentRuns};
  for (std::size_t j = 1; j <= n; ++j) field_of(file, "V" + std::to_string(j), true, width);
  for (std::size_t j = 1; j <= n; ++j)
    if (FIELDNAME(static_cast<std::int64_t>(j)) != "V" + std::to_string(j))
      throw ReportError{file,
                        "its columns are not V1 to V" + std::to_string(n) + " in order: " + kDifferentRuns};
}

struct MatrixFigures {
  analysis::MatrixSums sums;
  PairCounts pairs;
  std::int64_t rows = 0;
};

MatrixFigures read_matrix(std::vector<Country>& countries, const PaperKeys& keys, Years& years) {
  const char* file = "matrix.dbf";
  const std::size_t n = countries.size();
  open_table(file);
  check_country_columns(file, n, 10);
  const std::int64_t rows = LASTREC();
  if (static_cast<std::size_t>(rows) != keys.keys.size())
    throw ReportError{file, "has " + count_text(rows) + " rows, but cs1.dbf names " +
                                std::to_string(keys.keys.size()) +
                                " publications with a country: " + kDifferentRuns};
  MatrixFigures m{analysis::MatrixSums(static_cast<int>(n)), PairCounts{n, {}, {}}, rows};
  m.pairs.papers.assign(n * n, 0);
  m.pairs.fractional.assign(n * n, 0.0);
  std::vector<std::pair<int, Number>> counts;  // the record's non-zero counts
  std::size_t r = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1), ++r) {
    counts.clear();
    std::int64_t total = 0;
    for (int j = 1; j <= static_cast<int>(n); ++j) {
      const Number c = FIELD_NUM(j);
      if (!c.is_integer || c.i < 0)
        throw ReportError{file, "row " + std::to_string(r + 1) + ", column V" + std::to_string(j) +
                                    " holds no count of addresses: " + kDifferentRuns};
      if (c.i == 0) continue;
      counts.emplace_back(j, c);
      total = checked_add(total, c.i, file);
    }
    const std::string& key = keys.keys[r];
    if (total != keys.addresses[r])
      throw ReportError{file, "row " + std::to_string(r + 1) + " counts " + count_text(total) +
                                  " addresses, but cs1.dbf holds " + count_text(keys.addresses[r]) +
                                  " for publication " + shown(TRIM(key)) + ": " + kDifferentRuns};
    const auto year = years.of_key.find(key);
    if (year == years.of_key.end())
      throw ReportError{
          "core.dbf", "has no publication " + shown(TRIM(key)) + ", which cs1.dbf names: " + kDifferentRuns};
    YearRow& row = years.rows[year->second];
    ++row.papers_with_country;
    if (counts.size() >= 2) ++row.international;
    const long long year_number = row.number;

    m.sums.add_record(counts);
    for (const auto& [j, c] : counts) {
      Country& country = countries[static_cast<std::size_t>(j - 1)];
      ++country.papers;
      if (year_number >= 0) {
        country.year_sum += static_cast<double>(year_number);
        ++country.year_count;
      }
    }
    // Each address pair of the publication weighs 1 / (n(k) - 1).
    const double share = total > 1 ? 1.0 / static_cast<double>(total - 1) : 0.0;
    for (std::size_t x = 0; x < counts.size(); ++x) {
      for (std::size_t y = x + 1; y < counts.size(); ++y) {
        const std::size_t at = m.pairs.at(static_cast<std::size_t>(counts[x].first - 1),
                                          static_cast<std::size_t>(counts[y].first - 1));
        ++m.pairs.papers[at];
        const std::int64_t product = checked_mul(counts[x].second.i, counts[y].second.i, file);
        m.pairs.fractional[at] += static_cast<double>(product) * share;
      }
    }
  }
  DBCLOSEAREA();
  return m;
}

// ---- cosine ---------------------------------------------------------------------------------

// The result screen's numbers, computed as the analysis computes them; every cosine is
// compared with the one the cosine table holds, so that a cosine table of another run or
// of an analysis that did not finish is found out. Returns the stored cosine texts of
// the pairs i < j, [i * n + j], for the links only.
std::unordered_map<std::size_t, std::string> check_cosines(const MatrixFigures& m, std::size_t n,
                                                           analysis::ResultNumbers& numbers) {
  const char* file = "cosine.dbf";
  open_table(file);
  check_country_columns(file, n, analysis::kCosineWidth);
  if (static_cast<std::size_t>(LASTREC()) != n)
    throw ReportError{file, "has " + count_text(LASTREC()) + " rows for " + std::to_string(n) +
                                " countries: " + kDifferentRuns};
  std::unordered_map<std::size_t, std::string> stored;
  analysis::cosines(
      m.sums,
      [&](int i, int j, const Number& cosine) {
        if (j == 1) DBGOTO(i);
        Text expected;
        str_fits(cosine, analysis::kCosineWidth, analysis::kCosineDecimals, expected);
        const Text held = FIELD_TEXT(j);
        if (held != expected)
          throw ReportError{file, "row " + std::to_string(i) + ", column V" + std::to_string(j) +
                                      " does not hold the cosine of matrix.dbf: the analysis did not finish, "
                                      "or " +
                                      kDifferentRuns};
        const std::size_t at = static_cast<std::size_t>(i - 1) * n + static_cast<std::size_t>(j - 1);
        if (i < j && m.pairs.papers[at] > 0) stored.emplace(at, LTRIM(TRIM(held)));
      },
      numbers);
  DBCLOSEAREA();
  return stored;
}

}  // namespace

const char* table_being_read() { return g_table; }

Collaboration read_run() {
  Collaboration run;
  // 1. The vocabulary: one country per column.
  run.countries = read_vocabulary();
  const std::size_t n = run.countries.size();
  // 2. The rows of the matrix: the distinct paper keys of cs1, with their addresses.
  const PaperKeys keys = read_paper_keys();
  // 3. The publication years.
  Years years = read_years();
  run.publications = years.publications;
  // 4. The matrix, checked row by row against cs1.
  MatrixFigures m = read_matrix(run.countries, keys, years);
  // 5. A column no publication counts: the analysis stopped there.
  if (const int zero = analysis::zero_column(m.sums); zero > 0)
    throw ReportError{"matrix.dbf",
                      "column V" + std::to_string(zero) +
                          " counts no publication, so the analysis stopped there (two countries "
                          "whose first 10 letters are equal share one column)"};
  // 6. The result screen's numbers, and the cosines checked against the cosine table.
  analysis::thresholds(m.sums, Number::integer(m.rows), run.numbers);
  const auto cosine_text = check_cosines(m, n, run.numbers);

  // 7. Countries and links.
  for (std::size_t i = 0; i < n; ++i) {
    const Number& sum = m.sums.column_sum(static_cast<int>(i + 1));
    if (!sum.is_integer) throw ReportError{"matrix.dbf", "its counts are too large to add up"};
    run.countries[i].addresses = sum.i;
  }
  for (std::size_t a = 0; a < n; ++a) {
    for (std::size_t b = a + 1; b < n; ++b) {
      const std::size_t at = m.pairs.at(a, b);
      if (m.pairs.papers[at] == 0) continue;
      const Number& q = m.sums.cooccurrence(static_cast<int>(a + 1), static_cast<int>(b + 1));
      if (!q.is_integer) throw ReportError{"matrix.dbf", "its counts are too large to multiply"};
      Link link;
      link.a = static_cast<int>(a);
      link.b = static_cast<int>(b);
      link.cooccurrence = q.i;
      link.papers = m.pairs.papers[at];
      link.fractional = m.pairs.fractional[at];
      link.cosine = cosine_text.at(at);
      link.cosine_value = std::strtod(link.cosine.c_str(), nullptr);
      for (Country* c : {&run.countries[a], &run.countries[b]}) {
        ++c->partners;
        c->strength_papers += link.papers;
        c->strength_fractional += link.fractional;
      }
      run.links.push_back(std::move(link));
    }
  }
  // 8. Years.
  for (const YearRow& row : years.rows) {
    run.papers_with_country += row.papers_with_country;
    run.international += row.international;
  }
  run.years = std::move(years.rows);
  sort_years(run.years);
  return run;
}

}  // namespace wos::report
