// The page's network view: the countries of network.svg at their places, to zoom, pan,
// point at, look up and filter in the browser, offline. The page carries the view's data
// as JSON and one script (the bundled libraries and src/report/page/network_view.js),
// which the page's Content-Security-Policy allows by its hash; without JavaScript the
// still picture stays, as it is.
#pragma once

#include <string>
#include <string_view>

#include "report/internal.h"

namespace wos::report {

// At most this many links go into the view: the strongest by fractional count of those
// between the countries drawn (a network of 250 countries and 5,000 links is interactive
// within a second).
inline constexpr std::size_t kViewLinks = 5000;

// The Network section's content: the still picture in its figure, the view's element
// (id "network", filled by the script), its data and the script.
std::string network_section(const Report& report, const std::string& still_picture);

// What the page's Content-Security-Policy names to allow the script: "'sha256-...'".
std::string network_view_script_source();

// The view's style sheet, for the page's <style>.
std::string_view network_view_style();

// The JSON the script reads (for the tests of the data): "<" written as \u003c, so that
// no name can end the element that holds it.
std::string network_view_data(const Report& report);

}  // namespace wos::report
