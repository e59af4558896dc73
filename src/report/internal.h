// The pieces of the report, shared between its source files and reachable from the tests:
// what it reads from the run's tables, the network figures, and the writers of its files.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "countries/countries.h"
#include "textfmt/textfmt.h"
#include "values/value.h"

namespace wos::report {

// A reason to stop: the file it concerns (as the user knows it: "matrix.dbf",
// "report/index.html") and what is wrong, in words.
struct ReportError {
  std::string file;
  std::string reason;
};

// ---- What the report is made of ------------------------------------------------------

// A name of the run's vocabulary: WORD of words (a finished analysis), or a distinct
// country of cs1 (an analysis that stopped early).
struct Name {
  Text name;                // bytes of the download, without trailing blanks
  Text column;              // "v7": its column of matrix (stopped early: its rank among the names)
  std::size_t country = 0;  // its row of countries
};

// One country: the names of one identity (countries/countries.h). Counts over the
// publications with a country; c(i,k) is the number of addresses of publication k in
// country i, n(k) its addresses in all countries.
struct Country {
  Text name;                                // display name; without code, the name as written
  std::string code, iso3;                   // ISO 3166-1 alpha-2 and alpha-3; "" without code
  const countries::Country* iso = nullptr;  // nullptr without code
  std::vector<std::size_t> spellings;       // its names, indexes into Collaboration::names
  bool recognised = true;                   // false: a name that matches no country
  std::int64_t papers = 0;                  // publications with c(i,k) > 0
  double fractional_papers = 0;             // sum of c(i,k) / n(k)
  std::int64_t addresses = 0;               // sum of c(i,k)
  std::int64_t single_country = 0;          // publications whose only country this is
  std::int64_t corresponding = 0;           // publications whose reprint address lies here
  std::int64_t citations = 0;               // sum of TC over its publications
  std::int64_t partners = 0;                // countries j with papers(i,j) > 0
  std::int64_t strength_papers = 0;         // sum over j of papers(i,j)
  double strength_fractional = 0;           // sum over j of fractional(i,j)
  double year_sum = 0;                      // publication years of its papers that have one
  std::int64_t year_count = 0;
  std::vector<std::string> keys;  // not recognised: paper keys of its first publications
  int cluster = 0;                // 1.. by decreasing size; isolated countries last
  // Drawn in network.svg (enough papers): the centre of its circle there, in the picture's
  // pixels (y grows downward).
  bool drawn = false;
  double x = 0, y = 0;
  double r = 0;  // its circle's radius there

  std::int64_t international() const { return papers - single_country; }
  // The node id of the network files: the alpha-3 code, or "x" and the first name's column.
  std::string id;
};

// A pair of countries (indexes a < b into Collaboration::countries) that shares at least
// one publication.
struct Link {
  int a = 0, b = 0;
  std::int64_t papers = 0;        // publications with both counts > 0
  double fractional = 0;          // sum of c(a,k) c(b,k) / (n(k) - 1), n(k) > 1
  std::int64_t cooccurrence = 0;  // sum of c(a,k) c(b,k)
  Text cosine;                    // as the analysis stores a cosine, without blanks; "" when it stopped
  double cosine_value = 0;
  double association = 0;  // papers(a,b) N / (papers(a) papers(b))
  double jaccard = 0;      // papers(a,b) / (papers(a) + papers(b) - papers(a,b))
};

// Publications of one publication year (core's PY without blanks; "" when there is none).
struct YearRow {
  Text year;
  long long number = -1;                 // the year as a number when it is digits only, else -1
  std::int64_t papers = 0;               // in core
  std::int64_t papers_with_country = 0;  // with an address in a country
  std::int64_t international = 0;        // with addresses in 2 or more countries
};

// A country's publications of one year.
struct CountryYear {
  std::size_t country = 0;  // into countries
  std::size_t year = 0;     // into years
  std::int64_t papers = 0;
  std::int64_t international = 0;
  double fractional_papers = 0;
};

struct Collaboration {
  std::vector<Name> names;                 // vocabulary order
  std::vector<Country> countries;          // by papers, most first, then name
  std::vector<Link> links;                 // by papers, then fractional, most first; then names
  std::vector<YearRow> years;              // ascending, the row without a year last
  std::vector<CountryYear> country_years;  // by country, then year
  std::int64_t publications = 0;           // records of core
  std::int64_t papers_with_country = 0;
  std::int64_t international = 0;
  // The analysis's result screen: its four numbers when it finished, else why it stopped.
  bool analysis_finished = true;
  std::string stop_reason;
  analysis::ResultNumbers numbers;
  std::size_t analysis_countries = 0;  // records of words
  // The thesaurus the names went through ("" without one) and its lines.
  std::string thesaurus;
  std::size_t thesaurus_lines = 0;
  // Filled by the network step.
  int clusters = 0;
  int linked_clusters = 0;  // clusters of countries with links (numbered first)
  double modularity = 0;
};

// How the report is asked for.
struct Options {
  std::string thesaurus_file;              // "" without --thesaurus
  countries::Thesaurus thesaurus;          // its lines
  std::optional<std::int64_t> min_papers;  // --min-papers N: the countries drawn in network.svg
};

// ---- Shared figures ----------------------------------------------------------------------

// part / whole, 0 when whole is 0.
inline double share(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// A country's colour in the picture and on the page: its cluster's among the first seven,
// grey for the clusters after them, light grey without a link.
const char* cluster_colour(const Country& c);

// ---- Steps -----------------------------------------------------------------------------

// The command's arguments (--thesaurus FILE, --min-papers N); a usage error as one line,
// nullopt when good.
std::optional<std::string> parse_options(const std::vector<std::string>& args, Options& options);
// Reads and parses the thesaurus file, when one was given. Throws ReportError naming the
// file, or the file and line.
void read_thesaurus(Options& options);
// The line the command prints when the report is made:
// "report/: 161 countries, 2,467 links; open report/index.html".
std::string success_line(const Collaboration& run);

// Reads words, cs1, core, matrix and cosine from the current folder, checks that they are
// the tables of one analysis, and computes every figure for the countries the names
// belong to. When the analysis stopped early (the country limit, or a column that counts
// no publication) the figures come from cs1's countries and core, without cosines.
// Throws ReportError. `warn` receives each warning (a thesaurus line naming nothing).
Collaboration read_run(const Options& options, const std::function<void(const std::string&)>& warn);
// The table read_run() opened last ("matrix.dbf"), for failures that name only a field.
const char* table_being_read();

// Clusters: Leiden, the modularity objective on the fractional weights, from a fixed
// seed. Throws ReportError when the network library fails.
void find_clusters(Collaboration& run);

// The report's two pictures. Drawing the network decides which countries are drawn and
// where (Country::drawn, x, y). Throws ReportError when the network library fails.
struct Pictures {
  std::string network;  // network.svg
  std::string world;    // world.svg
};
Pictures draw_pictures(Collaboration& run, const Options& options);

// Where a file's text goes: the writer appends to text() and calls spill() after each
// line; the text is handed on to the file a megabyte at a time, so a file of half a
// million links never sits whole in memory.
class Output {
 public:
  explicit Output(std::function<void(std::string_view)> write) : write_(std::move(write)) {}
  std::string& text() { return text_; }
  void spill() {
    if (text_.size() >= kPiece) flush();
  }
  void flush() {
    if (!text_.empty()) write_(text_);
    text_.clear();
  }

 private:
  static constexpr std::size_t kPiece = 1 << 20;
  std::function<void(std::string_view)> write_;
  std::string text_;
};

// The data files, written as they are made.
void countries_csv(const Collaboration& run, Output& out);
void links_csv(const Collaboration& run, Output& out);
void years_csv(const Collaboration& run, Output& out);
void country_years_csv(const Collaboration& run, Output& out);
void network_graphml(const Collaboration& run, Output& out);
void vosviewer_map(const Collaboration& run, Output& out);
void vosviewer_network(const Collaboration& run, Output& out);
// VOSviewer Online's JSON file: items, links, clusters and the terminology.
void vosviewer_json(const Collaboration& run, Output& out);
// The page, made in memory since it holds both pictures (a few hundred kilobytes each).
std::string index_html(const Collaboration& run, const Pictures& pictures);

// ---- Text of the files -------------------------------------------------------------------

using textfmt::thousands;
using textfmt::valid_utf8;
using textfmt::xml_text;
// A CSV text field (RFC 4180): quoted when it holds a comma, a quote, CR or LF; "'" in
// front when it begins with "=", "+", "-", "@", a tab or a CR (no formula in a spreadsheet).
std::string csv_field(std::string_view utf8);
// A VOSviewer label: tabs, line ends and other control characters become blanks; "'" in
// front as in a CSV text field; in double quotes (quotes doubled) when it holds a comma, a
// semicolon or a quote.
std::string vos_label(std::string_view utf8);
// A number with a fixed number of decimals ("-0.0000" written as "0.0000").
inline std::string fixed(double value, int decimals) { return textfmt::decimals(value, decimals); }
// The same, and integers, appended to a file's text without a temporary.
inline void append_fixed(std::string& out, double value, int decimals) {
  textfmt::append_decimals(out, value, decimals);
}
void append_integer(std::string& out, std::int64_t value);
// The text of a result-screen number, as the analysis's screen shows it.
using analysis::screen_number;

}  // namespace wos::report
