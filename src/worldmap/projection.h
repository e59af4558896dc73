// Equal Earth (Šavrič, Patterson & Jenny 2018): an equal-area projection of the whole
// world, with straight parallels and a flat pole line; and great circles between places.
#pragma once

#include <vector>

namespace wos::worldmap {

struct LonLat {
  double lon = 0, lat = 0;  // degrees
};

// Projected on the unit sphere: x within +-2.7066 (east positive), y within +-1.3173
// (north positive).
struct XY {
  double x = 0, y = 0;
};

XY equal_earth(LonLat p);
inline constexpr double kEqualEarthHalfWidth = 2.70663;
inline constexpr double kEqualEarthHalfHeight = 1.31737;

// The great circle from a to b as pieces of points at most step degrees apart; a piece
// ends where the circle crosses the antimeridian and the next begins on its other side.
std::vector<std::vector<LonLat>> great_circle(LonLat a, LonLat b, double step);

}  // namespace wos::worldmap
