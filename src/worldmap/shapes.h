// The shapes the world map is drawn from, and the places of the codes they lack.
//
// The shapes are a table generated once from Natural Earth's countries (see
// shapes_data.cpp and scripts/worldmap_shapes.py): TopoJSON's arcs, shared between
// neighbours, and rings made of arcs. Points are longitude and latitude in hundredths of a
// degree; no ring crosses the antimeridian.
#pragma once

#include <cstddef>
#include <cstdint>

namespace wos::worldmap {

// Points first .. first + count - 1 of kShapePoints (two numbers each).
struct Arc {
  std::int32_t first;
  std::int32_t count;
};

// Arc references first .. first + count - 1 of kShapeRingArcs; a reference ~k walks arc k
// backwards. The last point of each arc is the first of the next; the ring closes on
// itself.
struct Ring {
  std::int32_t first;
  std::int32_t count;
};

struct Shape {
  int numeric;         // ISO 3166-1 numeric code; 0: none
  const char* alpha2;  // the code of a shape without a numeric one ("XK"), else ""
  const char* name;    // the atlas's name, for reading the table
  std::int32_t first_ring;
  std::int32_t rings;  // 0: too small at the map's scale, drawn as a dot at its centre
  std::int16_t centre_lon, centre_lat;
};

extern const Shape kShapes[];
extern const std::size_t kShapeCount;
extern const std::int16_t* const kShapePoints;
extern const Arc* const kShapeArcs;
extern const std::int32_t* const kShapeRingArcs;
extern const Ring* const kShapeRings;

// A place for a code that has no shape of its own: territories the atlas draws as part of
// another country or leaves out, and former countries (ISO 3166-3).
struct Place {
  const char* alpha2;
  const char* alpha3;
  int numeric;  // 0: none
  double lon, lat;
};
extern const Place kPlaces[];
extern const std::size_t kPlaceCount;

}  // namespace wos::worldmap
