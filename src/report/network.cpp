// Clusters and layout of the country network, by igraph's C library: Leiden with the
// modularity objective on the fractional weights, and Fruchterman-Reingold's
// force-directed layout on the same weights, both from a fixed seed so that the same
// tables give the same report.
#include <igraph.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "report/internal.h"

namespace wos::report {

namespace {

constexpr igraph_uint_t kSeed = 20160101;
// Leiden's randomness in its refinement step (igraph's and the Leiden authors' default).
constexpr double kLeidenBeta = 0.01;
constexpr igraph_integer_t kLayoutIterations = 500;
// A network with more links than this is laid out on its backbone: each country's
// kBackboneLinks strongest links. Fruchterman-Reingold costs a pass over every link per
// iteration; the backbone keeps 1,022 countries with every pair linked within a second.
constexpr std::size_t kLayoutLinksCap = 10000;
constexpr std::size_t kBackboneLinks = 10;
// From this many countries the layout's repulsion goes through igraph's grid, which
// spares the pass over every pair of countries in each iteration.
constexpr std::size_t kGridFrom = 200;
// Countries without a link: rows of at most this many below the network.
constexpr std::size_t kIsolatedPerRow = 20;

void check(igraph_error_t e, const char* what) {
  if (e != IGRAPH_SUCCESS)
    throw ReportError{"report/",
                      std::string("the network library failed (") + what + "): " + igraph_strerror(e)};
}

// Owners of igraph's objects, destroyed on every way out.
struct RealVector {
  igraph_vector_t v;
  explicit RealVector(igraph_integer_t n) { check(igraph_vector_init(&v, n), "vector"); }
  ~RealVector() { igraph_vector_destroy(&v); }
  RealVector(const RealVector&) = delete;
  RealVector& operator=(const RealVector&) = delete;
};
struct IntVector {
  igraph_vector_int_t v;
  explicit IntVector(igraph_integer_t n) { check(igraph_vector_int_init(&v, n), "vector"); }
  ~IntVector() { igraph_vector_int_destroy(&v); }
  IntVector(const IntVector&) = delete;
  IntVector& operator=(const IntVector&) = delete;
};
struct Graph {
  igraph_t g;
  Graph(igraph_integer_t vertices, const std::vector<std::pair<int, int>>& edges) {
    IntVector ends(static_cast<igraph_integer_t>(2 * edges.size()));
    for (std::size_t e = 0; e < edges.size(); ++e) {
      VECTOR(ends.v)[2 * e] = edges[e].first;
      VECTOR(ends.v)[2 * e + 1] = edges[e].second;
    }
    check(igraph_create(&g, &ends.v, vertices, IGRAPH_UNDIRECTED), "graph");
  }
  ~Graph() { igraph_destroy(&g); }
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
};
struct Matrix {
  igraph_matrix_t m;
  Matrix() { check(igraph_matrix_init(&m, 0, 0), "matrix"); }
  ~Matrix() { igraph_matrix_destroy(&m); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
};

void prepare_library() {
  // Failures come back as values; nothing is printed and nothing aborts.
  igraph_set_error_handler(igraph_error_handler_ignore);
  igraph_set_warning_handler(igraph_warning_handler_ignore);
  check(igraph_rng_seed(igraph_rng_default(), kSeed), "seed");
}

// ---- Clusters ----------------------------------------------------------------------------

// The network of all countries (those without links stay alone) with the links weighted
// by their fractional counts.
struct FractionalNetwork {
  static std::vector<std::pair<int, int>> ends(const Collaboration& run) {
    std::vector<std::pair<int, int>> edges;
    edges.reserve(run.links.size());
    for (const Link& l : run.links) edges.emplace_back(l.a, l.b);
    return edges;
  }
  explicit FractionalNetwork(const Collaboration& run)
      : graph(static_cast<igraph_integer_t>(run.countries.size()), ends(run)),
        weights(static_cast<igraph_integer_t>(run.links.size())) {
    for (std::size_t e = 0; e < run.links.size(); ++e) {
      VECTOR(weights.v)[e] = run.links[e].fractional;
      total += run.links[e].fractional;
    }
  }
  Graph graph;
  RealVector weights;
  double total = 0;
};

// Leiden's membership of every country.
std::vector<igraph_integer_t> leiden(const Collaboration& run, FractionalNetwork& net) {
  const auto n = static_cast<igraph_integer_t>(run.countries.size());
  std::vector<igraph_integer_t> membership(run.countries.size());
  // Modularity as Leiden's quality: node weights are the strengths, resolution 1 / 2m.
  RealVector strength(n);
  check(igraph_strength(&net.graph.g, &strength.v, igraph_vss_all(), IGRAPH_ALL, true, &net.weights.v),
        "strength");
  IntVector result(n);
  igraph_integer_t clusters = 0;
  igraph_real_t quality = 0;
  check(igraph_community_leiden(&net.graph.g, &net.weights.v, &strength.v, 1.0 / (2.0 * net.total),
                                kLeidenBeta, false, -1, &result.v, &clusters, &quality),
        "Leiden clusters");
  for (igraph_integer_t v = 0; v < n; ++v) membership[static_cast<std::size_t>(v)] = VECTOR(result.v)[v];
  return membership;
}

// Clusters numbered 1, 2, ... by decreasing size, ties by their first country; then one
// cluster per country without links, in vocabulary order.
void number_clusters(Collaboration& run, const std::vector<igraph_integer_t>& membership) {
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
  run.linked_clusters = number;
  for (std::size_t i = 0; i < n; ++i) {
    Country& c = run.countries[i];
    c.cluster = c.partners > 0 ? groups[static_cast<std::size_t>(membership[i])].number : ++number;
  }
  run.clusters = number;
}

double modularity(const Collaboration& run, FractionalNetwork& net) {
  IntVector membership(static_cast<igraph_integer_t>(run.countries.size()));
  for (std::size_t i = 0; i < run.countries.size(); ++i)
    VECTOR(membership.v)[i] = run.countries[i].cluster - 1;
  igraph_real_t q = 0;
  check(igraph_modularity(&net.graph.g, &membership.v, &net.weights.v, 1.0, false, &q), "modularity");
  return q;
}

// ---- Layout ------------------------------------------------------------------------------

// The links the layout pulls along: all of them, or the backbone of a dense network.
std::vector<std::size_t> layout_links(const Collaboration& run) {
  std::vector<std::size_t> all(run.links.size());
  std::iota(all.begin(), all.end(), 0);
  if (run.links.size() <= kLayoutLinksCap) return all;
  std::vector<std::vector<std::size_t>> of_country(run.countries.size());
  for (std::size_t e = 0; e < run.links.size(); ++e) {
    of_country[static_cast<std::size_t>(run.links[e].a)].push_back(e);
    of_country[static_cast<std::size_t>(run.links[e].b)].push_back(e);
  }
  std::vector<bool> kept(run.links.size(), false);
  for (auto& links : of_country) {
    const std::size_t k = std::min(kBackboneLinks, links.size());
    std::partial_sort(links.begin(), links.begin() + static_cast<std::ptrdiff_t>(k), links.end(),
                      [&](std::size_t x, std::size_t y) { return stronger_link(run, x, y); });
    for (std::size_t i = 0; i < k; ++i) kept[links[i]] = true;
  }
  std::vector<std::size_t> backbone;
  for (std::size_t e = 0; e < kept.size(); ++e)
    if (kept[e]) backbone.push_back(e);
  return backbone;
}

void lay_out(Collaboration& run) {
  std::vector<int> vertex(run.countries.size(), -1);  // country -> layout vertex
  std::vector<std::size_t> linked;                    // layout vertex -> country
  for (std::size_t i = 0; i < run.countries.size(); ++i) {
    if (run.countries[i].partners == 0) continue;
    vertex[i] = static_cast<int>(linked.size());
    linked.push_back(i);
  }
  if (!linked.empty()) {
    const std::vector<std::size_t> links = layout_links(run);
    std::vector<std::pair<int, int>> edges;
    RealVector weights(static_cast<igraph_integer_t>(links.size()));
    double sum = 0;
    for (std::size_t e : links) sum += run.links[e].fractional;
    // Attraction along a link grows with its weight; weights of mean 1 keep the balance
    // with the repulsion the same whatever the size of the download.
    const double mean = sum / static_cast<double>(links.size());
    for (std::size_t k = 0; k < links.size(); ++k) {
      const Link& l = run.links[links[k]];
      edges.emplace_back(vertex[static_cast<std::size_t>(l.a)], vertex[static_cast<std::size_t>(l.b)]);
      VECTOR(weights.v)[k] = l.fractional / mean;
    }
    Graph graph(static_cast<igraph_integer_t>(linked.size()), edges);
    Matrix position;
    const double start_temp = std::sqrt(static_cast<double>(linked.size())) / 10.0;
    check(igraph_layout_fruchterman_reingold(
              &graph.g, &position.m, false, kLayoutIterations, start_temp,
              linked.size() >= kGridFrom ? IGRAPH_LAYOUT_GRID : IGRAPH_LAYOUT_NOGRID, &weights.v, nullptr,
              nullptr, nullptr, nullptr),
          "layout");
    // Into -1..1, centred, the aspect kept.
    double min_x = MATRIX(position.m, 0, 0), max_x = min_x, min_y = MATRIX(position.m, 0, 1), max_y = min_y;
    for (std::size_t v = 0; v < linked.size(); ++v) {
      const auto r = static_cast<igraph_integer_t>(v);
      min_x = std::min(min_x, MATRIX(position.m, r, 0));
      max_x = std::max(max_x, MATRIX(position.m, r, 0));
      min_y = std::min(min_y, MATRIX(position.m, r, 1));
      max_y = std::max(max_y, MATRIX(position.m, r, 1));
    }
    double half = std::max(max_x - min_x, max_y - min_y) / 2;
    if (!(half > 0)) half = 1;
    for (std::size_t v = 0; v < linked.size(); ++v) {
      const auto r = static_cast<igraph_integer_t>(v);
      Country& c = run.countries[linked[v]];
      c.x = (MATRIX(position.m, r, 0) - (min_x + max_x) / 2) / half;
      c.y = (MATRIX(position.m, r, 1) - (min_y + max_y) / 2) / half;
    }
  }
  // Countries without a link: rows below the network, in vocabulary order.
  const std::size_t isolated = run.countries.size() - linked.size();
  const std::size_t per_row = std::min(isolated, kIsolatedPerRow);
  const double top = linked.empty() ? 0.0 : -1.25;
  std::size_t k = 0;
  for (Country& c : run.countries) {
    if (c.partners > 0) continue;
    c.x = -1.0 + (2.0 * static_cast<double>(k % per_row) + 1.0) / static_cast<double>(per_row);
    c.y = top - 0.2 * static_cast<double>(k / per_row);
    ++k;
  }
}

}  // namespace

void cluster_and_lay_out(Collaboration& run) {
  prepare_library();
  if (run.links.empty()) {
    std::vector<igraph_integer_t> alone(run.countries.size());
    std::iota(alone.begin(), alone.end(), 0);
    number_clusters(run, alone);
    run.modularity = 0;
  } else {
    FractionalNetwork net(run);
    number_clusters(run, leiden(run, net));
    run.modularity = modularity(run, net);
  }
  lay_out(run);
}

}  // namespace wos::report
