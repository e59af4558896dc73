// The report's data files: countries.csv, links.csv, years.csv and country_years.csv
// (RFC 4180, CR LF line ends), network.graphml, and VOSviewer's map and network files
// (tab-separated).
#include <algorithm>
#include <initializer_list>
#include <string>
#include <unordered_map>
#include <vector>

#include "report/internal.h"

namespace wos::report {

namespace {

constexpr int kCoordinateDecimals = 1;  // as the SVG writes its coordinates
constexpr int kFractionalDecimals = 6;
constexpr int kShareDecimals = 4;
constexpr int kRatioDecimals = 4;  // association strength, Jaccard index
constexpr int kYearDecimals = 2;
constexpr int kCitationDecimals = 2;

std::string text(std::int64_t n) { return std::to_string(n); }

// Names come from the download as they stand: invalid UTF-8, NUL and other control
// characters, U+FFFE and U+FFFF are replaced (textfmt::valid_text) in every data file.
std::string label(const Country& c) { return textfmt::valid_text(c.name); }

std::string year_label(const YearRow& row) {
  return row.year.empty() ? "unknown" : textfmt::valid_text(row.year);
}

// The country's names, "; " between them.
std::string spellings(const Collaboration& run, const Country& c) {
  std::string out;
  for (const std::size_t n : c.spellings) {
    if (!out.empty()) out += "; ";
    out += textfmt::valid_text(run.names[n].name);
  }
  return out;
}

// Citations per paper, 2 decimals; "" without papers.
std::string citations_per_paper(const Country& c) {
  if (c.papers == 0) return "";
  return fixed(static_cast<double>(c.citations) / static_cast<double>(c.papers), kCitationDecimals);
}

// A position in network.svg; "" for a country not drawn there.
std::string coordinate(const Position& at, double v) { return at.drawn ? fixed(v, kCoordinateDecimals) : ""; }

// A header line of names.
void header(std::string& out, std::initializer_list<std::string_view> names) {
  CsvRow row(out);
  for (const std::string_view name : names) row.cell(name);
  row.end();
}

}  // namespace

void countries_csv(const Report& report, Output& file) {
  const Collaboration& run = report.run();
  std::string& out = file.text();
  header(out, {"country", "code", "iso3", "spellings", "papers", "fractional_papers", "addresses",
               "single_country", "international", "corresponding", "citations", "citations_per_paper",
               "partners", "strength_papers", "strength_fractional", "cluster", "x", "y"});
  for (std::size_t i = 0; i < run.countries.size(); ++i) {
    const Country& c = run.countries[i];
    const Position& at = report.pictures.positions[i];
    CsvRow(out)
        .text(label(c))
        .text(c.code)
        .text(c.iso3)
        .text(spellings(run, c))
        .integer(c.papers)
        .number(c.fractional_papers, kFractionalDecimals)
        .integer(c.addresses)
        .integer(c.single_country)
        .integer(c.international())
        .integer(c.corresponding)
        .integer(c.citations)
        .cell(citations_per_paper(c))
        .integer(c.partners)
        .integer(c.strength_papers)
        .number(c.strength_fractional, kFractionalDecimals)
        .integer(report.clusters.of[i])
        .cell(coordinate(at, at.x))
        .cell(coordinate(at, at.y))
        .end();
    file.spill();
  }
}

void links_csv(const Report& report, Output& file) {
  const Collaboration& run = report.run();
  std::string& out = file.text();
  header(out, {"country_a", "country_b", "code_a", "code_b", "papers", "fractional", "cooccurrence", "cosine",
               "association", "jaccard"});
  std::vector<std::string> names, codes;
  for (const Country& c : run.countries) {
    names.push_back(csv_field(label(c)));
    codes.push_back(csv_field(c.code));
  }
  for (const Link& l : run.links) {
    const auto a = static_cast<std::size_t>(l.a), b = static_cast<std::size_t>(l.b);
    CsvRow(out)
        .cell(names[a])
        .cell(names[b])
        .cell(codes[a])
        .cell(codes[b])
        .integer(l.papers)
        .number(l.fractional, kFractionalDecimals)
        .integer(l.cooccurrence)
        .cell(l.cosine)
        .number(l.association, kRatioDecimals)
        .number(l.jaccard, kRatioDecimals)
        .end();
    file.spill();
  }
}

void years_csv(const Report& report, Output& file) {
  std::string& out = file.text();
  header(out, {"year", "papers", "papers_with_country", "international", "international_share"});
  for (const YearRow& y : report.run().years) {
    CsvRow(out)
        .text(year_label(y))
        .integer(y.papers)
        .integer(y.papers_with_country)
        .integer(y.international)
        .number(share(y.international, y.papers_with_country), kShareDecimals)
        .end();
    file.spill();
  }
}

void country_years_csv(const Report& report, Output& file) {
  const Collaboration& run = report.run();
  std::string& out = file.text();
  header(out, {"country", "code", "year", "papers", "international", "fractional_papers"});
  for (const CountryYear& y : run.country_years) {
    const Country& c = run.countries[y.country];
    CsvRow(out)
        .text(label(c))
        .text(c.code)
        .text(year_label(run.years[y.year]))
        .integer(y.papers)
        .integer(y.international)
        .number(y.fractional_papers, kFractionalDecimals)
        .end();
    file.spill();
  }
}

// GraphML: the keys first, then one node per country (id = its alpha-3 code, or "x" and
// its first name's column) and one edge per link, each on one line (a network of every
// pair of 1,022 countries has half a million edges). `weight` repeats the fractional
// count: the attribute Gephi, igraph and networkx weigh by.
void network_graphml(const Report& report, Output& file) {
  const Collaboration& run = report.run();
  std::string& out = file.text();
  struct Key {
    const char* domain;
    const char* name;
    const char* type;
  };
  static constexpr Key kKeys[] = {
      {"node", "label", "string"},
      {"node", "code", "string"},
      {"node", "iso3", "string"},
      {"node", "spellings", "string"},
      {"node", "papers", "long"},
      {"node", "fractional_papers", "double"},
      {"node", "addresses", "long"},
      {"node", "single_country", "long"},
      {"node", "international", "long"},
      {"node", "corresponding", "long"},
      {"node", "citations", "long"},
      {"node", "citations_per_paper", "double"},
      {"node", "partners", "long"},
      {"node", "strength_papers", "long"},
      {"node", "strength_fractional", "double"},
      {"node", "cluster", "int"},
      {"node", "x", "double"},
      {"node", "y", "double"},
      {"edge", "papers", "long"},
      {"edge", "fractional", "double"},
      {"edge", "cooccurrence", "long"},
      {"edge", "cosine", "double"},
      {"edge", "association", "double"},
      {"edge", "jaccard", "double"},
      {"edge", "weight", "double"},
  };
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out +=
      "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"\n"
      "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "    xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
      "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n";
  for (std::size_t k = 0; k < std::size(kKeys); ++k)
    out += "<key id=\"d" + std::to_string(k) + "\" for=\"" + kKeys[k].domain + "\" attr.name=\"" +
           kKeys[k].name + "\" attr.type=\"" + kKeys[k].type + "\"/>\n";
  // Each period's papers, of a country and of a link: keys after the fixed ones, nodes'
  // first.
  const std::vector<PeriodModel>& periods = report.study.periods;
  const std::size_t node_key = std::size(kKeys), edge_key = node_key + periods.size();
  for (const char* domain : {"node", "edge"})
    for (std::size_t k = 0; k < periods.size(); ++k)
      out += "<key id=\"d" + std::to_string((domain[0] == 'n' ? node_key : edge_key) + k) + "\" for=\"" +
             domain + "\" attr.name=\"" + period_attribute(periods[k].period) + "\" attr.type=\"long\"/>\n";
  // The papers of each country and link (by the whole study's rows) in each period.
  const std::size_t m = run.countries.size();
  std::vector<std::vector<std::int64_t>> country_papers(periods.size(), std::vector<std::int64_t>(m, 0));
  std::vector<std::unordered_map<std::uint64_t, std::int64_t>> link_papers(periods.size());
  for (std::size_t k = 0; k < periods.size(); ++k) {
    for (std::size_t c = 0; c < periods[k].run.countries.size(); ++c)
      country_papers[k][periods[k].whole_row[c]] = periods[k].run.countries[c].papers;
    for (const PeriodLink& l : report.period_links[k]) link_papers[k].emplace(l.a * m + l.b, l.link->papers);
  }
  out += "<graph id=\"countries\" edgedefault=\"undirected\">\n";
  // One <data> per value; an empty value (no code, no cosine) is left out.
  const auto data = [&out](std::size_t key, const std::string& value) {
    if (value.empty()) return;
    out += "<data key=\"d" + std::to_string(key) + "\">" + value + "</data>";
  };
  for (std::size_t i = 0; i < run.countries.size(); ++i) {
    const Country& c = run.countries[i];
    const Position& at = report.pictures.positions[i];
    out += "<node id=\"" + xml_text(c.id) + "\">";
    data(0, xml_text(c.name));
    data(1, xml_text(c.code));
    data(2, xml_text(c.iso3));
    data(3, xml_text(spellings(run, c)));
    data(4, text(c.papers));
    data(5, fixed(c.fractional_papers, kFractionalDecimals));
    data(6, text(c.addresses));
    data(7, text(c.single_country));
    data(8, text(c.international()));
    data(9, text(c.corresponding));
    data(10, text(c.citations));
    data(11, citations_per_paper(c));
    data(12, text(c.partners));
    data(13, text(c.strength_papers));
    data(14, fixed(c.strength_fractional, kFractionalDecimals));
    data(15, std::to_string(report.clusters.of[i]));
    data(16, coordinate(at, at.x));  // left out for a country not drawn
    data(17, coordinate(at, at.y));
    for (std::size_t k = 0; k < periods.size(); ++k) data(node_key + k, text(country_papers[k][i]));
    out += "</node>\n";
    file.spill();
  }
  std::vector<std::string> ids;
  for (const Country& c : run.countries) ids.push_back(xml_text(c.id));
  for (const Link& l : run.links) {
    const std::string fractional = fixed(l.fractional, kFractionalDecimals);
    out += "<edge source=\"" + ids[static_cast<std::size_t>(l.a)] + "\" target=\"" +
           ids[static_cast<std::size_t>(l.b)] + "\">";
    data(18, text(l.papers));
    data(19, fractional);
    data(20, text(l.cooccurrence));
    data(21, l.cosine);
    data(22, fixed(l.association, kRatioDecimals));
    data(23, fixed(l.jaccard, kRatioDecimals));
    data(24, fractional);
    const std::uint64_t pair =
        static_cast<std::uint64_t>(std::min(l.a, l.b)) * m + static_cast<std::uint64_t>(std::max(l.a, l.b));
    for (std::size_t k = 0; k < periods.size(); ++k) {
      const auto it = link_papers[k].find(pair);
      data(edge_key + k, text(it == link_papers[k].end() ? 0 : it->second));
    }
    out += "</edge>\n";
    file.spill();
  }
  out += "</graph>\n</graphml>\n";
}

// VOSviewer's map file: a header line naming the attribute of each column, then one line
// per item. The item id is the country's row number. The positions of network.svg go in
// (y turned upward, as VOSviewer reads it) when every country is drawn there; else the
// file has no x and y, and VOSviewer lays the map out itself.
void vosviewer_map(const Report& report, Output& file) {
  const Collaboration& run = report.run();
  const std::vector<Position>& at = report.pictures.positions;
  std::string& out = file.text();
  const bool positions = std::all_of(at.begin(), at.end(), [](const Position& p) { return p.drawn; });
  out += positions ? "id\tlabel\tx\ty\t" : "id\tlabel\t";
  out +=
      "cluster\tweight<Links>\tweight<Total link strength>\tweight<Documents>\t"
      "weight<Citations>\tscore<Avg. pub. year>\tscore<Avg. citations>\n";
  for (std::size_t i = 0; i < run.countries.size(); ++i) {
    const Country& c = run.countries[i];
    const std::string year =
        c.year_count > 0 ? fixed(c.year_sum / static_cast<double>(c.year_count), kYearDecimals) : "";
    out += std::to_string(i + 1) + '\t' + vos_label(label(c)) + '\t';
    if (positions) out += coordinate(at[i], at[i].x) + '\t' + coordinate(at[i], -at[i].y) + '\t';
    out += std::to_string(vosviewer_cluster(report.clusters, i)) + '\t' + text(c.partners) + '\t' +
           fixed(c.strength_fractional, kFractionalDecimals) + '\t' + text(c.papers) + '\t' +
           text(c.citations) + '\t' + year + '\t' + citations_per_paper(c) + '\n';
    file.spill();
  }
}

// VOSviewer's network file: one line per link, the ids of its two items and its strength
// (the fractional count); no header.
void vosviewer_network(const Report& report, Output& file) {
  std::string& out = file.text();
  for (const Link& l : report.run().links) {
    append_integer(out, l.a + 1);
    out += '\t';
    append_integer(out, l.b + 1);
    out += '\t';
    append_fixed(out, l.fractional, kFractionalDecimals);
    out += '\n';
    file.spill();
  }
}

// The periods' files: one row per period and country with papers in it, and per period and
// link, in the period's own order (papers, most first, as the whole study's files).
void country_periods_csv(const Report& report, Output& file) {
  std::string& out = file.text();
  header(out, {"period", "country", "code", "papers", "fractional_papers", "international", "partners",
               "strength_papers"});
  for (const PeriodModel& period : report.study.periods) {
    const std::string name = csv_field(period.period.label);
    for (const Country& c : period.run.countries) {
      if (c.papers == 0) continue;
      CsvRow(out)
          .cell(name)
          .text(label(c))
          .text(c.code)
          .integer(c.papers)
          .number(c.fractional_papers, kFractionalDecimals)
          .integer(c.international())
          .integer(c.partners)
          .integer(c.strength_papers)
          .end();
      file.spill();
    }
  }
}

void link_periods_csv(const Report& report, Output& file) {
  std::string& out = file.text();
  header(out, {"period", "country_a", "country_b", "code_a", "code_b", "papers", "fractional", "association",
               "status"});
  for (std::size_t k = 0; k < report.study.periods.size(); ++k) {
    const PeriodModel& period = report.study.periods[k];
    const std::string name = csv_field(period.period.label);
    for (const PeriodLink& p : report.period_links[k]) {
      // The two countries in the whole study's order, as links.csv writes them, so that a
      // link's rows of every period name it alike.
      const Link& l = *p.link;
      const Country& a = report.run().countries[p.a];
      const Country& b = report.run().countries[p.b];
      CsvRow(out)
          .cell(name)
          .text(label(a))
          .text(label(b))
          .text(a.code)
          .text(b.code)
          .integer(l.papers)
          .number(l.fractional, kFractionalDecimals)
          .number(l.association, kRatioDecimals)
          .cell(p.status)
          .end();
      file.spill();
    }
  }
}

}  // namespace wos::report
