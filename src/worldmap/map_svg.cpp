// world.svg: the world in the Equal Earth projection, 1,000 pixels wide. Countries with
// papers are filled by their papers on a logarithmic scale, the others light grey; a
// country too small to see, or one the shapes lack, is a dot at its place (dots of close
// neighbours nudged apart, a leader to their place); the links with most shared papers are
// gentle arcs in the map's plane, each one line inside the map; a legend below says what
// colour, dot and line width mean.
//
// Size: the shapes are written as relative moves in tenths of a pixel (a scaled group),
// about 18,000 points over all countries; with every country filled and 50 arcs the file
// stays under 300 KB.
#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <numeric>

#include "textfmt/textfmt.h"
#include "worldmap/projection.h"
#include "worldmap/shapes.h"
#include "worldmap/worldmap.h"

namespace wos::worldmap {

namespace {

using textfmt::decimals;
using textfmt::thousands;
using textfmt::xml_text;

constexpr double kWidth = 1000;
constexpr double kMargin = 10;
constexpr double kScale = (kWidth - 2 * kMargin) / (2 * kEqualEarthHalfWidth);  // pixels per unit
constexpr double kMapTop = 56;
constexpr double kMapHeight = 2 * kEqualEarthHalfHeight * kScale;
constexpr double kCentreX = kWidth / 2, kCentreY = kMapTop + kMapHeight / 2;
constexpr double kDotBelowArea = 20;  // square pixels: a shape smaller than this also gets a dot
constexpr double kDotRadius = 3.2;
constexpr int kArcSegments = 24;      // straight pieces of an arc
constexpr double kArcBend = 0.12;     // the arc's height over its chord, as a share of the chord
constexpr double kArcMostBend = 40;   // pixels
constexpr double kPoleClearance = 8;  // pixels an arc keeps from the pole lines
constexpr double kArcMinWidth = 0.7, kArcMaxWidth = 4.2;
constexpr double kDotGap = 0.8;  // pixels between two dots' edges (their strokes)

constexpr const char* kFont = "Liberation Sans, Arial, Helvetica, sans-serif";
constexpr const char* kNoPapers = "#dadada";
constexpr const char* kOcean = "#f3f6f9";
constexpr const char* kArcColour = "#d95f02";
constexpr const char* kInk = "#1a1a1a";
// ColorBrewer's YlGnBu (classes 3 to 9 of 9): a sequential scale that colour-blind readers
// and greyscale prints tell apart; its palest yellow is left out so that the fewest
// papers never look like the grey of no papers.
constexpr std::array<std::array<int, 3>, 7> kRamp = {{{199, 233, 180},
                                                      {127, 205, 187},
                                                      {65, 182, 196},
                                                      {29, 145, 192},
                                                      {34, 94, 168},
                                                      {37, 52, 148},
                                                      {8, 29, 88}}};

std::string px(double v) { return decimals(v, 1); }

// The colour at t in 0..1 along the ramp.
std::string ramp_colour(double t) {
  const double pos = std::clamp(t, 0.0, 1.0) * static_cast<double>(kRamp.size() - 1);
  const auto k = std::min(static_cast<std::size_t>(pos), kRamp.size() - 2);
  const double f = pos - static_cast<double>(k);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "#";
  for (std::size_t c = 0; c < 3; ++c) {
    const int v = static_cast<int>(std::lround(kRamp[k][c] + f * (kRamp[k + 1][c] - kRamp[k][c])));
    out += kHex[v >> 4];
    out += kHex[v & 15];
  }
  return out;
}

// Where papers lie on the scale: logarithmic from 1 to the most papers of a country.
double scale_position(std::int64_t papers, std::int64_t most) {
  if (most <= 1 || papers <= 1) return 0;
  return std::log(static_cast<double>(papers)) / std::log(static_cast<double>(most));
}

XY on_map(LonLat p) {
  const XY u = equal_earth(p);
  return {kCentreX + u.x * kScale, kCentreY - u.y * kScale};
}

// ---- Links and dots in the map's plane ----------------------------------------------------

// Half the map's width at height y (pixels), from the outline at longitude 180.
double half_width_at(double y) {
  XY below = on_map({180, -90});
  for (int lat = -89; lat <= 90; ++lat) {
    const XY above = on_map({180, static_cast<double>(lat)});
    if (y >= above.y) {
      const double t = below.y > above.y ? (below.y - y) / (below.y - above.y) : 0;
      return below.x + std::clamp(t, 0.0, 1.0) * (above.x - below.x) - kCentreX;
    }
    below = above;
  }
  return below.x - kCentreX;
}

// Whether a point lies inside the map at least `margin` pixels from its edges.
bool well_inside(XY p, double margin) {
  if (p.y < kMapTop + margin || p.y > kMapTop + kMapHeight - margin) return false;
  return std::abs(p.x - kCentreX) <= half_width_at(p.y) - margin;
}

// A link as a gentle arc from a to b: a quadratic curve bending toward the map's centre,
// as points. The map is convex, so the curve (within the triangle of its ends and its
// control point) stays inside it when the control point does; the bend is lowered until
// it does, to a straight line.
std::vector<XY> arc_points(XY a, XY b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double length = std::hypot(dx, dy);
  XY control{(a.x + b.x) / 2, (a.y + b.y) / 2};
  if (length > 1) {
    XY normal{-dy / length, dx / length};
    if (normal.x * (kCentreX - control.x) + normal.y * (kCentreY - control.y) < 0)
      normal = {-normal.x, -normal.y};
    const XY middle = control;
    for (double height = std::min(kArcBend * length, kArcMostBend); height >= 0.5; height /= 2) {
      const XY c{middle.x + 2 * height * normal.x, middle.y + 2 * height * normal.y};
      if (well_inside(c, kPoleClearance)) {
        control = c;
        break;
      }
    }
  }
  std::vector<XY> points;
  points.reserve(kArcSegments + 1);
  for (int k = 0; k <= kArcSegments; ++k) {
    const double t = static_cast<double>(k) / kArcSegments, u = 1 - t;
    points.push_back({u * u * a.x + 2 * t * u * control.x + t * t * b.x,
                      u * u * a.y + 2 * t * u * control.y + t * t * b.y});
  }
  return points;
}

// Dots of close neighbours pushed apart until no two overlap (each pair moves apart by
// what they lack, in turns over all pairs); the same places give the same positions.
std::vector<XY> spread_dots(const std::vector<XY>& places) {
  std::vector<XY> at = places;
  constexpr double kApart = 2 * kDotRadius + kDotGap;
  for (int round = 0; round < 2000; ++round) {
    bool moved = false;
    for (std::size_t i = 0; i < at.size(); ++i) {
      for (std::size_t j = i + 1; j < at.size(); ++j) {
        double dx = at[j].x - at[i].x, dy = at[j].y - at[i].y;
        double d = std::hypot(dx, dy);
        if (d >= kApart) continue;
        if (d < 1e-9) {  // the same place: apart along a direction of the pair's own
          const double angle = 2.399963 * static_cast<double>(j);
          dx = std::cos(angle);
          dy = std::sin(angle);
          d = 0;
        } else {
          dx /= d;
          dy /= d;
        }
        const double push = (kApart - d) / 2 + 0.01;
        at[i] = {at[i].x - dx * push, at[i].y - dy * push};
        at[j] = {at[j].x + dx * push, at[j].y + dy * push};
        moved = true;
      }
    }
    if (!moved) break;
  }
  return at;
}

// ---- The shapes, projected ---------------------------------------------------------------

struct ProjectedShape {
  std::string path;  // relative moves in tenths of a pixel from the map's centre
  double area = 0;   // square pixels
  LonLat centre;
};

void append_pair(std::string& d, long x, long y, bool after_command) {
  if (!after_command && x >= 0) d += ' ';
  d += std::to_string(x);
  if (y >= 0) d += ' ';
  d += std::to_string(y);
}

ProjectedShape project_shape(const Shape& s) {
  ProjectedShape out;
  out.centre = {s.centre_lon / 100.0, s.centre_lat / 100.0};
  for (std::int32_t r = 0; r < s.rings; ++r) {
    const Ring& ring = kShapeRings[s.first_ring + r];
    std::vector<XY> points;
    for (std::int32_t k = 0; k < ring.count; ++k) {
      const std::int32_t ref = kShapeRingArcs[ring.first + k];
      const Arc& arc = kShapeArcs[ref >= 0 ? ref : ~ref];
      for (std::int32_t i = 0; i < arc.count; ++i) {
        if (i == 0 && !points.empty()) continue;  // the arc begins where the last one ended
        const std::int32_t p = arc.first + (ref >= 0 ? i : arc.count - 1 - i);
        const XY u = equal_earth({kShapePoints[2 * p] / 100.0, kShapePoints[2 * p + 1] / 100.0});
        points.push_back({u.x * kScale, -u.y * kScale});
      }
    }
    double twice_area = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
      const XY& p = points[i];
      const XY& q = points[(i + 1) % points.size()];
      twice_area += p.x * q.y - q.x * p.y;
    }
    out.area += twice_area / 2;
    std::string d;
    long x = 0, y = 0, moves = 0;
    for (const XY& p : points) {
      const long nx = std::lround(p.x * 10), ny = std::lround(p.y * 10);
      if (d.empty()) {
        d += 'M';
        append_pair(d, nx, ny, true);
        d += 'l';
      } else if (nx != x || ny != y) {
        append_pair(d, nx - x, ny - y, moves == 0);
        ++moves;
      }
      x = nx;
      y = ny;
    }
    if (moves >= 2) out.path += d + 'z';
  }
  out.area = std::abs(out.area);
  return out;
}

// ---- Where each country goes -------------------------------------------------------------

struct Location {
  bool found = false;
  bool shape = false;  // kShapes[index]; else kPlaces[index]
  std::size_t index = 0;
};

int numeric_code(const std::string& text) {
  if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return 0;
  return std::stoi(text);
}

// The country's shape by its numeric code; else a place by numeric code, alpha-3 or
// alpha-2; else a shape by alpha-2 (a shape without a numeric code).
Location locate(const Country& c) {
  const int numeric = numeric_code(c.numeric);
  if (numeric > 0) {
    for (std::size_t i = 0; i < kShapeCount; ++i)
      if (kShapes[i].numeric == numeric) return {true, true, i};
    for (std::size_t i = 0; i < kPlaceCount; ++i)
      if (kPlaces[i].numeric == numeric) return {true, false, i};
    return {};
  }
  if (!c.alpha3.empty()) {
    for (std::size_t i = 0; i < kPlaceCount; ++i)
      if (c.alpha3 == kPlaces[i].alpha3) return {true, false, i};
  }
  if (!c.alpha2.empty()) {
    for (std::size_t i = 0; i < kShapeCount; ++i)
      if (c.alpha2 == kShapes[i].alpha2) return {true, true, i};
    for (std::size_t i = 0; i < kPlaceCount; ++i)
      if (c.alpha2 == kPlaces[i].alpha2 && kPlaces[i].numeric == 0) return {true, false, i};
  }
  return {};
}

std::string papers_text(std::int64_t n, const char* one, const char* many) {
  return thousands(n) + (n == 1 ? one : many);
}

std::string country_title(const Country& c) {
  return xml_text(c.name) + ": " + papers_text(c.papers, " paper, ", " papers, ") +
         papers_text(c.partners, " partner", " partners");
}

// "152 countries with papers, 147 on the map (5 names without a country code)": every
// country with papers, as the report's tables count them, and those the map can show.
std::string subtitle_counts(std::size_t on_map, std::size_t without_code, std::size_t without_place) {
  const std::size_t all = on_map + without_code + without_place;
  std::string out = papers_text(static_cast<std::int64_t>(all), " country", " countries") + " with papers";
  if (all == on_map) return out;
  out += ", " + thousands(static_cast<std::int64_t>(on_map)) + " on the map (";
  if (without_code > 0)
    out +=
        papers_text(static_cast<std::int64_t>(without_code), " name", " names") + " without a country code";
  if (without_place > 0)
    out += std::string(without_code > 0 ? ", " : "") + thousands(static_cast<std::int64_t>(without_place)) +
           " without a place, named below";
  return out + ")";
}

// ---- The legend --------------------------------------------------------------------------

// Tick values of the colour scale: 1 and the powers of ten up to the most papers, then the
// most papers themselves (ticks too close to it give way).
std::vector<std::int64_t> scale_ticks(std::int64_t most, double bar) {
  std::vector<std::int64_t> ticks;
  for (std::int64_t v = 1; v < most; v *= 10) {
    if (most > 1 && (1 - scale_position(v, most)) * bar < 44) break;
    ticks.push_back(v);
    if (v > most / 10) break;
  }
  ticks.push_back(most);
  if (most <= 1) ticks.resize(1);
  return ticks;
}

struct LegendInput {
  std::int64_t most_papers = 1;
  std::vector<std::int64_t> arc_papers;  // of the arcs drawn, most first
  bool any_dot = false;
};

// A line's width: from kArcMinWidth for the fewest shared papers drawn to kArcMaxWidth for
// the most, by the square root of the papers, so that the drawn range uses the whole scale.
double arc_width(std::int64_t papers, std::int64_t least, std::int64_t most) {
  const double low = std::sqrt(static_cast<double>(std::max<std::int64_t>(least, 0)));
  const double high = std::sqrt(static_cast<double>(std::max<std::int64_t>(most, 0)));
  if (high <= low) return kArcMaxWidth;
  const double t = (std::sqrt(static_cast<double>(papers)) - low) / (high - low);
  return kArcMinWidth + (kArcMaxWidth - kArcMinWidth) * std::clamp(t, 0.0, 1.0);
}

double legend(const LegendInput& in, double top, std::string& out) {
  const auto text = [&](double x, double y, const std::string& t, const char* extra = "") {
    out += "<text x=\"" + px(x) + "\" y=\"" + px(y) + "\"" + extra + ">" + t + "</text>\n";
  };
  out += "<g font-size=\"13\" fill=\"" + std::string(kInk) + "\">\n";
  // Colour scale.
  constexpr double kBarX = 20, kBarWidth = 280;
  text(kBarX, top + 12, "Papers (logarithmic scale)", " font-weight=\"bold\"");
  out += "<defs><linearGradient id=\"wos-world-scale\">";
  for (std::size_t k = 0; k < kRamp.size(); ++k) {
    const double t = static_cast<double>(k) / static_cast<double>(kRamp.size() - 1);
    out += "<stop offset=\"" + decimals(t, 3) + "\" stop-color=\"" + ramp_colour(t) + "\"/>";
  }
  out += "</linearGradient></defs>\n";
  const double bar_y = top + 20;
  if (in.most_papers > 1) {
    out += "<rect x=\"" + px(kBarX) + "\" y=\"" + px(bar_y) + "\" width=\"" + px(kBarWidth) +
           "\" height=\"12\" fill=\"url(#wos-world-scale)\"/>\n";
  } else {
    out += "<rect x=\"" + px(kBarX) + "\" y=\"" + px(bar_y) + "\" width=\"24\" height=\"12\" fill=\"" +
           ramp_colour(0) + "\"/>\n";
  }
  for (const std::int64_t v : scale_ticks(in.most_papers, kBarWidth)) {
    const double x = in.most_papers > 1 ? kBarX + scale_position(v, in.most_papers) * kBarWidth : kBarX + 12;
    out += "<line x1=\"" + px(x) + "\" y1=\"" + px(bar_y + 12) + "\" x2=\"" + px(x) + "\" y2=\"" +
           px(bar_y + 16) + "\" stroke=\"" + kInk + "\"/>\n";
    text(x, bar_y + 28, thousands(v), " text-anchor=\"middle\"");
  }
  // No papers; dots.
  constexpr double kKeyX = 340;
  out += "<rect x=\"" + px(kKeyX) + "\" y=\"" + px(bar_y) + "\" width=\"18\" height=\"12\" fill=\"" +
         kNoPapers + "\"/>\n";
  text(kKeyX + 24, bar_y + 10, "No papers");
  if (in.any_dot) {
    out += "<circle cx=\"" + px(kKeyX + 9) + "\" cy=\"" + px(bar_y + 26) + "\" r=\"" + px(kDotRadius) +
           "\" fill=\"" + ramp_colour(0.5) + "\" stroke=\"#333333\" stroke-width=\"0.6\"/>\n";
    text(kKeyX + 24, bar_y + 30, "Too small to see, or no shape of its own");
  }
  // Lines.
  constexpr double kLinesX = 640;
  if (!in.arc_papers.empty()) {
    text(kLinesX, top + 12, "Shared papers", " font-weight=\"bold\"");
    // The most and the fewest papers drawn, and the drawn line whose width lies nearest
    // half-way between theirs when it differs visibly from both.
    const std::int64_t most = in.arc_papers.front(), least = in.arc_papers.back();
    std::vector<std::int64_t> samples{most};
    const double half_way = (arc_width(most, least, most) + arc_width(least, least, most)) / 2;
    std::int64_t middle = most;
    for (const std::int64_t v : in.arc_papers)
      if (std::abs(arc_width(v, least, most) - half_way) <
          std::abs(arc_width(middle, least, most) - half_way))
        middle = v;
    constexpr double kVisiblyDifferent = 0.9;  // pixels of width
    const auto differs = [&](std::int64_t a, std::int64_t b) {
      return std::abs(arc_width(a, least, most) - arc_width(b, least, most)) >= kVisiblyDifferent;
    };
    if (differs(middle, most) && differs(middle, least)) samples.push_back(middle);
    if (least < most) samples.push_back(least);
    double x = kLinesX;
    for (const std::int64_t v : samples) {
      out += "<line x1=\"" + px(x) + "\" y1=\"" + px(bar_y + 6) + "\" x2=\"" + px(x + 36) + "\" y2=\"" +
             px(bar_y + 6) + "\" stroke=\"" + kArcColour +
             "\" stroke-opacity=\"0.7\" stroke-linecap=\"round\" " + "stroke-width=\"" +
             decimals(arc_width(v, least, most), 2) + "\"/>\n";
      text(x + 18, bar_y + 28, thousands(v), " text-anchor=\"middle\"");
      x += 80;
    }
  }
  out += "</g>\n";
  return bar_y + 40;
}

}  // namespace

WorldMap world_map(const std::vector<Country>& countries, const std::vector<Link>& links) {
  WorldMap result;
  // 1. Where each country with a code and papers goes; a shape goes to one country only.
  std::vector<Location> where(countries.size());
  std::vector<std::size_t> shape_owner(kShapeCount, countries.size());
  std::vector<bool> is_dot(countries.size(), false);
  std::int64_t most = 1;
  std::size_t with_papers = 0, without_code = 0;
  for (std::size_t i = 0; i < countries.size(); ++i) {
    const Country& c = countries[i];
    if (c.papers > 0 && c.alpha2.empty()) ++without_code;
    if (c.papers <= 0 || c.alpha2.empty()) continue;
    where[i] = locate(c);
    if (!where[i].found) {
      result.not_on_map.push_back(i);
      continue;
    }
    most = std::max(most, c.papers);
    ++with_papers;
    if (where[i].shape && shape_owner[where[i].index] == countries.size()) {
      shape_owner[where[i].index] = i;
    } else {
      is_dot[i] = true;  // a place, or a shape another country took first
    }
  }

  // 2. Shapes: the grey ones in one group, then each country's in its colour.
  std::vector<ProjectedShape> shapes;
  shapes.reserve(kShapeCount);
  for (std::size_t s = 0; s < kShapeCount; ++s) shapes.push_back(project_shape(kShapes[s]));
  const auto place_of = [&](std::size_t i) {
    const Location& w = where[i];
    return w.shape ? shapes[w.index].centre : LonLat{kPlaces[w.index].lon, kPlaces[w.index].lat};
  };
  const std::string group = "<g transform=\"translate(" + px(kCentreX) + " " + px(kCentreY) +
                            ") scale(0.1)\" fill-rule=\"evenodd\" stroke=\"#ffffff\" stroke-width=\"4\" "
                            "stroke-linejoin=\"round\"";
  std::string land = group + " fill=\"" + kNoPapers + "\">\n";
  for (std::size_t s = 0; s < kShapeCount; ++s)
    if (shape_owner[s] == countries.size() && !shapes[s].path.empty())
      land += "<path d=\"" + shapes[s].path + "\"/>\n";
  land += "</g>\n" + group + ">\n";
  for (std::size_t s = 0; s < kShapeCount; ++s) {
    const std::size_t i = shape_owner[s];
    if (i == countries.size()) continue;
    if (shapes[s].area < kDotBelowArea) is_dot[i] = true;
    if (shapes[s].path.empty()) continue;
    land += "<path data-code=\"" + xml_text(countries[i].alpha2) + "\" fill=\"" +
            ramp_colour(scale_position(countries[i].papers, most)) + "\" d=\"" + shapes[s].path +
            "\"><title>" + country_title(countries[i]) + "</title></path>\n";
  }
  land += "</g>\n";

  // 3. The links with most papers between countries on the map, weakest drawn first.
  std::vector<std::size_t> chosen;
  for (std::size_t e = 0; e < links.size(); ++e) {
    const Link& l = links[e];
    if (l.a < countries.size() && l.b < countries.size() && l.a != l.b && l.papers > 0 && where[l.a].found &&
        where[l.b].found)
      chosen.push_back(e);
  }
  const auto stronger = [&](std::size_t x, std::size_t y) {
    if (links[x].papers != links[y].papers) return links[x].papers > links[y].papers;
    return x < y;
  };
  std::sort(chosen.begin(), chosen.end(), stronger);
  if (chosen.size() > kMapLinks) chosen.resize(kMapLinks);
  std::string arcs;
  LegendInput legend_in;
  legend_in.most_papers = most;
  for (std::size_t e : chosen) legend_in.arc_papers.push_back(links[e].papers);
  if (!chosen.empty()) {
    arcs = "<g fill=\"none\" stroke=\"" + std::string(kArcColour) +
           "\" stroke-opacity=\"0.7\" stroke-linecap=\"round\" stroke-linejoin=\"round\">\n";
    const std::int64_t most_shared = legend_in.arc_papers.front(), least_shared = legend_in.arc_papers.back();
    for (auto it = chosen.rbegin(); it != chosen.rend(); ++it) {
      const Link& l = links[*it];
      std::string d;
      for (const XY& q : arc_points(on_map(place_of(l.a)), on_map(place_of(l.b))))
        d += (d.empty() ? "M" : "L") + px(q.x) + " " + px(q.y);
      arcs += "<path stroke-width=\"" + decimals(arc_width(l.papers, least_shared, most_shared), 2) +
              "\" d=\"" + d + "\"><title>" + xml_text(countries[l.a].name) + " \xE2\x80\x93 " +
              xml_text(countries[l.b].name) + ": " +
              papers_text(l.papers, " shared paper", " shared papers") + "</title></path>\n";
    }
    arcs += "</g>\n";
  }

  // 4. Dots, on top of everything: small countries and those without a shape of their own.
  // Dots of close neighbours are nudged apart; a thin leader joins a moved dot to its place.
  std::string dots, leaders;
  std::vector<std::size_t> dot_countries;
  std::vector<XY> dot_places;
  for (std::size_t i = 0; i < countries.size(); ++i) {
    if (!is_dot[i]) continue;
    dot_countries.push_back(i);
    dot_places.push_back(on_map(place_of(i)));
  }
  const std::vector<XY> dot_at = spread_dots(dot_places);
  for (std::size_t k = 0; k < dot_countries.size(); ++k) {
    const std::size_t i = dot_countries[k];
    const XY& place = dot_places[k];
    const XY& q = dot_at[k];
    if (std::hypot(q.x - place.x, q.y - place.y) > 0.5)
      leaders += "<line x1=\"" + px(place.x) + "\" y1=\"" + px(place.y) + "\" x2=\"" + px(q.x) + "\" y2=\"" +
                 px(q.y) + "\"/><circle cx=\"" + px(place.x) + "\" cy=\"" + px(place.y) + "\" r=\"0.9\"/>\n";
    dots += "<circle data-code=\"" + xml_text(countries[i].alpha2) + "\" cx=\"" + px(q.x) + "\" cy=\"" +
            px(q.y) + "\" r=\"" + px(kDotRadius) + "\" fill=\"" +
            ramp_colour(scale_position(countries[i].papers, most)) + "\"><title>" +
            country_title(countries[i]) + "</title></circle>\n";
    legend_in.any_dot = true;
  }
  if (!leaders.empty())
    leaders = "<g stroke=\"#333333\" stroke-width=\"0.6\" fill=\"#333333\">\n" + leaders + "</g>\n";
  if (!dots.empty()) dots = leaders + "<g stroke=\"#333333\" stroke-width=\"0.6\">\n" + dots + "</g>\n";

  // 5. The outline of the world, the legend, and what is not on the map.
  std::string outline;
  for (int k = 0; k <= 361; ++k) {
    // Up the eastern edge (longitude 180), down the western one.
    const double lat = k <= 180 ? -90 + k : 90 - (k - 181);
    const XY q = on_map({k <= 180 ? 180.0 : -180.0, lat});
    outline += (k == 0 ? "M" : "L") + px(q.x) + " " + px(q.y);
  }
  outline += "Z";
  std::string legend_text;
  double bottom = legend(legend_in, kMapTop + kMapHeight + 14, legend_text);
  if (!result.not_on_map.empty()) {
    std::string names;
    for (std::size_t i : result.not_on_map)
      names += (names.empty() ? "" : ", ") + xml_text(countries[i].name);
    legend_text += "<text x=\"20\" y=\"" + px(bottom + 14) + "\" font-size=\"13\" fill=\"#4d4d4d\">" +
                   "Not on the map (no place known for their code): " + names + "</text>\n";
    bottom += 20;
  }

  const std::string width = decimals(kWidth, 0), height = decimals(std::ceil(bottom + 10), 0);
  std::string& out = result.svg;
  out = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + width + "\" height=\"" + height +
        "\" viewBox=\"0 0 " + width + " " + height + "\" font-family=\"" + kFont + "\" role=\"img\">\n";
  out += "<title>Papers by country</title>\n";
  out += "<rect width=\"" + width + "\" height=\"" + height + "\" fill=\"#ffffff\"/>\n";
  out += "<text x=\"" + px(kMargin + 10) + "\" y=\"26\" font-size=\"19\" font-weight=\"bold\" fill=\"" +
         kInk + "\">Papers by country</text>\n";
  out += "<text x=\"" + px(kMargin + 10) + "\" y=\"45\" font-size=\"13\" fill=\"#4d4d4d\">" +
         subtitle_counts(with_papers, without_code, result.not_on_map.size()) +
         (chosen.empty()
              ? std::string(", no link between them")
              : "; lines: the " + papers_text(static_cast<std::int64_t>(chosen.size()), " link", " links") +
                    " with most shared papers") +
         "</text>\n";
  out += "<path d=\"" + outline + "\" fill=\"" + kOcean + "\" stroke=\"#b8b8b8\" stroke-width=\"0.8\"/>\n";
  out += land;
  out += arcs;
  out += dots;
  out += legend_text;
  out += "</svg>\n";
  return result;
}

}  // namespace wos::worldmap
