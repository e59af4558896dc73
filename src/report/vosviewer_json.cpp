// vosviewer.json: the network in the JSON file type VOSviewer Online reads (and the
// desktop program opens since version 1.6.16):
//
//   { "network": { "items": [...], "links": [...], "clusters": [...] },
//     "config": { "terminology": {...} } }
//
// items    id (the row of countries.csv, from 1), label (display name), x and y where the
//          country is drawn in network.svg (y upward, as VOSviewer reads it), cluster,
//          weights (Papers, Fractional papers, Citations, Links, Total link strength) and
//          scores (Avg. pub. year, Citations per paper, International share); a score a
//          country has no figure for is left out
// links    source_id, target_id and strength (the fractional count), one per link
// clusters cluster and label ("Cluster 1: United States, China, Canada": its three
//          countries with most papers)
//
// One item or link per line, so that half a million links are written a megabyte at a
// time. Text goes through nlohmann's JSON writer; numbers are rounded to the decimals of
// the CSV files.
#include <algorithm>
#include <vector>

#include "report/internal.h"
#include "report/json_text.h"

namespace wos::report {

namespace {

constexpr std::size_t kClusterLabelNames = 3;

Json item(const Report& report, std::size_t row) {
  const Country& c = report.run().countries[row];
  const Position& at = report.pictures.positions[row];
  Json it;
  it["id"] = row + 1;
  it["label"] = textfmt::valid_text(c.name);
  if (at.drawn) {
    it["x"] = rounded(at.x, 1);
    it["y"] = rounded(-at.y, 1);
  }
  it["cluster"] = vosviewer_cluster(report.clusters, row);
  Json& weights = it["weights"];
  weights["Papers"] = c.papers;
  weights["Fractional papers"] = rounded(c.fractional_papers, 6);
  weights["Citations"] = c.citations;
  weights["Links"] = c.partners;
  weights["Total link strength"] = rounded(c.strength_fractional, 6);
  Json scores = Json::object();
  if (c.year_count > 0) scores["Avg. pub. year"] = rounded(c.year_sum / static_cast<double>(c.year_count), 2);
  if (c.papers > 0) {
    scores["Citations per paper"] =
        rounded(static_cast<double>(c.citations) / static_cast<double>(c.papers), 2);
    scores["International share"] = rounded(share(c.international(), c.papers), 4);
  }
  it["scores"] = scores;
  return it;
}

// Each cluster's label from its countries with most papers (countries come most first).
std::vector<Json> clusters(const Report& report) {
  std::vector<std::vector<std::string>> names;
  const std::vector<Country>& countries = report.run().countries;
  for (std::size_t i = 0; i < countries.size(); ++i) {
    const auto k = static_cast<std::size_t>(std::max(vosviewer_cluster(report.clusters, i), 1));
    if (k > names.size()) names.resize(k);
    if (names[k - 1].size() < kClusterLabelNames)
      names[k - 1].push_back(textfmt::valid_text(countries[i].name));
  }
  std::vector<Json> out;
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (names[k].empty()) continue;
    std::string label = "Cluster " + std::to_string(k + 1) + ":";
    for (std::size_t n = 0; n < names[k].size(); ++n) label += (n == 0 ? " " : ", ") + names[k][n];
    if (static_cast<int>(k + 1) == kVosviewerLastCluster && report.clusters.count > kVosviewerLastCluster)
      label += " and others";
    out.push_back(Json{{"cluster", k + 1}, {"label", label}});
  }
  return out;
}

Json config() {
  return Json{{"terminology",
               {{"item", "country"},
                {"items", "countries"},
                {"link", "collaboration"},
                {"links", "collaborations"},
                {"link_strength", "Fractional co-publications"},
                {"total_link_strength", "Total fractional co-publications"}}}};
}

}  // namespace

void vosviewer_json(const Report& report, Output& file) {
  const Collaboration& run = report.run();
  std::string& out = file.text();
  out += "{\"network\":{\n\"items\":[\n";
  for (std::size_t i = 0; i < run.countries.size(); ++i) {
    out += dumped(item(report, i));
    out += i + 1 < run.countries.size() ? ",\n" : "\n";
    file.spill();
  }
  out += "],\n\"links\":[\n";
  for (std::size_t k = 0; k < run.links.size(); ++k) {
    const Link& l = run.links[k];
    out += "{\"source_id\":";
    append_integer(out, l.a + 1);
    out += ",\"target_id\":";
    append_integer(out, l.b + 1);
    out += ",\"strength\":";
    out += dumped(Json(rounded(l.fractional, 6)));
    out += k + 1 < run.links.size() ? "},\n" : "}\n";
    file.spill();
  }
  out += "],\n\"clusters\":[\n";
  const std::vector<Json> groups = clusters(report);
  for (std::size_t k = 0; k < groups.size(); ++k)
    out += dumped(groups[k]) + (k + 1 < groups.size() ? ",\n" : "\n");
  out += "]},\n\"config\":" + dumped(config()) + "}\n";
}

}  // namespace wos::report
