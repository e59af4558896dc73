// Reading a run: the vocabulary (words), the addresses (cs1), the publications (core:
// year, times cited; data: the reprint address read whole), the occurrence matrix (matrix) and the cosines
// (cosine), each checked against the others, so that tables left by different runs never
// make a report.
//
// A finished analysis: the matrix is read once, record by record; a record's non-zero
// counts add to the analysis's own sums (for the result screen's numbers, and to check
// the cosine table) and, merged by country, to the report's figures. Memory: n x n
// numbers for the analysis's sums, the pair counts of the countries.
//
// An analysis that stopped early (the country limit, or a column that counts no
// publication): the figures come from each address's country in cs1, compared whole, and
// core; there is no cosine.
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <optional>
#include <unordered_map>
#include <variant>

#include "countries/countries.h"
#include "downloads/address_country.h"
#include "import/import_common.h"
#include "import/reprint_address.h"
#include "report/figures.h"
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

// The width of WORD: names of the vocabulary are cut there.
constexpr std::int64_t kWordWidth = 50;

// A paper key (the 8 bytes of NR) as one number that sorts as the bytes do.
using PaperKey = std::uint64_t;
PaperKey paper_key(std::string_view nr) {
  PaperKey k = 0;
  for (std::size_t i = 0; i < 8; ++i)
    k = k << 8 | (i < nr.size() ? static_cast<unsigned char>(nr[i]) : 0x20u);
  return k;
}
std::string key_text(PaperKey k) {
  std::string s(8, ' ');
  for (std::size_t i = 8; i-- > 0; k >>= 8) s[i] = static_cast<char>(k & 0xFF);
  return s;
}

std::int64_t checked_add(std::int64_t a, std::int64_t b, const char* file) {
  std::int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) throw ReportError{file, "its counts are too large to add up"};
  return r;
}

const char* g_table = "the tables";

std::string records_text(std::int64_t n) { return thousands(n) + (n == 1 ? " record" : " records"); }

// Opens a table of the run in the current area. Its records are those its size holds; a
// header that counts another number is a damaged table (a run that was cut short, or a
// file changed since), never read.
void open_table(const char* file) {
  g_table = file;
  struct stat st {};
  if (::stat(file, &st) != 0)
    throw ReportError{file, "missing: run wos-collab (the import and the analysis) in this folder first"};
  if (!S_ISREG(st.st_mode)) throw ReportError{file, "is not a file"};
  if (!DBUSEAREA(file)) throw ReportError{file, "cannot be opened: another program is using it"};
  const std::uint32_t counted = HEADER_LASTREC();
  if (counted != LASTREC())
    throw ReportError{file, "is damaged: its header counts " + records_text(counted) + ", its size holds " +
                                records_text(LASTREC()) +
                                "; run wos-collab (the import and the analysis) in this folder again"};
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

// The vocabulary, and why the analysis stopped before its result when the table shows it
// ("" when it may have finished).
struct Vocabulary {
  std::vector<Text> words;    // WORD without trailing blanks
  std::vector<Text> columns;  // VARNAME without blanks
  std::string stop;
};

Vocabulary read_vocabulary() {
  const char* file = "words.dbf";
  open_table(file);
  const int word = field_of(file, "WORD", false, 50);
  const int varname = field_of(file, "VARNAME", false, 10);
  const std::int64_t n = LASTREC();
  if (n == 0) throw ReportError{file, "lists no country: no address of the download names one"};
  Vocabulary v;
  if (n >= static_cast<std::int64_t>(analysis::kCountryLimit))
    v.stop = "The download names " + thousands(n) +
             " countries, more than the analysis takes (1,022), so it stopped before the matrix.";
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    v.words.push_back(TRIM(FIELD_TEXT(word)));
    v.columns.push_back(STRTRAN(FIELD_TEXT(varname), " ", ""));
    if (v.stop.empty() && v.columns.back() != "v" + std::to_string(v.words.size()))
      v.stop = "Two countries whose first 50 letters are equal share one record of words.dbf (record " +
               std::to_string(v.words.size()) + " names the column '" + shown(v.columns.back()) +
               "'), so one column of the matrix counts no publication and the analysis stopped there.";
  }
  DBCLOSEAREA();
  return v;
}

// ---- The country identity -------------------------------------------------------------------

// The names of the run, each in its country: one row of run.countries per identity, in the
// identity's order (sorted later).
countries::Identity identify(Collaboration& run, std::vector<Text> names, std::vector<Text> columns,
                             const Options& options) {
  countries::Identity identity(names, options.thesaurus);
  run.names.clear();
  for (std::size_t i = 0; i < names.size(); ++i)
    run.names.push_back(Name{std::move(names[i]), std::move(columns[i]), identity.group_of(i)});
  run.countries.clear();
  for (const countries::Identity::Group& g : identity.groups()) {
    Country c;
    c.name = g.name;
    c.iso = g.country;
    c.recognised = g.recognised;
    c.spellings = g.names;
    if (g.country != nullptr) {
      c.code = g.country->alpha2;
      c.iso3 = g.country->alpha3;
      c.id = c.iso3;
    } else {
      c.id = "x" + run.names[g.names.front()].column;
    }
    run.countries.push_back(std::move(c));
  }
  return identity;
}

void warn_unused_lines(const countries::Identity& identity, const Options& options,
                       const std::function<void(const std::string&)>& warn) {
  // Both in file order: one pass over the lines.
  auto it = options.thesaurus.lines.begin();
  for (const std::size_t line : identity.unused_lines()) {
    while (it != options.thesaurus.lines.end() && it->line != line) ++it;
    if (it == options.thesaurus.lines.end()) break;
    warn(options.thesaurus_file + " line " + std::to_string(line) + ": '" + shown(it->label) +
         "' names no country, name or code of this run; the line is not used");
  }
}

// ---- cs1 ----------------------------------------------------------------------------------

// An address of cs1 as the count of reprint-only publications needs it: its publication,
// its country (a row of run.countries, or an index that maps to one) and whether it is the
// reprint address (address number 999).
struct CsAddress {
  PaperKey key;
  std::size_t country;
  bool reprint;
};

constexpr std::size_t kNoRow = static_cast<std::size_t>(-1);

// Whether the addresses [first, last) of one publication give it a country only through its
// reprint address: the reprint address lies in a country none of its other addresses lies
// in. `row_of` maps an address's country to its row of run.countries (kNoRow: none).
template <class RowOf>
bool only_through_reprint(const CsAddress* first, const CsAddress* last, const RowOf& row_of) {
  const auto in_author_address = [&](std::size_t row) {
    return std::any_of(first, last,
                       [&](const CsAddress& a) { return !a.reprint && row_of(a.country) == row; });
  };
  return std::any_of(first, last, [&](const CsAddress& a) {
    return a.reprint && row_of(a.country) != kNoRow && !in_author_address(row_of(a.country));
  });
}

bool is_reprint(const Number& csnr) { return csnr.is_integer && csnr.i == 999; }

// The distinct paper keys of cs1 in the matrix's row order (ascending 8-byte keys), with
// the number of addresses of each, and the publications that have a country only through
// their reprint address. Names are cs1's countries cut to `width` bytes, as the run's names
// are.
struct PaperKeys {
  std::vector<PaperKey> keys;
  std::vector<std::int64_t> addresses;
  std::int64_t reprint_only = 0;
};

PaperKeys read_paper_keys(const Collaboration& run, std::int64_t width) {
  const char* file = "cs1.dbf";
  open_table(file);
  const int nr = field_of(file, "NR", false, 8);
  const int csnr = field_of(file, "CSNR", true, 6);
  const int country = field_of(file, "COUNTRY", false, 80);
  std::unordered_map<std::string, std::size_t> row_of_name;
  for (const Name& name : run.names) row_of_name.emplace(name.name, name.country);
  std::vector<CsAddress> all;
  all.reserve(LASTREC());
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    const auto it = row_of_name.find(TRIM(SUBSTR(FIELD_TEXT(country), 1, width)));
    all.push_back({paper_key(FIELD_TEXT(nr)), it == row_of_name.end() ? kNoRow : it->second,
                   is_reprint(FIELD_NUM(csnr))});
  }
  DBCLOSEAREA();
  std::sort(all.begin(), all.end(), [](const CsAddress& a, const CsAddress& b) { return a.key < b.key; });
  PaperKeys p;
  const auto same_row = [](std::size_t row) { return row; };
  for (std::size_t i = 0; i < all.size();) {
    std::size_t j = i;
    while (j < all.size() && all[j].key == all[i].key) ++j;
    p.keys.push_back(all[i].key);
    p.addresses.push_back(static_cast<std::int64_t>(j - i));
    if (only_through_reprint(all.data() + i, all.data() + j, same_row)) ++p.reprint_only;
    i = j;
  }
  return p;
}

// Every address of cs1 with its country: the distinct countries in the order the
// analysis's index sorts them (their 80 bytes), and the addresses by paper key, each with
// its country as an index into `countries`.
struct AddressCountries {
  std::vector<Text> countries;       // 80 bytes each
  std::vector<CsAddress> addresses;  // by key
  // A CSNR field the reprint addresses cannot be told by: raised where they are counted.
  std::optional<ReportError> reprint_fault;
};

AddressCountries read_address_countries() {
  const char* file = "cs1.dbf";
  open_table(file);
  const int nr = field_of(file, "NR", false, 8);
  const int country = field_of(file, "COUNTRY", false, 80);
  AddressCountries a;
  int csnr = 0;
  try {
    csnr = field_of(file, "CSNR", true, 6);
  } catch (const ReportError& e) {
    a.reprint_fault = e;
  }
  std::map<Text, std::size_t> distinct;
  struct Read {
    PaperKey key;
    Text country;
    bool reprint;
  };
  std::vector<Read> all;
  all.reserve(LASTREC());
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) {
    all.push_back({paper_key(FIELD_TEXT(nr)), FIELD_TEXT(country), csnr != 0 && is_reprint(FIELD_NUM(csnr))});
    distinct.emplace(all.back().country, 0);
  }
  DBCLOSEAREA();
  for (auto& [text, index] : distinct) {
    index = a.countries.size();
    a.countries.push_back(text);
  }
  a.addresses.reserve(all.size());
  for (const Read& r : all) a.addresses.push_back({r.key, distinct.at(r.country), r.reprint});
  std::stable_sort(a.addresses.begin(), a.addresses.end(),
                   [](const CsAddress& x, const CsAddress& y) { return x.key < y.key; });
  return a;
}

// The publications of `a` that have a country only through their reprint address. Names are
// cs1's countries whole, as the run's names are.
std::int64_t count_reprint_only(const Collaboration& run, const AddressCountries& a) {
  if (a.reprint_fault) throw *a.reprint_fault;
  std::unordered_map<std::string, std::size_t> row_of_name;
  for (const Name& name : run.names) row_of_name.emplace(name.name, name.country);
  std::vector<std::size_t> row_of_country;
  row_of_country.reserve(a.countries.size());
  for (const Text& text : a.countries) {
    const auto it = row_of_name.find(TRIM(text));
    row_of_country.push_back(it == row_of_name.end() ? kNoRow : it->second);
  }
  const auto row_of = [&](std::size_t country) { return row_of_country[country]; };
  std::int64_t only = 0;
  for (std::size_t i = 0; i < a.addresses.size();) {
    std::size_t j = i;
    while (j < a.addresses.size() && a.addresses[j].key == a.addresses[i].key) ++j;
    if (only_through_reprint(a.addresses.data() + i, a.addresses.data() + j, row_of)) ++only;
    i = j;
  }
  return only;
}

// ---- core -----------------------------------------------------------------------------------

// A publication of core, as the figures need it.
struct CoreRecord {
  std::size_t year = 0;  // into the sorted year rows
  std::int64_t citations = 0;
  std::int64_t reprint = -1;  // into reprint_countries; -1 without one
};

struct Core {
  std::vector<YearRow> years;                       // sorted
  std::unordered_map<PaperKey, CoreRecord> of_key;  // paper key -> its first record
  std::vector<Text> reprint_countries;              // distinct, in the form of a name
  std::int64_t publications = 0;
};

// Years ascending: years of digits by their value, then other texts by their bytes, and
// the publications without a year last.
void sort_years(Core& core) {
  const auto rank = [](const YearRow& r) { return r.year.empty() ? 2 : r.number >= 0 ? 0 : 1; };
  std::vector<std::size_t> order(core.years.size());
  for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const YearRow& a = core.years[x];
    const YearRow& b = core.years[y];
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    if (rank(a) == 0 && a.number != b.number) return a.number < b.number;
    return a.year < b.year;
  });
  std::vector<std::size_t> position(order.size());
  std::vector<YearRow> sorted;
  for (std::size_t k = 0; k < order.size(); ++k) {
    position[order[k]] = k;
    sorted.push_back(std::move(core.years[order[k]]));
  }
  core.years = std::move(sorted);
  for (auto& [key, record] : core.of_key) record.year = position[record.year];
}

// ---- data ----------------------------------------------------------------------------------

// The country of a publication's reprint address, from the whole RP line as the import reads
// it (its pieces joined, the reprint author dropped, cut at the first period), the first
// address when it lists several (separated by ";"): its last comma-separated part made a
// country as the import and the analysis make an address's country, cut to `width` bytes as
// the names are. "" when there is none (the import keeps no reprint address then either).
// Only the last part matters, and reprint addresses end in few distinct ones: `known` keeps
// them.
Text reprint_country(Text joined, std::int64_t width, std::unordered_map<std::string, Text>& known) {
  Text address = reprint_address(std::move(joined));
  if (!above_blank(address)) return {};
  address = address.substr(0, address.find(';'));
  if (trimmed(ltrimmed(address)).empty()) return {};
  const std::size_t comma = address.rfind(',');
  const std::string_view last = comma == std::string_view::npos ? std::string_view(address)
                                                                : std::string_view(address).substr(comma + 1);
  const auto [it, added] = known.try_emplace(std::string(last));
  if (added) it->second = TRIM(SUBSTR(analysis::vocabulary_word(address_country(last)), 1, width));
  return it->second;
}

// The reprint country of every publication, in the order of data's "PT " lines, which is
// core's record order: an index into `countries`, -1 without one. Memory: 4 bytes per
// publication and the distinct countries.
struct ReprintCountries {
  std::vector<std::int32_t> of_publication;
  std::vector<Text> countries;  // distinct, in the form of a name
};

ReprintCountries read_reprint_countries(std::int64_t width) {
  const char* file = "data.dbf";
  open_table(file);
  const int tag = field_of(file, "FIELDN", false, 3);
  const int data = field_of(file, "DATA", false, 210);
  ReprintCountries r;
  std::unordered_map<std::string, Text> known;
  std::unordered_map<std::string, std::int32_t> index_of;
  bool reprint_seen = true;  // lines before the first publication are not read
  DBGOTOP();
  while (!DBEOF()) {
    const std::string_view t = FIELD_BYTES(tag);
    if (t == kPublicationTag) {
      r.of_publication.push_back(-1);
      reprint_seen = false;
    } else if (t == "RP " && !reprint_seen) {
      reprint_seen = true;
      Text joined = TRIM(FIELD_BYTES(data));
      for (DBSKIP(1); !DBEOF() && FIELD_BYTES(tag).substr(0, 2) == "  "; DBSKIP(1))
        add_reprint_line(joined, FIELD_BYTES(data));
      const Text country = reprint_country(std::move(joined), width, known);
      if (!country.empty()) {
        const auto [it, added] = index_of.try_emplace(country, static_cast<std::int32_t>(r.countries.size()));
        if (added) r.countries.push_back(country);
        r.of_publication.back() = it->second;
      }
      continue;
    }
    DBSKIP(1);
  }
  DBCLOSEAREA();
  return r;
}

Core read_core(std::int64_t name_width) {
  ReprintCountries reprints = read_reprint_countries(name_width);
  const char* file = "core.dbf";
  open_table(file);
  const int nr = field_of(file, "NR", false, 8);
  const int py = field_of(file, "PY", false, 10);
  const int tc = field_of(file, "TC", true, 6);
  field_of(file, "RP", false, 254);  // core's RP holds only the first piece: data has it whole
  Core core;
  core.reprint_countries = std::move(reprints.countries);
  std::map<std::string, std::size_t> row_of_year;
  std::size_t ordinal = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1), ++ordinal) {
    const std::string year = STRTRAN(FIELD_TEXT(py), " ", "");
    auto [it, added] = row_of_year.emplace(year, core.years.size());
    if (added) core.years.push_back(YearRow{year, year_value(year), 0, 0, 0});
    ++core.years[it->second].papers;
    ++core.publications;
    const Number cited = FIELD_NUM(tc);
    CoreRecord record{it->second, cited.is_integer ? cited.i : 0, -1};
    if (ordinal < reprints.of_publication.size()) record.reprint = reprints.of_publication[ordinal];
    core.of_key.emplace(paper_key(FIELD_TEXT(nr)), record);  // the first record of a key counts
  }
  DBCLOSEAREA();
  sort_years(core);
  return core;
}

// Publications whose reprint address lies in a country of the run, each counted once.
void count_corresponding(Collaboration& run, const Core& core, const countries::Identity& identity) {
  std::vector<std::optional<std::size_t>> row_of(core.reprint_countries.size());
  for (std::size_t k = 0; k < row_of.size(); ++k)
    row_of[k] = identity.group_of_text(core.reprint_countries[k]);
  for (const auto& [key, record] : core.of_key)
    if (record.reprint >= 0)
      if (const auto row = row_of[static_cast<std::size_t>(record.reprint)])
        ++run.countries[*row].corresponding;
}

// What the figures need of a publication that cs1 names.
Publication publication_of(const Core& core, PaperKey key) {
  const auto it = core.of_key.find(key);
  if (it == core.of_key.end())
    throw ReportError{"core.dbf", "has no publication " + shown(TRIM(key_text(key))) +
                                      ", which cs1.dbf names: " + kDifferentRuns};
  return Publication{it->second.year, it->second.citations, std::nullopt};
}

// ---- matrix ----------------------------------------------------------------------------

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

// The matrix, row by row: the analysis's sums over its columns, and each row's counts by
// name to the figures. Checked row by row against cs1.
analysis::MatrixSums read_matrix(std::size_t n, const PaperKeys& keys, const Core& core,
                                 PublicationSink& figures) {
  const char* file = "matrix.dbf";
  open_table(file);
  check_country_columns(file, n, 10);
  const std::int64_t rows = LASTREC();
  if (static_cast<std::size_t>(rows) != keys.keys.size())
    throw ReportError{file, "has " + count_text(rows) + " rows, but cs1.dbf names " +
                                std::to_string(keys.keys.size()) +
                                " publications with a country: " + kDifferentRuns};
  analysis::MatrixSums sums(static_cast<int>(n));
  std::vector<std::pair<int, Number>> counts;  // the record's non-zero counts
  NameCounts by_name;
  std::size_t r = 0;
  for (DBGOTOP(); !DBEOF(); DBSKIP(1), ++r) {
    counts.clear();
    by_name.clear();
    std::int64_t total = 0;
    for (int j = 1; j <= static_cast<int>(n); ++j) {
      const Number c = FIELD_NUM(j);
      if (!c.is_integer || c.i < 0)
        throw ReportError{file, "row " + std::to_string(r + 1) + ", column V" + std::to_string(j) +
                                    " holds no count of addresses: " + kDifferentRuns};
      if (c.i == 0) continue;
      counts.emplace_back(j, c);
      by_name.emplace_back(static_cast<std::size_t>(j - 1), c.i);
      total = checked_add(total, c.i, file);
    }
    const PaperKey key = keys.keys[r];
    if (total != keys.addresses[r])
      throw ReportError{file, "row " + std::to_string(r + 1) + " counts " + count_text(total) +
                                  " addresses, but cs1.dbf holds " + count_text(keys.addresses[r]) +
                                  " for publication " + shown(TRIM(key_text(key))) + ": " + kDifferentRuns};
    sums.add_record(counts);
    figures.add(key_text(key), by_name, publication_of(core, key));
  }
  DBCLOSEAREA();
  return sums;
}

// ---- cosine ---------------------------------------------------------------------------------

// The result screen's numbers, computed as the analysis computes them; every cosine is
// compared with the one the cosine table holds, so that a cosine table of another run or
// of an analysis that did not finish is found out. Returns the stored cosine texts of the
// pairs i < j of columns, [i * n + j], that share a publication.
std::unordered_map<std::size_t, std::string> check_cosines(const analysis::MatrixSums& sums, std::size_t n,
                                                           analysis::ResultNumbers& numbers) {
  const char* file = "cosine.dbf";
  open_table(file);
  check_country_columns(file, n, analysis::kCosineWidth);
  if (static_cast<std::size_t>(LASTREC()) != n)
    throw ReportError{file, "has " + count_text(LASTREC()) + " rows for " + std::to_string(n) +
                                " countries: " + kDifferentRuns};
  std::unordered_map<std::size_t, std::string> stored;
  analysis::cosines(
      sums,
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
        const Number& q = sums.cooccurrence(i, j);
        if (i < j && q.value() != 0) stored.emplace(at, LTRIM(TRIM(held)));
      },
      numbers);
  DBCLOSEAREA();
  return stored;
}

// ---- The two ways of reading a run ------------------------------------------------------------

// A finished analysis: words, cs1, core, matrix, cosine. False when a column of the matrix
// counts no publication: the analysis stopped there (`stop` says so).
bool read_finished(Study& study, Vocabulary& v, const Options& options,
                   const std::function<void(const std::string&)>& warn) {
  Collaboration& run = study.whole;
  const std::size_t n = v.words.size();
  // 1. The countries of the names.
  const countries::Identity identity = identify(run, v.words, v.columns, options);
  // 2. The rows of the matrix: the distinct paper keys of cs1, with their addresses, and the
  //    publications with a country only through their reprint address.
  const PaperKeys keys = read_paper_keys(run, kWordWidth);
  run.reprint_only = keys.reprint_only;
  bool merged = false;
  for (const Country& c : run.countries) merged = merged || c.spellings.size() > 1;
  // 3. The publications: years, times cited, reprint addresses.
  Core core = read_core(kWordWidth);
  run.years = std::move(core.years);
  run.publications = core.publications;
  set_periods(study, options, warn);
  // 4. The matrix, checked row by row against cs1, and the figures of the study and its
  //    periods.
  PublicationSink figures(study, merged);
  const analysis::MatrixSums sums = read_matrix(n, keys, core, figures);
  // 5. A column no publication counts: the analysis stopped there.
  if (const int zero = analysis::zero_column(sums); zero > 0) {
    v.stop = "Column V" + std::to_string(zero) +
             " of the matrix counts no publication (two countries whose first 10 letters are equal share "
             "one column), so the analysis stopped there.";
    return false;
  }
  // 6. The result screen's numbers, and the cosines checked against the cosine table.
  analysis::thresholds(sums, Number::integer(static_cast<std::int64_t>(keys.keys.size())), run.numbers);
  const auto stored = check_cosines(sums, n, run.numbers);
  // 7. Corresponding authors, then countries and links.
  count_corresponding(run, core, identity);
  std::vector<std::size_t> name_of_row(run.countries.size());
  for (std::size_t c = 0; c < run.countries.size(); ++c) name_of_row[c] = run.countries[c].spellings.front();
  figures.finish([&](std::size_t a, std::size_t b) -> Text {
    std::size_t i = name_of_row[a], j = name_of_row[b];
    if (i > j) std::swap(i, j);
    const auto it = stored.find(i * n + j);
    return it == stored.end() ? Text() : it->second;
  });
  warn_unused_lines(identity, options, warn);
  return true;
}

// An analysis that stopped early: cs1's countries, compared whole, and core.
void read_from_addresses(Study& study, const Vocabulary& v, const Options& options,
                         const std::function<void(const std::string&)>& warn) {
  Collaboration& run = study.whole;
  // 1. Every address with its country; the vocabulary must be these countries.
  const AddressCountries a = read_address_countries();
  bool same = a.countries.size() == v.words.size();
  for (std::size_t k = 0; same && k < a.countries.size(); ++k)
    same = TRIM(SUBSTR(a.countries[k], 1, kWordWidth)) == v.words[k];
  if (!same)
    throw ReportError{"words.dbf", "does not list the countries of cs1.dbf: " + std::string(kDifferentRuns)};
  // 2. The countries of the names: cs1's countries whole.
  std::vector<Text> names, columns;
  for (std::size_t k = 0; k < a.countries.size(); ++k) {
    names.push_back(TRIM(a.countries[k]));
    columns.push_back("v" + std::to_string(k + 1));
  }
  const countries::Identity identity = identify(run, std::move(names), std::move(columns), options);
  run.reprint_only = count_reprint_only(run, a);
  // 3. The publications.
  Core core = read_core(80);
  run.years = std::move(core.years);
  run.publications = core.publications;
  set_periods(study, options, warn);
  // 4. Each publication's addresses by name.
  PublicationSink figures(study, false);
  NameCounts counts;
  for (std::size_t i = 0; i < a.addresses.size();) {
    const PaperKey key = a.addresses[i].key;
    counts.clear();
    for (; i < a.addresses.size() && a.addresses[i].key == key; ++i)
      counts.emplace_back(a.addresses[i].country, 1);
    figures.add(key_text(key), counts, publication_of(core, key));
  }
  count_corresponding(run, core, identity);
  figures.finish({});
  run.analysis_finished = false;
  run.stop_reason = v.stop;
  warn_unused_lines(identity, options, warn);
}

}  // namespace

const char* table_being_read() { return g_table; }

Study read_run(const Options& options, const std::function<void(const std::string&)>& warn) {
  const auto fresh = [&](std::size_t analysed) {
    Study study;
    study.whole.thesaurus = options.thesaurus_file;
    study.whole.thesaurus_lines = options.thesaurus.lines.size();
    study.whole.analysis_countries = analysed;
    return study;
  };
  // 1. The vocabulary: one name per column, unless the analysis stopped before its matrix.
  Vocabulary v = read_vocabulary();
  Study study = fresh(v.words.size());
  // 2. A finished analysis, unless its tables show it stopped early.
  if (v.stop.empty() && read_finished(study, v, options, warn)) return study;
  // 3. From the addresses' countries.
  study = fresh(v.words.size());
  read_from_addresses(study, v, options, warn);
  return study;
}

}  // namespace wos::report
