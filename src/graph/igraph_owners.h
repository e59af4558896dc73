// Owners of igraph's objects, destroyed on every way out, and the check that turns the
// library's failures into the report's. The library's own handlers are set so that
// failures come back as values: nothing is printed and nothing aborts.
#pragma once

#include <igraph.h>

#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace wos::graph {

// A failure of the library: "the network library failed (what): reason".
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Throws Failure when e is not success.
void check(igraph_error_t e, const char* what);

// Quiet handlers and the fixed seed of the library's random numbers, so that the same
// network gives the same layout.
void prepare(igraph_uint_t seed);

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

struct Matrix {
  igraph_matrix_t m;
  Matrix(igraph_integer_t rows, igraph_integer_t columns) {
    check(igraph_matrix_init(&m, rows, columns), "matrix");
  }
  ~Matrix() { igraph_matrix_destroy(&m); }
  Matrix(const Matrix&) = delete;
  Matrix& operator=(const Matrix&) = delete;
};

// An undirected graph of `vertices` vertices and the given edges.
struct Graph {
  igraph_t g;
  Graph(igraph_integer_t vertices, const std::vector<std::pair<igraph_integer_t, igraph_integer_t>>& edges);
  ~Graph() { igraph_destroy(&g); }
  Graph(const Graph&) = delete;
  Graph& operator=(const Graph&) = delete;
};

}  // namespace wos::graph
