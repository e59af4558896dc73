// The report's data files: countries.csv, links.csv and years.csv (RFC 4180, CR LF line
// ends), network.graphml, and VOSviewer's map and network files (tab-separated).
#include <algorithm>
#include <string>

#include "report/internal.h"

namespace wos::report {

namespace {

constexpr int kCoordinateDecimals = 4;
constexpr int kFractionalDecimals = 6;
constexpr int kShareDecimals = 4;
constexpr int kYearDecimals = 2;
constexpr const char* kCsvLineEnd = "\r\n";
// VOSviewer takes cluster numbers up to 1000; clusters after it (single countries without
// links, in a download of more than a thousand countries) share the last one.
constexpr int kVosviewerLastCluster = 1000;

std::string text(std::int64_t n) { return std::to_string(n); }

std::string label(const Country& c) { return valid_utf8(c.name); }

std::string year_label(const YearRow& row) { return row.year.empty() ? "unknown" : valid_utf8(row.year); }

double share(std::int64_t part, std::int64_t whole) {
  return whole > 0 ? static_cast<double>(part) / static_cast<double>(whole) : 0.0;
}

}  // namespace

std::string countries_csv(const Collaboration& run) {
  std::string out =
      "country,column,papers,addresses,partners,strength_papers,strength_fractional,cluster,x,y";
  out += kCsvLineEnd;
  for (const Country& c : run.countries) {
    out += csv_field(label(c)) + ',' + csv_field(valid_utf8(c.column)) + ',' + text(c.papers) + ',' +
           text(c.addresses) + ',' + text(c.partners) + ',' + text(c.strength_papers) + ',' +
           fixed(c.strength_fractional, kFractionalDecimals) + ',' + std::to_string(c.cluster) + ',' +
           fixed(c.x, kCoordinateDecimals) + ',' + fixed(c.y, kCoordinateDecimals) + kCsvLineEnd;
  }
  return out;
}

std::string links_csv(const Collaboration& run) {
  std::string out = "country_a,country_b,cooccurrence,papers,fractional,cosine";
  out += kCsvLineEnd;
  for (const Link& l : run.links) {
    out += csv_field(label(run.countries[static_cast<std::size_t>(l.a)])) + ',' +
           csv_field(label(run.countries[static_cast<std::size_t>(l.b)])) + ',' + text(l.cooccurrence) + ',' +
           text(l.papers) + ',' + fixed(l.fractional, kFractionalDecimals) + ',' + l.cosine + kCsvLineEnd;
  }
  return out;
}

std::string years_csv(const Collaboration& run) {
  std::string out = "year,papers,papers_with_country,international,international_share";
  out += kCsvLineEnd;
  for (const YearRow& y : run.years) {
    out += csv_field(year_label(y)) + ',' + text(y.papers) + ',' + text(y.papers_with_country) + ',' +
           text(y.international) + ',' +
           fixed(share(y.international, y.papers_with_country), kShareDecimals) + kCsvLineEnd;
  }
  return out;
}

// GraphML: the keys first, then one node per country (id = its column name) and one edge
// per link.
std::string network_graphml(const Collaboration& run) {
  struct Key {
    const char* id;
    const char* domain;
    const char* name;
    const char* type;
  };
  static constexpr Key kKeys[] = {
      {"label", "node", "label", "string"},
      {"papers", "node", "papers", "long"},
      {"addresses", "node", "addresses", "long"},
      {"cluster", "node", "cluster", "int"},
      {"x", "node", "x", "double"},
      {"y", "node", "y", "double"},
      {"cooccurrence", "edge", "cooccurrence", "long"},
      {"edge_papers", "edge", "papers", "long"},
      {"fractional", "edge", "fractional", "double"},
      {"cosine", "edge", "cosine", "double"},
  };
  std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out +=
      "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"\n"
      "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "    xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
      "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n";
  for (const Key& k : kKeys)
    out += std::string("  <key id=\"") + k.id + "\" for=\"" + k.domain + "\" attr.name=\"" + k.name +
           "\" attr.type=\"" + k.type + "\"/>\n";
  out += "  <graph id=\"countries\" edgedefault=\"undirected\">\n";
  const auto data = [](const char* key, const std::string& value) {
    return std::string("      <data key=\"") + key + "\">" + value + "</data>\n";
  };
  for (const Country& c : run.countries) {
    out += "    <node id=\"" + xml_text(c.column) + "\">\n";
    out += data("label", xml_text(label(c)));
    out += data("papers", text(c.papers));
    out += data("addresses", text(c.addresses));
    out += data("cluster", std::to_string(c.cluster));
    out += data("x", fixed(c.x, kCoordinateDecimals));
    out += data("y", fixed(c.y, kCoordinateDecimals));
    out += "    </node>\n";
  }
  for (std::size_t e = 0; e < run.links.size(); ++e) {
    const Link& l = run.links[e];
    out += "    <edge id=\"e" + std::to_string(e + 1) + "\" source=\"" +
           xml_text(run.countries[static_cast<std::size_t>(l.a)].column) + "\" target=\"" +
           xml_text(run.countries[static_cast<std::size_t>(l.b)].column) + "\">\n";
    out += data("cooccurrence", text(l.cooccurrence));
    out += data("edge_papers", text(l.papers));
    out += data("fractional", fixed(l.fractional, kFractionalDecimals));
    out += data("cosine", l.cosine);
    out += "    </edge>\n";
  }
  out += "  </graph>\n</graphml>\n";
  return out;
}

// VOSviewer's map file: a header line naming the attribute of each column, then one line
// per item. The item id is the country's vocabulary number.
std::string vosviewer_map(const Collaboration& run) {
  std::string out =
      "id\tlabel\tx\ty\tcluster\tweight<Links>\tweight<Total link strength>\tweight<Documents>\t"
      "score<Avg. pub. year>\n";
  for (std::size_t i = 0; i < run.countries.size(); ++i) {
    const Country& c = run.countries[i];
    const std::string year =
        c.year_count > 0 ? fixed(c.year_sum / static_cast<double>(c.year_count), kYearDecimals) : "";
    out += std::to_string(i + 1) + '\t' + vos_label(label(c)) + '\t' + fixed(c.x, kCoordinateDecimals) +
           '\t' + fixed(c.y, kCoordinateDecimals) + '\t' +
           std::to_string(std::min(c.cluster, kVosviewerLastCluster)) + '\t' + text(c.partners) + '\t' +
           fixed(c.strength_fractional, kFractionalDecimals) + '\t' + text(c.papers) + '\t' + year + '\n';
  }
  return out;
}

// VOSviewer's network file: one line per link, the ids of its two items and its strength
// (the fractional count); no header.
std::string vosviewer_network(const Collaboration& run) {
  std::string out;
  for (const Link& l : run.links)
    out += std::to_string(l.a + 1) + '\t' + std::to_string(l.b + 1) + '\t' +
           fixed(l.fractional, kFractionalDecimals) + '\n';
  return out;
}

}  // namespace wos::report
