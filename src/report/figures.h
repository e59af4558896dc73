// The report's figures for one row per country, gathered publication by publication from
// the counts of the run's names, which the country identity merges into countries.
//
// Memory: for m countries, m x (m - 1) / 2 pair counts (papers, fractional count,
// co-occurrence); when names merged and the cosines are wanted, the analysis's sums over
// the merged columns as well (m x m numbers).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "report/internal.h"

namespace wos::report {

// What core says of a publication.
struct Publication {
  std::size_t year = 0;                // into Collaboration::years (sorted)
  std::int64_t citations = 0;          // TC
  std::optional<std::size_t> reprint;  // the country of its reprint address, a row of countries
};

// Counts of one publication by name: (index into Collaboration::names, count > 0).
using NameCounts = std::vector<std::pair<std::size_t, std::int64_t>>;
// The same merged by country: (row of countries, count), by row.
using CountryCounts = std::vector<std::pair<std::size_t, std::int64_t>>;

class FigureBuilder {
 public:
  // run.names and run.countries (one per group, in group order) are set; `merged_cosines`:
  // gather the analysis's sums over the countries' columns, for cosines where names merged.
  // `country_years`: make run.country_years (a period's model needs none).
  FigureBuilder(Collaboration& run, bool merged_cosines, bool country_years = true);

  // One publication with a country.
  void add(std::string_view key, const NameCounts& counts, const Publication& p);
  // The same in two steps: the counts merged by country (merged(); returns the total of
  // the counts), then added. A builder whose countries are in the same rows may add
  // another's merged counts.
  std::int64_t merge(const NameCounts& counts);
  const CountryCounts& merged() const { return merged_; }
  void add_merged(std::string_view key, const CountryCounts& merged, std::int64_t total,
                  const Publication& p);

  // Sorts the countries (papers, most first, then name), makes the links and the country
  // years. A link's cosine: from the merged sums when they were gathered, else
  // `stored_cosine(a, b)` for two countries (group order), else none.
  void finish(const std::function<Text(std::size_t, std::size_t)>& stored_cosine);

 private:
  std::size_t pair(std::size_t a, std::size_t b) const;  // a < b
  std::int64_t checked(std::int64_t a, std::int64_t b, bool multiply) const;

  Collaboration& run_;
  std::size_t m_ = 0;
  std::vector<std::int64_t> pair_papers_, pair_cooccurrence_;
  std::vector<double> pair_fractional_;
  std::optional<analysis::MatrixSums> merged_sums_;
  std::vector<std::vector<std::string>> keys_;  // per country not recognised: every paper key
  bool country_years_ = true;
  std::vector<std::vector<CountryYear>> years_of_;  // per country: its years, as they come
  CountryCounts merged_;                            // one publication: (country, count)
};

// Where the readers hand each publication: to the whole study's figures and to those of
// the period its publication year falls in (none without a year, or outside the periods).
// One model per period, each counted as the whole study is.
class PublicationSink {
 public:
  // study.whole's names, countries and years are set, and study.periods name their
  // periods; each period's model starts from the whole study's names and countries.
  PublicationSink(Study& study, bool merged_cosines);

  void add(std::string_view key, const NameCounts& counts, const Publication& p);
  // The whole study's countries' running counts (the corresponding authors are added
  // between the publications and finish()).
  Collaboration& whole() { return study_.whole; }

  // Finishes every model (FigureBuilder::finish; the periods' links have no cosine) and
  // ties each period's countries to the whole study's rows.
  void finish(const std::function<Text(std::size_t, std::size_t)>& stored_cosine);

 private:
  Study& study_;
  FigureBuilder whole_;
  std::vector<std::unique_ptr<FigureBuilder>> periods_;
  std::vector<int> period_of_year_;  // per year row: its period, -1 for none
};

}  // namespace wos::report
