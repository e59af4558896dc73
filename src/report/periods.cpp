// The periods of the report: as given (--periods 2001-2010,2011-2020), or chosen from the
// publication years of the study: 2 to 5 contiguous periods over every publication year,
// each holding at least a tenth of the dated publications, on decades or 5-year blocks
// where they allow it.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "report/internal.h"

namespace wos::report {

namespace {

// Fewer dated publications than this, or fewer publication years than kFewestYears, make
// one period.
constexpr std::int64_t kFewestDated = 20;
constexpr long long kFewestYears = 3;
constexpr std::size_t kMostPeriods = 5;
// Cut years tried at most for one block length (decades over four centuries).
constexpr std::size_t kMostCuts = 40;

std::string trimmed_copy(std::string_view s) {
  const auto first = s.find_first_not_of(' ');
  if (first == std::string_view::npos) return {};
  const auto last = s.find_last_not_of(' ');
  return std::string(s.substr(first, last - first + 1));
}

bool four_digits(std::string_view s) {
  return s.size() == 4 && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string period_label(long long first, long long last) {
  return first == last ? std::to_string(first) : std::to_string(first) + "-" + std::to_string(last);
}

// The dated publications by year, with running totals (a year of the tables may be any
// number of up to 9 digits, so the years are kept sparse).
struct YearCounts {
  std::vector<long long> year;       // ascending, distinct
  std::vector<std::int64_t> before;  // before[k]: publications of the years before year[k]
  std::int64_t total = 0;
  long long first() const { return year.front(); }
  long long last() const { return year.back(); }
  std::int64_t up_to(long long y) const {  // publications of the years before y
    const auto k = static_cast<std::size_t>(std::lower_bound(year.begin(), year.end(), y) - year.begin());
    return k < year.size() ? before[k] : total;
  }
  std::int64_t between(long long from, long long to) const { return up_to(to + 1) - up_to(from); }
};

// The best division on the cut years `cuts` (each the first year of a period after the
// first): most periods, then the largest smallest period. Empty when none is valid.
std::vector<long long> best_division(const YearCounts& years, const std::vector<long long>& cuts) {
  const std::int64_t tenth = (years.total + 9) / 10;  // at least a tenth
  std::vector<long long> best, current;
  std::int64_t best_smallest = -1;
  const auto search = [&](auto&& self, std::size_t next, long long start, std::int64_t smallest) -> void {
    // Close here: the last period runs from `start` to the last year.
    const std::int64_t rest = years.between(start, years.last());
    if (!current.empty() && rest >= tenth) {
      const std::int64_t s = std::min(smallest, rest);
      if (current.size() > best.size() || (current.size() == best.size() && s > best_smallest)) {
        best = current;
        best_smallest = s;
      }
    }
    if (current.size() + 1 >= kMostPeriods) return;
    for (std::size_t k = next; k < cuts.size(); ++k) {
      const std::int64_t here = years.between(start, cuts[k] - 1);
      if (here < tenth) continue;
      if (years.between(cuts[k], years.last()) < tenth) break;
      current.push_back(cuts[k]);
      self(self, k + 1, cuts[k], std::min(smallest, here));
      current.pop_back();
    }
  };
  search(search, 0, years.first(), years.total);
  return best;
}

}  // namespace

std::optional<std::string> parse_periods(std::string_view text, std::vector<Period>& periods) {
  periods.clear();
  if (text.empty()) return "option --periods needs periods such as 2001-2010,2011-2020";
  std::size_t at = 0;
  for (;;) {
    const std::size_t comma = text.find(',', at);
    const std::string item =
        trimmed_copy(text.substr(at, comma == std::string_view::npos ? text.npos : comma - at));
    const std::size_t dash = item.find('-');
    const std::string from = item.substr(0, dash),
                      to = dash == std::string::npos ? from : item.substr(dash + 1);
    if (!four_digits(from) || !four_digits(to))
      return "period '" + item + "' is not YYYY-YYYY or YYYY (whole years, such as 2001-2010 or 2005)";
    Period p{item, std::stoll(from), std::stoll(to)};
    if (p.last < p.first) return "period '" + item + "' ends before it starts";
    periods.push_back(std::move(p));
    if (comma == std::string_view::npos) break;
    at = comma + 1;
  }
  std::stable_sort(periods.begin(), periods.end(),
                   [](const Period& a, const Period& b) { return a.first < b.first; });
  for (std::size_t k = 1; k < periods.size(); ++k)
    if (periods[k].first <= periods[k - 1].last)
      return "period '" + periods[k].label + "' overlaps period '" + periods[k - 1].label + "'";
  return std::nullopt;
}

std::vector<Period> choose_periods(const std::vector<YearRow>& rows, std::string& single_reason) {
  single_reason.clear();
  std::vector<std::pair<long long, std::int64_t>> dated;
  for (const YearRow& r : rows)
    if (r.number >= 0 && r.papers > 0) dated.emplace_back(r.number, r.papers);
  if (dated.empty()) {
    single_reason = "no publication has a publication year";
    return {};
  }
  std::sort(dated.begin(), dated.end());
  YearCounts years;
  for (const auto& [year, papers] : dated) {
    if (!years.year.empty() && years.year.back() == year) {
      years.total += papers;
      continue;
    }
    years.year.push_back(year);
    years.before.push_back(years.total);
    years.total += papers;
  }
  const std::vector<Period> one{{period_label(years.first(), years.last()), years.first(), years.last()}};
  if (years.last() - years.first() + 1 < kFewestYears) {
    single_reason = "the study spans fewer than " + std::to_string(kFewestYears) + " publication years";
    return one;
  }
  if (years.total < kFewestDated) {
    single_reason = "fewer than " + std::to_string(kFewestDated) + " publications have a publication year";
    return one;
  }
  // Decades first, then 5-year blocks, then any years: the first that gives 3 periods or
  // more, else the first that gives 2.
  std::vector<std::vector<long long>> divisions;
  for (const long long block : {10LL, 5LL, 1LL}) {
    // The multiples of `block` after the first year, up to the last.
    const long long from = years.first() / block + 1, to = years.last() / block;
    std::vector<long long> cuts;
    if (to - from + 1 <= static_cast<long long>(kMostCuts))
      for (long long c = from; c <= to; ++c) cuts.push_back(c * block);
    divisions.push_back(cuts.empty() ? std::vector<long long>{} : best_division(years, cuts));
  }
  const std::vector<long long>* chosen = nullptr;
  for (const std::size_t least : {std::size_t{2}, std::size_t{1}}) {
    for (const auto& d : divisions)
      if (d.size() >= least) {
        chosen = &d;
        break;
      }
    if (chosen != nullptr) break;
  }
  if (chosen == nullptr) {
    single_reason = "no division into 2 to 5 periods gives each a tenth of the dated publications";
    return one;
  }
  std::vector<Period> periods;
  long long start = years.first();
  for (const long long cut : *chosen) {
    periods.push_back({period_label(start, cut - 1), start, cut - 1});
    start = cut;
  }
  periods.push_back({period_label(start, years.last()), start, years.last()});
  return periods;
}

void set_periods(Study& study, const Options& options, const std::function<void(const std::string&)>& warn) {
  const std::vector<YearRow>& years = study.whole.years;
  study.periods_given = !options.periods.empty();
  const std::vector<Period> periods =
      study.periods_given ? options.periods : choose_periods(years, study.single_reason);
  study.periods.clear();
  for (const Period& p : periods) study.periods.push_back(PeriodModel{p, {}, {}});
  study.undated = 0;
  study.outside = 0;
  for (const YearRow& y : years) {
    if (y.number < 0) {
      study.undated += y.papers;
      continue;
    }
    const bool inside = std::any_of(periods.begin(), periods.end(), [&](const Period& p) {
      return y.number >= p.first && y.number <= p.last;
    });
    if (!inside) study.outside += y.papers;
  }
  for (const Period& p : periods) {
    const bool any = std::any_of(years.begin(), years.end(), [&](const YearRow& y) {
      return y.papers > 0 && y.number >= p.first && y.number <= p.last;
    });
    if (!any) warn("period " + p.label + " holds no publication; it is kept with zeros");
  }
}

std::vector<std::vector<PeriodLink>> period_links(const Study& study) {
  const std::uint64_t m = study.whole.countries.size();
  std::vector<std::vector<PeriodLink>> out;
  std::unordered_set<std::uint64_t> seen;  // pairs with a shared paper in a period before
  std::unordered_map<std::uint64_t, std::pair<std::int64_t, double>> previous, current;
  for (const PeriodModel& period : study.periods) {
    std::vector<PeriodLink>& links = out.emplace_back();
    links.reserve(period.run.links.size());
    current.clear();
    for (const Link& l : period.run.links) {
      PeriodLink p;
      p.link = &l;
      p.a = period.whole_row[static_cast<std::size_t>(l.a)];
      p.b = period.whole_row[static_cast<std::size_t>(l.b)];
      if (p.a > p.b) std::swap(p.a, p.b);
      const std::uint64_t pair = p.a * m + p.b;
      if (const auto it = previous.find(pair); it != previous.end()) {
        p.previous_papers = it->second.first;
        p.previous_association = it->second.second;
      }
      p.status = !seen.contains(pair)           ? "new"
                 : l.papers > p.previous_papers ? "grew"
                 : l.papers < p.previous_papers ? "fell"
                                                : "same";
      current.emplace(pair, std::pair(l.papers, l.association));
      links.push_back(p);
    }
    for (const auto& [pair, figures] : current) seen.insert(pair);
    std::swap(previous, current);
  }
  return out;
}

std::string period_attribute(const Period& period) {
  std::string name = "papers_" + period.label;
  std::replace(name.begin(), name.end(), '-', '_');
  return name;
}

}  // namespace wos::report
