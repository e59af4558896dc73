// network.svg from the geometry lay_out() chose: a title, the lines (light, under the
// circles), the circles (area by papers, colour by cluster, a tooltip each), leader
// lines, labels with a white halo, and below the plot a legend in three columns: circle
// sizes, cluster colours, lines; then what is not drawn.
#include <algorithm>
#include <cmath>

#include "netpicture/font.h"
#include "netpicture/netpicture.h"
#include "textfmt/textfmt.h"

namespace wos::netpicture {

namespace {

using textfmt::decimals;
using textfmt::thousands;
using textfmt::xml_text;

constexpr double kMargin = 16;
constexpr double kPlotTop = 62;
constexpr double kMinWidth = 1000 + 2 * kMargin;
constexpr double kColumn = 330;  // width of a legend column
constexpr const char* kFont = "Liberation Sans, Arial, Helvetica, sans-serif";
constexpr const char* kInk = "#1a1a1a";
constexpr const char* kQuiet = "#4d4d4d";

// Okabe & Ito's colour-blind-safe palette (yellow last: the palest on white).
constexpr const char* kPalette[] = {"#0072B2", "#E69F00", "#009E73", "#CC79A7",
                                    "#56B4E9", "#D55E00", "#F0E442"};
constexpr int kPaletteSize = sizeof kPalette / sizeof kPalette[0];
constexpr const char* kOtherCluster = "#8C8C8C";
constexpr const char* kNoLink = "#D9D9D9";

std::string px(double v) { return decimals(v, 1); }

std::string count_of(std::int64_t n, const char* one, const char* many) {
  return thousands(n) + " " + (n == 1 ? one : many);
}

double line_width(double fractional, double most) {
  return 0.5 + 4.5 * std::sqrt(most > 0 ? std::max(fractional, 0.0) / most : 0);
}

// Lines of at most `width` pixels at `size`, broken at blanks.
std::vector<std::string> wrapped(const std::string& text, double size, double width) {
  std::vector<std::string> out{""};
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find(' ', at);
    if (end == std::string::npos) end = text.size();
    const std::string word = text.substr(at, end - at);
    const std::string longer = out.back().empty() ? word : out.back() + " " + word;
    if (!out.back().empty() && text_width(longer, size) > width) {
      out.push_back(word);
    } else {
      out.back() = longer;
    }
    at = end + 1;
  }
  return out;
}

class Legend {
 public:
  Legend(std::string& out, double top) : out_(out), top_(top) {}
  // Starts a column at x with a heading; returns the y below it.
  double heading(double x, const std::string& text) {
    y_ = top_ + 14;
    text_at(x, y_, text, 13, " font-weight=\"bold\"");
    y_ += 8;
    return y_;
  }
  void note(double x, const std::string& text, double width = kColumn - 20) {
    for (const std::string& line : wrapped(text, 12, width)) {
      y_ += 15;
      text_at(x, y_, line, 12, "");
    }
  }
  void text_at(double x, double y, const std::string& text, double size, const char* extra) {
    out_ += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\" font-size=\"" + px(size) + "\"" + extra + ">" +
            xml_text(text) + "</text>\n";
  }
  double& y() { return y_; }
  void end_column() { bottom_ = std::max(bottom_, y_); }
  double bottom() const { return bottom_; }

 private:
  std::string& out_;
  double top_, y_ = 0, bottom_ = 0;
};

double svg_width(const Picture& picture) {
  return std::max(kMinWidth, picture.plot.right - picture.plot.left + 2 * kMargin);
}

}  // namespace

const char* cluster_colour(int cluster) {
  if (cluster <= 0) return kNoLink;
  return cluster <= kPaletteSize ? kPalette[cluster - 1] : kOtherCluster;
}

Offset svg_offset(const Picture& picture) {
  const Box& plot = picture.plot;
  return {(svg_width(picture) - (plot.right - plot.left)) / 2 - plot.left, kPlotTop - plot.top};
}

std::string picture_svg(const std::vector<Node>& nodes, const std::vector<Edge>& edges,
                        const Picture& picture, const Options& options) {
  const Box& plot = picture.plot;
  const double width = svg_width(picture);
  const Offset offset = svg_offset(picture);
  const double dx = offset.x, dy = offset.y;
  std::string body;

  // Lines, weakest first, under everything.
  double most_fractional = 0;
  for (std::size_t e : picture.lines) most_fractional = std::max(most_fractional, edges[e].fractional);
  std::vector<const Circle*> circle_of(nodes.size(), nullptr);
  for (const Circle& c : picture.circles) circle_of[c.node] = &c;
  body += "<g stroke=\"#6e6e6e\" stroke-opacity=\"0.4\" stroke-linecap=\"round\">\n";
  for (std::size_t e : picture.lines) {
    const Circle& a = *circle_of[edges[e].a];
    const Circle& b = *circle_of[edges[e].b];
    body += "<line x1=\"" + px(a.x + dx) + "\" y1=\"" + px(a.y + dy) + "\" x2=\"" + px(b.x + dx) +
            "\" y2=\"" + px(b.y + dy) + "\" stroke-width=\"" +
            decimals(line_width(edges[e].fractional, most_fractional), 2) + "\"/>\n";
  }
  body += "</g>\n";

  // Circles, with their figures as the tooltip.
  body += "<g stroke=\"#ffffff\" stroke-width=\"1\">\n";
  for (const Circle& c : picture.circles) {
    const Node& n = nodes[c.node];
    std::string title = xml_text(n.label) + ": " + count_of(n.papers, "paper", "papers") + ", " +
                        count_of(n.partners, "partner", "partners");
    if (n.cluster > 0) title += ", cluster " + std::to_string(n.cluster);
    body += "<circle cx=\"" + px(c.x + dx) + "\" cy=\"" + px(c.y + dy) + "\" r=\"" + px(c.r) + "\" fill=\"" +
            cluster_colour(n.cluster) + "\"" + (n.cluster <= 0 ? " stroke=\"#8c8c8c\"" : "") + "><title>" +
            title + "</title></circle>\n";
  }
  body += "</g>\n";

  // Leader lines, then the labels.
  std::string leaders;
  for (const Label& l : picture.labels)
    if (l.leader)
      leaders += "<line x1=\"" + px(l.leader_x1 + dx) + "\" y1=\"" + px(l.leader_y1 + dy) + "\" x2=\"" +
                 px(l.leader_x2 + dx) + "\" y2=\"" + px(l.leader_y2 + dy) + "\"/><circle cx=\"" +
                 px(l.leader_x1 + dx) + "\" cy=\"" + px(l.leader_y1 + dy) + "\" r=\"1.6\"/>\n";
  // Darker and thinner than any link, a dot where it meets its circle.
  if (!leaders.empty())
    body += "<g class=\"leader\" stroke=\"#1a1a1a\" stroke-width=\"0.6\" fill=\"#1a1a1a\">\n" + leaders +
            "</g>\n";
  body += "<g fill=\"" + std::string(kInk) +
          "\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\" paint-order=\"stroke\">\n";
  for (const Label& l : picture.labels)
    body += "<text x=\"" + px(l.x + dx) + "\" y=\"" + px(l.y + dy) + "\" font-size=\"" + px(l.font_size) +
            "\">" + xml_text(l.text) + "</text>\n";
  body += "</g>\n";

  // The legend, in three columns below the plot.
  const double legend_top = plot.bottom + dy + 26;
  std::string legend = "<g fill=\"" + std::string(kInk) + "\">\n";
  Legend key(legend, legend_top);
  // Sizes.
  double x = kMargin;
  key.heading(x, "Circle area: papers");
  if (!picture.circles.empty()) {
    const Circle& largest = picture.circles.front();
    const auto most = static_cast<double>(std::max<std::int64_t>(nodes[largest.node].papers, 1));
    std::vector<std::int64_t> samples{nodes[largest.node].papers};
    for (const std::int64_t s : {samples[0] / 10, nodes[picture.circles.back().node].papers})
      if (s >= 1 && s < samples.back()) samples.push_back(s);
    double cx = x;
    const double base = key.y() + 2 * largest.r + 4;
    for (const std::int64_t s : samples) {
      const double r =
          std::max(picture.circles.back().r, largest.r * std::sqrt(static_cast<double>(s) / most));
      const double column = std::max(2 * r, text_width(thousands(s), 12)) + 16;
      legend += "<circle cx=\"" + px(cx + column / 2) + "\" cy=\"" + px(base - r) + "\" r=\"" + px(r) +
                "\" fill=\"none\" stroke=\"#555555\"/>\n";
      key.text_at(cx + column / 2, base + 15, thousands(s), 12, " text-anchor=\"middle\"");
      cx += column;
    }
    key.y() = base + 15;
  }
  key.end_column();
  // Colours.
  x += kColumn;
  key.heading(x, "Colour: cluster");
  int clusters = 0;
  std::size_t without_link = 0;
  std::vector<std::size_t> per_cluster;
  for (std::size_t i : picture.drawn) {
    const int c = nodes[i].cluster;
    if (c <= 0) {
      ++without_link;
      continue;
    }
    if (static_cast<std::size_t>(c) >= per_cluster.size())
      per_cluster.resize(static_cast<std::size_t>(c) + 1, 0);
    ++per_cluster[static_cast<std::size_t>(c)];
    clusters = std::max(clusters, c);
  }
  const auto swatch = [&](const char* fill, const std::string& text) {
    key.y() += 18;
    legend += "<rect x=\"" + px(x) + "\" y=\"" + px(key.y() - 10) + "\" width=\"12\" height=\"12\" fill=\"" +
              fill + "\" stroke=\"#555555\" stroke-width=\"0.5\"/>\n";
    key.text_at(x + 19, key.y(), text, 12, "");
  };
  for (int c = 1; c <= std::min(clusters, kPaletteSize); ++c)
    if (per_cluster[static_cast<std::size_t>(c)] > 0)
      swatch(kPalette[c - 1],
             "Cluster " + std::to_string(c) + ": " +
                 count_of(static_cast<std::int64_t>(per_cluster[static_cast<std::size_t>(c)]), "country",
                          "countries"));
  if (clusters > kPaletteSize) {
    std::size_t rest = 0;
    for (std::size_t c = kPaletteSize + 1; c < per_cluster.size(); ++c) rest += per_cluster[c];
    swatch(kOtherCluster, count_of(clusters - kPaletteSize, "smaller cluster", "smaller clusters") + ": " +
                              count_of(static_cast<std::int64_t>(rest), "country", "countries"));
  }
  if (without_link > 0)
    swatch(kNoLink, "No link: " + count_of(static_cast<std::int64_t>(without_link), "country", "countries"));
  if (clusters > 0)
    key.note(x, "Leiden clusters of all countries, modularity " + decimals(options.modularity, 3) +
                    " on fractional counts");
  key.end_column();
  // Lines.
  x += kColumn;
  key.heading(x, "Lines: links");
  if (!picture.lines.empty()) {
    const std::size_t strongest = picture.lines.back(), weakest = picture.lines.front();
    double lx = x;
    for (const std::size_t e : {strongest, picture.lines[picture.lines.size() / 2], weakest}) {
      key.y() = legend_top + 14 + 8;
      legend += "<line x1=\"" + px(lx) + "\" y1=\"" + px(key.y() + 8) + "\" x2=\"" + px(lx + 40) +
                "\" y2=\"" + px(key.y() + 8) +
                "\" stroke=\"#6e6e6e\" stroke-opacity=\"0.6\" stroke-linecap=\"round\" " + "stroke-width=\"" +
                decimals(line_width(edges[e].fractional, most_fractional), 2) + "\"/>\n";
      const double f = edges[e].fractional;
      key.text_at(lx + 20, key.y() + 26,
                  decimals(f, f >= 10  ? 0
                              : f >= 1 ? 1
                                       : 2),
                  12, " text-anchor=\"middle\"");
      lx += 70;
      if (picture.lines.size() == 1) break;
    }
    key.y() += 30;
    key.note(x, "Width: fractional count. Drawn: the " + thousands(static_cast<std::int64_t>(kMostLines)) +
                    " strongest links by fractional count, the " + std::to_string(kTopLinksByPapers) +
                    " with most papers, and each country's strongest link: " +
                    thousands(static_cast<std::int64_t>(picture.lines.size())) + " of " +
                    count_of(static_cast<std::int64_t>(picture.edges_between_drawn), "link", "links") +
                    " between the countries drawn.");
  } else {
    key.note(x, "No two countries drawn share a paper.");
  }
  key.end_column();
  // What is left out.
  const std::size_t left_out = nodes.size() - picture.drawn.size();
  key.y() = key.bottom() + 8;
  x = kMargin;
  if (left_out > 0) {
    const std::string fewer =
        picture.fewest_rule ? "fewer papers than the " + std::to_string(picture.drawn.size()) + " with most"
                            : "fewer than " + count_of(picture.min_papers, "paper", "papers");
    key.note(x,
             count_of(static_cast<std::int64_t>(left_out), "country", "countries") + " with " + fewer +
                 (left_out == 1 ? " is" : " are") + " not drawn; every country is in the tables and files.",
             width - 2 * kMargin);
  }
  key.end_column();
  legend += "</g>\n";

  const double height = std::ceil(key.bottom() + 14);
  const std::string w = decimals(std::ceil(width), 0), h = decimals(height, 0);
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                    "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"" + kFont + "\" role=\"img\">\n";
  out += "<title>Country collaboration network</title>\n";
  out += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  out += "<text x=\"" + px(kMargin) + "\" y=\"28\" font-size=\"20\" font-weight=\"bold\" fill=\"" + kInk +
         "\">Country collaboration network</text>\n";
  out += "<text x=\"" + px(kMargin) + "\" y=\"47\" font-size=\"13\" fill=\"" + kQuiet + "\">" +
         thousands(static_cast<std::int64_t>(picture.drawn.size())) + " of " +
         count_of(static_cast<std::int64_t>(nodes.size()), "country", "countries") +
         (picture.fewest_rule
              ? " (the " + std::to_string(picture.drawn.size()) + " with most papers: fewer have " +
                    thousands(picture.min_papers) + " or more)"
              : " (at least " + count_of(picture.min_papers, "paper", "papers") + ")") +
         ", " + thousands(static_cast<std::int64_t>(picture.lines.size())) + " of " +
         count_of(static_cast<std::int64_t>(picture.edges_between_drawn), "link", "links") +
         " between them drawn</text>\n";
  out += body;
  out += legend;
  out += "</svg>\n";
  return out;
}

}  // namespace wos::netpicture
