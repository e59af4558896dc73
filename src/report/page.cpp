// index.html: one self-contained page. No script, style, font or image from any other
// address (the Content-Security-Policy forbids every fetch and allows only the network
// view's own script, by its hash); the pictures are inline, the style sheet is in the
// page, and every text from the data is escaped, so nothing from a download can run in it.
#include <algorithm>
#include <map>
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
th.period { white-space: nowrap; }
table.names td { overflow-wrap: anywhere; }
td.blank { color: #4d4d4d; font-size: 13px; }
p.narrow { display: none; }
h3 { font-size: 16px; margin: 16px 0 6px; }
div.periods { margin-top: 14px; display: grid; grid-template-columns: repeat(auto-fill, minmax(360px, 1fr)); gap: 12px; }
div.periods figcaption { font-size: 13px; color: #4d4d4d; margin-top: 2px; }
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

std::string cluster_cell(const Report& report, std::size_t k) {
  const int cluster = report.clusters.of[k];
  if (report.run().countries[k].partners == 0)
    return "<td class=\"n\">" + std::to_string(cluster) + " (no link)</td>";
  return std::string("<td class=\"n\"><span class=\"swatch\" style=\"background:") +
         cluster_colour(report.run(), report.clusters, k) + "\"></span>" + std::to_string(cluster) + "</td>";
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

std::string counts(const Collaboration& run, const Clusters& clusters) {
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
  const int single = clusters.count - clusters.linked;
  row("Clusters", n(clusters.linked) + (clusters.linked == 1 ? " cluster" : " clusters") +
                      " of linked countries" +
                      (single > 0 ? ", " + n(single) + " without a link" : std::string()));
  row("Modularity of the clusters", fixed(clusters.modularity, 3));
  out += "</table>\n";
  return out;
}

// The counting basis: a publication's countries come from its authors' addresses and its
// reprint address, as the analysis counts them; how many have a country only through the
// reprint address.
std::string counting_basis(const Collaboration& run) {
  const bool no_corresponding =
      !run.countries.empty() && std::none_of(run.countries.begin(), run.countries.end(),
                                             [](const Country& c) { return c.corresponding > 0; });
  return "<p class=\"note\">A publication counts for the countries of its authors&#39; addresses "
         "(<code>C1</code>) and of its reprint address (<code>RP</code>), as the analysis counts them: " +
         n(run.reprint_only) +
         (run.reprint_only == 1 ? " publication has a country only through its reprint address"
                                : " publications have a country only through their reprint address") +
         "." +
         (no_corresponding
              ? " No publication has a reprint address (RP) in a country of this report (a Scopus "
                "export without &ldquo;Correspondence Address&rdquo; has none), so corresponding is 0 for "
                "every country."
              : "") +
         "</p>\n";
}

// A publication that alone brings this many names not recognised is likely a damaged record.
constexpr std::int64_t kDamagedRecordNames = 10;

// "2019: 2, 2020: 1": the years of the publications without an address with a country.
std::string years_without_address(const Collaboration& run, std::int64_t& total) {
  std::string years;
  total = 0;
  for (const YearRow& y : run.years) {
    const std::int64_t without = y.papers - y.papers_with_country;
    if (without <= 0) continue;
    total += without;
    years += (years.empty() ? "" : ", ") + (y.year.empty() ? std::string("unknown") : h(y.year)) + ": " +
             n(without);
  }
  return years;
}

// Publications that alone bring kDamagedRecordNames or more names not recognised, with the
// number they bring, by paper key.
std::vector<std::pair<std::string, std::int64_t>> damaged_records(const Collaboration& run) {
  std::map<std::string, std::int64_t> brought;
  for (const Country& c : run.countries)
    if (!c.recognised && c.papers == 1 && !c.keys.empty()) ++brought[c.keys.front()];
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (const auto& [key, names] : brought)
    if (names >= kDamagedRecordNames) out.emplace_back(key, names);
  return out;
}

// What a reader should know of the records before reading the figures: publications without
// any address, publications without a year, damaged records.
std::string record_notes(const Collaboration& run) {
  std::string items;
  std::int64_t without = 0;
  const std::string years = years_without_address(run, without);
  if (without > 0)
    items += "<li>" + n(without) + (without == 1 ? " publication has" : " publications have") +
             " no address in a country (the download holds no <code>C1</code> or <code>RP</code> for "
             "them, as in a study merged from exports without addresses); they count for no country. By "
             "year: " +
             years + ".</li>\n";
  for (const YearRow& y : run.years)
    if (y.year.empty() && y.papers > 0)
      items += "<li>" + n(y.papers) + (y.papers == 1 ? " publication has" : " publications have") +
               " no year (<code>PY</code>): early-access records, published online before their issue, have "
               "none yet. They are counted under &ldquo;unknown&rdquo; in the years.</li>\n";
  for (const auto& [key, names] : damaged_records(run))
    items += "<li>Publication <code>" + h(key) + "</code> alone brings " + n(names) +
             " names not recognised as a country: a damaged record (fragments of other fields, such as "
             "cited references, among its addresses) is likely. Check it in the download, or put its names "
             "under their country with the thesaurus.</li>\n";
  if (items.empty()) return {};
  return "<h2>About these records</h2>\n<ul class=\"note records\">\n" + items + "</ul>\n";
}

// A country's name with its code: "Türkiye <span>TR</span>".
std::string named(const Country& c) {
  return h(c.name) + (c.code.empty() ? std::string() : "&nbsp;<span class=\"code\">" + h(c.code) + "</span>");
}

std::string top_countries(const Report& report) {
  const Collaboration& run = report.run();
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
           "</td>" + cluster_cell(report, k) + "</tr>\n";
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
         "tab and the country it belongs to; <a "
         "href=\"thesaurus-template.txt\"><code>thesaurus-template.txt</code></a> "
         "in this folder lists them all, ready to fill in.</p>\n<table "
         "class=\"names\">\n<thead><tr><th>Name</th><th "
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

// ---- Collaboration over time ------------------------------------------------------------

constexpr std::size_t kChangeRows = 10;

std::string period_table(const Study& study) {
  std::string out =
      "<table>\n<thead><tr><th>Period</th><th class=\"n\">Publications</th><th class=\"n\">With a "
      "country</th><th class=\"n\">International</th><th class=\"n\">Share</th><th "
      "class=\"n\">Countries</th><th class=\"n\">Links</th></tr></thead>\n<tbody>\n";
  for (const PeriodModel& p : study.periods) {
    std::int64_t countries = 0;
    for (const Country& c : p.run.countries) countries += c.papers > 0 ? 1 : 0;
    out += "<tr><td>" + h(p.period.label) + "</td><td class=\"n\">" + n(p.run.publications) +
           "</td><td class=\"n\">" + n(p.run.papers_with_country) + "</td><td class=\"n\">" +
           n(p.run.international) + "</td><td class=\"n\">" +
           (p.run.papers_with_country > 0 ? percent(share(p.run.international, p.run.papers_with_country))
                                          : std::string("&ndash;")) +
           "</td><td class=\"n\">" + n(countries) + "</td><td class=\"n\">" +
           n(static_cast<std::int64_t>(p.run.links.size())) + "</td></tr>\n";
  }
  out += "</tbody>\n</table>\n";
  return out;
}

// Where the periods come from, and the publications in none.
std::string period_note(const Study& study) {
  std::string out = "<p class=\"note\">";
  if (study.periods.empty()) return out + "No publication has a publication year: there is no period.</p>\n";
  if (study.periods_given) {
    out += "The periods given with <code>--periods</code>";
  } else if (!study.single_reason.empty()) {
    out += "One period only: " + h(study.single_reason) + ", so the study is not divided";
  } else {
    out +=
        "Periods chosen by the report: each holds at least a tenth of the dated publications, on "
        "decades or 5-year blocks where they allow it (<code>--periods</code> sets others)";
  }
  out +=
      "; each publication counts in the period of its publication year, with the same countries and "
      "counting as the whole study, so the periods add up to it";
  out += study.undated > 0 || study.outside > 0 ? ", less the publications in none of them." : ".";
  if (study.undated > 0)
    out += " " + n(study.undated) + (study.undated == 1 ? " publication has" : " publications have") +
           " no publication year (early access) and " + (study.undated == 1 ? "is" : "are") +
           " in no period.";
  if (study.outside > 0)
    out += " " + n(study.outside) +
           (study.outside == 1 ? " dated publication lies" : " dated publications lie") +
           " outside the periods given.";
  for (const PeriodModel& p : study.periods)
    if (p.run.publications == 0) out += " The period " + h(p.period.label) + " holds no publication.";
  return out + "</p>\n";
}

std::string link_name(const Collaboration& whole, const PeriodLink& l) {
  return named(whole.countries[l.a]) + " &ndash; " + named(whole.countries[l.b]);
}

// The links of the last period that are new, and those that grew most on the period
// before (by papers, by association strength).
std::string changes(const Report& report) {
  const Study& study = report.study;
  const Collaboration& whole = report.run();
  if (study.periods.size() < 2)
    return "<p class=\"note\">With one period there is no change between periods to show.</p>\n";
  const std::vector<PeriodLink>& last = report.period_links.back();
  const std::string label = h(study.periods.back().period.label);
  const std::string before = h(study.periods[study.periods.size() - 2].period.label);
  std::string out = "<div class=\"columns\">\n<div>\n<h3>New links in " + label + "</h3>\n";
  std::vector<const PeriodLink*> fresh;
  for (const PeriodLink& l : last)
    if (std::string_view(l.status) == "new") fresh.push_back(&l);
  if (fresh.empty()) {
    out += "<p>No link is new in " + label + ".</p>\n";
  } else {
    out +=
        "<table>\n<thead><tr><th>Countries</th><th class=\"n\">Papers</th><th "
        "class=\"n\">Association</th></tr></thead>\n<tbody>\n";
    for (std::size_t k = 0; k < fresh.size() && k < kChangeRows; ++k)
      out += "<tr><td>" + link_name(whole, *fresh[k]) + "</td><td class=\"n\">" + n(fresh[k]->link->papers) +
             "</td><td class=\"n\">" + with_decimals(fresh[k]->link->association, kAssociationDecimals) +
             "</td></tr>\n";
    out += "</tbody>\n</table>\n";
    if (fresh.size() > kChangeRows)
      out += "<p class=\"note\">" + n(static_cast<std::int64_t>(fresh.size())) +
             " new links in all; <a href=\"link_periods.csv\"><code>link_periods.csv</code></a> lists "
             "them.</p>\n";
  }
  out += "</div>\n";
  // Grew most: by papers (on the period before), and by association strength among the
  // links of both periods.
  const auto grown = [&](bool by_papers) {
    std::vector<const PeriodLink*> rows;
    for (const PeriodLink& l : last) {
      if (by_papers ? std::string_view(l.status) != "grew" : l.previous_papers == 0) continue;
      if (!by_papers && l.link->association <= l.previous_association) continue;
      rows.push_back(&l);
    }
    std::stable_sort(rows.begin(), rows.end(), [&](const PeriodLink* x, const PeriodLink* y) {
      return by_papers ? x->link->papers - x->previous_papers > y->link->papers - y->previous_papers
                       : x->link->association - x->previous_association >
                             y->link->association - y->previous_association;
    });
    std::string t = "<h3>Links that grew most in " + label +
                    (by_papers ? ", by papers" : ", by association strength") + "</h3>\n";
    if (rows.empty()) return t + "<p>No link grew against " + before + ".</p>\n";
    t += "<table>\n<thead><tr><th>Countries</th><th class=\"n period\">" + before +
         "</th><th class=\"n period\">" + label + "</th><th class=\"n\">Change</th></tr></thead>\n<tbody>\n";
    for (std::size_t k = 0; k < rows.size() && k < kChangeRows; ++k) {
      const PeriodLink& l = *rows[k];
      if (by_papers) {
        t += "<tr><td>" + link_name(whole, l) + "</td><td class=\"n\">" + n(l.previous_papers) +
             "</td><td class=\"n\">" + n(l.link->papers) + "</td><td class=\"n\">+" +
             n(l.link->papers - l.previous_papers) + "</td></tr>\n";
      } else {
        t += "<tr><td>" + link_name(whole, l) + "</td><td class=\"n\">" +
             with_decimals(l.previous_association, kAssociationDecimals) + "</td><td class=\"n\">" +
             with_decimals(l.link->association, kAssociationDecimals) + "</td><td class=\"n\">+" +
             with_decimals(l.link->association - l.previous_association, kAssociationDecimals) +
             "</td></tr>\n";
      }
    }
    return t + "</tbody>\n</table>\n";
  };
  out += "<div>\n" + grown(true) + "</div>\n<div>\n" + grown(false) + "</div>\n</div>\n";
  out +=
      "<p class=\"note\">A link is new when its two countries share no paper in any period before; it grew "
      "or fell against the period before (" +
      before +
      "). Association strength is counted within each period, "
      "on the period&#39;s publications with a country.</p>\n";
  return out;
}

std::string over_time(const Report& report) {
  const Study& study = report.study;
  std::string out = "<h2>Collaboration over time</h2>\n" + period_note(study);
  if (study.periods.empty()) return out;
  out += "<div class=\"wide\">\n" + period_table(study) + "</div>\n";
  const bool drawn = std::any_of(report.pictures.positions.begin(), report.pictures.positions.end(),
                                 [](const Position& p) { return p.drawn; });
  if (drawn) {
    out += "<div class=\"periods\">\n";
    for (std::size_t k = 0; k < study.periods.size(); ++k) {
      const PeriodModel& p = study.periods[k];
      out += "<figure>\n" + period_picture(report, k) + "<figcaption><b>" + h(p.period.label) +
             "</b>: " + n(p.run.papers_with_country) + " with a country, " +
             n(static_cast<std::int64_t>(p.run.links.size())) +
             (p.run.links.size() == 1 ? " link" : " links") + "</figcaption>\n</figure>\n";
    }
    out +=
        "</div>\n<p class=\"note\">The network of each period at the places of the network above: circles "
        "by the period&#39;s papers on the same scale, lines by the period&#39;s shared papers, rings for "
        "countries without a paper in the period.</p>\n";
  }
  return out + changes(report);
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
      {"country_periods.csv",
       "each country&#39;s papers, fractional papers, international papers, partners and link strength per "
       "period",
       "LibreOffice Calc, Excel, R, Python (pandas)"},
      {"link_periods.csv",
       "each link&#39;s papers, fractional count and association strength per period, and whether it is new, "
       "grew, fell or stayed the same",
       "LibreOffice Calc, Excel, R, Python (pandas)"},
      {"network.graphml",
       "the network with every figure as node and edge attributes, each period&#39;s papers too",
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
      {"thesaurus-template.txt",
       "every name not recognised as a country, one a line with a tab: fill in the countries and give it to "
       "<code>wos-collab report --thesaurus</code>",
       "any text editor"},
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
address (the first address of <code>RP</code>, read whole as the analysis reads it) lies in the country; citations add up the times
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
      "), found through the spellings of the Web of Science and Scopus (&ldquo;Peoples R China&rdquo;, "
      "&ldquo;Cent Afr Republ&rdquo;, &ldquo;Russian Federation&rdquo;), the ISO names and their "
      "translations into Spanish, Portuguese, French, German and Italian, compared after Unicode folding "
      "(composed and decomposed accents are one name); a name that is a region of one country (an ISO "
      "3166-2 subdivision, or an older US address&#39;s state code and ZIP code) goes under that country, "
      "and a name that is a country and a region (Georgia) stays the country; names of one country are one "
      "row. A renamed country takes "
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

std::string index_html(const Report& report) {
  const Collaboration& run = report.run();
  const Pictures& pictures = report.pictures;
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
  out += "<div>\n<h2>Counts</h2>\n" + counts(run, report.clusters) + counting_basis(run) + "</div>\n</div>\n";
  out += record_notes(run);
  out += "<h2>Network</h2>\n" + network_section(report, pictures.network);
  out += "<h2>World map</h2>\n<figure>\n" + pictures.world + "</figure>\n";
  out += "<h2>Countries with most papers</h2>\n<div class=\"wide\">\n" + top_countries(report) + "</div>\n";
  out += "<h2>Links with most papers</h2>\n<div class=\"wide\">\n" + top_links(run) + "</div>\n";
  out += not_recognised(run);
  out += "<h2>Years</h2>\n<div class=\"columns\">\n<div>\n" + years_table(run) + "</div>\n<div>\n" +
         "<p class=\"note\">International share: publications with 2 or more countries among those with a "
         "country.</p>\n" +
         share_chart(run) + "</div>\n</div>\n";
  out += over_time(report);
  out += "<h2>Files in this folder</h2>\n" + file_list();
  out += kDefinitions;
  out += identity_note(run);
  out += "</body>\n</html>\n";
  return out;
}

}  // namespace wos::report
