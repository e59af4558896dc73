// The network picture's engine and the world map on the largest studies the analysis takes.
//
//   picture_bench [repetitions]   (default 5; medians are printed)
//
// Case 1: 1,022 countries, every pair linked (521,731 links), papers from 5 to 40,000:
// lay_out() and picture_svg() together must stay well within 2 s.
// Case 2: the world map with every country of the shapes and places filled and every pair
// of them linked: world_map() must take at most 0.2 s.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "netpicture/netpicture.h"
#include "worldmap/shapes.h"
#include "worldmap/worldmap.h"

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

template <typename F>
double timed(int repetitions, F f) {
  std::vector<double> runs;
  for (int r = 0; r < repetitions; ++r) {
    const auto start = Clock::now();
    f();
    runs.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  return median(runs);
}

}  // namespace

int main(int argc, char** argv) {
  const int repetitions = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  using namespace wos;

  // Case 1.
  constexpr std::size_t kCountries = 1022;
  std::vector<netpicture::Node> nodes;
  std::uint64_t state = 1;
  const auto uniform = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  for (std::size_t i = 0; i < kCountries; ++i)
    nodes.push_back({"Country number " + std::to_string(i),
                     5 + static_cast<std::int64_t>(40000 / std::pow(static_cast<double>(i + 1), 1.2)),
                     static_cast<std::int64_t>(kCountries - 1), static_cast<int>(i % 9) + 1});
  std::vector<netpicture::Edge> edges;
  edges.reserve(kCountries * (kCountries - 1) / 2);
  const double publications = 100000;
  for (std::size_t a = 0; a < kCountries; ++a) {
    for (std::size_t b = a + 1; b < kCountries; ++b) {
      const auto papers =
          1 + static_cast<std::int64_t>(uniform() *
                                        static_cast<double>(std::min(nodes[a].papers, nodes[b].papers)) / 4);
      edges.push_back({a, b, papers, static_cast<double>(papers) * (0.2 + 0.6 * uniform()),
                       static_cast<double>(papers) * publications /
                           (static_cast<double>(nodes[a].papers) * static_cast<double>(nodes[b].papers))});
    }
  }
  std::size_t svg_bytes = 0, labels = 0, lines = 0;
  const double network = timed(repetitions, [&] {
    const netpicture::Picture p = netpicture::lay_out(nodes, edges, {});
    svg_bytes = netpicture::picture_svg(nodes, edges, p, {}).size();
    labels = p.labels.size();
    lines = p.lines.size();
  });
  std::printf(
      "network picture: %zu countries, %zu links: %.3f s (target: well within 2 s); %zu lines, %zu labels, "
      "%zu bytes\n",
      kCountries, edges.size(), network, lines, labels, svg_bytes);

  // Case 2.
  std::vector<worldmap::Country> countries;
  for (std::size_t s = 0; s < worldmap::kShapeCount; ++s) {
    const worldmap::Shape& shape = worldmap::kShapes[s];
    if (shape.numeric == 0 && shape.alpha2[0] == '\0') continue;
    countries.push_back({shape.numeric ? std::to_string(shape.numeric) : "",
                         shape.alpha2[0] ? shape.alpha2 : "ZZ", "", shape.name,
                         static_cast<std::int64_t>(1 + s * 37 % 5000), 10});
  }
  for (std::size_t p = 0; p < worldmap::kPlaceCount; ++p)
    countries.push_back({std::to_string(worldmap::kPlaces[p].numeric), worldmap::kPlaces[p].alpha2,
                         worldmap::kPlaces[p].alpha3, worldmap::kPlaces[p].alpha3,
                         static_cast<std::int64_t>(1 + p), 2});
  std::vector<worldmap::Link> links;
  for (std::size_t a = 0; a < countries.size(); ++a)
    for (std::size_t b = a + 1; b < countries.size(); ++b)
      links.push_back({a, b, static_cast<std::int64_t>(1 + (a * 7919 + b * 104729) % 3000)});
  std::size_t map_bytes = 0;
  const double map =
      timed(repetitions, [&] { map_bytes = worldmap::world_map(countries, links).svg.size(); });
  std::printf("world map: %zu countries, %zu links: %.3f s (target: at most 0.2 s); %zu bytes\n",
              countries.size(), links.size(), map, map_bytes);
  return network < 2 && map <= 0.2 ? 0 : 1;
}
