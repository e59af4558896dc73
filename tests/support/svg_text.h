// Test support: reading an SVG's own elements back as text, without an XML library.
#pragma once

#include <string>

namespace wos::test {

// The value of attribute `name` of the tag that begins at `at` ("" when it has none).
std::string attribute(const std::string& svg, std::size_t at, const std::string& name);

// What stands between the end of the tag that begins at `at` and `close`, when `open`
// follows the tag at once ("" otherwise): content(svg, at, "<title>", "</title>").
std::string content(const std::string& svg, std::size_t at, const std::string& open,
                    const std::string& close);

}  // namespace wos::test
