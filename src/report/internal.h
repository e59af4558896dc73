// The pieces of the report, shared between its source files and reachable from the tests:
// what it reads from the run's tables, the network figures, and the writers of its files.
#pragma once

#include <algorithm>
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
  std::int64_t reprint_only = 0;  // publications with a country only through their reprint address
  // The analysis's result screen: its four numbers when it finished, else why it stopped.
  bool analysis_finished = true;
  std::string stop_reason;
  analysis::ResultNumbers numbers;
  std::size_t analysis_countries = 0;  // records of words
  // The thesaurus the names went through ("" without one) and its lines.
  std::string thesaurus;
  std::size_t thesaurus_lines = 0;
};

// A span of whole publication years, both ends included, labelled as the user wrote it
// ("2001-2010", "2005") or as the report chose it.
struct Period {
  std::string label;
  long long first = 0, last = 0;
};

// The study's figures for the publications of one period, counted as the whole study's:
// its own countries (the same identity, ordered by the period's papers) and links.
struct PeriodModel {
  Period period;
  Collaboration run;
  std::vector<std::size_t> whole_row;  // per country of `run`: its row of the whole study
};

// The whole study and its periods.
struct Study {
  Collaboration whole;
  std::vector<PeriodModel> periods;  // by their first year
  bool periods_given = false;        // --periods; else the report chose them
  std::string single_reason;         // chosen as one period: why ("" otherwise)
  std::int64_t undated = 0;          // publications of core without a publication year
  std::int64_t outside = 0;          // dated publications in no given period
};

// How the report is asked for.
struct Options {
  std::string thesaurus_file;              // "" without --thesaurus
  countries::Thesaurus thesaurus;          // its lines
  std::optional<std::int64_t> min_papers;  // --min-papers N: the countries drawn in network.svg
  std::vector<Period> periods;             // --periods A-B,C-D: sorted by first year; empty: chosen
};

// ---- Shared figures ----------------------------------------------------------------------

// part / whole, 0 when whole is 0.
inline double share(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// ---- Steps -----------------------------------------------------------------------------

// The command's arguments (--thesaurus FILE, --min-papers N); a usage error as one line,
// nullopt when good.
std::optional<std::string> parse_options(const std::vector<std::string>& args, Options& options);
// --periods: "2001-2010,2011-2020,2021" into periods sorted by their first year; a usage
// error as one line naming the bad period (not YYYY-YYYY or YYYY, ending before it starts,
// overlapping another).
std::optional<std::string> parse_periods(std::string_view text, std::vector<Period>& periods);
// The periods the report chooses from the publication years of the study (YearRow::papers
// of the rows with a year): one period, or none without a dated publication, with the
// reason in `single_reason`.
std::vector<Period> choose_periods(const std::vector<YearRow>& years, std::string& single_reason);
// The study's periods from the options or chosen, once study.whole.years is read; a period
// without any publication is named through `warn`.
void set_periods(Study& study, const Options& options, const std::function<void(const std::string&)>& warn);
// A link of a period and how it changed: its countries as rows of the whole study
// (a < b), and its papers and association strength in the period before (0 without).
struct PeriodLink {
  const Link* link = nullptr;
  std::size_t a = 0, b = 0;
  const char* status = "";  // "new" (no shared paper in the periods before), "grew", "fell", "same"
  std::int64_t previous_papers = 0;
  double previous_association = 0;
};
// Per period, its links in the period's order.
std::vector<std::vector<PeriodLink>> period_links(const Study& study);
// "papers_2001_2010": the GraphML attribute of a period's papers.
std::string period_attribute(const Period& period);
// Reads and parses the thesaurus file, when one was given. Throws ReportError naming the
// file, or the file and line.
void read_thesaurus(Options& options);
// The line the command prints when the report is made:
// "report/: 161 countries, 2,467 links; open report/index.html".
std::string success_line(const Collaboration& run);

// Reads words, cs1, core, matrix and cosine from the current folder, checks that they are
// the tables of one analysis, and computes every figure for the countries the names
// belong to, for the whole study and for each period. When the analysis stopped early
// (the country limit, or a column that counts no publication) the figures come from cs1's
// countries and core, without cosines. Throws ReportError. `warn` receives each warning
// (a thesaurus line naming nothing).
Study read_run(const Options& options, const std::function<void(const std::string&)>& warn);
// The table read_run() opened last ("matrix.dbf"), for failures that name only a field.
const char* table_being_read();

// Clusters: Leiden, the modularity objective on the fractional weights, from a fixed
// seed. Throws ReportError when the network library fails.
struct Clusters {
  std::vector<int> of;  // per country: 1.. by decreasing size; isolated countries last
  int count = 0;
  int linked = 0;  // clusters of countries with links (numbered first)
  double modularity = 0;
};
Clusters find_clusters(const Collaboration& run);

// VOSviewer takes cluster numbers up to 1000; clusters after it (single countries without
// links, in a download of more than a thousand countries) share the last one.
constexpr int kVosviewerLastCluster = 1000;
// A country's cluster number in VOSviewer's files.
inline int vosviewer_cluster(const Clusters& clusters, std::size_t country) {
  return std::min(clusters.of[country], kVosviewerLastCluster);
}

// A country's colour in the picture and on the page: its cluster's among the first seven,
// grey for the clusters after them, light grey without a link.
const char* cluster_colour(const Collaboration& run, const Clusters& clusters, std::size_t country);

// The report's two pictures, and where the network picture draws each country (those with
// enough papers): the centre of its circle, in the picture's pixels (y grows downward).
// Throws ReportError when the network library fails.
struct Position {
  bool drawn = false;
  double x = 0, y = 0, r = 0;
};
struct Pictures {
  std::string network;              // network.svg
  std::string world;                // world.svg
  std::vector<Position> positions;  // per country
};
Pictures draw_pictures(const Collaboration& run, const Clusters& clusters, const Options& options);

// What the files are written from: the study and the results of the later steps.
struct Report {
  const Study& study;
  const Clusters& clusters;
  const Pictures& pictures;
  const std::vector<std::vector<PeriodLink>>& period_links;
  const Collaboration& run() const { return study.whole; }
};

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

// The network of period k at the whole network's positions, small (a figure of a row of
// them): the countries drawn in network.svg that have papers in the period, their circles'
// areas by the period's papers on the whole picture's scale, and the period's links
// between them.
std::string period_picture(const Report& report, std::size_t k);

// The data files, written as they are made.
void countries_csv(const Report& report, Output& out);
void links_csv(const Report& report, Output& out);
void years_csv(const Report& report, Output& out);
void country_years_csv(const Report& report, Output& out);
void network_graphml(const Report& report, Output& out);
void vosviewer_map(const Report& report, Output& out);
void vosviewer_network(const Report& report, Output& out);
// VOSviewer Online's JSON file: items, links, clusters and the terminology.
void vosviewer_json(const Report& report, Output& out);
void country_periods_csv(const Report& report, Output& out);
void link_periods_csv(const Report& report, Output& out);
// The thesaurus template: every name without a country, one a line, for --thesaurus.
void thesaurus_template(const Collaboration& run, Output& out);
// The page, made in memory since it holds both pictures (a few hundred kilobytes each).
std::string index_html(const Report& report);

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

// One row of a CSV file, cell by cell: commas between the cells, CR LF at its end.
class CsvRow {
 public:
  explicit CsvRow(std::string& out) : out_(out) {}
  CsvRow& text(std::string_view utf8) { return cell(csv_field(utf8)); }  // quoted when needed
  CsvRow& cell(std::string_view written);                                // as it is
  CsvRow& integer(std::int64_t value);
  CsvRow& number(double value, int decimals);
  void end();

 private:
  void next();
  std::string& out_;
  bool first_ = true;
};
// The text of a result-screen number, as the analysis's screen shows it.
using analysis::screen_number;

}  // namespace wos::report
