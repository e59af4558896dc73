// The computation behind the result screen, as COS_ISI and the report share it: values
// too wide for the fields of coocc and of the sums-of-squares row count as 0 in the
// cosines, as the analysis reads them back.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "analysis/analysis.h"
#include "values/number.h"
#include "values/settings.h"

namespace wos::analysis {
namespace {

MatrixSums sums_of(const std::vector<std::vector<std::int64_t>>& rows) {
  MatrixSums s(static_cast<int>(rows.empty() ? 0 : rows[0].size()));
  for (const auto& row : rows) {
    std::vector<std::pair<int, Number>> counts;
    for (std::size_t j = 0; j < row.size(); ++j)
      if (row[j] != 0) counts.emplace_back(static_cast<int>(j + 1), Number::integer(row[j]));
    s.add_record(counts);
  }
  return s;
}

std::string shown(const Number& x) { return STR(x, 10, 6); }

class ResultNumbersTest : public ::testing::Test {
 protected:
  void SetUp() override { set_decimals_setting(6); }
  void TearDown() override { set_decimals_setting(2); }
};

TEST_F(ResultNumbersTest, StoredIntegerIsWhatTheFieldGivesBack) {
  EXPECT_EQ(stored_integer(Number::integer(999999), 6).i, 999999);
  EXPECT_EQ(stored_integer(Number::integer(1000000), 6).i, 0);    // asterisks
  EXPECT_EQ(stored_integer(Number::floating(1e10, 6), 10).i, 0);  // 11 digits
  EXPECT_EQ(stored_integer(Number::floating(9999999999.0, 6), 10).i, 9999999999);
  EXPECT_EQ(stored_integer(Number::floating(2.5, 6), 10).i, 3);  // rounded half away from 0
}

// Each case: the occurrence matrix, then every stored cosine of row 1 and the two means.
TEST_F(ResultNumbersTest, CosinesFromTheStoredValues) {
  struct Case {
    std::vector<std::vector<std::int64_t>> rows;
    std::vector<std::string> row1;
    std::string mean, positive_mean;
  };
  const Case cases[] = {
      // Counts (1, 1) and (2, 1): co-occurrence 3, sums of squares 5 and 2.
      {{{1, 1}, {2, 1}}, {"  0.000000", "  0.948683"}, "  0.948683", "  0.948683"},
      // A co-occurrence of a million does not fit coocc: its cosine is 0.
      {{{1000, 1000}, {1, 0}, {0, 1}}, {"  0.000000", "  0.000000"}, "  0.000000", "  0.000000"},
      // A sum of squares of 10^10 does not fit the sums-of-squares row: every cosine of
      // that column is 0, the other pairs keep theirs.
      {{{100000, 1, 1}, {0, 1, 1}}, {"  0.000000", "  0.000000", "  0.000000"}, "  0.333333", "  1.000000"},
  };
  for (const Case& c : cases) {
    const MatrixSums s = sums_of(c.rows);
    ASSERT_EQ(zero_column(s), 0);
    ResultNumbers out;
    std::vector<std::string> row1;
    cosines(
        s,
        [&](int i, int, const Number& cosine) {
          if (i == 1) row1.push_back(shown(cosine));
        },
        out);
    EXPECT_EQ(row1, c.row1);
    EXPECT_EQ(shown(out.mean_cosine), c.mean);
    EXPECT_EQ(shown(out.mean_positive_cosine), c.positive_mean);
  }
}

TEST_F(ResultNumbersTest, ZeroColumnAndThresholds) {
  EXPECT_EQ(zero_column(sums_of({{1, 0, 2}, {3, 0, 0}})), 2);
  // Ratios 1.0 (a single count), 2/sqrt(2) and 3/sqrt(3): upper pair (1.414214,
  // 1.732051), lower pair (1.0, 1.414214); N = 3.
  const MatrixSums s = sums_of({{1, 1, 1}, {0, 1, 1}, {0, 0, 1}});
  ResultNumbers out;
  thresholds(s, Number::integer(3), out);
  EXPECT_EQ(shown(out.upper_threshold), "  0.816497");
  EXPECT_EQ(shown(out.lower_threshold), "  0.471405");
}

}  // namespace
}  // namespace wos::analysis
