// JSON as the report's files write it: numbers rounded to a file's decimals, text on one line
// with invalid UTF-8 replaced.
#pragma once

#include <cmath>
#include <nlohmann/json.hpp>
#include <string>

namespace wos::report {

using Json = nlohmann::ordered_json;

// `v` rounded to `places` decimals; never -0.
inline double rounded(double v, int places) {
  const double scale = std::pow(10.0, places);
  const double r = std::round(v * scale) / scale;
  return r == 0 ? 0.0 : r;
}

// `value` on one line, invalid UTF-8 in its strings replaced.
inline std::string dumped(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace wos::report
