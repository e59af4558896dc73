// The figures of every country and link, from each publication's counts merged by country.
#include "report/figures.h"

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <unordered_map>

#include "values/number.h"
#include "values/text.h"

namespace wos::report {

namespace {

// Not-recognised names list this many paper keys on the page.
constexpr std::size_t kListedKeys = 30;

// "n12" before "n100": paper keys by their number.
bool key_before(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace

FigureBuilder::FigureBuilder(Collaboration& run, bool merged_cosines, bool country_years)
    : run_(run), m_(run.countries.size()), country_years_(country_years) {
  const std::size_t pairs = m_ * (m_ - (m_ > 0 ? 1 : 0)) / 2;
  pair_papers_.assign(pairs, 0);
  pair_cooccurrence_.assign(pairs, 0);
  pair_fractional_.assign(pairs, 0.0);
  if (merged_cosines) merged_sums_.emplace(static_cast<int>(m_));
  keys_.resize(m_);
  years_of_.resize(m_);
}

std::size_t FigureBuilder::pair(std::size_t a, std::size_t b) const {
  // Row a of the upper triangle starts after the a rows above it.
  return a * m_ - a * (a + 1) / 2 + (b - a - 1);
}

std::int64_t FigureBuilder::checked(std::int64_t a, std::int64_t b, bool multiply) const {
  std::int64_t r = 0;
  if (multiply ? __builtin_mul_overflow(a, b, &r) : __builtin_add_overflow(a, b, &r))
    throw ReportError{"matrix.dbf", "its counts are too large to add up"};
  return r;
}

std::int64_t FigureBuilder::merge(const NameCounts& counts) {
  // The publication's counts by country, in country order.
  merged_.clear();
  std::int64_t total = 0;
  for (const auto& [name, count] : counts) {
    const std::size_t row = run_.names[name].country;
    auto it = std::find_if(merged_.begin(), merged_.end(), [&](const auto& e) { return e.first == row; });
    if (it == merged_.end()) {
      merged_.emplace_back(row, count);
    } else {
      it->second = checked(it->second, count, false);
    }
    total = checked(total, count, false);
  }
  std::sort(merged_.begin(), merged_.end());
  return total;
}

void FigureBuilder::add(std::string_view key, const NameCounts& counts, const Publication& p) {
  const std::int64_t total = merge(counts);
  add_merged(key, merged_, total, p);
}

void FigureBuilder::add_merged(std::string_view key, const CountryCounts& merged, std::int64_t total,
                               const Publication& p) {
  if (merged.empty()) return;
  YearRow& year = run_.years[p.year];
  const bool international = merged.size() >= 2;
  ++year.papers_with_country;
  ++run_.papers_with_country;
  if (international) {
    ++year.international;
    ++run_.international;
  }
  for (const auto& [row, count] : merged) {
    Country& c = run_.countries[row];
    const double share = static_cast<double>(count) / static_cast<double>(total);
    ++c.papers;
    c.addresses = checked(c.addresses, count, false);
    c.fractional_papers += share;
    if (!international) ++c.single_country;
    c.citations = checked(c.citations, p.citations, false);
    if (year.number >= 0) {
      c.year_sum += static_cast<double>(year.number);
      ++c.year_count;
    }
    if (!c.recognised) keys_[row].emplace_back(TRIM(key));
    if (!country_years_) continue;
    std::vector<CountryYear>& years = years_of_[row];
    auto cy =
        std::find_if(years.begin(), years.end(), [&](const CountryYear& y) { return y.year == p.year; });
    if (cy == years.end()) cy = years.insert(years.end(), CountryYear{row, p.year, 0, 0, 0.0});
    ++cy->papers;
    if (international) ++cy->international;
    cy->fractional_papers += share;
  }
  // Each address pair of the publication weighs 1 / (n(k) - 1).
  const double weight = total > 1 ? 1.0 / static_cast<double>(total - 1) : 0.0;
  for (std::size_t x = 0; x < merged.size(); ++x) {
    for (std::size_t y = x + 1; y < merged.size(); ++y) {
      const std::size_t at = pair(merged[x].first, merged[y].first);
      const std::int64_t product = checked(merged[x].second, merged[y].second, true);
      ++pair_papers_[at];
      pair_cooccurrence_[at] = checked(pair_cooccurrence_[at], product, false);
      pair_fractional_[at] += static_cast<double>(product) * weight;
    }
  }
  if (merged_sums_) {
    std::vector<std::pair<int, Number>> sums_row;
    for (const auto& [row, count] : merged)
      sums_row.emplace_back(static_cast<int>(row + 1), Number::integer(count));
    merged_sums_->add_record(sums_row);
  }
}

void FigureBuilder::finish(const std::function<Text(std::size_t, std::size_t)>& stored_cosine) {
  // 1. The cosines of the linked pairs made from the merged columns, as the analysis makes
  //    them.
  std::unordered_map<std::size_t, Text> merged_cosine;
  if (merged_sums_) {
    analysis::ResultNumbers ignored;
    analysis::cosines(
        *merged_sums_,
        [&](int i, int j, const Number& cosine) {
          if (i >= j) return;
          const std::size_t at = pair(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - 1));
          if (pair_papers_[at] == 0) return;
          Text text;
          str_fits(cosine, analysis::kCosineWidth, analysis::kCosineDecimals, text);
          merged_cosine.emplace(at, LTRIM(TRIM(text)));
        },
        ignored);
  }

  // 2. The countries in their order: papers, most first, then name.
  std::vector<std::size_t> order(m_);
  std::iota(order.begin(), order.end(), 0);
  std::sort(order.begin(), order.end(), [&](std::size_t x, std::size_t y) {
    const Country& a = run_.countries[x];
    const Country& b = run_.countries[y];
    if (a.papers != b.papers) return a.papers > b.papers;
    if (a.name != b.name) return a.name < b.name;
    return x < y;
  });
  std::vector<std::size_t> position(m_);
  for (std::size_t k = 0; k < m_; ++k) position[order[k]] = k;

  // 3. Links between the countries' new positions.
  const double with_country = static_cast<double>(run_.papers_with_country);
  for (std::size_t a = 0; a < m_; ++a) {
    for (std::size_t b = a + 1; b < m_; ++b) {
      const std::size_t at = pair(a, b);
      if (pair_papers_[at] == 0) continue;
      Link l;
      const bool swap = position[a] > position[b];
      l.a = static_cast<int>(swap ? position[b] : position[a]);
      l.b = static_cast<int>(swap ? position[a] : position[b]);
      l.papers = pair_papers_[at];
      l.fractional = pair_fractional_[at];
      l.cooccurrence = pair_cooccurrence_[at];
      if (merged_sums_) {
        l.cosine = merged_cosine.at(at);
      } else if (stored_cosine) {
        l.cosine = stored_cosine(a, b);
      }
      l.cosine_value = l.cosine.empty() ? 0.0 : std::strtod(l.cosine.c_str(), nullptr);
      const double pa = static_cast<double>(run_.countries[a].papers);
      const double pb = static_cast<double>(run_.countries[b].papers);
      const double shared = static_cast<double>(l.papers);
      l.association = shared * with_country / (pa * pb);
      l.jaccard = shared / (pa + pb - shared);
      for (const std::size_t c : {a, b}) {
        ++run_.countries[c].partners;
        run_.countries[c].strength_papers = checked(run_.countries[c].strength_papers, l.papers, false);
        run_.countries[c].strength_fractional += l.fractional;
      }
      run_.links.push_back(std::move(l));
    }
  }
  pair_papers_ = {};
  pair_cooccurrence_ = {};
  pair_fractional_ = {};

  // 4. Keys of the names not recognised, by their number.
  for (std::size_t r = 0; r < m_; ++r) {
    std::vector<std::string>& keys = keys_[r];
    std::sort(keys.begin(), keys.end(), key_before);
    keys.resize(std::min(keys.size(), kListedKeys));
    run_.countries[r].keys = std::move(keys);
  }

  // 5. Rows in their order; names, links and years follow.
  std::vector<Country> sorted;
  sorted.reserve(m_);
  for (const std::size_t r : order) sorted.push_back(std::move(run_.countries[r]));
  run_.countries = std::move(sorted);
  for (Name& n : run_.names) n.country = position[n.country];
  for (const std::size_t r : order) {
    std::vector<CountryYear>& years = years_of_[r];
    std::sort(years.begin(), years.end(),
              [](const CountryYear& x, const CountryYear& y) { return x.year < y.year; });
    for (CountryYear& y : years) {
      y.country = position[r];
      run_.country_years.push_back(y);
    }
  }
  const auto name_of = [&](int c) -> const Text& { return run_.countries[static_cast<std::size_t>(c)].name; };
  std::sort(run_.links.begin(), run_.links.end(), [&](const Link& x, const Link& y) {
    if (x.papers != y.papers) return x.papers > y.papers;
    if (x.fractional != y.fractional) return x.fractional > y.fractional;
    if (name_of(x.a) != name_of(y.a)) return name_of(x.a) < name_of(y.a);
    if (name_of(x.b) != name_of(y.b)) return name_of(x.b) < name_of(y.b);
    return std::pair(x.a, x.b) < std::pair(y.a, y.b);
  });
}

PublicationSink::PublicationSink(Study& study, bool merged_cosines)
    : study_(study), whole_(study.whole, merged_cosines) {
  const Collaboration& whole = study.whole;
  period_of_year_.assign(whole.years.size(), -1);
  for (std::size_t k = 0; k < study.periods.size(); ++k) {
    PeriodModel& m = study.periods[k];
    Collaboration& run = m.run;
    run.names = whole.names;
    run.countries = whole.countries;
    run.years = whole.years;
    run.publications = 0;
    for (std::size_t y = 0; y < run.years.size(); ++y) {
      YearRow& row = run.years[y];
      const bool inside = row.number >= m.period.first && row.number <= m.period.last && row.number >= 0;
      if (inside) {
        period_of_year_[y] = static_cast<int>(k);
        run.publications += row.papers;
      } else {
        row.papers = 0;
      }
    }
    run.analysis_finished = whole.analysis_finished;
    run.analysis_countries = whole.analysis_countries;
  }
  for (PeriodModel& m : study.periods)
    periods_.push_back(std::make_unique<FigureBuilder>(m.run, false, false));
}

void PublicationSink::add(std::string_view key, const NameCounts& counts, const Publication& p) {
  whole_.add(key, counts, p);
  if (p.year < period_of_year_.size())
    if (const int k = period_of_year_[p.year]; k >= 0)
      periods_[static_cast<std::size_t>(k)]->add(key, counts, p);
}

void PublicationSink::finish(const std::function<Text(std::size_t, std::size_t)>& stored_cosine) {
  whole_.finish(stored_cosine);
  for (std::size_t k = 0; k < periods_.size(); ++k) {
    periods_[k]->finish({});
    PeriodModel& m = study_.periods[k];
    m.whole_row.clear();
    for (const Country& c : m.run.countries)
      m.whole_row.push_back(study_.whole.names[c.spellings.front()].country);
  }
}

}  // namespace wos::report
