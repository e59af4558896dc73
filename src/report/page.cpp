// index.html: one self-contained page. No script, style, font or image from any other
// address (the Content-Security-Policy forbids every fetch and allows only the network
// view's own script, by its hash); the pictures are inline, the style sheet is in the
// page, and every text from the data is escaped, so nothing from a download can run in it.
#include <algorithm>
#include <numeric>

#include "countries/countries.h"
#include "report/internal.h"
#include "report/network_view.h"

namespace wos::report {

namespace {

constexpr std::size_t kTopRows = 25;

constexpr const char* kStyle = R"(
body { font-family: "DejaVu Sans", Verdana, Arial, Helvetica, sans-serif; color: #1a1a1a; max-width: 1232px;
       margin: 24px auto; padding: 0 16px; line-height: 1.45; font-size: 15px; }
h1 { font-size: 26px; margin: 0 0 4px; }
h2 { font-size: 19px; margin: 28px 0 8px; border-bottom: 2px solid #0072B2; padding-bottom: 2px; }
p.lead { color: #4d4d4d; margin: 0 0 12px; }
table { border-collapse: collapse; }
th, td { padding: 3px 10px; border-bottom: 1px solid #dddddd; text-align: left; vertical-align: top; }
thead th { border-bottom: 2px solid #999999; }
td.n, th.n { text-align: right; font-variant-numeric: tabular-nums; }
table.result td { font-weight: bold; font-size: 17px; white-space: nowrap; }
.columns { display: flex; flex-wrap: wrap; gap: 0 40px; align-items: flex-start; }
.columns > div { flex: 1 1 520px; min-width: 0; }
.columns table { width: 100%; }
figure { margin: 0; }
svg { max-width: 100%; height: auto; }
span.swatch { display: inline-block; width: 11px; height: 11px; margin-right: 6px; border: 1px solid #777777; }
.note { color: #4d4d4d; font-size: 13px; max-width: 640px; }
code { font-size: 14px; }
span.code { color: #4d4d4d; font-size: 12px; margin-left: 2px; white-space: nowrap; }
div.wide { overflow-x: auto; }
div.wide td.n { white-space: nowrap; }
table.names td { overflow-wrap: anywhere; }
td.blank { color: #4d4d4d; font-size: 13px; }
p.narrow { display: none; }
@media (max-width: 980px) {
  body { font-size: 14px; padding: 0 10px; }
  th, td { padding: 3px 5px; }
  .aside { display: none; }
  p.narrow { display: block; }
}
)";

// The download's bytes as HTML text (xml_text shows invalid UTF-8 as U+FFFD itself).
std::string h(std::string_view bytes) { return xml_text(bytes); }
// Numbers as the page shows them, 1,000 and more with thousands separators: whole
// numbers; a figure with its column's decimals (fractional counts 2, citations per paper
// 1, association strengths 2, Jaccard indexes 3); shares as percentages with 1.
std::string n(std::int64_t v) { return thousands(v); }
std::string with_decimals(double v, int places) {
  std::string text = fixed(v, places);
  const std::size_t digits = text[0] == '-' ? 1 : 0;
  std::size_t point = text.find('.');
  if (point == std::string::npos) point = text.size();
  for (std::size_t at = point; at > digits + 3; at -= 3) text.insert(at - 3, ",");
  return text;
}
constexpr int kFractionalDecimals = 2, kPerPaperDecimals = 1, kAssociationDecimals = 2, kJaccardDecimals = 3;
std::string percent(double share) { return with_decimals(100 * share, 1) + "%"; }

std::string cluster_cell(const Country& c) {
  if (c.partners == 0) return "<td class=\"n\">" + std::to_string(c.cluster) + " (no link)</td>";
  return std::string("<td class=\"n\"><span class=\"swatch\" style=\"background:") + cluster_colour(c) +
         "\"></span>" + std::to_string(c.cluster) + "</td>";
}

std::string result_numbers(const Collaboration& run) {
  if (!run.analysis_finished)
    return "<p class=\"note\">" + h(run.stop_reason) +
           " The result screen&#39;s numbers are therefore missing, and the links have no cosine: the "
           "figures "
           "of this report come from the country of every address in <code>cs1.dbf</code>, each compared "
           "whole, and from <code>core.dbf</code>.</p>\n";
  const analysis::ResultNumbers& r = run.numbers;
  std::string out = "<table class=\"result\">\n";
  out += "<tr><th>The mean of the cosine of the lower triangle is</th><td>" + screen_number(r.mean_cosine) +
         "</td></tr>\n";
  out += "<tr><th>but when the zeros are not included (cosine &gt; 0)</th><td>" +
         screen_number(r.mean_positive_cosine) + "</td></tr>\n";
  out += "<tr><th>Pearson&#39;s r = 0 for</th><td>" + screen_number(r.lower_threshold) +
         " &lt; cosine &lt; " + screen_number(r.upper_threshold) + "</td></tr>\n";
  out += "</table>\n";
  out +=
      "<p class=\"note\">The four numbers of the analysis&#39;s result screen (Varkotte &amp; Pelmuir, "
      "JASIST, 2009): cosines between the columns of its publication-by-country matrix, one for each of "
      "the " +
      n(static_cast<std::int64_t>(run.analysis_countries)) +
      " names of its vocabulary (<code>words.dbf</code>), before the names of one country are merged. The "
      "rest of this page counts countries.</p>\n";
  return out;
}

std::string counts(const Collaboration& run) {
  const double s = share(run.international, run.papers_with_country);
  std::string out = "<table>\n";
  const auto row = [&](const std::string& what, const std::string& value) {
    out += "<tr><th>" + what + "</th><td class=\"n\">" + value + "</td></tr>\n";
  };
  std::int64_t unrecognised = 0;
  for (const Country& c : run.countries) unrecognised += c.recognised ? 0 : 1;
  row("Publications", n(run.publications));
  row("Publications with a country", n(run.papers_with_country));
  row("Countries", n(static_cast<std::int64_t>(run.countries.size())));
  row("Names in the analysis&#39;s vocabulary", n(static_cast<std::int64_t>(run.analysis_countries)));
  row("Names not recognised as a country", n(unrecognised));
  row("Links (pairs of countries sharing a publication)", n(static_cast<std::int64_t>(run.links.size())));
  row("International publications (2 or more countries)", n(run.international));
  row("International share", percent(s));
  const int single = run.clusters - run.linked_clusters;
  row("Clusters", n(run.linked_clusters) + (run.linked_clusters == 1 ? " cluster" : " clusters") +
                      " of linked countries" +
                      (single > 0 ? ", " + n(single) + " without a link" : std::string()));
  row("Modularity of the clusters", fixed(run.modularity, 3));
  out += "</table>\n";
  return out;
}

// A country's name with its code: "Türkiye <span>TR</span>".
std::string named(const Country& c) {
  return h(c.name) + (c.code.empty() ? std::string() : "&nbsp;<span class=\"code\">" + h(c.code) + "</span>");
}

std::string top_countries(const Collaboration& run) {
  const std::size_t rows = std::min(run.countries.size(), kTopRows);
  std::string out =
      "<table>\n<thead><tr><th class=\"n\">#</th><th>Country</th><th class=\"n\">Papers</th>"
      "<th class=\"n\">Fractional</th><th class=\"n aside\">Single-country</th><th "
      "class=\"n\">International</th>"
      "<th class=\"n aside\">Corresponding</th><th class=\"n\">Citations</th><th class=\"n\">Per "
      "paper</th>"
      "<th class=\"n aside\">Addresses</th><th class=\"n\">Partners</th><th "
      "class=\"n\">Cluster</th></tr></thead>\n"
      "<tbody>\n";
  for (std::size_t k = 0; k < rows; ++k) {
    const Country& c = run.countries[k];
    const std::string per_paper =
        c.papers > 0 ? with_decimals(static_cast<double>(c.citations) / static_cast<double>(c.papers),
                                     kPerPaperDecimals)
                     : "";
    out += "<tr><td class=\"n\">" + std::to_string(k + 1) + "</td><td>" + named(c) + "</td><td class=\"n\">" +
           n(c.papers) + "</td><td class=\"n\">" + with_decimals(c.fractional_papers, kFractionalDecimals) +
           "</td><td class=\"n aside\">" + n(c.single_country) + "</td><td class=\"n\">" +
           n(c.international()) + "</td><td class=\"n aside\">" + n(c.corresponding) +
           "</td><td class=\"n\">" + n(c.citations) + "</td><td class=\"n\">" + per_paper +
           "</td><td class=\"n aside\">" + n(c.addresses) + "</td><td class=\"n\">" + n(c.partners) +
           "</td>" + cluster_cell(c) + "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out +=
      "<p class=\"note narrow\">In a narrow window the single-country, corresponding and address "
      "columns step aside; a wider window shows them, and <a "
      "href=\"countries.csv\"><code>countries.csv</code></a> "
      "holds them all.</p>\n";
  return out;
}

std::string top_links(const Collaboration& run) {
  if (run.links.empty()) return "<p>No two countries share a publication.</p>\n";
  const std::size_t rows = std::min(run.links.size(), kTopRows);
  std::string out =
      "<table>\n<thead><tr><th class=\"n\">#</th><th>Countries</th><th class=\"n\">Papers</th>"
      "<th class=\"n\">Fractional</th><th class=\"n\">Co-occurrence</th><th class=\"n\">Cosine</th>"
      "<th class=\"n\">Association</th><th class=\"n\">Jaccard</th></tr></thead>\n<tbody>\n";
  for (std::size_t k = 0; k < rows; ++k) {
    const Link& l = run.links[k];
    out += "<tr><td class=\"n\">" + std::to_string(k + 1) + "</td><td>" +
           named(run.countries[static_cast<std::size_t>(l.a)]) + " &ndash; " +
           named(run.countries[static_cast<std::size_t>(l.b)]) + "</td><td class=\"n\">" + n(l.papers) +
           "</td><td class=\"n\">" + with_decimals(l.fractional, kFractionalDecimals) +
           "</td><td class=\"n\">" + n(l.cooccurrence) + "</td><td class=\"n\">" + h(l.cosine) +
           "</td><td class=\"n\">" + with_decimals(l.association, kAssociationDecimals) +
           "</td><td class=\"n\">" + with_decimals(l.jaccard, kJaccardDecimals) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  out +=
      "<p class=\"note\">Fractional can exceed papers: each shared publication k adds "
      "c(a,k)&nbsp;&times;&nbsp;"
      "c(b,k) / (n(k)&nbsp;&minus;&nbsp;1), with c(a,k) and c(b,k) its addresses in the two countries and "
      "n(k) "
      "all its addresses, which is more than 1 when it has several addresses in both (2 and 2 of 4: 4/3). "
      "Co-occurrence adds c(a,k)&nbsp;&times;&nbsp;c(b,k).</p>\n";
  return out;
}

// The names that match no country, with their publications, so that a reader sees them
// and can mend them with a thesaurus.
std::string not_recognised(const Collaboration& run) {
  std::string rows;
  for (const Country& c : run.countries) {
    if (c.recognised) continue;
    std::string names;
    for (const std::size_t s : c.spellings) names += (names.empty() ? "" : "; ") + h(run.names[s].name);
    std::string keys;
    for (const std::string& k : c.keys) keys += (keys.empty() ? "" : ", ") + h(k);
    if (c.papers > static_cast<std::int64_t>(c.keys.size()))
      keys += " &hellip; and " + n(c.papers - static_cast<std::int64_t>(c.keys.size())) + " more";
    rows += "<tr><td>" + names + "</td><td class=\"n\">" + n(c.papers) + "</td><td>" + keys + "</td></tr>\n";
  }
  if (rows.empty()) return {};
  return "<h2>Names not recognised as a country</h2>\n<p class=\"note\">These names of the analysis&#39;s "
         "vocabulary match no country: a stray character, a fragment of an address, an institution or a "
         "city. "
         "They stay in the report under their own name, without code. A thesaurus mends them: "
         "<code>wos-collab report --thesaurus FILE</code>, a VOSviewer thesaurus file whose lines give a "
         "name, a "
         "tab and the country it belongs to.</p>\n<table class=\"names\">\n<thead><tr><th>Name</th><th "
         "class=\"n\">Papers</th>"
         "<th>Publications (paper keys, <code>NR</code>)</th></tr></thead>\n<tbody>\n" +
         rows + "</tbody>\n</table>\n";
}

// The step between labelled years: 1, 2, 5, 10, 20, 50 ... so that at most about 12
// years are labelled.
long long year_step(long long span) {
  for (long long decade = 1;; decade *= 10)
    for (const long long m : {1, 2, 5})
      if (span / (m * decade) <= 12) return m * decade;
}

// The international share of each year whose text is a number, on a time axis with its
// years labelled; a year without a publication with a country leaves a gap in the line.
std::string share_chart(const Collaboration& run) {
  struct Point {
    long long year;
    double share;
    const YearRow* row;
  };
  std::vector<Point> points;
  for (const YearRow& y : run.years) {
    if (y.number < 0 || y.papers_with_country == 0) continue;
    points.push_back({y.number, share(y.international, y.papers_with_country), &y});
  }
  if (points.empty()) return "<p class=\"note\">No publication year to chart.</p>\n";
  constexpr double kW = 560, kH = 240, kLeft = 52, kRight = 16, kTop = 14, kBottom = 50;
  const long long first = points.front().year, last = points.back().year;
  const auto px = [&](long long year) {
    return last == first ? kLeft + (kW - kLeft - kRight) / 2
                         : kLeft + (kW - kLeft - kRight) * static_cast<double>(year - first) /
                                       static_cast<double>(last - first);
  };
  const auto py = [&](double s) { return kTop + (kH - kTop - kBottom) * (1 - s); };
  const auto at = [](double v) { return fixed(v, 1); };
  std::string out =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + fixed(kW, 0) + "\" height=\"" + fixed(kH, 0) +
      "\" viewBox=\"0 0 " + fixed(kW, 0) + " " + fixed(kH, 0) +
      "\" font-size=\"12\" role=\"img\"><title>International share by publication year</title>\n";
  // The share axis: grid lines at 0, 25, 50, 75 and 100%.
  for (int pct = 0; pct <= 100; pct += 25) {
    const double y = py(pct / 100.0);
    out += "<line x1=\"" + at(kLeft) + "\" y1=\"" + at(y) + "\" x2=\"" + at(kW - kRight) + "\" y2=\"" +
           at(y) + "\" stroke=\"" + (pct == 0 ? "#666666" : "#dddddd") + "\"/>\n";
    out += "<text x=\"" + at(kLeft - 6) + "\" y=\"" + at(y + 4) + "\" text-anchor=\"end\">" +
           std::to_string(pct) + "%</text>\n";
  }
  // The year axis: a tick and a label every `step` years.
  const long long step = year_step(last - first);
  for (long long year = (first + step - 1) / step * step; year <= last; year += step) {
    const double x = px(year);
    out += "<line x1=\"" + at(x) + "\" y1=\"" + at(py(0)) + "\" x2=\"" + at(x) + "\" y2=\"" + at(py(0) + 5) +
           "\" stroke=\"#666666\"/>\n";
    out += "<text x=\"" + at(x) + "\" y=\"" + at(py(0) + 18) + "\" text-anchor=\"middle\">" +
           std::to_string(year) + "</text>\n";
  }
  out += "<text x=\"" + at(kLeft + (kW - kLeft - kRight) / 2) + "\" y=\"" + at(kH - 6) +
         "\" text-anchor=\"middle\" fill=\"#4d4d4d\">Publication year</text>\n";
  // The line, broken where a year is missing.
  std::string segment;
  const auto end_segment = [&] {
    if (segment.find(' ') != std::string::npos)
      out += "<polyline points=\"" + segment.substr(0, segment.size() - 1) +
             "\" fill=\"none\" stroke=\"#0072B2\" stroke-width=\"2\"/>\n";
    segment.clear();
  };
  for (std::size_t k = 0; k < points.size(); ++k) {
    if (k > 0 && points[k].year != points[k - 1].year + 1) end_segment();
    segment += at(px(points[k].year)) + "," + at(py(points[k].share)) + " ";
  }
  end_segment();
  for (const Point& p : points) {
    out += "<circle cx=\"" + at(px(p.year)) + "\" cy=\"" + at(py(p.share)) +
           "\" r=\"3\" fill=\"#0072B2\"><title>" + std::to_string(p.year) + ": " + percent(p.share) + " of " +
           n(p.row->papers_with_country) + "</title></circle>\n";
  }
  out += "</svg>\n";
  return out;
}

// A year without a publication with a country has no international share: its cells
// say why rather than show a 0 that is none.
std::string years_table(const Collaboration& run) {
  std::string out =
      "<table>\n<thead><tr><th>Year</th><th class=\"n\">Papers</th><th class=\"n\">With a country</th>"
      "<th class=\"n\">International</th><th class=\"n\">Share</th></tr></thead>\n<tbody>\n";
  bool blank = false;
  for (const YearRow& y : run.years) {
    const bool any = y.papers_with_country > 0;
    out += "<tr><td>" + (y.year.empty() ? std::string("unknown") : h(y.year)) + "</td><td class=\"n\">" +
           n(y.papers) + "</td>";
    if (any) {
      out += "<td class=\"n\">" + n(y.papers_with_country) + "</td><td class=\"n\">" + n(y.international) +
             "</td><td class=\"n\">" + percent(share(y.international, y.papers_with_country)) +
             "</td></tr>\n";
    } else {
      out += "<td colspan=\"3\" class=\"blank\">no addresses in these records</td></tr>\n";
      blank = true;
    }
  }
  out += "</tbody>\n</table>\n";
  if (blank)
    out +=
        "<p class=\"note\">A year whose publications have no address with a country (the download holds "
        "no addresses for them) has no international share.</p>\n";
  return out;
}

std::string file_list() {
  struct File {
    const char* name;
    const char* what;
    const char* opens;
  };
  static constexpr File kFiles[] = {
      {"countries.csv",
       "one row per country with its ISO codes and names: papers, fractional papers, addresses, "
       "single-country "
       "and international papers, corresponding, citations, partners, link strengths, cluster, position",
       "LibreOffice Calc, Excel, R, Python (pandas)"},
      {"links.csv",
       "one row per pair of countries sharing a publication: papers, fractional count, co-occurrence, "
       "cosine, "
       "association strength, Jaccard index",
       "LibreOffice Calc, Excel, R, Python (pandas)"},
      {"years.csv", "publications per year, with a country, international, international share",
       "LibreOffice Calc, Excel, R, Python (pandas)"},
      {"country_years.csv", "each country&#39;s papers, international papers and fractional papers per year",
       "LibreOffice Calc, Excel, R, Python (pandas)"},
      {"network.graphml", "the network with every figure as node and edge attributes",
       "Gephi, Cytoscape, igraph (R, Python), networkx"},
      {"vosviewer-map.txt", "VOSviewer map file: items with clusters, positions, weights and mean year",
       "VOSviewer (Create, map based on network data, VOSviewer map and network files)"},
      {"vosviewer-network.txt", "VOSviewer network file: links with their fractional strength", "VOSviewer"},
      {"vosviewer.json",
       "VOSviewer Online&#39;s JSON file: countries with clusters, positions, weights (papers, fractional "
       "papers, citations, links) and scores (mean year, citations per paper, international share); links "
       "with their fractional strength; clusters named by their largest countries",
       "VOSviewer Online (app.vosviewer.com: Open, then this file); VOSviewer 1.6.16 or later (File, Open, "
       "VOSviewer JSON file)"},
      {"network.svg", "the network picture above", "any web browser, Inkscape"},
      {"world.svg", "the world map above", "any web browser, Inkscape"},
      {"index.html", "this page", "any web browser, offline"},
  };
  std::string out =
      "<table>\n<thead><tr><th>File</th><th>What it holds</th><th>Opens in</th></tr></thead>\n<tbody>\n";
  for (const File& f : kFiles)
    out += std::string("<tr><td><a href=\"") + f.name + "\"><code>" + f.name + "</code></a></td><td>" +
           f.what + "</td><td>" + f.opens + "</td></tr>\n";
  out += "</tbody>\n</table>\n";
  return out;
}

constexpr const char* kDefinitions = R"(<h2>Definitions</h2>
<p class="note">A publication counts for a country when one of its addresses lies in it (papers); addresses
counts every address. Fractional papers share each publication among its addresses: a country with c of a
publication&#39;s n addresses gets c/n. Single-country papers have all their addresses in the country;
international papers have addresses in other countries too. Corresponding counts the publications whose reprint
address (the first line of <code>RP</code>, its first address) lies in the country; citations add up the times
cited (<code>TC</code>) of its papers. Two countries are linked when they share a publication. Papers counts the
shared publications (binary counting); co-occurrence sums, over them, the product of the two countries&#39;
address counts (full counting); the fractional count gives each pair of addresses of a publication with n
addresses the weight 1/(n&nbsp;&minus;&nbsp;1), so that no address weighs more than 1 however many addresses the
publication has (Perianes-Rodriguez, Waltman &amp; van Eck, J. Informetrics 10, 2016). Cosine is the
analysis&#39;s normalised co-occurrence, computed on the countries&#39; columns. Association strength is the
shared papers over those expected from the two countries&#39; papers, N&nbsp;&times;&nbsp;papers(a,b) /
(papers(a)&nbsp;&times;&nbsp;papers(b)) with N the publications with a country (van Eck &amp; Waltman, JASIST 60,
2009): above 1, the two publish together more than their sizes predict. The Jaccard index is papers(a,b) /
(papers(a) + papers(b) &minus; papers(a,b)). Clusters come from the Leiden algorithm (modularity on the
fractional counts). In the network picture, countries stand by a force-directed layout on the association
strengths of their links; the world map shows papers on a logarithmic scale, on Natural Earth's shapes (public
domain) in the Equal Earth projection.</p>
)";

// Where countries, codes and names come from.
std::string identity_note(const Collaboration& run) {
  std::string out =
      "<p class=\"note\">Countries: every name of the analysis&#39;s vocabulary belongs to one country with "
      "its "
      "ISO 3166-1 codes and English name (" +
      h(std::string(countries::source())) +
      "), found through the Web of Science&#39;s own spellings (&ldquo;Peoples R China&rdquo;, &ldquo;Cent "
      "Afr "
      "Republ&rdquo;) and the ISO names; names of one country are one row. A renamed country takes "
      "today&#39;s "
      "code (Turkey and Turkiye are TR); a country that ceased to exist stays itself under the codes it held "
      "(USSR: SU, SUN); Taiwan, Hong Kong and Macao keep their own codes; Kosovo is XK.";
  if (!run.thesaurus.empty())
    out += " The names went first through the thesaurus <code>" + h(run.thesaurus) + "</code> (" +
           n(static_cast<std::int64_t>(run.thesaurus_lines)) +
           (run.thesaurus_lines == 1 ? " line" : " lines") + ").";
  return out + "</p>\n";
}

}  // namespace

std::string index_html(const Collaboration& run, const Pictures& pictures) {
  std::string out =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
      "script-src " +
      network_view_script_source() +
      "; base-uri 'none'; form-action 'none'\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n"
      "<title>Country collaboration report</title>\n<style>";
  out += kStyle;
  out += network_view_style();
  out += "</style>\n</head>\n<body>\n";
  out += "<h1>Country collaboration report</h1>\n";
  out += "<p class=\"lead\">" + n(run.publications) + " publications, " + n(run.papers_with_country) +
         " with a country address, " + n(static_cast<std::int64_t>(run.countries.size())) +
         " countries: the tables of the analysis in this folder.</p>\n";
  out +=
      "<div class=\"columns\">\n<div>\n<h2>Result of the analysis</h2>\n" + result_numbers(run) + "</div>\n";
  out += "<div>\n<h2>Counts</h2>\n" + counts(run) + "</div>\n</div>\n";
  out += "<h2>Network</h2>\n" + network_section(run, pictures.network);
  out += "<h2>World map</h2>\n<figure>\n" + pictures.world + "</figure>\n";
  out += "<h2>Countries with most papers</h2>\n<div class=\"wide\">\n" + top_countries(run) + "</div>\n";
  out += "<h2>Links with most papers</h2>\n<div class=\"wide\">\n" + top_links(run) + "</div>\n";
  out += not_recognised(run);
  out += "<h2>Years</h2>\n<div class=\"columns\">\n<div>\n" + years_table(run) + "</div>\n<div>\n" +
         "<p class=\"note\">International share: publications with 2 or more countries among those with a "
         "country.</p>\n" +
         share_chart(run) + "</div>\n</div>\n";
  out += "<h2>Files in this folder</h2>\n" + file_list();
  out += kDefinitions;
  out += identity_note(run);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace wos::report
