// The world map: every country with a code and papers is on it (a shape or a dot, read
// back from the SVG), the file renders and stays small, the same input gives the same
// bytes; the projection is equal-area; the shapes never cross the antimeridian.
#include "worldmap/worldmap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "support/scratch.h"
#include "support/svg_text.h"
#include "textfmt/textfmt.h"
#include "worldmap/projection.h"
#include "worldmap/shapes.h"

namespace wos::worldmap {
namespace {

// ---- Reading what the map drew --------------------------------------------------------------

struct Drawn {
  std::string element;  // "path" or "circle"
  std::string code;     // data-code
  std::string title;
};

using test::attribute;
using test::content;

// The elements that stand for a country: a shape or a dot with data-code and a title.
std::vector<Drawn> drawn_countries(const std::string& svg) {
  std::vector<Drawn> out;
  for (const char* element : {"path", "circle"}) {
    const std::string tag = std::string("<") + element + " data-code=";
    for (std::size_t at = svg.find(tag); at != std::string::npos; at = svg.find(tag, at + 1)) {
      const std::string title = content(svg, at, "<title>", "</title>");
      if (!title.empty()) out.push_back({element, attribute(svg, at, "data-code"), title});
    }
  }
  return out;
}

std::size_t count_of(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// rsvg-convert's exit status for the SVG, and whether it wrote a PNG.
bool renders(const std::string& svg) {
  test::ScratchDir dir;
  test::write_file("map.svg", svg);
  const int status = std::system("rsvg-convert -w 800 map.svg -o map.png 2>rsvg.err");
  return status == 0 && std::filesystem::file_size("map.png") > 1000;
}

// ---- Countries of Debian's iso-codes ---------------------------------------------------------

struct IsoEntry {
  std::string alpha2, alpha3, numeric, name;
};

// The entries of one of iso-codes' JSON files (ISO 3166-1 or 3166-3).
std::vector<IsoEntry> iso_entries(const std::string& file) {
  std::ifstream in("/usr/share/iso-codes/json/" + file);
  std::stringstream text;
  text << in.rdbuf();
  const std::string json = text.str();
  std::vector<IsoEntry> out;
  const auto field = [](const std::string& object, const std::string& key) {
    const std::string quoted = "\"" + key + "\": \"";
    const std::size_t at = object.find(quoted);
    if (at == std::string::npos) return std::string();
    const std::size_t v = at + quoted.size();
    return object.substr(v, object.find('"', v) - v);
  };
  for (std::size_t open = json.find('{', 1); open != std::string::npos; open = json.find('{', open + 1)) {
    const std::string object = json.substr(open, json.find('}', open) - open);
    out.push_back({field(object, "alpha_2"), field(object, "alpha_3"), field(object, "numeric"),
                   field(object, "name")});
  }
  return out;
}

// Every country and former country of ISO 3166, and Kosovo, each with papers.
std::vector<Country> every_iso_country() {
  std::vector<Country> out;
  std::int64_t papers = 1;
  for (const char* file : {"iso_3166-1.json", "iso_3166-3.json"}) {
    for (const IsoEntry& e : iso_entries(file)) {
      papers = papers * 7 % 40009;
      out.push_back({e.numeric, e.alpha2, e.alpha3, e.name + " (" + e.alpha3 + ")", papers, 3});
    }
  }
  out.push_back({"", "XK", "XKX", "Kosovo", 12, 2});
  return out;
}

// Links between every pair, with distinct papers.
std::vector<Link> every_pair(std::size_t n) {
  std::vector<Link> out;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a + 1; b < n; ++b)
      out.push_back({a, b, static_cast<std::int64_t>((a * 131 + b * 7) % 997 + 1)});
  return out;
}

// ---- The map -------------------------------------------------------------------------------

TEST(WorldMap, EveryCountryWithCodeAndPapersIsAShapeOrADot) {
  const std::vector<Country> countries = every_iso_country();
  ASSERT_GT(countries.size(), 270u) << "iso-codes' JSON files are missing";
  const WorldMap map = world_map(countries, every_pair(countries.size()));
  EXPECT_TRUE(map.not_on_map.empty());
  std::multiset<std::string> titles;
  for (const Drawn& d : drawn_countries(map.svg)) titles.insert(d.title.substr(0, d.title.find(':')));
  for (const Country& c : countries) EXPECT_GE(titles.count(textfmt::xml_text(c.name)), 1u) << c.name;

  // Every shape and every place stands for some country, so with all of them filled no
  // grey land is left but the shapes without a code (Somaliland, Northern Cyprus, ...).
  const std::size_t grey_group = map.svg.find("fill=\"#dadada\">");
  const std::size_t coloured_group = map.svg.find("<g ", grey_group);
  const std::size_t grey_shapes = count_of(map.svg.substr(grey_group, coloured_group - grey_group), "<path");
  std::size_t shapes_without_code = 0;
  for (std::size_t s = 0; s < kShapeCount; ++s)
    if (kShapes[s].numeric == 0 && kShapes[s].alpha2[0] == '\0' && kShapes[s].rings > 0)
      ++shapes_without_code;
  EXPECT_EQ(grey_shapes, shapes_without_code);

  EXPECT_LE(map.svg.size(), 600u * 1024) << "every country filled and 50 arcs";
  EXPECT_EQ(count_of(map.svg, "shared papers</title>"), kMapLinks);
  EXPECT_TRUE(renders(map.svg));
}

// Codes the shapes lack, small countries and shapes without a numeric code.
TEST(WorldMap, DotsWhereTheShapesCannotShowACountry) {
  struct Case {
    Country country;
    const char* element;  // what stands for it
  };
  const Case cases[] = {
      {{"810", "SU", "SUN", "USSR", 40, 5}, "circle"},          // former country: a place
      {{"", "DD", "DDR", "East Germany", 4, 1}, "circle"},      // numeric code not given: by alpha-3
      {{"254", "GF", "GUF", "French Guiana", 3, 1}, "circle"},  // within France's shape
      {{"702", "SG", "SGP", "Singapore", 900, 40}, "circle"},   // too small to see
      {{"462", "MV", "MDV", "Maldives", 2, 1}, "circle"},       // every island too small: no ring
      {{"", "XK", "XKX", "Kosovo", 12, 2}, "path"},             // the atlas's shape, without numeric code
      {{"250", "FR", "FRA", "France", 5000, 80}, "path"},
      {{"643", "RU", "RUS", "Russia", 700, 30}, "path"},
  };
  for (const Case& c : cases) {
    const WorldMap map = world_map({c.country}, {});
    const std::vector<Drawn> drawn = drawn_countries(map.svg);
    std::set<std::string> elements;
    for (const Drawn& d : drawn) {
      EXPECT_EQ(d.code, c.country.alpha2);
      elements.insert(d.element);
    }
    EXPECT_EQ(elements.count(c.element), 1u) << c.country.name;
    EXPECT_TRUE(map.not_on_map.empty()) << c.country.name;
  }
  // Singapore keeps its tiny shape under its dot.
  EXPECT_EQ(drawn_countries(world_map({cases[3].country}, {}).svg).size(), 2u);
}

TEST(WorldMap, SmallAndAwkwardInputs) {
  const Country france{"250", "FR", "FRA", "France", 1234567, 1};
  const Country fiji{"242", "FJ", "FJI", "Fiji", 3, 1};
  const Country usa{"840", "US", "USA", "United States", 99, 1};
  const Country no_code{"", "", "", "Unrecognised", 50, 0};
  const Country unknown_code{"999", "QQ", "QQQ", "Nowhere <&>", 5, 0};
  const Country bytes{"276", "DE", "DEU", "Bad \xFF<b>\"name\"</b> & \x01", 7, 0};

  // Nothing at all, and one country: a correct map with a legend.
  for (const std::vector<Country>& countries : {std::vector<Country>{}, std::vector<Country>{france}}) {
    const WorldMap map = world_map(countries, {});
    EXPECT_TRUE(renders(map.svg));
    EXPECT_EQ(drawn_countries(map.svg).size(), countries.size());
    EXPECT_NE(map.svg.find("no link between them"), std::string::npos);
  }
  // One country's thousands in its title and the scale.
  EXPECT_NE(world_map({france}, {}).svg.find("France: 1,234,567 papers, 1 partner"), std::string::npos);

  // A country without a code is not on the map and not reported; an unknown code is
  // reported and named under the legend, escaped; so are names of any bytes.
  const WorldMap map = world_map({no_code, unknown_code, bytes, france}, {{0, 3, 5}, {1, 3, 2}, {2, 3, 4}});
  ASSERT_EQ(map.not_on_map, std::vector<std::size_t>{1});
  EXPECT_NE(map.svg.find("Nowhere &lt;&amp;&gt;"), std::string::npos);
  EXPECT_NE(map.svg.find("Bad \xEF\xBF\xBD&lt;b&gt;&quot;name&quot;&lt;/b&gt; &amp; \xEF\xBF\xBD: 7 papers"),
            std::string::npos);
  EXPECT_EQ(count_of(map.svg, "<path stroke-width"), 1u) << "only the link between two countries on the map";
  EXPECT_TRUE(renders(map.svg));

  // Links that point nowhere, to the country itself or share nothing are left out.
  const WorldMap odd = world_map({france, usa}, {{0, 7, 3}, {1, 1, 3}, {0, 1, 0}});
  EXPECT_EQ(count_of(odd.svg, "<path stroke-width"), 0u);

  // Fiji - United States would cross the antimeridian on the globe: on the map it is one
  // line across it, never two pieces at its edges.
  const WorldMap pacific = world_map({fiji, usa}, {{0, 1, 3}});
  const std::size_t arc = pacific.svg.find("<path stroke-width");
  ASSERT_NE(arc, std::string::npos);
  const std::string d = pacific.svg.substr(arc, pacific.svg.find("<title>", arc) - arc);
  EXPECT_EQ(count_of(d, "M"), 1u) << d;
}

// ---- Links and dots read back from the SVG ------------------------------------------------

struct Point {
  double x = 0, y = 0;
};

// The points of a path of absolute moves and lines ("M1 2L3 4L5 6"); `pieces` counts its Ms.
std::vector<Point> path_points(const std::string& d, std::size_t& pieces) {
  std::vector<Point> out;
  pieces = 0;
  std::istringstream in(d);
  char command = 0;
  Point p;
  while (in >> command >> p.x >> p.y) {
    if (command == 'M') ++pieces;
    out.push_back(p);
  }
  return out;
}

struct DrawnArc {
  std::string title;
  std::size_t pieces = 0;
  std::vector<Point> points;
};

std::vector<DrawnArc> arcs_of(const std::string& svg) {
  std::vector<DrawnArc> out;
  for (std::size_t at = svg.find("<path stroke-width"); at != std::string::npos;
       at = svg.find("<path stroke-width", at + 1)) {
    DrawnArc a;
    a.title = content(svg, at, "<title>", "</title>");
    a.points = path_points(attribute(svg, at, "d"), a.pieces);
    out.push_back(std::move(a));
  }
  return out;
}

struct Dot {
  std::string code;
  double x = 0, y = 0, r = 0;
};

std::vector<Dot> dots_of(const std::string& svg) {
  std::vector<Dot> out;
  for (std::size_t at = svg.find("<circle data-code="); at != std::string::npos;
       at = svg.find("<circle data-code=", at + 1))
    out.push_back({attribute(svg, at, "data-code"), std::stod(attribute(svg, at, "cx")),
                   std::stod(attribute(svg, at, "cy")), std::stod(attribute(svg, at, "r"))});
  return out;
}

// The pole lines: the top and bottom of the world's outline (the ocean's path).
std::pair<double, double> pole_lines(const std::string& svg) {
  const std::size_t at = svg.find("<path d=");
  std::size_t pieces = 0;
  const std::vector<Point> outline = path_points(attribute(svg, at, "d"), pieces);
  double top = 1e9, bottom = -1e9;
  for (const Point& p : outline) {
    top = std::min(top, p.y);
    bottom = std::max(bottom, p.y);
  }
  return {top, bottom};
}

// Every link one line inside the map, off its outline and without detour; no dot covers
// another. On every country of ISO 3166 with links between far-apart countries (across the
// antimeridian, near the poles: United States - India, Brazil - Australia, Canada - Iran,
// South Korea - Brazil, Fiji, Greenland, Antarctica) and between crowded small ones.
TEST(WorldMap, LinksAreWholeLinesInsideTheMapAndDotsNeverCoverEachOther) {
  const std::vector<Country> countries = every_iso_country();
  ASSERT_GT(countries.size(), 270u) << "iso-codes' JSON files are missing";
  std::map<std::string, std::size_t> by_code;
  for (std::size_t i = 0; i < countries.size(); ++i) by_code.emplace(countries[i].alpha2, i);
  const char* far_apart[] = {"US", "IN", "BR", "AU", "CA", "IR", "KR", "FJ", "NZ", "GL", "AQ", "RU",
                             "CL", "ZA", "JP", "KI", "TO", "WS", "IS", "SJ", "AR", "MX", "CN", "NO"};
  const char* crowded[] = {"IL", "PS", "QA", "BH", "AG", "MS", "KN",
                           "SG", "MT", "LU", "LI", "MC", "SM", "VA"};
  std::vector<Link> links;
  const auto all_pairs = [&](const auto& codes, std::int64_t papers) {
    for (const char* a : codes)
      for (const char* b : codes)
        if (std::string(a) < b) links.push_back({by_code.at(a), by_code.at(b), papers++});
  };
  all_pairs(far_apart, 10);
  all_pairs(crowded, 1);
  for (const std::vector<Link>& set : {links, every_pair(countries.size())}) {
    const WorldMap map = world_map(countries, set);
    const auto [top, bottom] = pole_lines(map.svg);
    const std::vector<DrawnArc> arcs = arcs_of(map.svg);
    ASSERT_EQ(arcs.size(), kMapLinks);
    for (const DrawnArc& a : arcs) {
      EXPECT_EQ(a.pieces, 1u) << a.title;
      ASSERT_GE(a.points.size(), 2u) << a.title;
      double length = 0;
      for (std::size_t k = 0; k < a.points.size(); ++k) {
        EXPECT_GT(a.points[k].y, top + 4) << a.title;
        EXPECT_LT(a.points[k].y, bottom - 4) << a.title;
        if (k > 0) length += std::hypot(a.points[k].x - a.points[k - 1].x, a.points[k].y - a.points[k - 1].y);
      }
      const double straight =
          std::hypot(a.points.back().x - a.points.front().x, a.points.back().y - a.points.front().y);
      EXPECT_LE(length, 1.6 * straight + 0.5) << a.title;
    }
    const std::vector<Dot> dots = dots_of(map.svg);
    ASSERT_GT(dots.size(), 30u);
    for (std::size_t i = 0; i < dots.size(); ++i)
      for (std::size_t j = i + 1; j < dots.size(); ++j)
        EXPECT_GE(std::hypot(dots[i].x - dots[j].x, dots[i].y - dots[j].y), dots[i].r + dots[j].r)
            << dots[i].code << " " << dots[j].code;
  }
}

// The line-width legend: samples of visibly different widths, each labelled with the
// shared papers it stands for, the most and the fewest drawn among them.
TEST(WorldMap, LineWidthLegendShowsDifferentWidths) {
  std::vector<Country> countries;
  for (const char* code : {"840", "356", "076", "036", "124", "364", "410", "250", "276", "156"})
    countries.push_back({code, code, code, std::string("Country ") + code, 1000, 9});
  for (const std::vector<std::int64_t>& papers :
       {std::vector<std::int64_t>{548, 64, 60, 58, 55, 50, 47, 45}, std::vector<std::int64_t>{9, 8},
        std::vector<std::int64_t>{7, 7, 7}}) {
    std::vector<Link> links;
    for (std::size_t k = 0; k < papers.size(); ++k) links.push_back({k % 9, k % 9 + 1 + k / 9, papers[k]});
    const std::string svg = world_map(countries, links).svg;
    const std::size_t legend = svg.find(">Shared papers</text>");
    ASSERT_NE(legend, std::string::npos);
    std::vector<double> widths;
    std::vector<std::string> labels;
    for (std::size_t at = svg.find("<line ", legend); at != std::string::npos;
         at = svg.find("<line ", at + 1)) {
      widths.push_back(std::stod(attribute(svg, at, "stroke-width")));
      const std::size_t text = svg.find("<text", at);
      labels.push_back(
          svg.substr(svg.find('>', text) + 1, svg.find("</text>", text) - svg.find('>', text) - 1));
    }
    ASSERT_FALSE(widths.empty());
    EXPECT_EQ(labels.front(), std::to_string(papers.front()));
    if (papers.front() != papers.back()) {
      EXPECT_EQ(labels.back(), std::to_string(papers.back()));
    }
    for (std::size_t k = 1; k < widths.size(); ++k)
      EXPECT_GE(widths[k - 1] - widths[k], 0.9) << svg.substr(legend);
  }
}

// The subtitle counts every country with papers as the tables do, and says which are not
// on the map.
TEST(WorldMap, SubtitleCountsWhatTheTablesCount) {
  const Country france{"250", "FR", "FRA", "France", 12, 1};
  const Country no_code{"", "", "", "Unrecognised", 5, 0};
  const Country unknown_code{"999", "QQ", "QQQ", "Nowhere", 5, 0};
  struct Case {
    std::vector<Country> countries;
    const char* subtitle;
  };
  const Case cases[] = {
      {{france}, ">1 country with papers, no link"},
      {{france, no_code}, ">2 countries with papers, 1 on the map (1 name without a country code), no link"},
      {{france, no_code, no_code, unknown_code},
       ">4 countries with papers, 1 on the map (2 names without a country code, 1 without a place, named "
       "below), no link"},
  };
  for (const Case& c : cases) EXPECT_NE(world_map(c.countries, {}).svg.find(c.subtitle), std::string::npos);
}

TEST(WorldMap, SameInputSameBytes) {
  const std::vector<Country> countries = every_iso_country();
  const std::vector<Link> links = every_pair(60);
  EXPECT_EQ(world_map(countries, links).svg, world_map(countries, links).svg);
}

// ---- Projection and shapes ---------------------------------------------------------------

TEST(EqualEarth, KeepsAreasAndTheWorldsOutline) {
  const XY origin = equal_earth({0, 0});
  EXPECT_NEAR(origin.x, 0, 1e-12);
  EXPECT_NEAR(origin.y, 0, 1e-12);
  EXPECT_NEAR(equal_earth({180, 0}).x, kEqualEarthHalfWidth, 1e-5);
  EXPECT_NEAR(equal_earth({0, 90}).y, kEqualEarthHalfHeight, 1e-5);
  EXPECT_NEAR(equal_earth({-120, -35}).x, -equal_earth({120, 35}).x, 1e-12);
  // Equal area: a cell of a tenth of a degree covers cos(latitude) of the same cell at
  // the equator, wherever it lies.
  const auto cell = [](double lon, double lat) {
    const double d = 0.1;
    const XY a = equal_earth({lon, lat}), b = equal_earth({lon + d, lat}), c = equal_earth({lon, lat + d});
    return std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y));
  };
  const double equator = cell(0, 0);
  for (const double lat : {10.0, 35.0, 60.0, 80.0})
    for (const double lon : {-170.0, 0.0, 95.0})
      EXPECT_NEAR(cell(lon, lat) / equator, std::cos(lat * 3.14159265358979 / 180), 2e-3)
          << lon << " " << lat;
}

TEST(GreatCircle, EndsAtItsPlacesAndSplitsAtTheAntimeridian) {
  const auto pieces = great_circle({139.7, 35.7}, {-118.2, 34.1}, 1.5);  // Tokyo - Los Angeles
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_DOUBLE_EQ(pieces.front().front().lon, 139.7);
  EXPECT_DOUBLE_EQ(pieces.back().back().lon, -118.2);
  EXPECT_DOUBLE_EQ(pieces[0].back().lon, 180);
  EXPECT_DOUBLE_EQ(pieces[1].front().lon, -180);
  EXPECT_DOUBLE_EQ(pieces[0].back().lat, pieces[1].front().lat);
  EXPECT_GT(pieces[0].back().lat, 45) << "the great circle bends north over the Pacific";
  EXPECT_EQ(great_circle({2.35, 48.86}, {13.4, 52.52}, 1.5).size(), 1u);
  EXPECT_EQ(great_circle({0, 0}, {180, 0}, 1.5).size(), 1u) << "opposite places give a line";
}

TEST(Shapes, TableIsWholeAndNeverCrossesTheAntimeridian) {
  std::set<int> numerics;
  double russia_west = 0, russia_east = 0;
  for (std::size_t s = 0; s < kShapeCount; ++s) {
    const Shape& shape = kShapes[s];
    if (shape.numeric != 0) {
      EXPECT_TRUE(numerics.insert(shape.numeric).second) << shape.name;
    }
    for (std::int32_t r = 0; r < shape.rings; ++r) {
      const Ring& ring = kShapeRings[shape.first_ring + r];
      for (std::int32_t k = 0; k < ring.count; ++k) {
        const std::int32_t ref = kShapeRingArcs[ring.first + k];
        const Arc& arc = kShapeArcs[ref >= 0 ? ref : ~ref];
        for (std::int32_t i = 1; i < arc.count; ++i) {
          const int lon0 = kShapePoints[2 * (arc.first + i - 1)], lon1 = kShapePoints[2 * (arc.first + i)];
          ASSERT_LT(std::abs(lon1 - lon0), 18000) << shape.name;
          if (shape.numeric == 643) {
            russia_west = std::min<double>(russia_west, lon1);
            russia_east = std::max<double>(russia_east, lon1);
          }
        }
      }
    }
  }
  EXPECT_LT(russia_west, -17000) << "Chukotka east of the antimeridian";
  EXPECT_GT(russia_east, 17000);
  EXPECT_GT(kShapeCount, 230u);
}

// Every code of ISO 3166-1 and 3166-3 has a shape (by its numeric code) or a place.
TEST(Shapes, EveryIsoCodeHasAShapeOrAPlace) {
  std::set<int> numerics;
  for (std::size_t s = 0; s < kShapeCount; ++s) numerics.insert(kShapes[s].numeric);
  std::set<std::string> places;
  for (std::size_t p = 0; p < kPlaceCount; ++p) {
    places.insert(kPlaces[p].alpha3);
    EXPECT_TRUE(kPlaces[p].numeric == 0 || numerics.count(kPlaces[p].numeric) == 0) << kPlaces[p].alpha3;
  }
  for (const char* file : {"iso_3166-1.json", "iso_3166-3.json"}) {
    for (const IsoEntry& e : iso_entries(file)) {
      const bool shape = !e.numeric.empty() && numerics.count(std::stoi(e.numeric)) > 0;
      EXPECT_TRUE(shape || places.count(e.alpha3) > 0) << e.alpha3 << " " << e.name;
    }
  }
}

}  // namespace
}  // namespace wos::worldmap
