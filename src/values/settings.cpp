// The run-wide settings and the reading of switch values.
#include "values/settings.h"

#include "values/text.h"

namespace wos {

Settings& settings() {
  static Settings s;
  return s;
}

std::optional<bool> switch_value(const Value& v) {
  if (const bool* b = std::get_if<bool>(&v)) return *b;
  if (const Text* t = std::get_if<Text>(&v)) {
    const Text u = UPPER(*t);
    if (u.size() >= 2 && u.compare(0, 2, "ON") == 0) return true;
    if (u.size() >= 3 && u.compare(0, 3, "OFF") == 0) return false;
  }
  return std::nullopt;
}

}  // namespace wos
