// The world map of a collaboration study: every country with papers filled by its papers
// (logarithmic scale), the links with most shared papers as gentle arcs, a legend.
// Equal Earth projection; shapes from Natural Earth (see shapes.h). Knows nothing of the
// report: it takes countries and links and gives the SVG text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace wos::worldmap {

struct Country {
  std::string numeric;  // ISO 3166-1 (or 3166-3) numeric code, "250", "008"; "" when it has none
  std::string alpha2;   // "FR", "XK", "SU"; "" when the country has no code (then it is not on the map)
  std::string alpha3;   // "FRA", "SUN"
  std::string name;     // display name, UTF-8 (other bytes are shown as U+FFFD)
  std::int64_t papers = 0;
  std::int64_t partners = 0;
};

// Two countries (indexes into the countries) and their shared papers.
struct Link {
  std::size_t a = 0, b = 0;
  std::int64_t papers = 0;
};

inline constexpr std::size_t kMapLinks = 50;  // the links drawn: those with most papers

struct WorldMap {
  std::string svg;  // a few hundred kilobytes at most; the same input gives the same bytes
  // Countries with a code and papers that have no place on the map (a code unknown to
  // the map's tables); the map names them under its legend.
  std::vector<std::size_t> not_on_map;
};

// Every country with a code and papers is a shape or a dot: a dot when its shape is too
// small to see at the map's scale, or when the shapes lack its code (Kosovo's has no
// numeric code; territories drawn within another country; former countries such as the
// USSR). Names may hold any bytes.
WorldMap world_map(const std::vector<Country>& countries, const std::vector<Link>& links);

}  // namespace wos::worldmap
