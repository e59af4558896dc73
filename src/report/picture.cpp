// network.svg: the countries as circles (area by papers, colour by cluster), the links
// worth seeing, labels on the countries with most papers where they fit, and a legend.
// Drawn for a width of 1200 pixels; the height follows the shape of the layout.
//
// Bounds for large networks: at most kDrawnLinksCap links above the threshold (the
// strongest) plus one strongest link per country, and at most kLabels labels, so 1,022
// countries with every pair linked give a picture of a few hundred kilobytes.
#include <algorithm>
#include <cmath>
#include <numeric>

#include "report/internal.h"

namespace wos::report {

namespace {

constexpr double kWidth = 1200;
constexpr double kPlotLeft = 20, kPlotTop = 64, kPlotWidth = 860, kPlotMaxHeight = 840;
constexpr double kLegendLeft = 905;
constexpr std::size_t kLabels = 50;
constexpr std::size_t kLabelMaxChars = 28;
constexpr double kLabelSize = 12, kLabelCharWidth = 7.2, kLabelHeight = 14;
constexpr double kMinRadius = 2;

// Okabe & Ito's colour-blind-safe palette (yellow last: it is the palest on white).
constexpr const char* kPalette[] = {"#0072B2", "#E69F00", "#009E73", "#CC79A7",
                                    "#56B4E9", "#D55E00", "#F0E442"};
constexpr std::size_t kPaletteSize = sizeof kPalette / sizeof kPalette[0];
constexpr const char* kOtherClusterColour = "#8C8C8C";
constexpr const char* kNoLinkColour = "#D9D9D9";

std::string num(double v) { return fixed(v, 1); }

struct Box {
  double left, top, right, bottom;
  bool overlaps(const Box& o) const {
    return left < o.right && o.left < right && top < o.bottom && o.top < bottom;
  }
};

// Where each country is drawn.
struct Placement {
  std::vector<double> x, y, r;
  double plot_bottom = 0;
  double r_max = 0;
  std::int64_t max_papers = 1;  // of the largest circle
};

Placement place(const Collaboration& run) {
  const std::size_t n = run.countries.size();
  Placement p;
  for (const Country& c : run.countries) p.max_papers = std::max(p.max_papers, c.papers);
  p.r_max = std::clamp(200.0 / std::sqrt(static_cast<double>(n)), 7.0, 26.0);
  double min_x = run.countries[0].x, max_x = min_x, min_y = run.countries[0].y, max_y = min_y;
  for (const Country& c : run.countries) {
    min_x = std::min(min_x, c.x);
    max_x = std::max(max_x, c.x);
    min_y = std::min(min_y, c.y);
    max_y = std::max(max_y, c.y);
  }
  const double pad = p.r_max + 4;
  const double w = max_x - min_x, h = max_y - min_y;
  double scale = 1;
  if (w > 0 || h > 0) {
    scale = std::min(w > 0 ? (kPlotWidth - 2 * pad) / w : 1e9, h > 0 ? (kPlotMaxHeight - 2 * pad) / h : 1e9);
  }
  const double used_w = w * scale, used_h = h * scale;
  const double left = kPlotLeft + (kPlotWidth - used_w) / 2;
  for (const Country& c : run.countries) {
    p.x.push_back(left + (c.x - min_x) * scale);
    p.y.push_back(kPlotTop + pad + (max_y - c.y) * scale);  // y grows upward in the layout
    p.r.push_back(std::max(
        kMinRadius, p.r_max * std::sqrt(static_cast<double>(c.papers) / static_cast<double>(p.max_papers))));
  }
  p.plot_bottom = kPlotTop + used_h + 2 * pad + kLabelHeight;  // room for a label below the lowest row
  return p;
}

std::string title_of(const Country& c) {
  std::string t = valid_utf8(c.name) + (c.code.empty() ? "" : " (" + c.code + ")") + ": " +
                  std::to_string(c.papers) + (c.papers == 1 ? " paper, " : " papers, ") +
                  std::to_string(c.partners) + (c.partners == 1 ? " partner" : " partners");
  if (c.partners > 0) t += ", cluster " + std::to_string(c.cluster);
  return t;
}

std::string shortened(const std::string& utf8) {
  if (code_points(utf8) <= kLabelMaxChars) return utf8;
  std::string out;
  std::size_t chars = 0;
  for (const char ch : utf8) {
    if ((static_cast<unsigned char>(ch) & 0xC0) != 0x80 && ++chars > kLabelMaxChars - 1) break;
    out += ch;
  }
  return out + "\xE2\x80\xA6";  // …
}

// Labels on the countries with most papers, each beside its circle where it overlaps no
// other label and no circle; a country whose label fits nowhere goes without.
std::string labels(const Collaboration& run, const Placement& p) {
  const std::size_t n = run.countries.size();
  const std::vector<std::size_t> order = countries_by_papers(run);
  std::vector<Box> circles;
  for (std::size_t i = 0; i < n; ++i)
    circles.push_back({p.x[i] - p.r[i], p.y[i] - p.r[i], p.x[i] + p.r[i], p.y[i] + p.r[i]});
  std::vector<Box> placed;
  std::string out = "<g font-size=\"" + num(kLabelSize) +
                    "\" fill=\"#1a1a1a\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\" "
                    "paint-order=\"stroke\">\n";
  for (std::size_t k = 0; k < std::min(kLabels, n); ++k) {
    const std::size_t i = order[k];
    const std::string text = shortened(valid_utf8(run.countries[i].name));
    const double w = kLabelCharWidth * static_cast<double>(code_points(text)) + 2;
    const double x = p.x[i], y = p.y[i], r = p.r[i];
    struct Spot {
      Box box;
      double tx, ty;
      const char* anchor;
    };
    const Spot spots[] = {
        {{x + r + 2, y - kLabelHeight / 2, x + r + 2 + w, y + kLabelHeight / 2}, x + r + 3, y + 4, "start"},
        {{x - r - 2 - w, y - kLabelHeight / 2, x - r - 2, y + kLabelHeight / 2}, x - r - 3, y + 4, "end"},
        {{x - w / 2, y - r - 2 - kLabelHeight, x + w / 2, y - r - 2}, x, y - r - 5, "middle"},
        {{x - w / 2, y + r + 2, x + w / 2, y + r + 2 + kLabelHeight}, x, y + r + 13, "middle"},
    };
    // Countries without a link stand in rows: their labels go below or above first.
    static constexpr int kLinkedOrder[] = {0, 1, 2, 3}, kRowOrder[] = {3, 2, 0, 1};
    const int* order_of_spots = run.countries[i].partners > 0 ? kLinkedOrder : kRowOrder;
    // First a spot clear of labels and circles; in a crowded picture, one clear of labels.
    for (const bool avoid_circles : {true, false}) {
      const Spot* chosen = nullptr;
      for (int k2 = 0; k2 < 4 && chosen == nullptr; ++k2) {
        const Spot& s = spots[order_of_spots[k2]];
        if (s.box.left < 2 || s.box.right > kLegendLeft - 8 || s.box.top < kPlotTop - 8) continue;
        bool free = true;
        for (const Box& b : placed) free = free && !b.overlaps(s.box);
        for (std::size_t j = 0; j < n && free && avoid_circles; ++j)
          free = j == i || !circles[j].overlaps(s.box);
        if (free) chosen = &s;
      }
      if (chosen == nullptr) continue;
      placed.push_back(chosen->box);
      out += "<text x=\"" + num(chosen->tx) + "\" y=\"" + num(chosen->ty) + "\" text-anchor=\"" +
             chosen->anchor + "\">" + xml_text(text) + "</text>\n";
      break;
    }
  }
  out += "</g>\n";
  return out;
}

// The legend: what sizes, colours and lines mean. Returns its bottom.
double legend(const Collaboration& run, const DrawnLinks& drawn, const Placement& p, std::string& out) {
  double y = kPlotTop + 4;
  const auto line = [&](const std::string& text, double size = 13, const char* weight = "normal") {
    out += "<text x=\"" + num(kLegendLeft) + "\" y=\"" + num(y) + "\" font-size=\"" + num(size) +
           "\" font-weight=\"" + weight + "\">" + xml_text(text) + "</text>\n";
    y += size + 6;
  };
  out += "<g fill=\"#1a1a1a\">\n";
  line("Circle area: papers", 14, "bold");
  std::vector<std::int64_t> samples{p.max_papers};
  for (std::int64_t s : {p.max_papers / 4, p.max_papers / 16})
    if (s >= 1 && s < samples.back()) samples.push_back(s);
  double cx = kLegendLeft + p.r_max;
  const double base = y + 2 * p.r_max;
  for (std::int64_t s : samples) {
    const double r =
        std::max(kMinRadius, p.r_max * std::sqrt(static_cast<double>(s) / static_cast<double>(p.max_papers)));
    out += "<circle cx=\"" + num(cx) + "\" cy=\"" + num(base - r) + "\" r=\"" + num(r) +
           "\" fill=\"none\" stroke=\"#555555\"/>\n";
    out += "<text x=\"" + num(cx) + "\" y=\"" + num(base + 14) +
           "\" font-size=\"12\" text-anchor=\"middle\">" + std::to_string(s) + "</text>\n";
    cx += std::max(2 * r, 24.0) + 14;
  }
  y = base + 36;

  line("Colour: cluster", 14, "bold");
  const auto swatch = [&](const char* fill, const std::string& text) {
    out += "<rect x=\"" + num(kLegendLeft) + "\" y=\"" + num(y - 11) +
           "\" width=\"14\" height=\"14\" fill=\"" + fill + "\" stroke=\"#555555\" stroke-width=\"0.5\"/>\n";
    out += "<text x=\"" + num(kLegendLeft + 22) + "\" y=\"" + num(y) + "\" font-size=\"13\">" +
           xml_text(text) + "</text>\n";
    y += 20;
  };
  std::vector<std::size_t> cluster_size(static_cast<std::size_t>(run.linked_clusters) + 1, 0);
  std::size_t no_link = 0;
  for (const Country& c : run.countries) {
    if (c.partners == 0) {
      ++no_link;
    } else {
      ++cluster_size[static_cast<std::size_t>(c.cluster)];
    }
  }
  const auto countries = [](std::size_t k) {
    return std::to_string(k) + (k == 1 ? " country" : " countries");
  };
  for (int c = 1; c <= run.linked_clusters && static_cast<std::size_t>(c) <= kPaletteSize; ++c)
    swatch(kPalette[c - 1],
           "Cluster " + std::to_string(c) + ": " + countries(cluster_size[static_cast<std::size_t>(c)]));
  if (static_cast<std::size_t>(run.linked_clusters) > kPaletteSize) {
    std::size_t rest = 0;
    for (std::size_t c = kPaletteSize + 1; c < cluster_size.size(); ++c) rest += cluster_size[c];
    swatch(kOtherClusterColour, std::to_string(static_cast<std::size_t>(run.linked_clusters) - kPaletteSize) +
                                    " smaller clusters: " + countries(rest));
  }
  if (no_link > 0) swatch(kNoLinkColour, "No link: " + countries(no_link) + " (bottom)");
  line("Clusters: Leiden, modularity on", 12);
  line("fractional counts (" + fixed(run.modularity, 3) + ")", 12);
  y += 8;

  line("Lines: links", 14, "bold");
  if (run.analysis_finished) {
    line("cosine above " + fixed(run.numbers.upper_threshold.value(), 6) + ",", 12);
    line("the upper end of the range in", 12);
    line("which Pearson's r = 0, and each", 12);
    line("country's strongest link;", 12);
  } else {
    line("each country's strongest link", 12);
    line("(no cosine: the analysis stopped);", 12);
  }
  line("width: fractional count", 12);
  if (drawn.capped) {
    line("Shown: the " + std::to_string(kDrawnLinksCap) + " strongest of the", 12);
    line(std::to_string(drawn.above_threshold) + " links above the cosine", 12);
  }
  line(std::to_string(drawn.links.size()) + " of " + std::to_string(run.links.size()) + " links drawn", 12);
  y += 8;
  line("Labels: countries with most", 14, "bold");
  line("papers, where they fit", 14, "bold");
  out += "</g>\n";
  return y;
}

}  // namespace

const char* cluster_colour(const Country& c) {
  if (c.partners == 0) return kNoLinkColour;
  if (static_cast<std::size_t>(c.cluster) <= kPaletteSize) return kPalette[c.cluster - 1];
  return kOtherClusterColour;
}

std::vector<std::size_t> countries_by_papers(const Collaboration& run) {
  std::vector<std::size_t> order(run.countries.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    return run.countries[a].papers > run.countries[b].papers;
  });
  return order;
}

DrawnLinks drawn_links(const Collaboration& run) {
  DrawnLinks d;
  const auto stronger = [&](std::size_t x, std::size_t y) { return stronger_link(run, x, y); };
  const double threshold = run.numbers.upper_threshold.value();
  std::vector<std::size_t> above;
  for (std::size_t e = 0; e < run.links.size(); ++e)
    if (run.links[e].cosine_value > threshold) above.push_back(e);
  d.above_threshold = above.size();
  std::sort(above.begin(), above.end(), stronger);
  if (above.size() > kDrawnLinksCap) {
    above.resize(kDrawnLinksCap);
    d.capped = true;
  }
  std::vector<bool> chosen(run.links.size(), false);
  for (std::size_t e : above) chosen[e] = true;
  // Each linked country's strongest link.
  std::vector<std::size_t> strongest(run.countries.size(), run.links.size());
  for (std::size_t e = 0; e < run.links.size(); ++e) {
    for (int end : {run.links[e].a, run.links[e].b}) {
      std::size_t& s = strongest[static_cast<std::size_t>(end)];
      if (s == run.links.size() || stronger(e, s)) s = e;
    }
  }
  for (std::size_t s : strongest)
    if (s < run.links.size()) chosen[s] = true;
  for (std::size_t e = 0; e < run.links.size(); ++e)
    if (chosen[e]) d.links.push_back(e);
  std::sort(d.links.begin(), d.links.end(), [&](std::size_t x, std::size_t y) { return stronger(y, x); });
  return d;
}

std::string network_svg(const Collaboration& run) {
  const Placement p = place(run);
  const DrawnLinks drawn = drawn_links(run);
  std::string body;

  // Links, weakest first so the strongest lie on top.
  double max_fractional = 0;
  for (std::size_t e : drawn.links) max_fractional = std::max(max_fractional, run.links[e].fractional);
  body += "<g stroke=\"#4d4d4d\" stroke-opacity=\"0.45\" stroke-linecap=\"round\">\n";
  for (std::size_t e : drawn.links) {
    const Link& l = run.links[e];
    const auto a = static_cast<std::size_t>(l.a), b = static_cast<std::size_t>(l.b);
    const double width = 0.8 + 5.2 * std::sqrt(l.fractional / max_fractional);
    body += "<line x1=\"" + num(p.x[a]) + "\" y1=\"" + num(p.y[a]) + "\" x2=\"" + num(p.x[b]) + "\" y2=\"" +
            num(p.y[b]) + "\" stroke-width=\"" + fixed(width, 2) + "\"/>\n";
  }
  body += "</g>\n";

  // Circles, largest first so small ones stay visible; the title is the tooltip.
  const std::vector<std::size_t> order = countries_by_papers(run);
  body += "<g stroke=\"#ffffff\" stroke-width=\"1\">\n";
  for (std::size_t i : order) {
    const Country& c = run.countries[i];
    body += "<circle cx=\"" + num(p.x[i]) + "\" cy=\"" + num(p.y[i]) + "\" r=\"" + num(p.r[i]) +
            "\" fill=\"" + cluster_colour(c) + "\"" + (c.partners == 0 ? " stroke=\"#8c8c8c\"" : "") +
            "><title>" + xml_text(title_of(c)) + "</title></circle>\n";
  }
  body += "</g>\n";
  body += labels(run, p);

  std::string legend_text;
  const double legend_bottom = legend(run, drawn, p, legend_text);
  const double height = std::ceil(std::max(p.plot_bottom, legend_bottom) + 16);

  const std::string w = fixed(kWidth, 0), h = fixed(height, 0);
  std::string out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
                    "\" viewBox=\"0 0 " + w + " " + h +
                    "\" font-family=\"DejaVu Sans, Verdana, Arial, Helvetica, sans-serif\" role=\"img\">\n";
  out += "<title>Country collaboration network</title>\n";
  out += "<rect width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  out += "<text x=\"" + num(kPlotLeft) +
         "\" y=\"30\" font-size=\"20\" font-weight=\"bold\" fill=\"#1a1a1a\">"
         "Country collaboration network</text>\n";
  out += "<text x=\"" + num(kPlotLeft) + "\" y=\"50\" font-size=\"13\" fill=\"#4d4d4d\">" +
         std::to_string(run.countries.size()) + (run.countries.size() == 1 ? " country, " : " countries, ") +
         std::to_string(run.links.size()) + (run.links.size() == 1 ? " link, " : " links, ") +
         std::to_string(run.papers_with_country) + " publications with a country</text>\n";
  out += body;
  out += legend_text;
  out += "</svg>\n";
  return out;
}

}  // namespace wos::report
