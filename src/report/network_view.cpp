// The page's network view: its data as JSON, the element the script fills, and the
// script and style sheet made at build time (scripts/page_scripts.py).
//
// The data, one object:
//   countries  the countries drawn in network.svg (most papers first), then those among
//              their strongest partners that are not drawn; each with code (ISO alpha-2,
//              "" without), id (the node id of the network files), name, spellings,
//              papers, fractional, international, corresponding, citations, partners,
//              cluster, colour, and where drawn x, y and r (network.svg's pixels)
//   drawn      how many of them are drawn (the first ones)
//   links      [a, b, papers, fractional, association] between countries drawn, a and b
//              indexes into countries: the kViewLinks strongest by fractional count,
//              weakest first (drawn first, under the others)
//   between    the links between the countries drawn, all of them
//   top        per country drawn, its 10 partners with most papers (of every link):
//              [index into countries, papers, association]
#include "report/network_view.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "report/json_text.h"
#include "report/page_scripts.inc"

namespace wos::report {

namespace {

constexpr std::size_t kTopPartners = 10;

// JSON that may stand inside a <script> element: "<" only ever occurs in strings, where
// \u003c means the same.
std::string script_safe(const Json& value) {
  const std::string text = dumped(value);
  std::string out;
  out.reserve(text.size());
  for (const char ch : text) {
    if (ch == '<') {
      out += "\\u003c";
    } else {
      out += ch;
    }
  }
  return out;
}

Json country_json(const Report& report, std::size_t i) {
  const Collaboration& run = report.run();
  const Country& c = run.countries[i];
  const Position& at = report.pictures.positions[i];
  Json it;
  it["code"] = c.code;
  it["id"] = c.id;
  it["name"] = textfmt::valid_text(c.name);
  Json spellings = Json::array();
  for (const std::size_t s : c.spellings) spellings.push_back(textfmt::valid_text(run.names[s].name));
  it["spellings"] = spellings;
  it["papers"] = c.papers;
  it["fractional"] = rounded(c.fractional_papers, 2);
  it["international"] = c.international();
  it["corresponding"] = c.corresponding;
  it["citations"] = c.citations;
  it["partners"] = c.partners;
  it["cluster"] = report.clusters.of[i];
  it["colour"] = cluster_colour(run, report.clusters, i);
  if (at.drawn) {
    it["x"] = rounded(at.x, 1);
    it["y"] = rounded(at.y, 1);
    it["r"] = rounded(at.r, 1);
  }
  return it;
}

}  // namespace

std::string network_view_data(const Report& report) {
  const Collaboration& run = report.run();
  const std::vector<Position>& at = report.pictures.positions;
  const std::size_t n = run.countries.size();
  // The countries drawn, in their order, then the partners not drawn as they come.
  std::vector<std::size_t> order;
  std::vector<long> slot(n, -1);
  for (std::size_t i = 0; i < n; ++i)
    if (at[i].drawn) {
      slot[i] = static_cast<long>(order.size());
      order.push_back(i);
    }
  const std::size_t drawn = order.size();
  // Each drawn country's partners with most papers: the links come by papers, most first.
  std::vector<std::vector<const Link*>> top(n);
  std::vector<std::size_t> shown;  // the links between drawn countries, then those shown
  for (std::size_t k = 0; k < run.links.size(); ++k) {
    const Link& l = run.links[k];
    const auto a = static_cast<std::size_t>(l.a), b = static_cast<std::size_t>(l.b);
    if (at[a].drawn && top[a].size() < kTopPartners) top[a].push_back(&l);
    if (at[b].drawn && top[b].size() < kTopPartners) top[b].push_back(&l);
    if (at[a].drawn && at[b].drawn) shown.push_back(k);
  }
  Json tops = Json::array();
  for (std::size_t k = 0; k < drawn; ++k) {
    const std::size_t i = order[k];
    Json list = Json::array();
    for (const Link* l : top[i]) {
      const auto other = static_cast<std::size_t>(l->a == static_cast<int>(i) ? l->b : l->a);
      if (slot[other] < 0) {
        slot[other] = static_cast<long>(order.size());
        order.push_back(other);
      }
      list.push_back(Json::array({slot[other], l->papers, rounded(l->association, 2)}));
    }
    tops.push_back(list);
  }
  // The strongest links between them by fractional count (ties: the links' own order).
  const std::size_t between = shown.size();
  const std::size_t keep = std::min(shown.size(), kViewLinks);
  std::stable_sort(shown.begin(), shown.end(), [&](std::size_t x, std::size_t y) {
    return run.links[x].fractional > run.links[y].fractional;
  });
  shown.resize(keep);
  std::reverse(shown.begin(), shown.end());
  Json links = Json::array();
  for (const std::size_t k : shown) {
    const Link& l = run.links[k];
    links.push_back(Json::array({slot[static_cast<std::size_t>(l.a)], slot[static_cast<std::size_t>(l.b)],
                                 l.papers, rounded(l.fractional, 2), rounded(l.association, 2)}));
  }
  Json countries = Json::array();
  for (const std::size_t i : order) countries.push_back(country_json(report, i));
  Json data;
  data["countries"] = std::move(countries);
  data["drawn"] = drawn;
  data["links"] = std::move(links);
  data["between"] = between;
  data["top"] = std::move(tops);
  return script_safe(data);
}

std::string network_section(const Report& report, const std::string& still_picture) {
  std::string out = "<figure id=\"network-picture\">\n" + still_picture + "</figure>\n";
  out += "<div id=\"network\" class=\"nv\" hidden></div>\n";
  out += "<script type=\"application/json\" id=\"network-data\">" + network_view_data(report) + "</script>\n";
  out += "<script>";
  out += page::kScript;
  out += "</script>\n";
  return out;
}

std::string network_view_script_source() { return "'" + std::string(page::kScriptHash) + "'"; }

std::string_view network_view_style() { return page::kStyle; }

}  // namespace wos::report
