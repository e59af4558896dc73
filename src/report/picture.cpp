// The report's two pictures from the countries' figures: the network (network.svg), drawn
// by the picture engine (netpicture/netpicture.h), and the world map (world.svg). Drawing the
// network decides which countries are drawn and where: those positions, in the SVG's own
// pixels, are the x and y of the data files.
#include <algorithm>
#include <cmath>

#include "graph/igraph_owners.h"
#include "netpicture/netpicture.h"
#include "report/internal.h"
#include "worldmap/worldmap.h"

namespace wos::report {

namespace picture = netpicture;

namespace {

// The picture's cluster of a country: 0 without a link.
// A small picture of a period draws at most this many links.
constexpr std::size_t kPeriodLines = 400;

int picture_cluster(const Collaboration& run, const Clusters& clusters, std::size_t i) {
  return run.countries[i].partners > 0 ? clusters.of[i] : 0;
}

std::string network_picture(const Collaboration& run, const Clusters& clusters, const Options& options,
                            std::vector<Position>& positions) {
  std::vector<picture::Node> nodes;
  nodes.reserve(run.countries.size());
  for (std::size_t i = 0; i < run.countries.size(); ++i) {
    const Country& c = run.countries[i];
    nodes.push_back({std::string(c.name), c.papers, c.partners, picture_cluster(run, clusters, i)});
  }
  std::vector<picture::Edge> edges;
  edges.reserve(run.links.size());
  for (const Link& l : run.links)
    edges.push_back({static_cast<std::size_t>(l.a), static_cast<std::size_t>(l.b), l.papers, l.fractional,
                     l.association});
  const picture::Options drawing{options.min_papers, clusters.modularity};
  const picture::Picture p = picture::lay_out(nodes, edges, drawing);
  const picture::Offset offset = picture::svg_offset(p);
  positions.assign(run.countries.size(), Position{});
  for (const picture::Circle& c : p.circles)
    positions[c.node] = Position{true, c.x + offset.x, c.y + offset.y, c.r};
  return picture_svg(nodes, edges, p, drawing);
}

std::string world_picture(const Collaboration& run) {
  std::vector<worldmap::Country> countries;
  countries.reserve(run.countries.size());
  for (const Country& c : run.countries) {
    worldmap::Country m;
    if (c.iso != nullptr) {
      m.numeric = std::string(c.iso->numeric);
      m.alpha2 = c.code;
      m.alpha3 = c.iso3;
    }
    m.name = std::string(c.name);
    m.papers = c.papers;
    m.partners = c.partners;
    countries.push_back(std::move(m));
  }
  std::vector<worldmap::Link> links;
  links.reserve(run.links.size());
  for (const Link& l : run.links)
    links.push_back({static_cast<std::size_t>(l.a), static_cast<std::size_t>(l.b), l.papers});
  return worldmap::world_map(countries, links).svg;
}

}  // namespace

const char* cluster_colour(const Collaboration& run, const Clusters& clusters, std::size_t country) {
  return picture::cluster_colour(picture_cluster(run, clusters, country));
}

Pictures draw_pictures(const Collaboration& run, const Clusters& clusters, const Options& options) {
  Pictures out;
  try {
    out.network = network_picture(run, clusters, options, out.positions);
  } catch (const graph::Failure& e) {
    throw ReportError{"report/network.svg", e.what()};
  }
  out.world = world_picture(run);
  return out;
}

std::string period_picture(const Report& report, std::size_t k) {
  const Collaboration& whole = report.run();
  const PeriodModel& period = report.study.periods[k];
  const std::vector<Position>& at = report.pictures.positions;
  // The frame: every circle of the whole picture, so that the small pictures line up.
  double left = 0, top = 0, right = 0, bottom = 0;
  bool any = false;
  for (const Position& p : at) {
    if (!p.drawn) continue;
    left = any ? std::min(left, p.x - p.r) : p.x - p.r;
    top = any ? std::min(top, p.y - p.r) : p.y - p.r;
    right = any ? std::max(right, p.x + p.r) : p.x + p.r;
    bottom = any ? std::max(bottom, p.y + p.r) : p.y + p.r;
    any = true;
  }
  constexpr double kMargin = 8;
  left -= kMargin;
  top -= kMargin;
  right += kMargin;
  bottom += kMargin;
  const auto v = [](double x) { return fixed(x, 1); };
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"" + v(left) + " " + v(top) + " " +
                    v(right - left) + " " + v(bottom - top) + "\" role=\"img\"><title>" +
                    xml_text(period.period.label) + ": the network of the period</title>\n";
  out += "<rect x=\"" + v(left) + "\" y=\"" + v(top) + "\" width=\"" + v(right - left) + "\" height=\"" +
         v(bottom - top) + "\" fill=\"#fafafa\" stroke=\"#dddddd\"/>\n";
  // Lines under circles, by the period's papers: its strongest links between countries
  // drawn (the links come most papers first), the weakest drawn first.
  std::vector<const PeriodLink*> shown;
  for (const PeriodLink& l : report.period_links[k]) {
    if (shown.size() == kPeriodLines) break;
    if (at[l.a].drawn && at[l.b].drawn) shown.push_back(&l);
  }
  std::int64_t most = 1;
  for (const PeriodLink* l : shown) most = std::max(most, l->link->papers);
  std::string lines;
  for (auto it = shown.rbegin(); it != shown.rend(); ++it) {
    const PeriodLink* l = *it;
    const double width = 1 + 5 * std::sqrt(static_cast<double>(l->link->papers) / static_cast<double>(most));
    lines += "<line x1=\"" + v(at[l->a].x) + "\" y1=\"" + v(at[l->a].y) + "\" x2=\"" + v(at[l->b].x) +
             "\" y2=\"" + v(at[l->b].y) + "\" stroke-width=\"" + v(width) + "\"/>\n";
  }
  if (!lines.empty()) out += "<g stroke=\"#8c8c8c\" stroke-opacity=\"0.55\">\n" + lines + "</g>\n";
  // Every country of the whole picture: a faint ring where it has no paper in the period.
  std::vector<std::int64_t> papers(whole.countries.size(), 0);
  std::vector<double> radius(whole.countries.size(), 0);  // of the period's circle
  for (std::size_t c = 0; c < period.run.countries.size(); ++c)
    papers[period.whole_row[c]] = period.run.countries[c].papers;
  for (std::size_t c = 0; c < whole.countries.size(); ++c) {
    const Position& p = at[c];
    if (!p.drawn) continue;
    const Country& country = whole.countries[c];
    if (papers[c] == 0) {
      out += "<circle cx=\"" + v(p.x) + "\" cy=\"" + v(p.y) + "\" r=\"" + v(std::max(2.0, p.r * 0.25)) +
             "\" fill=\"none\" stroke=\"#cccccc\"/>\n";
      continue;
    }
    const double r =
        std::max(2.0, p.r * std::sqrt(static_cast<double>(papers[c]) / static_cast<double>(country.papers)));
    radius[c] = r;
    out += "<circle cx=\"" + v(p.x) + "\" cy=\"" + v(p.y) + "\" r=\"" + v(r) + "\" fill=\"" +
           cluster_colour(whole, report.clusters, c) + "\" stroke=\"#ffffff\"><title>" +
           xml_text(country.name) + ": " + thousands(papers[c]) + (papers[c] == 1 ? " paper" : " papers") +
           "</title></circle>\n";
  }
  // The names of the period's largest countries drawn, about 12 pixels high on the page.
  const double font = (right - left) / 32;
  std::size_t named = 0;
  for (std::size_t c = 0; c < period.run.countries.size() && named < 4; ++c) {
    const std::size_t row = period.whole_row[c];
    if (!at[row].drawn || period.run.countries[c].papers == 0) continue;
    ++named;
    // Near an edge of the frame the name runs inward, so that it stays inside.
    const double fifth = (right - left) / 5;
    const char* anchor = at[row].x < left + fifth ? "start" : at[row].x > right - fifth ? "end" : "middle";
    // Above its circle, or below it where the frame has no room above.
    const double above = at[row].y - radius[row] - font * 0.3;
    const double y = above - font * 0.8 >= top ? above : at[row].y + radius[row] + font * 0.9;
    out += "<text x=\"" + v(at[row].x) + "\" y=\"" + v(y) + "\" font-size=\"" + v(font) +
           "\" text-anchor=\"" + anchor + "\" fill=\"#1a1a1a\" stroke=\"#ffffff\" stroke-width=\"" +
           v(font / 5) + "\" paint-order=\"stroke\">" +
           xml_text(netpicture::display_label(valid_utf8(whole.countries[row].name))) + "</text>\n";
  }
  out += "</svg>\n";
  return out;
}

}  // namespace wos::report
