/*
 * Plain substring searches over the SVG text; both functions take the next '>' from `at` as the
 * end of the tag.
 */
#include "support/svg_text.h"

namespace wos::test {

std::string attribute(const std::string& svg, std::size_t at, const std::string& name) {
  const std::size_t end = svg.find('>', at);
  const std::size_t k = svg.find(" " + name + "=\"", at);
  // A match beyond the '>' belongs to a later element.
  if (k == std::string::npos || k > end) return "";
  // The 3 covers the leading blank, '=' and the opening quote.
  const std::size_t v = k + name.size() + 3;
  return svg.substr(v, svg.find('"', v) - v);
}

std::string content(const std::string& svg, std::size_t at, const std::string& open,
                    const std::string& close) {
  const std::size_t end = svg.find('>', at);
  if (end == std::string::npos || svg.compare(end + 1, open.size(), open) != 0) return "";
  const std::size_t from = end + 1 + open.size();
  return svg.substr(from, svg.find(close, from) - from);
}

}  // namespace wos::test
