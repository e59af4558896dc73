// The network picture's engine, checked on the geometry it returns and on the SVG it
// writes: no two circles overlap; every drawn country among the 30 with most papers, and
// every one with 2% of the largest's papers, has its label, and 85% of all drawn; each
// label within 30 pixels of its circle, a leader line to it when it is not beside it; no
// label overlaps another label or a circle (boxes measured with the same font table);
// the top links by papers are drawn; which countries are drawn; long names shortened to
// whole words.
#include "netpicture/netpicture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <sstream>

#include "netpicture/font.h"
#include "support/scratch.h"
#include "support/svg_text.h"

namespace wos::netpicture {
namespace {

struct Network {
  std::vector<Node> nodes;
  std::vector<Edge> edges;
};

// A study of n countries made the way real ones come about: publications with one to a
// few countries, a country's chance by a heavy-tailed size, partners mostly from the
// same region. Counts, fractional counts and association strengths as the report
// computes them (one address per country).
Network synthetic(std::size_t n, std::size_t publications, std::uint64_t seed) {
  std::uint64_t state = seed;
  const auto uniform = [&] {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return static_cast<double>(state >> 11) / 9007199254740992.0;
  };
  std::vector<double> weight(n);
  std::vector<int> region(n);
  double total = 0;
  for (std::size_t i = 0; i < n; ++i) {
    weight[i] = 1 / std::pow(static_cast<double>(i + 1), 1.1);
    total += weight[i];
    region[i] = static_cast<int>(uniform() * 6);
  }
  const auto pick = [&](int wanted) {
    for (int tries = 0;; ++tries) {
      double t = uniform() * total;
      std::size_t i = 0;
      while (i + 1 < n && t > weight[i]) t -= weight[i++];
      if (wanted < 0 || tries > 200 || region[i] == wanted) return i;
    }
  };
  Network net;
  for (std::size_t i = 0; i < n; ++i)
    net.nodes.push_back({"Country " + std::to_string(i) + (i % 7 == 3 ? " of the long name" : ""), 0, 0, 0});
  std::map<std::pair<std::size_t, std::size_t>, Edge> links;
  for (std::size_t k = 0; k < publications; ++k) {
    const double r = uniform();
    std::size_t m = r < 0.7 ? 1 : r < 0.88 ? 2 : r < 0.96 ? 3 : 4 + static_cast<std::size_t>(uniform() * 6);
    m = std::min(m, n);
    std::vector<std::size_t> countries{pick(-1)};
    while (countries.size() < m) {
      const std::size_t c = pick(uniform() < 0.6 ? region[countries[0]] : -1);
      if (std::find(countries.begin(), countries.end(), c) == countries.end()) countries.push_back(c);
    }
    for (std::size_t c : countries) ++net.nodes[c].papers;
    for (std::size_t i = 0; i < countries.size(); ++i) {
      for (std::size_t j = i + 1; j < countries.size(); ++j) {
        const auto [a, b] = std::minmax(countries[i], countries[j]);
        Edge& e = links[{a, b}];
        e.a = a;
        e.b = b;
        ++e.papers;
        e.fractional += 1.0 / static_cast<double>(countries.size() - 1);
      }
    }
  }
  for (auto& [key, e] : links) {
    e.association = static_cast<double>(e.papers) * static_cast<double>(publications) /
                    (static_cast<double>(net.nodes[e.a].papers) * static_cast<double>(net.nodes[e.b].papers));
    net.edges.push_back(e);
    ++net.nodes[e.a].partners;
    ++net.nodes[e.b].partners;
  }
  for (std::size_t i = 0; i < n; ++i) net.nodes[i].cluster = net.nodes[i].partners > 0 ? region[i] + 1 : 0;
  return net;
}

// countries.csv and links.csv of a report of the program (3,000 synthetic records).
Network from_report(const std::string& folder, double publications) {
  const auto cells = [](const std::string& line) {
    std::vector<std::string> out(1);
    bool quoted = false;
    for (const char c : line) {
      if (c == '"') {
        quoted = !quoted;
      } else if (c == ',' && !quoted) {
        out.emplace_back();
      } else {
        out.back() += c;
      }
    }
    return out;
  };
  Network net;
  std::map<std::string, std::size_t> index;
  std::ifstream countries(folder + "/countries.csv");
  std::string line;
  std::getline(countries, line);
  while (std::getline(countries, line)) {
    const std::vector<std::string> c = cells(line);  // country,column,papers,addresses,partners,...,cluster
    const std::int64_t partners = std::stoll(c[4]);
    index[c[0]] = net.nodes.size();
    net.nodes.push_back({c[0], std::stoll(c[2]), partners, partners > 0 ? std::stoi(c[7]) : 0});
  }
  std::ifstream links(folder + "/links.csv");
  std::getline(links, line);
  while (std::getline(links, line)) {
    const std::vector<std::string> c =
        cells(line);  // country_a,country_b,cooccurrence,papers,fractional,cosine
    Edge e{index.at(c[0]), index.at(c[1]), std::stoll(c[3]), std::stod(c[4]), 0};
    e.association = static_cast<double>(e.papers) * publications /
                    (static_cast<double>(net.nodes[e.a].papers) * static_cast<double>(net.nodes[e.b].papers));
    net.edges.push_back(e);
  }
  return net;
}

// ---- What a picture must hold -----------------------------------------------------------

void expect_readable(const Network& net, const Picture& p, const std::string& what) {
  SCOPED_TRACE(what);
  ASSERT_EQ(p.circles.size(), p.drawn.size());
  // No two circles overlap.
  for (std::size_t i = 0; i < p.circles.size(); ++i)
    for (std::size_t j = i + 1; j < p.circles.size(); ++j)
      ASSERT_GE(std::hypot(p.circles[i].x - p.circles[j].x, p.circles[i].y - p.circles[j].y),
                p.circles[i].r + p.circles[j].r)
          << net.nodes[p.circles[i].node].label << " / " << net.nodes[p.circles[j].node].label;
  // Every drawn country among the 30 with most papers is labelled.
  std::vector<std::size_t> by_papers(net.nodes.size());
  std::iota(by_papers.begin(), by_papers.end(), 0);
  std::stable_sort(by_papers.begin(), by_papers.end(),
                   [&](std::size_t a, std::size_t b) { return net.nodes[a].papers > net.nodes[b].papers; });
  std::vector<bool> labelled(net.nodes.size(), false);
  for (const Label& l : p.labels) labelled[l.node] = true;
  for (std::size_t k = 0; k < std::min<std::size_t>(30, by_papers.size()); ++k) {
    const std::size_t i = by_papers[k];
    if (std::find(p.drawn.begin(), p.drawn.end(), i) != p.drawn.end()) {
      EXPECT_TRUE(labelled[i]) << net.nodes[i].label;
    }
  }
  // Every drawn country with 2% of the largest's papers, and 85% of all drawn.
  std::size_t labelled_drawn = 0;
  for (std::size_t i : p.drawn) {
    labelled_drawn += labelled[i] ? 1 : 0;
    if (net.nodes[i].papers > 0 && net.nodes[i].papers * 50 >= net.nodes[p.drawn.front()].papers) {
      EXPECT_TRUE(labelled[i]) << net.nodes[i].label << ": " << net.nodes[i].papers << " papers";
    }
  }
  EXPECT_GE(static_cast<double>(labelled_drawn), 0.85 * static_cast<double>(p.drawn.size()));
  // Each label within 30 pixels of its own circle; away from it (more than a few pixels),
  // a leader from the circle's edge to the label.
  std::map<std::size_t, const Circle*> circle_of;
  for (const Circle& c : p.circles) circle_of[c.node] = &c;
  for (const Label& l : p.labels) {
    const Circle& c = *circle_of.at(l.node);
    const double nx = std::clamp(c.x, l.box.left, l.box.right), ny = std::clamp(c.y, l.box.top, l.box.bottom);
    const double gap = std::hypot(nx - c.x, ny - c.y) - c.r;
    EXPECT_LE(gap, 30.01) << l.text;
    if (gap > 6.01) {
      EXPECT_TRUE(l.leader) << l.text << " " << gap << " px from its circle";
    }
    if (l.leader) {
      EXPECT_NEAR(std::hypot(l.leader_x1 - c.x, l.leader_y1 - c.y), c.r, 0.01) << l.text;
      EXPECT_NEAR(l.leader_x2, nx, 0.01) << l.text;
      EXPECT_NEAR(l.leader_y2, ny, 0.01) << l.text;
    }
  }
  // No label box overlaps another or a circle; each is as wide as its text in the font.
  for (std::size_t i = 0; i < p.labels.size(); ++i) {
    const Label& l = p.labels[i];
    EXPECT_GE(l.box.right - l.box.left, text_width(l.text, l.font_size)) << l.text;
    for (std::size_t j = i + 1; j < p.labels.size(); ++j)
      ASSERT_FALSE(l.box.overlaps(p.labels[j].box)) << l.text << " / " << p.labels[j].text;
    for (const Circle& c : p.circles)
      ASSERT_FALSE(touches(c, l.box)) << l.text << " / " << net.nodes[c.node].label;
  }
  // The links with most papers among the drawn are drawn, and each drawn country's
  // strongest link (by fractional count).
  std::vector<bool> drawn(net.nodes.size(), false), line(net.edges.size(), false);
  for (std::size_t i : p.drawn) drawn[i] = true;
  for (std::size_t e : p.lines) line[e] = true;
  std::vector<std::size_t> among;
  for (std::size_t e = 0; e < net.edges.size(); ++e) {
    const Edge& l = net.edges[e];
    if (l.a < net.nodes.size() && l.b < net.nodes.size() && l.a != l.b && l.papers > 0 && drawn[l.a] &&
        drawn[l.b])
      among.push_back(e);
  }
  std::stable_sort(among.begin(), among.end(),
                   [&](std::size_t x, std::size_t y) { return net.edges[x].papers > net.edges[y].papers; });
  for (std::size_t k = 0; k < std::min(kTopLinksByPapers, among.size()); ++k) {
    // Ties at the end of the list may fall either way.
    const bool clear = among.size() <= kTopLinksByPapers ||
                       net.edges[among[k]].papers > net.edges[among[kTopLinksByPapers]].papers;
    if (clear) {
      EXPECT_TRUE(line[among[k]]) << net.nodes[net.edges[among[k]].a].label << " - "
                                  << net.nodes[net.edges[among[k]].b].label;
    }
  }
  EXPECT_LE(p.lines.size(), kMostLines + kTopLinksByPapers + p.drawn.size());
}

// ---- Reading the SVG back ------------------------------------------------------------------

using test::attribute;
using test::content;

std::string unescaped(std::string s) {
  const std::pair<const char*, const char*> refs[] = {{"&lt;", "<"},   {"&gt;", ">"},  {"&quot;", "\""},
                                                      {"&#39;", "'"},  {"&#9;", "\t"}, {"&#10;", "\n"},
                                                      {"&#13;", "\r"}, {"&amp;", "&"}};
  for (const auto& [from, to] : refs)
    for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + 1))
      s.replace(at, std::string(from).size(), to);
  return s;
}

// The SVG's own circles and labels, label boxes measured with the font table: no two
// circles overlap, no label box overlaps another or a circle (within the 0.1 pixel the
// coordinates are rounded to).
void expect_svg_readable(const std::string& svg, std::size_t circles_expected, std::size_t labels_expected) {
  std::vector<Circle> c;
  for (std::size_t at = svg.find("<circle cx="); at != std::string::npos;
       at = svg.find("<circle cx=", at + 1)) {
    if (content(svg, at, "<title>", "</title>").empty()) continue;  // the legend's circles have none
    c.push_back({0, std::stod(attribute(svg, at, "cx")), std::stod(attribute(svg, at, "cy")),
                 std::stod(attribute(svg, at, "r"))});
  }
  const std::size_t group = svg.find("paint-order=\"stroke\">");
  ASSERT_NE(group, std::string::npos);
  const std::string labels = svg.substr(group, svg.find("</g>", group) - group);
  std::vector<Box> boxes;
  const double ascent = static_cast<double>(kFontAscent) / kFontUnitsPerEm;
  const double descent = static_cast<double>(kFontDescent) / kFontUnitsPerEm;
  for (std::size_t at = labels.find("<text x="); at != std::string::npos;
       at = labels.find("<text x=", at + 1)) {
    const double x = std::stod(attribute(labels, at, "x")), y = std::stod(attribute(labels, at, "y"));
    const double size = std::stod(attribute(labels, at, "font-size"));
    const std::size_t open = labels.find('>', at) + 1;
    const double w = text_width(unescaped(labels.substr(open, labels.find("</text>", open) - open)), size);
    boxes.push_back({x + 0.1, y - ascent * size + 0.1, x + w - 0.1, y + descent * size - 0.1});
  }
  EXPECT_EQ(c.size(), circles_expected);
  EXPECT_EQ(boxes.size(), labels_expected);
  for (std::size_t i = 0; i < c.size(); ++i)
    for (std::size_t j = i + 1; j < c.size(); ++j)
      ASSERT_GE(std::hypot(c[i].x - c[j].x, c[i].y - c[j].y) + 0.15, c[i].r + c[j].r) << i << " " << j;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t j = i + 1; j < boxes.size(); ++j)
      ASSERT_FALSE(boxes[i].overlaps(boxes[j])) << i << " " << j;
    for (const Circle& k : c) ASSERT_FALSE(touches(k, boxes[i])) << i;
  }
  EXPECT_NE(svg.find("font-family=\"Liberation Sans, "), std::string::npos);
  // Leader lines: darker and thinner than any link, each from a circle's edge, with a dot there.
  const std::size_t leaders = svg.find("<g class=\"leader\"");
  if (leaders == std::string::npos) return;
  const double leader_width = std::stod(attribute(svg, leaders, "stroke-width"));
  EXPECT_EQ(attribute(svg, leaders, "stroke"), "#1a1a1a");
  const std::size_t links = svg.find("<g stroke=\"#6e6e6e\"");
  ASSERT_NE(links, std::string::npos);
  for (std::size_t at = svg.find("<line ", links); at < leaders; at = svg.find("<line ", at + 1))
    EXPECT_LT(leader_width, std::stod(attribute(svg, at, "stroke-width")) + 0.5);
  const std::string drawn_leaders = svg.substr(leaders, svg.find("</g>", leaders) - leaders);
  for (std::size_t at = drawn_leaders.find("<line "); at != std::string::npos;
       at = drawn_leaders.find("<line ", at + 1)) {
    const double x = std::stod(attribute(drawn_leaders, at, "x1")),
                 y = std::stod(attribute(drawn_leaders, at, "y1"));
    const std::size_t dot = drawn_leaders.find("<circle ", at);
    ASSERT_NE(dot, std::string::npos);
    EXPECT_NEAR(std::stod(attribute(drawn_leaders, dot, "cx")), x, 0.01);
    EXPECT_NEAR(std::stod(attribute(drawn_leaders, dot, "cy")), y, 0.01);
    bool on_edge = false;
    for (const Circle& k : c) on_edge = on_edge || std::abs(std::hypot(k.x - x, k.y - y) - k.r) < 0.2;
    EXPECT_TRUE(on_edge) << x << " " << y;
  }
}

bool renders(const std::string& svg) {
  test::ScratchDir dir;
  test::write_file("network.svg", svg);
  return std::system("rsvg-convert -w 800 network.svg -o network.png 2>rsvg.err") == 0 &&
         std::filesystem::file_size("network.png") > 1000;
}

// ---- Cases ---------------------------------------------------------------------------------

TEST(NetworkPicture, StudiesOf5To250CountriesAreReadable) {
  struct Case {
    std::size_t countries, publications;
  };
  for (const Case c : {Case{5, 200}, Case{50, 2000}, Case{150, 6000}, Case{200, 12800}, Case{250, 10000}}) {
    const Network net = synthetic(c.countries, c.publications, c.countries);
    const Picture p = lay_out(net.nodes, net.edges, {});
    expect_readable(net, p, std::to_string(c.countries) + " countries");
    const std::string svg = picture_svg(net.nodes, net.edges, p, {});
    expect_svg_readable(svg, p.circles.size(), p.labels.size());
    EXPECT_GE(p.drawn.size(), std::min<std::size_t>(c.countries, 10));
    if (c.countries >= 150) {
      EXPECT_GT(p.labels.size(), kLabelledFirst) << "more labels where room is left";
    }
    EXPECT_TRUE(renders(svg));
    EXPECT_EQ(svg, picture_svg(net.nodes, net.edges, lay_out(net.nodes, net.edges, {}), {})) << "same bytes";
  }
}

TEST(NetworkPicture, TodaysReportOfThreeThousandRecords) {
  const Network net = from_report(test::fixtures_dir() / "report" / "picture", 3000);
  ASSERT_EQ(net.nodes.size(), 99u);
  for (const std::optional<std::int64_t> n :
       {std::optional<std::int64_t>{}, std::optional<std::int64_t>{1}}) {
    const Picture p = lay_out(net.nodes, net.edges, {n, 0.09});
    expect_readable(net, p, n ? "every country" : "the default threshold");
    const std::string svg = picture_svg(net.nodes, net.edges, p, {n, 0.09});
    expect_svg_readable(svg, p.circles.size(), p.labels.size());
    EXPECT_TRUE(renders(svg));
  }
}

TEST(NetworkPicture, WhichCountriesAreDrawn) {
  struct Case {
    std::vector<std::int64_t> papers;
    std::optional<std::int64_t> min_papers;
    std::vector<std::size_t> drawn;
  };
  const std::vector<std::int64_t> twelve_small{9, 1, 2, 3, 4, 4, 4, 1, 1, 7, 2, 3};
  const Case cases[] = {
      {{5, 40, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 2}, {}, {1, 11, 10, 9, 8, 7, 6, 5, 4, 0, 3}},  // at least 5
      {twelve_small, {}, {0, 9, 4, 5, 6, 3, 11, 2, 10, 1}},  // fewer than 10 reach 5: the 10 with most
      {{1, 2, 3}, {}, {2, 1, 0}},                            // fewer than 10 countries: all
      {twelve_small, std::int64_t{4}, {0, 9, 4, 5, 6}},      // N given: obeyed
      {twelve_small, std::int64_t{50}, {}},                  // nobody reaches it
      {twelve_small, std::int64_t{0}, {0, 9, 4, 5, 6, 3, 11, 2, 10, 1, 7, 8}},
      {{}, {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<Node> nodes;
    for (std::int64_t p : c.papers) nodes.push_back({"C", p, 0, 0});
    EXPECT_EQ(drawn_nodes(nodes, c.min_papers), c.drawn);
  }
}

// One country, no link, nobody drawn, countries without papers, names of any bytes,
// links that point nowhere: a correct small picture, never a crash.
TEST(NetworkPicture, SmallAndAwkwardStudies) {
  constexpr double kInfinity = std::numeric_limits<double>::infinity();
  const Node usa{"Usa", 120, 1, 1}, uk{"Uk", 80, 1, 1};
  const Node odd{"<b>\"Odd\" & \xFF\xFE name that goes on and on and on for a long while</b>", 7, 0, 0};
  struct Case {
    const char* what;
    std::vector<Node> nodes;
    std::vector<Edge> edges;
    std::optional<std::int64_t> min_papers;
    std::size_t drawn, lines;
  };
  const Case cases[] = {
      {"nothing", {}, {}, {}, 0, 0},
      {"one country", {usa}, {}, {}, 1, 0},
      {"no link", {usa, uk, odd}, {}, {}, 3, 0},
      {"one link", {usa, uk, odd}, {{0, 1, 4, 4, 2.5}}, {}, 3, 1},
      {"all below the threshold", {usa, uk, odd}, {{0, 1, 4, 4, 2.5}}, std::int64_t{500}, 0, 0},
      {"no papers", {{"A", 0, 0, 0}, {"B", 0, 0, 0}}, {}, {}, 2, 0},
      {"links out of range, to itself, sharing nothing",
       {usa, uk, odd},
       {{0, 9, 4, 4, 1}, {1, 1, 3, 3, 1}, {0, 2, 0, 0, 0}},
       {},
       3,
       0},
      {"figures that are no numbers",
       {usa, uk, odd},
       {{0, 1, 4, std::nan(""), kInfinity}, {1, 2, 1, kInfinity, std::nan("")}},
       {},
       3,
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Network net{c.nodes, c.edges};
    const Picture p = lay_out(net.nodes, net.edges, {c.min_papers, 0});
    EXPECT_EQ(p.drawn.size(), c.drawn);
    EXPECT_EQ(p.lines.size(), c.lines);
    expect_readable(net, p, c.what);
    const std::string svg = picture_svg(net.nodes, net.edges, p, {c.min_papers, 0});
    expect_svg_readable(svg, p.circles.size(), p.labels.size());
    EXPECT_TRUE(renders(svg));
  }
  // The odd name is escaped and shortened, with its invalid bytes as U+FFFD.
  const std::string svg = picture_svg({odd}, {}, lay_out({odd}, {}, {}), {});
  EXPECT_NE(
      svg.find("&lt;b&gt;&quot;Odd&quot; &amp; \xEF\xBF\xBD\xEF\xBF\xBD name that goes\xE2\x80\xA6</text>"),
      std::string::npos);
  // What is left out is said on the picture.
  const std::string below =
      picture_svg({usa, uk, odd}, {}, lay_out({usa, uk, odd}, {}, {std::int64_t{10}, 0}), {});
  EXPECT_NE(below.find("1 country with fewer than 10 papers is not drawn"), std::string::npos);
  EXPECT_NE(below.find("2 of 3 countries (at least 10 papers)"), std::string::npos);
}

// Long names as labels: whole words and an ellipsis, never a word cut in two (but a
// single word longer than a label).
TEST(NetworkPicture, LongNamesShortenedToWholeWords) {
  struct Case {
    const char* name;
    const char* label;
  };
  const Case cases[] = {
      {"United Kingdom", "United Kingdom"},
      {"Democratic Republic of the Congo", "Democratic Republic of the\xE2\x80\xA6"},
      {"HospitalEdgardoRebagliatiMartins Lima", "HospitalEdgardoRebagliati\xE2\x80\xA6"},
      {"Saint Vincent and the Grenadines", "Saint Vincent and the\xE2\x80\xA6"},
      {"Institute of Physics, Chinese Academy", "Institute of Physics, Chinese\xE2\x80\xA6"},
      {"Bosnia-Herzegovina-and-more-words-here", "Bosnia-Herzegovina-and-more\xE2\x80\xA6"},
      {"C\xC3\xB4te d'Ivoire R\xC3\xA9publique de la C\xC3\xB4te",
       "C\xC3\xB4te d'Ivoire R\xC3\xA9publique de\xE2\x80\xA6"},
      {"Abcdefghijklmnopqrstuvwxyzabcdefgh", "Abcdefghijklmnopqrstuvwxyzabc\xE2\x80\xA6"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_label(c.name), c.label) << c.name;
}

TEST(FontWidths, MeasureTextAsTheFontDoes) {
  // Liberation Sans: "A" 1366, "W" 1933, blank 569 units of 2048.
  EXPECT_DOUBLE_EQ(text_width("A", 2048), 1366);
  EXPECT_DOUBLE_EQ(text_width("A W", 2048), 1366 + 569 + 1933);
  EXPECT_DOUBLE_EQ(text_width("C\xC3\xB4te", 1), text_width("Cote", 1)) << "o and o-circumflex are as wide";
  EXPECT_DOUBLE_EQ(text_width("\xE4\xB8\xAD", 12), 12) << "a Chinese character: a full em";
  EXPECT_DOUBLE_EQ(text_width("\xF0\x9F\x98\x80", 2048), 1933) << "a character the font lacks: as wide as W";
  EXPECT_DOUBLE_EQ(text_width("\xFF", 2048), text_width("\xEF\xBF\xBD", 2048)) << "a bad byte: U+FFFD";
}

}  // namespace
}  // namespace wos::netpicture
