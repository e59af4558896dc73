// The network picture of the countries: which are drawn, where (a force-directed layout on
// association strengths, then no two circles overlapping), which links are drawn, where
// each label goes, and the SVG. Works on plain nodes and edges; knows nothing of tables.
//
//   Picture p = lay_out(nodes, edges, options);   // geometry, in pixels
//   std::string svg = picture_svg(nodes, edges, p, options);
//
// Sizes for 1,022 countries with every pair linked: the layout pulls along each country's
// strongest links only (kBackboneLinks), the picture draws at most kMostLines lines, so
// the engine stays well under a second and the SVG at a few hundred kilobytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wos::netpicture {

struct Node {
  std::string label;  // display name; any bytes (shown as UTF-8, other bytes as U+FFFD)
  std::int64_t papers = 0;
  std::int64_t partners = 0;  // for the tooltip
  int cluster = 0;            // 1, 2, ... by decreasing size; 0: without a link
};

struct Edge {
  std::size_t a = 0, b = 0;  // node indexes
  std::int64_t papers = 0;
  double fractional = 0;
  double association = 0;  // observed over expected co-publications
};

struct Options {
  std::optional<std::int64_t> min_papers;  // --min-papers N; none: the default rule
  double modularity = 0;                   // of the clusters, said in the legend
};

inline constexpr std::int64_t kDefaultMinPapers = 5;  // VOSviewer's default for countries
inline constexpr std::size_t kFewestDrawn = 10;       // drawn when fewer reach the default
inline constexpr std::size_t kMostLines = 250;        // lines by fractional count
inline constexpr std::size_t kTopLinksByPapers = 25;  // always drawn (the page's top links)
inline constexpr std::size_t kLabelledFirst = 30;     // always labelled
inline constexpr double kLabelPaperShare = 0.02;      // of the largest's papers: labelled
inline constexpr double kLabelledShare = 0.85;        // of the countries drawn: labelled
inline constexpr double kLabelReach = 30;             // pixels from a label to its circle at most
inline constexpr std::size_t kBackboneLinks = 15;     // per country, when the layout thins links

// Which countries are drawn (indexes, most papers first, ties in node order): those with
// at least N papers when N is given; else those with at least kDefaultMinPapers, or the
// kFewestDrawn with most papers when fewer reach it (all when there are fewer).
std::vector<std::size_t> drawn_nodes(const std::vector<Node>& nodes,
                                     const std::optional<std::int64_t>& min_papers);

struct Box {
  double left = 0, top = 0, right = 0, bottom = 0;
  bool overlaps(const Box& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

struct Circle {
  std::size_t node = 0;
  double x = 0, y = 0, r = 0;
};

// Whether a circle and a box share any point (closer than `gap`).
bool touches(const Circle& c, const Box& b, double gap = 0);

struct Label {
  std::size_t node = 0;
  std::string text;  // valid UTF-8, shortened to whole words and "…" when very long
  double font_size = 0;
  double x = 0, y = 0;  // start of the baseline
  Box box;              // what the text covers, its halo included
  bool leader = false;  // away from its circle: a thin dark line joins them, a dot at the circle
  double leader_x1 = 0, leader_y1 = 0, leader_x2 = 0, leader_y2 = 0;
};

struct Picture {
  std::vector<std::size_t> drawn;  // node indexes, most papers first
  std::int64_t min_papers = 0;     // the threshold applied (given, or the default)
  bool fewest_rule = false;        // fewer reached it: the kFewestDrawn with most papers are drawn
  std::vector<Circle> circles;     // one per drawn node, in the order of `drawn`
  std::vector<std::size_t> lines;  // edge indexes drawn, weakest first
  std::size_t edges_between_drawn = 0;
  std::vector<Label> labels;
  Box plot;  // where circles and labels lie
};

Picture lay_out(const std::vector<Node>& nodes, const std::vector<Edge>& edges, const Options& options);

// How many of the circles (given most papers first) must be labelled: every one with at
// least kLabelPaperShare of the first one's papers, at least kLabelledShare of all of them,
// and the first kLabelledFirst.
std::size_t labels_required(const std::vector<Node>& nodes, const std::vector<Circle>& circles);

// Labels for the circles (given most papers first), font size growing with papers: each
// beside its circle where it overlaps no circle and no other label, else at the nearest
// free place within kLabelReach of it, with a leader line when it is not beside it. A
// circle without such a place has no label; with `anywhere` (the layout can grow no
// more) the first kLabelledFirst get one farther off (beyond `plot` when it is full).
std::vector<Label> place_labels(const std::vector<Node>& nodes, const std::vector<Circle>& circles,
                                const Box& plot, bool anywhere);

// A name as a label: names of more than 30 characters shortened to their first words and
// "…" (a single word longer than that is cut). The text must be valid UTF-8.
std::string display_label(std::string_view valid_utf8);

// A cluster's colour: Okabe & Ito's colour-blind-safe palette for clusters 1 to 7, grey
// after them, light grey for 0 (no link).
const char* cluster_colour(int cluster);

// The SVG's coordinates are the Picture's plus this offset.
struct Offset {
  double x = 0, y = 0;
};
Offset svg_offset(const Picture& picture);

// The SVG text: lines under circles, labels, the legend below.
std::string picture_svg(const std::vector<Node>& nodes, const std::vector<Edge>& edges,
                        const Picture& picture, const Options& options);

}  // namespace wos::netpicture
