// Where the network picture puts things, in the order it decides them:
//   1. the countries drawn (a threshold of papers);
//   2. their positions: Fruchterman-Reingold's force-directed layout (igraph) on the
//      association strengths of their links, so that two countries that publish together
//      more than their sizes predict are pulled together, while the large ones, linked
//      with everybody about as much as expected, are not; countries without a link among
//      the drawn stand in rows below;
//   3. circle sizes (area by papers) for the plot's size;
//   4. overlap removal: circles pushed apart until no two touch;
//   5. the lines drawn;
//   6. the labels (labels.cpp) and the frame around it all: while a country that must be
//      labelled finds no place near its circle, the dense centre spreads (then the whole
//      layout grows too) and the labels are placed again.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "graph/igraph_owners.h"
#include "netpicture/netpicture.h"

namespace wos::netpicture {

namespace {

constexpr igraph_uint_t kSeed = 20160101;
constexpr igraph_integer_t kLayoutIterations = 500;
// Beyond this many links among the drawn, the layout pulls along each country's
// kBackboneLinks strongest (by association) only: Fruchterman-Reingold passes over every
// link in each iteration.
constexpr std::size_t kLayoutLinksCap = 5000;
// An association strength counts at most this many times the mean: a pair of tiny
// countries with one shared paper can be thousands of times "above expectation".
constexpr double kWeightCap = 8;

// The plot grows with the countries drawn, from 560 to 1,000 pixels wide; its height
// follows the layout's shape within 0.5 to 0.78 of its width.
constexpr double kPlotMinWidth = 560, kPlotMaxWidth = 1000, kPlotWidthPerRoot = 140;
constexpr double kPlotMinAspect = 0.5, kPlotMaxAspect = 0.78;
constexpr double kAreaShare = 0.11;  // of the plot covered by circles
constexpr double kMinRadius = 3, kMaxRadiusLow = 9, kMaxRadiusHigh = 46;
constexpr double kGap = 2;  // between circles
constexpr int kPushRounds = 400;
constexpr int kMostSpreads = 400;  // 1.05^400: far more than any set of finite positions needs

struct Point {
  double x = 0, y = 0;
};

// ---- 2. Positions ------------------------------------------------------------------------

std::vector<std::size_t> strongest_per_node(const std::vector<Edge>& edges,
                                            const std::vector<std::size_t>& among, std::size_t nodes) {
  std::vector<std::vector<std::size_t>> of_node(nodes);
  for (std::size_t e : among) {
    of_node[edges[e].a].push_back(e);
    of_node[edges[e].b].push_back(e);
  }
  std::vector<bool> kept(edges.size(), false);
  const auto stronger = [&](std::size_t x, std::size_t y) {
    if (edges[x].association != edges[y].association) return edges[x].association > edges[y].association;
    if (edges[x].fractional != edges[y].fractional) return edges[x].fractional > edges[y].fractional;
    return x < y;
  };
  for (auto& list : of_node) {
    const std::size_t k = std::min(kBackboneLinks, list.size());
    std::partial_sort(list.begin(), list.begin() + static_cast<std::ptrdiff_t>(k), list.end(), stronger);
    for (std::size_t i = 0; i < k; ++i) kept[list[i]] = true;
  }
  std::vector<std::size_t> out;
  for (std::size_t e : among)
    if (kept[e]) out.push_back(e);
  return out;
}

// Force-directed positions of the vertices (drawn nodes with a link), in layout units.
std::vector<Point> force_directed(const std::vector<Edge>& edges, const std::vector<std::size_t>& among,
                                  const std::vector<igraph_integer_t>& vertex, std::size_t vertices,
                                  std::size_t nodes) {
  const std::vector<std::size_t> pulled =
      among.size() > kLayoutLinksCap ? strongest_per_node(edges, among, nodes) : among;
  std::vector<std::pair<igraph_integer_t, igraph_integer_t>> ends;
  std::vector<double> strengths;
  for (std::size_t e : pulled) {
    ends.emplace_back(vertex[edges[e].a], vertex[edges[e].b]);
    strengths.push_back(std::max(edges[e].association, 0.0));
  }
  // Relative to the median link: the mean is carried off by pairs of tiny countries.
  std::vector<double> sorted = strengths;
  std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2),
                   sorted.end());
  const double median = sorted.empty() || sorted[sorted.size() / 2] <= 0 ? 1 : sorted[sorted.size() / 2];
  graph::RealVector weights(static_cast<igraph_integer_t>(pulled.size()));
  for (std::size_t k = 0; k < pulled.size(); ++k) VECTOR(weights.v)
  [static_cast<igraph_integer_t>(k)] = std::clamp(strengths[k] / median, 1 / kWeightCap, kWeightCap);
  graph::Graph g(static_cast<igraph_integer_t>(vertices), ends);
  graph::Matrix position(0, 0);
  const double start_temp = std::sqrt(static_cast<double>(vertices)) / 10.0;
  graph::check(igraph_layout_fruchterman_reingold(&g.g, &position.m, false, kLayoutIterations, start_temp,
                                                  vertices >= 200 ? IGRAPH_LAYOUT_GRID : IGRAPH_LAYOUT_NOGRID,
                                                  &weights.v, nullptr, nullptr, nullptr, nullptr),
               "layout");
  std::vector<Point> out(vertices);
  for (std::size_t v = 0; v < vertices; ++v) {
    const auto r = static_cast<igraph_integer_t>(v);
    const double x = MATRIX(position.m, r, 0), y = MATRIX(position.m, r, 1);
    out[v] = {std::isfinite(x) ? x : 0, std::isfinite(y) ? y : 0};
  }
  return out;
}

// A country tied to the rest by one weak link ends up far out and would shrink everything
// else into a corner: beyond the middle 90% of the positions (on each axis), distances
// shrink smoothly, so no position lies more than kOutlierRoom of that range beyond it.
constexpr double kOutlierRoom = 0.12;
void pull_in_outliers(std::vector<Point>& at) {
  if (at.size() < 3) return;
  for (double Point::*axis : {&Point::x, &Point::y}) {
    std::vector<double> v;
    for (const Point& q : at) v.push_back(q.*axis);
    std::sort(v.begin(), v.end());
    const double lo = v[v.size() / 20], hi = v[v.size() - 1 - v.size() / 20];
    const double room = kOutlierRoom * (hi - lo);
    if (!(room > 0)) continue;
    for (Point& q : at) {
      double& c = q.*axis;
      if (c > hi) c = hi + room * (1 - std::exp(-(c - hi) / room));
      if (c < lo) c = lo - room * (1 - std::exp(-(lo - c) / room));
    }
  }
}

// ---- 3. Circle sizes ---------------------------------------------------------------------

// Radii by papers (area proportional), the largest chosen so that the circles cover about
// kAreaShare of the plot; no circle smaller than kMinRadius.
std::vector<double> radii(const std::vector<Node>& nodes, const std::vector<std::size_t>& drawn,
                          double plot_area) {
  double most = 1, sum = 0;
  for (std::size_t i : drawn) most = std::max(most, static_cast<double>(nodes[i].papers));
  for (std::size_t i : drawn) sum += static_cast<double>(std::max<std::int64_t>(nodes[i].papers, 0)) / most;
  const double r_max =
      std::clamp(std::sqrt(kAreaShare * plot_area / (3.14159265358979 * std::max(sum, 1e-9))), kMaxRadiusLow,
                 kMaxRadiusHigh);
  std::vector<double> out;
  for (std::size_t i : drawn)
    out.push_back(std::max(kMinRadius, r_max * std::sqrt(std::max<double>(nodes[i].papers, 0) / most)));
  return out;
}

// ---- 4. Overlap removal ------------------------------------------------------------------

// Pairs of circles closer than their radii and the gap, found through a grid of cells as
// large as the largest circle.
template <typename F>
void each_close_pair(const std::vector<Circle>& c, F f) {
  double cell = 1;
  for (const Circle& k : c) cell = std::max(cell, 2 * k.r + kGap);
  double min_x = 0, min_y = 0;
  for (const Circle& k : c) {
    min_x = std::min(min_x, k.x);
    min_y = std::min(min_y, k.y);
  }
  std::vector<std::pair<std::pair<long, long>, std::size_t>> cells;
  cells.reserve(c.size());
  for (std::size_t i = 0; i < c.size(); ++i)
    cells.push_back(
        {{std::lround(std::floor((c[i].x - min_x) / cell)), std::lround(std::floor((c[i].y - min_y) / cell))},
         i});
  std::sort(cells.begin(), cells.end());
  const auto find = [&](std::pair<long, long> key) {
    return std::lower_bound(cells.begin(), cells.end(), std::make_pair(key, std::size_t{0}));
  };
  for (const auto& [key, i] : cells) {
    for (long dx = -1; dx <= 1; ++dx) {
      for (long dy = -1; dy <= 1; ++dy) {
        for (auto it = find({key.first + dx, key.second + dy});
             it != cells.end() && it->first == std::make_pair(key.first + dx, key.second + dy); ++it) {
          const std::size_t j = it->second;
          if (j <= i) continue;
          const double need = c[i].r + c[j].r + kGap;
          if (std::abs(c[i].x - c[j].x) < need && std::abs(c[i].y - c[j].y) < need) f(i, j, need);
        }
      }
    }
  }
}

// Pushes overlapping circles apart (the smaller moves more), keeping them within the
// box; when that does not end in kPushRounds, the positions spread out from the centre
// by 5% and it goes on. Ends with no two circles closer than kGap.
void remove_overlaps(std::vector<Circle>& c, Box& box) {
  for (int spread = 0; spread < kMostSpreads; ++spread) {
    bool overlapping = true;
    for (int round = 0; round < kPushRounds && overlapping; ++round) {
      overlapping = false;
      each_close_pair(c, [&](std::size_t i, std::size_t j, double need) {
        double dx = c[j].x - c[i].x, dy = c[j].y - c[i].y;
        double d = std::hypot(dx, dy);
        if (d >= need) return;
        overlapping = true;
        if (d < 1e-9) {
          // One spot: apart along a direction of their own.
          const double angle = 2.39996322972865 * static_cast<double>(i + 1) + static_cast<double>(j);
          dx = std::cos(angle);
          dy = std::sin(angle);
          d = 1;
        }
        const double push = (need - d) * 0.5 + 0.01, wi = c[j].r * c[j].r, wj = c[i].r * c[i].r;
        const double share_i = wi / (wi + wj), share_j = 1 - share_i;
        c[i].x -= 2 * push * share_i * dx / d;
        c[i].y -= 2 * push * share_i * dy / d;
        c[j].x += 2 * push * share_j * dx / d;
        c[j].y += 2 * push * share_j * dy / d;
      });
      for (Circle& k : c) {
        k.x = std::clamp(k.x, box.left + k.r, std::max(box.left + k.r, box.right - k.r));
        k.y = std::clamp(k.y, box.top + k.r, std::max(box.top + k.r, box.bottom - k.r));
      }
    }
    if (!overlapping) return;
    const double cx = (box.left + box.right) / 2, cy = (box.top + box.bottom) / 2;
    for (Circle& k : c) {
      k.x = cx + (k.x - cx) * 1.05;
      k.y = cy + (k.y - cy) * 1.05;
    }
    box = {cx + (box.left - cx) * 1.05, cy + (box.top - cy) * 1.05, cx + (box.right - cx) * 1.05,
           cy + (box.bottom - cy) * 1.05};
  }
}

// ---- 6. Room for labels ----------------------------------------------------------------

// The dense centre spread: distances d from the circles' mean point become
// R (d / R)^alpha (R: the farthest circle's), so the centre opens up while the outermost
// circles stay; then the layout grows by f from the box's centre. Circles the outer parts
// pushed together are pushed apart again.
std::vector<Circle> spread(const std::vector<Circle>& c, const Box& box, double alpha, double f, Box& grown) {
  std::vector<Circle> out = c;
  double mx = 0, my = 0;
  for (const Circle& k : c) {
    mx += k.x;
    my += k.y;
  }
  if (!c.empty()) {
    mx /= static_cast<double>(c.size());
    my /= static_cast<double>(c.size());
  }
  double far = 0;
  for (const Circle& k : c) far = std::max(far, std::hypot(k.x - mx, k.y - my));
  const double bx = (box.left + box.right) / 2, by = (box.top + box.bottom) / 2;
  for (Circle& k : out) {
    const double d = std::hypot(k.x - mx, k.y - my);
    if (far > 0 && d > 0 && alpha < 1) {
      const double moved = far * std::pow(d / far, alpha);
      k.x = mx + (k.x - mx) * moved / d;
      k.y = my + (k.y - my) * moved / d;
    }
    k.x = bx + (k.x - bx) * f;
    k.y = by + (k.y - by) * f;
  }
  grown = {bx + (box.left - bx) * f, by + (box.top - by) * f, bx + (box.right - bx) * f,
           by + (box.bottom - by) * f};
  // The box holds every circle, so that keeping them inside it moves none.
  for (const Circle& k : out) {
    grown.left = std::min(grown.left, k.x - k.r);
    grown.top = std::min(grown.top, k.y - k.r);
    grown.right = std::max(grown.right, k.x + k.r);
    grown.bottom = std::max(grown.bottom, k.y + k.r);
  }
  if (alpha < 1) remove_overlaps(out, grown);
  return out;
}

// The ways the layout makes room, tried in turn: the centre spread further and further,
// then the whole layout growing too, up to three times as wide (studies of hundreds of
// countries).
struct Room {
  double alpha, growth;
};
constexpr Room kRoom[] = {{1, 1},      {0.85, 1},   {0.72, 1},   {0.62, 1},   {0.55, 1.06},
                          {0.5, 1.12}, {0.5, 1.22}, {0.5, 1.34}, {0.5, 1.48}, {0.5, 1.64},
                          {0.5, 1.82}, {0.5, 2.02}, {0.5, 2.3},  {0.5, 2.6},  {0.5, 3}};

// ---- 5. Lines ----------------------------------------------------------------------------

std::vector<std::size_t> chosen_lines(const std::vector<Edge>& edges, const std::vector<std::size_t>& among,
                                      std::size_t nodes) {
  const auto by_fractional = [&](std::size_t x, std::size_t y) {
    if (edges[x].fractional != edges[y].fractional) return edges[x].fractional > edges[y].fractional;
    if (edges[x].papers != edges[y].papers) return edges[x].papers > edges[y].papers;
    return x < y;
  };
  const auto by_papers = [&](std::size_t x, std::size_t y) {
    if (edges[x].papers != edges[y].papers) return edges[x].papers > edges[y].papers;
    return by_fractional(x, y);
  };
  std::vector<bool> chosen(edges.size(), false);
  std::vector<std::size_t> order = among;
  std::sort(order.begin(), order.end(), by_fractional);
  for (std::size_t k = 0; k < std::min(kMostLines, order.size()); ++k) chosen[order[k]] = true;
  std::sort(order.begin(), order.end(), by_papers);
  for (std::size_t k = 0; k < std::min(kTopLinksByPapers, order.size()); ++k) chosen[order[k]] = true;
  std::vector<std::size_t> strongest(nodes, edges.size());
  for (std::size_t e : among) {
    for (std::size_t end : {edges[e].a, edges[e].b}) {
      std::size_t& s = strongest[end];
      if (s == edges.size() || by_fractional(e, s)) s = e;
    }
  }
  for (std::size_t s : strongest)
    if (s < edges.size()) chosen[s] = true;
  std::vector<std::size_t> out;
  for (std::size_t e : among)
    if (chosen[e]) out.push_back(e);
  std::sort(out.begin(), out.end(), [&](std::size_t x, std::size_t y) { return by_fractional(y, x); });
  return out;
}

}  // namespace

bool touches(const Circle& c, const Box& b, double gap) {
  const double nx = std::clamp(c.x, b.left, b.right), ny = std::clamp(c.y, b.top, b.bottom);
  const double dx = c.x - nx, dy = c.y - ny, reach = c.r + gap;
  return dx * dx + dy * dy < reach * reach;
}

std::vector<std::size_t> drawn_nodes(const std::vector<Node>& nodes,
                                     const std::optional<std::int64_t>& min_papers) {
  std::vector<std::size_t> order(nodes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return nodes[a].papers > nodes[b].papers; });
  const std::int64_t threshold = min_papers.value_or(kDefaultMinPapers);
  std::size_t reach = 0;
  while (reach < order.size() && nodes[order[reach]].papers >= threshold) ++reach;
  if (!min_papers.has_value() && reach < kFewestDrawn) reach = std::min(kFewestDrawn, order.size());
  order.resize(reach);
  return order;
}

Picture lay_out(const std::vector<Node>& nodes, const std::vector<Edge>& given, const Options& options) {
  // A figure that is no finite number (a division by zero upstream) counts as nothing.
  const auto odd = [](const Edge& e) {
    return !std::isfinite(e.fractional) || !std::isfinite(e.association);
  };
  std::vector<Edge> cleaned;
  if (std::any_of(given.begin(), given.end(), odd)) {
    cleaned = given;
    for (Edge& e : cleaned) {
      if (!std::isfinite(e.fractional)) e.fractional = 0;
      if (!std::isfinite(e.association)) e.association = 0;
    }
  }
  const std::vector<Edge>& edges = cleaned.empty() ? given : cleaned;
  Picture p;
  // 1. The countries drawn, and the links among them.
  p.drawn = drawn_nodes(nodes, options.min_papers);
  p.min_papers = options.min_papers.value_or(kDefaultMinPapers);
  p.fewest_rule =
      !options.min_papers.has_value() && !p.drawn.empty() && nodes[p.drawn.back()].papers < p.min_papers;
  std::vector<bool> is_drawn(nodes.size(), false);
  for (std::size_t i : p.drawn) is_drawn[i] = true;
  std::vector<std::size_t> among;
  std::vector<bool> linked(nodes.size(), false);
  for (std::size_t e = 0; e < edges.size(); ++e) {
    const Edge& l = edges[e];
    if (l.a < nodes.size() && l.b < nodes.size() && l.a != l.b && is_drawn[l.a] && is_drawn[l.b] &&
        (l.papers > 0 || l.fractional > 0)) {
      among.push_back(e);
      linked[l.a] = linked[l.b] = true;
    }
  }
  p.edges_between_drawn = among.size();

  // 2. Positions of the linked countries, scaled into the plot with their aspect kept.
  graph::prepare(kSeed);
  std::vector<igraph_integer_t> vertex(nodes.size(), -1);
  std::vector<std::size_t> linked_drawn, alone;
  for (std::size_t i : p.drawn) {
    if (linked[i]) {
      vertex[i] = static_cast<igraph_integer_t>(linked_drawn.size());
      linked_drawn.push_back(i);
    } else {
      alone.push_back(i);
    }
  }
  std::vector<Point> at;
  if (!linked_drawn.empty()) at = force_directed(edges, among, vertex, linked_drawn.size(), nodes.size());
  pull_in_outliers(at);
  Point low{0, 0}, high{0, 0};
  if (!at.empty()) {
    low = high = at[0];
    for (const Point& q : at) {
      low = {std::min(low.x, q.x), std::min(low.y, q.y)};
      high = {std::max(high.x, q.x), std::max(high.y, q.y)};
    }
  }
  const double w = high.x - low.x, h = high.y - low.y;
  const double plot_width = std::clamp(kPlotWidthPerRoot * std::sqrt(static_cast<double>(p.drawn.size())),
                                       kPlotMinWidth, kPlotMaxWidth);
  const double plot_height =
      plot_width *
      (at.size() < 2 ? kPlotMinAspect : std::clamp(w > 0 ? h / w : 1, kPlotMinAspect, kPlotMaxAspect));

  // 3. Circle sizes for the plot; positions inside it, a largest radius from its edges.
  const std::vector<double> r = radii(nodes, p.drawn, plot_width * plot_height);
  double r_max = 0;
  for (double k : r) r_max = std::max(r_max, k);
  std::vector<double> radius(nodes.size(), 0);
  for (std::size_t k = 0; k < p.drawn.size(); ++k) radius[p.drawn[k]] = r[k];
  const double inner_w = plot_width - 2 * r_max, inner_h = plot_height - 2 * r_max;
  const double scale = std::min(w > 0 ? inner_w / w : 1e18, h > 0 ? inner_h / h : 1e18);
  std::vector<Circle> circles;
  for (std::size_t v = 0; v < linked_drawn.size(); ++v) {
    const double s = std::isfinite(scale) && scale < 1e17 ? scale : 0;
    circles.push_back({linked_drawn[v], plot_width / 2 + (at[v].x - (low.x + high.x) / 2) * s,
                       plot_height / 2 + ((low.y + high.y) / 2 - at[v].y) * s, radius[linked_drawn[v]]});
  }

  // 4. No two circles overlapping.
  Box box{0, 0, plot_width, plot_height};
  remove_overlaps(circles, box);
  const std::vector<Circle> packed = circles;

  // 5. Lines.
  p.lines = chosen_lines(edges, among, nodes.size());

  // 6. Labels, and the frame around circles and labels; the layout grows while a country
  // that must be labelled has none.
  std::vector<std::size_t> rank(nodes.size(), 0);
  for (std::size_t k = 0; k < p.drawn.size(); ++k) rank[p.drawn[k]] = k;
  Box plot;
  const std::size_t tries = sizeof kRoom / sizeof kRoom[0];
  for (std::size_t attempt = 0;; ++attempt) {
    circles = spread(packed, box, kRoom[attempt].alpha, kRoom[attempt].growth, plot);
    const double width = plot.right - plot.left;
    // Countries without a link among the drawn: rows below, most papers first.
    if (!alone.empty()) {
      double bottom = plot.top;
      for (const Circle& c : circles) bottom = std::max(bottom, c.y + c.r);
      if (circles.empty()) bottom = 0;
      const double cell = std::max(2 * r_max + kGap, 90.0);
      const auto per_row = static_cast<std::size_t>(std::max(1.0, std::floor(width / cell)));
      const double top = bottom + (circles.empty() ? 0 : 24);
      for (std::size_t k = 0; k < alone.size(); ++k) {
        const double x =
            plot.left + (static_cast<double>(k % per_row) + 0.5) * width / static_cast<double>(per_row);
        const double y = top + r_max + static_cast<double>(k / per_row) * (2 * r_max + 30);
        circles.push_back({alone[k], x, y, radius[alone[k]]});
      }
    }
    // In the order of `drawn`.
    std::sort(circles.begin(), circles.end(),
              [&](const Circle& x, const Circle& y) { return rank[x.node] < rank[y.node]; });
    for (const Circle& c : circles) {
      plot.left = std::min(plot.left, c.x - c.r);
      plot.top = std::min(plot.top, c.y - c.r);
      plot.right = std::max(plot.right, c.x + c.r);
      plot.bottom = std::max(plot.bottom, c.y + c.r);
    }
    const bool last = attempt + 1 == tries || packed.size() < 2;
    p.labels = place_labels(nodes, circles, plot, last);
    if (last) break;
    const std::size_t required = labels_required(nodes, circles);
    std::vector<bool> labelled(nodes.size(), false);
    for (const Label& l : p.labels) labelled[l.node] = true;
    std::size_t k = 0;
    while (k < required && labelled[circles[k].node]) ++k;
    if (k == required) break;
  }
  p.circles = circles;
  for (const Label& l : p.labels) {
    plot.left = std::min(plot.left, l.box.left);
    plot.top = std::min(plot.top, l.box.top);
    plot.right = std::max(plot.right, l.box.right);
    plot.bottom = std::max(plot.bottom, l.box.bottom);
  }
  p.plot = plot;
  return p;
}

}  // namespace wos::netpicture
