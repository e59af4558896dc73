// The report's data files: countries.csv, links.csv and years.csv (RFC 4180, CR LF line
// ends), network.graphml, and VOSviewer's map and network files (tab-separated).
#include <algorithm>
#include <string>
#include <vector>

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

}  // namespace

void countries_csv(const Collaboration& run, Output& file) {
  std::string& out = file.text();
  out += "country,column,papers,addresses,partners,strength_papers,strength_fractional,cluster,x,y";
  out += kCsvLineEnd;
  for (const Country& c : run.countries) {
    out += csv_field(label(c)) + ',' + csv_field(valid_utf8(c.column)) + ',' + text(c.papers) + ',' +
           text(c.addresses) + ',' + text(c.partners) + ',' + text(c.strength_papers) + ',' +
           fixed(c.strength_fractional, kFractionalDecimals) + ',' + std::to_string(c.cluster) + ',' +
           fixed(c.x, kCoordinateDecimals) + ',' + fixed(c.y, kCoordinateDecimals) + kCsvLineEnd;
    file.spill();
  }
}

void links_csv(const Collaboration& run, Output& file) {
  std::string& out = file.text();
  out += "country_a,country_b,cooccurrence,papers,fractional,cosine";
  out += kCsvLineEnd;
  std::vector<std::string> names;
  for (const Country& c : run.countries) names.push_back(csv_field(label(c)));
  for (const Link& l : run.links) {
    out += names[static_cast<std::size_t>(l.a)];
    out += ',';
    out += names[static_cast<std::size_t>(l.b)];
    out += ',';
    append_integer(out, l.cooccurrence);
    out += ',';
    append_integer(out, l.papers);
    out += ',';
    append_fixed(out, l.fractional, kFractionalDecimals);
    out += ',';
    out += l.cosine;
    out += kCsvLineEnd;
    file.spill();
  }
}

void years_csv(const Collaboration& run, Output& file) {
  std::string& out = file.text();
  out += "year,papers,papers_with_country,international,international_share";
  out += kCsvLineEnd;
  for (const YearRow& y : run.years) {
    out += csv_field(year_label(y)) + ',' + text(y.papers) + ',' + text(y.papers_with_country) + ',' +
           text(y.international) + ',' +
           fixed(share(y.international, y.papers_with_country), kShareDecimals) + kCsvLineEnd;
    file.spill();
  }
}

// GraphML: the keys first, then one node per country (id = its column name) and one edge
// per link, each on one line (a network of every pair of 1,022 countries has half a
// million edges).
void network_graphml(const Collaboration& run, Output& file) {
  std::string& out = file.text();
  struct Key {
    const char* id;
    const char* domain;
    const char* name;
    const char* type;
  };
  static constexpr Key kKeys[] = {
      {"d0", "node", "label", "string"},      {"d1", "node", "papers", "long"},
      {"d2", "node", "addresses", "long"},    {"d3", "node", "cluster", "int"},
      {"d4", "node", "x", "double"},          {"d5", "node", "y", "double"},
      {"d6", "edge", "cooccurrence", "long"}, {"d7", "edge", "papers", "long"},
      {"d8", "edge", "fractional", "double"}, {"d9", "edge", "cosine", "double"},
  };
  out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  out +=
      "<graphml xmlns=\"http://graphml.graphdrawing.org/xmlns\"\n"
      "    xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"\n"
      "    xsi:schemaLocation=\"http://graphml.graphdrawing.org/xmlns "
      "http://graphml.graphdrawing.org/xmlns/1.0/graphml.xsd\">\n";
  for (const Key& k : kKeys)
    out += std::string("<key id=\"") + k.id + "\" for=\"" + k.domain + "\" attr.name=\"" + k.name +
           "\" attr.type=\"" + k.type + "\"/>\n";
  out += "<graph id=\"countries\" edgedefault=\"undirected\">\n";
  const auto data = [](const char* key, const std::string& value) {
    return std::string("<data key=\"") + key + "\">" + value + "</data>";
  };
  for (const Country& c : run.countries) {
    out += "<node id=\"" + xml_text(c.column) + "\">" + data("d0", xml_text(label(c))) +
           data("d1", text(c.papers)) + data("d2", text(c.addresses)) +
           data("d3", std::to_string(c.cluster)) + data("d4", fixed(c.x, kCoordinateDecimals)) +
           data("d5", fixed(c.y, kCoordinateDecimals)) + "</node>\n";
    file.spill();
  }
  std::vector<std::string> ids;
  for (const Country& c : run.countries) ids.push_back(xml_text(c.column));
  for (const Link& l : run.links) {
    out += "<edge source=\"";
    out += ids[static_cast<std::size_t>(l.a)];
    out += "\" target=\"";
    out += ids[static_cast<std::size_t>(l.b)];
    out += "\"><data key=\"d6\">";
    append_integer(out, l.cooccurrence);
    out += "</data><data key=\"d7\">";
    append_integer(out, l.papers);
    out += "</data><data key=\"d8\">";
    append_fixed(out, l.fractional, kFractionalDecimals);
    out += "</data><data key=\"d9\">";
    out += l.cosine;
    out += "</data></edge>\n";
    file.spill();
  }
  out += "</graph>\n</graphml>\n";
}

// VOSviewer's map file: a header line naming the attribute of each column, then one line
// per item. The item id is the country's vocabulary number.
void vosviewer_map(const Collaboration& run, Output& file) {
  std::string& out = file.text();
  out +=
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
    file.spill();
  }
}

// VOSviewer's network file: one line per link, the ids of its two items and its strength
// (the fractional count); no header.
void vosviewer_network(const Collaboration& run, Output& file) {
  std::string& out = file.text();
  for (const Link& l : run.links) {
    append_integer(out, l.a + 1);
    out += '\t';
    append_integer(out, l.b + 1);
    out += '\t';
    append_fixed(out, l.fractional, kFractionalDecimals);
    out += '\n';
    file.spill();
  }
}

}  // namespace wos::report
