// The periods the report chooses from the publications of each year, and --periods.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "report/internal.h"

namespace wos::report {
namespace {

// Year rows (year, publications) as the report reads them from core.
std::vector<YearRow> rows(const std::vector<std::pair<std::string, std::int64_t>>& years) {
  std::vector<YearRow> out;
  for (const auto& [year, papers] : years) {
    YearRow r;
    r.year = year;
    r.number =
        !year.empty() && year.find_first_not_of("0123456789") == std::string::npos ? std::stoll(year) : -1;
    r.papers = papers;
    out.push_back(r);
  }
  return out;
}

// Every year from `first` to `last` with `papers(year)` publications.
std::vector<std::pair<std::string, std::int64_t>> span(int first, int last, std::int64_t (*papers)(int)) {
  std::vector<std::pair<std::string, std::int64_t>> out;
  for (int y = first; y <= last; ++y) out.emplace_back(std::to_string(y), papers(y));
  return out;
}

std::vector<std::string> labels(const std::vector<Period>& periods) {
  std::vector<std::string> out;
  for (const Period& p : periods) out.push_back(p.label);
  return out;
}

TEST(ChosenPeriods, DecadesThenBlocksThenAnyYears) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::int64_t>> years;
    std::vector<std::string> want;
    std::string reason;
  };
  const auto flat = [](int) -> std::int64_t { return 10; };
  const auto growing = [](int y) -> std::int64_t { return y - 1980; };
  auto with_outlier = span(1990, 2019, flat);
  with_outlier.emplace_back("123456789", 1);  // a year of 9 digits: a few publications alone
  auto with_undated = span(1990, 2019, flat);
  with_undated.emplace_back("", 500);  // early access: in no period, not counted for the tenth
  const Case cases[] = {
      {"three decades", span(1990, 2019, flat), {"1990-1999", "2000-2009", "2010-2019"}, ""},
      {"a first decade too small joins the next",
       span(1985, 2024, growing),
       {"1985-1999", "2000-2009", "2010-2019", "2020-2024"},
       ""},
      {"5-year blocks where decades give 2",
       span(2011, 2024, flat),
       {"2011-2014", "2015-2019", "2020-2024"},
       ""},
      {"any years where no round boundary falls inside",
       span(2011, 2014, flat),
       {"2011", "2012", "2013", "2014"},
       ""},
      {"a single year period when a year holds a tenth",
       {{"2001", 50}, {"2002", 5}, {"2003", 45}},
       {"2001", "2002-2003"},
       ""},
      {"undated publications do not count", with_undated, {"1990-1999", "2000-2009", "2010-2019"}, ""},
      {"two years", span(2020, 2021, flat), {"2020-2021"}, "the study spans fewer than 3 publication years"},
      {"too few dated",
       {{"2001", 5}, {"2010", 5}, {"2019", 5}, {"", 100}},
       {"2001-2019"},
       "fewer than 20 publications have a publication year"},
      {"nothing fits",
       {{"1950", 1}, {"2020", 99}, {"2021", 1}},
       {"1950-2021"},
       "no division into 2 to 5 periods gives each a tenth of the dated publications"},
      {"no year at all", {{"", 40}}, {}, "no publication has a publication year"},
  };
  for (const Case& c : cases) {
    std::string reason = "stale";
    EXPECT_EQ(labels(choose_periods(rows(c.years), reason)), c.want) << c.what;
    EXPECT_EQ(reason, c.reason) << c.what;
  }
  std::string reason;
  const std::vector<Period> far = choose_periods(rows(with_outlier), reason);
  ASSERT_FALSE(far.empty());
  EXPECT_EQ(far.front().first, 1990);
  EXPECT_EQ(far.back().last, 123456789);
}

TEST(GivenPeriods, SortedByTimeWithTheirLabels) {
  std::vector<Period> periods;
  ASSERT_EQ(parse_periods("2011-2020, 1995,2001-2010", periods), std::nullopt);
  ASSERT_EQ(labels(periods), (std::vector<std::string>{"1995", "2001-2010", "2011-2020"}));
  EXPECT_EQ(periods[0].first, 1995);
  EXPECT_EQ(periods[0].last, 1995);
  EXPECT_EQ(periods[2].first, 2011);
  EXPECT_EQ(periods[2].last, 2020);
}

}  // namespace
}  // namespace wos::report
