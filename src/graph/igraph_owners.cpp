#include "graph/igraph_owners.h"

#include <stdexcept>

namespace wos::graph {

void check(igraph_error_t e, const char* what) {
  if (e != IGRAPH_SUCCESS)
    throw Failure(std::string("the network library failed (") + what + "): " + igraph_strerror(e));
}

void prepare(igraph_uint_t seed) {
  igraph_set_error_handler(igraph_error_handler_ignore);
  igraph_set_warning_handler(igraph_warning_handler_ignore);
  check(igraph_rng_seed(igraph_rng_default(), seed), "seed");
}

Graph::Graph(igraph_integer_t vertices,
             const std::vector<std::pair<igraph_integer_t, igraph_integer_t>>& edges) {
  IntVector ends(static_cast<igraph_integer_t>(2 * edges.size()));
  for (std::size_t e = 0; e < edges.size(); ++e) {
    VECTOR(ends.v)[2 * e] = edges[e].first;
    VECTOR(ends.v)[2 * e + 1] = edges[e].second;
  }
  check(igraph_create(&g, &ends.v, vertices, IGRAPH_UNDIRECTED), "graph");
}

}  // namespace wos::graph
