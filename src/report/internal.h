// The pieces of the report, shared between its source files and reachable from the tests:
// what it reads from the run's tables, the network figures, and the writers of its files.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "values/value.h"

namespace wos::report {

// A reason to stop: the file it concerns (as the user knows it: "matrix.dbf",
// "report/index.html") and what is wrong, in words.
struct ReportError {
  std::string file;
  std::string reason;
};

// ---- What the report is made of ------------------------------------------------------

// One country: vocabulary record k of words, column Vk of matrix. Counts over the
// publications of matrix; c(i,k) is the country's count in publication k.
struct Country {
  Text name;                         // WORD without trailing blanks: bytes of the download
  Text column;                       // VARNAME without blanks: "v7"
  std::int64_t papers = 0;           // publications with c(i,k) > 0
  std::int64_t addresses = 0;        // sum of c(i,k)
  std::int64_t partners = 0;         // countries j with papers(i,j) > 0
  std::int64_t strength_papers = 0;  // sum over j of papers(i,j)
  double strength_fractional = 0;    // sum over j of fractional(i,j)
  double year_sum = 0;               // publication years of its papers that have one
  std::int64_t year_count = 0;
  int cluster = 0;      // 1.. by decreasing size; isolated countries last
  double x = 0, y = 0;  // layout, normalised (linked countries within -1..1)
};

// A pair a < b (vocabulary order, 0-based) that shares at least one publication.
struct Link {
  int a = 0, b = 0;
  std::int64_t cooccurrence = 0;  // sum of c(a,k) c(b,k)
  std::int64_t papers = 0;        // publications with both counts > 0
  double fractional = 0;          // sum of c(a,k) c(b,k) / (n(k) - 1), n(k) > 1
  Text cosine;                    // as the cosine table stores it, without blanks
  double cosine_value = 0;
};

// Publications of one publication year (core's PY without blanks; "" when there is none).
struct YearRow {
  Text year;
  long long number = -1;                 // the year as a number when it is digits only, else -1
  std::int64_t papers = 0;               // in core
  std::int64_t papers_with_country = 0;  // with a row in matrix
  std::int64_t international = 0;        // whose row has 2 or more non-zero columns
};

struct Collaboration {
  std::vector<Country> countries;  // vocabulary order
  std::vector<Link> links;         // by a, then b
  std::vector<YearRow> years;      // ascending, the row without a year last
  std::int64_t publications = 0;   // records of core
  std::int64_t papers_with_country = 0;
  std::int64_t international = 0;
  analysis::ResultNumbers numbers;  // the result screen's four numbers
  // Filled by the network step.
  int clusters = 0;
  int linked_clusters = 0;  // clusters of countries with links (numbered first)
  double modularity = 0;
};

// ---- Shared figures ----------------------------------------------------------------------

// part / whole, 0 when whole is 0.
inline double share(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

// Whether link x is stronger than link y (indexes into run.links): the larger fractional
// count, then the earlier link.
inline bool stronger_link(const Collaboration& run, std::size_t x, std::size_t y) {
  if (run.links[x].fractional != run.links[y].fractional)
    return run.links[x].fractional > run.links[y].fractional;
  return x < y;
}

// The countries (indexes) by papers, most first; ties in vocabulary order.
std::vector<std::size_t> countries_by_papers(const Collaboration& run);

// A country's colour in the picture and on the page: its cluster's among the first seven,
// grey for the clusters after them, light grey without a link.
const char* cluster_colour(const Country& c);

// ---- Steps -----------------------------------------------------------------------------

// Reads words, cs1, core, matrix and cosine from the current folder, checks that they are
// the tables of one finished analysis, and computes every figure. Throws ReportError.
Collaboration read_run();
// The table read_run() opened last ("matrix.dbf"), for failures that name only a field.
const char* table_being_read();

// Clusters (Leiden, modularity on the fractional weights) and the force-directed layout.
// Throws ReportError when the network library fails.
void cluster_and_lay_out(Collaboration& run);

// The links the picture draws, as indexes into run.links, weakest first: those whose
// cosine lies above the upper threshold and each linked country's strongest link, at
// most kDrawnLinksCap of the former (the strongest by fractional count).
inline constexpr std::size_t kDrawnLinksCap = 2000;
struct DrawnLinks {
  std::vector<std::size_t> links;
  std::size_t above_threshold = 0;  // links above the threshold, before the cap
  bool capped = false;
};
DrawnLinks drawn_links(const Collaboration& run);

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
void network_graphml(const Collaboration& run, Output& out);
void vosviewer_map(const Collaboration& run, Output& out);
void vosviewer_network(const Collaboration& run, Output& out);
// The picture and the page: a few hundred kilobytes at most (the picture draws at most
// kDrawnLinksCap links and 50 labels), made in memory since the page holds the picture.
std::string network_svg(const Collaboration& run);
std::string index_html(const Collaboration& run, const std::string& svg);

// ---- Text of the files -------------------------------------------------------------------

// Bytes as UTF-8: valid sequences pass, each maximal invalid subpart becomes U+FFFD.
std::string valid_utf8(std::string_view bytes);
// Number of code points of valid UTF-8.
std::size_t code_points(std::string_view utf8);
// A CSV text field (RFC 4180): quoted when it holds a comma, a quote, CR or LF; "'" in
// front when it begins with "=", "+", "-", "@", a tab or a CR (no formula in a spreadsheet).
std::string csv_field(std::string_view utf8);
// Character data or an attribute value of XML and HTML: the five special characters,
// tab, CR and LF as references, and the characters XML 1.0 forbids as U+FFFD.
std::string xml_text(std::string_view utf8);
// A VOSviewer label: tabs, line ends and other control characters become blanks; "'" in
// front as in a CSV text field; in double quotes (quotes doubled) when it holds a comma, a
// semicolon or a quote.
std::string vos_label(std::string_view utf8);
// A number with a fixed number of decimals ("-0.0000" written as "0.0000").
std::string fixed(double value, int decimals);
// The same, and integers, appended to a file's text without a temporary.
void append_fixed(std::string& out, double value, int decimals);
void append_integer(std::string& out, std::int64_t value);
// The text of a result-screen number, as the analysis's screen shows it.
using analysis::screen_number;

}  // namespace wos::report
