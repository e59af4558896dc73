// The report's two pictures from the countries' figures: the network (network.svg), drawn
// by the picture engine (netpicture/netpicture.h), and the world map (world.svg). Drawing the
// network decides which countries are drawn and where: those positions, in the SVG's own
// pixels, are the x and y of the data files.
#include "graph/igraph_owners.h"
#include "netpicture/netpicture.h"
#include "report/internal.h"
#include "worldmap/worldmap.h"

namespace wos::report {

namespace picture = netpicture;

namespace {

// The picture's cluster of a country: 0 without a link.
int picture_cluster(const Country& c) { return c.partners > 0 ? c.cluster : 0; }

std::string network_picture(Collaboration& run, const Options& options) {
  std::vector<picture::Node> nodes;
  nodes.reserve(run.countries.size());
  for (const Country& c : run.countries)
    nodes.push_back({std::string(c.name), c.papers, c.partners, picture_cluster(c)});
  std::vector<picture::Edge> edges;
  edges.reserve(run.links.size());
  for (const Link& l : run.links)
    edges.push_back({static_cast<std::size_t>(l.a), static_cast<std::size_t>(l.b), l.papers, l.fractional,
                     l.association});
  const picture::Options drawing{options.min_papers, run.modularity};
  const picture::Picture p = picture::lay_out(nodes, edges, drawing);
  const picture::Offset offset = picture::svg_offset(p);
  for (const picture::Circle& c : p.circles) {
    Country& country = run.countries[c.node];
    country.drawn = true;
    country.x = c.x + offset.x;
    country.y = c.y + offset.y;
    country.r = c.r;
  }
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

const char* cluster_colour(const Country& c) { return picture::cluster_colour(picture_cluster(c)); }

Pictures draw_pictures(Collaboration& run, const Options& options) {
  Pictures out;
  try {
    out.network = network_picture(run, options);
  } catch (const graph::Failure& e) {
    throw ReportError{"report/network.svg", e.what()};
  }
  out.world = world_picture(run);
  return out;
}

}  // namespace wos::report
