#include "worldmap/projection.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace wos::worldmap {

namespace {

constexpr double kA1 = 1.340264, kA2 = -0.081106, kA3 = 0.000893, kA4 = 0.003796;
constexpr double kDegree = std::numbers::pi / 180;

struct Vec3 {
  double x, y, z;
};

Vec3 unit_vector(LonLat p) {
  const double lon = p.lon * kDegree, lat = p.lat * kDegree;
  return {std::cos(lat) * std::cos(lon), std::cos(lat) * std::sin(lon), std::sin(lat)};
}

LonLat lon_lat(Vec3 v) {
  return {std::atan2(v.y, v.x) / kDegree, std::atan2(v.z, std::hypot(v.x, v.y)) / kDegree};
}

}  // namespace

XY equal_earth(LonLat p) {
  const double m = std::sqrt(3.0) / 2;
  const double theta = std::asin(m * std::sin(p.lat * kDegree));
  const double t2 = theta * theta, t6 = t2 * t2 * t2;
  const double x =
      p.lon * kDegree * std::cos(theta) / (m * (kA1 + 3 * kA2 * t2 + t6 * (7 * kA3 + 9 * kA4 * t2)));
  const double y = theta * (kA1 + kA2 * t2 + t6 * (kA3 + kA4 * t2));
  return {x, y};
}

std::vector<std::vector<LonLat>> great_circle(LonLat a, LonLat b, double step) {
  const Vec3 u = unit_vector(a), v = unit_vector(b);
  const double dot = std::clamp(u.x * v.x + u.y * v.y + u.z * v.z, -1.0, 1.0);
  const double angle = std::acos(dot);
  const int n = std::max(1, static_cast<int>(std::ceil(angle / kDegree / step)));
  std::vector<std::vector<LonLat>> pieces(1);
  for (int k = 0; k <= n; ++k) {
    LonLat p = a;
    if (k == n) {
      p = b;
    } else if (k > 0 && std::sin(angle) < 1e-9) {
      // Two places on one spot or opposite each other: no one great circle joins them.
      const double t = static_cast<double>(k) / n;
      p = {a.lon + t * (b.lon - a.lon), a.lat + t * (b.lat - a.lat)};
    } else if (k > 0) {
      // Spherical linear interpolation between u and v.
      const double t = static_cast<double>(k) / n;
      const double wu = std::sin((1 - t) * angle) / std::sin(angle),
                   wv = std::sin(t * angle) / std::sin(angle);
      p = lon_lat({wu * u.x + wv * v.x, wu * u.y + wv * v.y, wu * u.z + wv * v.z});
    }
    std::vector<LonLat>& piece = pieces.back();
    if (!piece.empty() && std::abs(p.lon - piece.back().lon) > 180) {
      // Crossing the antimeridian: end this piece on it and begin the next on its other side.
      const LonLat q = piece.back();
      const double side = q.lon > 0 ? 180 : -180;
      const double unwrapped = p.lon + (q.lon > 0 ? 360 : -360);
      const double lat = q.lat + (side - q.lon) / (unwrapped - q.lon) * (p.lat - q.lat);
      piece.push_back({side, lat});
      pieces.push_back({{-side, lat}});
    }
    pieces.back().push_back(p);
  }
  return pieces;
}

}  // namespace wos::worldmap
