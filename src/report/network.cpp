// Clusters of the country network, by igraph's C library: Leiden with the modularity
// objective on the fractional weights, from a fixed seed so that the same tables give the
// same report.
#include <algorithm>
#include <numeric>

#include "graph/igraph_owners.h"
#include "report/internal.h"

namespace wos::report {

namespace {

constexpr igraph_uint_t kSeed = 20160101;
// Leiden's randomness in its refinement step (igraph's and the Leiden authors' default).
constexpr double kLeidenBeta = 0.01;

// The network of all countries (those without links stay alone) with the links weighted
// by their fractional counts.
struct FractionalNetwork {
  static std::vector<std::pair<igraph_integer_t, igraph_integer_t>> ends(const Collaboration& run) {
    std::vector<std::pair<igraph_integer_t, igraph_integer_t>> edges;
    edges.reserve(run.links.size());
    for (const Link& l : run.links) edges.emplace_back(l.a, l.b);
    return edges;
  }
  explicit FractionalNetwork(const Collaboration& run)
      : graph(static_cast<igraph_integer_t>(run.countries.size()), ends(run)),
        weights(static_cast<igraph_integer_t>(run.links.size())) {
    for (std::size_t e = 0; e < run.links.size(); ++e) {
      VECTOR(weights.v)[static_cast<igraph_integer_t>(e)] = run.links[e].fractional;
      total += run.links[e].fractional;
    }
  }
  graph::Graph graph;
  graph::RealVector weights;
  double total = 0;
};

// Leiden's membership of every country.
std::vector<igraph_integer_t> leiden(const Collaboration& run, FractionalNetwork& net) {
  const auto n = static_cast<igraph_integer_t>(run.countries.size());
  std::vector<igraph_integer_t> membership(run.countries.size());
  // Modularity as Leiden's quality: node weights are the strengths, resolution 1 / 2m.
  graph::RealVector strength(n);
  graph::check(igraph_strength(&net.graph.g, &strength.v, igraph_vss_all(), IGRAPH_ALL, true, &net.weights.v),
               "strength");
  graph::IntVector result(n);
  igraph_integer_t clusters = 0;
  igraph_real_t quality = 0;
  graph::check(igraph_community_leiden(&net.graph.g, &net.weights.v, &strength.v, 1.0 / (2.0 * net.total),
                                       kLeidenBeta, false, -1, &result.v, &clusters, &quality),
               "Leiden clusters");
  for (igraph_integer_t v = 0; v < n; ++v) membership[static_cast<std::size_t>(v)] = VECTOR(result.v)[v];
  return membership;
}

// Clusters numbered 1, 2, ... by decreasing size, ties by their first country; then one
// cluster per country without links, in vocabulary order.
Clusters number_clusters(const Collaboration& run, const std::vector<igraph_integer_t>& membership) {
  const std::size_t n = run.countries.size();
  struct Group {
    std::size_t size = 0;
    std::size_t first = 0;
    int number = 0;
  };
  std::vector<Group> groups(n);
  for (std::size_t i = n; i-- > 0;) {
    if (run.countries[i].partners == 0) continue;
    Group& g = groups[static_cast<std::size_t>(membership[i])];
    ++g.size;
    g.first = i;
  }
  std::vector<std::size_t> order;
  for (std::size_t k = 0; k < n; ++k)
    if (groups[k].size > 0) order.push_back(k);
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    if (groups[x].size != groups[y].size) return groups[x].size > groups[y].size;
    return groups[x].first < groups[y].first;
  });
  int number = 0;
  for (std::size_t k : order) groups[k].number = ++number;
  Clusters out;
  out.linked = number;
  out.of.resize(n);
  for (std::size_t i = 0; i < n; ++i)
    out.of[i] =
        run.countries[i].partners > 0 ? groups[static_cast<std::size_t>(membership[i])].number : ++number;
  out.count = number;
  return out;
}

double modularity(const Clusters& clusters, FractionalNetwork& net) {
  graph::IntVector membership(static_cast<igraph_integer_t>(clusters.of.size()));
  for (std::size_t i = 0; i < clusters.of.size(); ++i)
    VECTOR(membership.v)[static_cast<igraph_integer_t>(i)] = clusters.of[i] - 1;
  igraph_real_t q = 0;
  graph::check(igraph_modularity(&net.graph.g, &membership.v, &net.weights.v, 1.0, false, &q), "modularity");
  return q;
}

}  // namespace

Clusters find_clusters(const Collaboration& run) {
  try {
    graph::prepare(kSeed);
    if (run.links.empty()) {
      std::vector<igraph_integer_t> alone(run.countries.size());
      std::iota(alone.begin(), alone.end(), 0);
      return number_clusters(run, alone);
    }
    FractionalNetwork net(run);
    Clusters clusters = number_clusters(run, leiden(run, net));
    clusters.modularity = modularity(clusters, net);
    return clusters;
  } catch (const graph::Failure& e) {
    throw ReportError{"report/", e.what()};
  }
}

}  // namespace wos::report
