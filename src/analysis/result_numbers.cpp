// The computation behind the result screen: column sums, sums of squares and
// co-occurrences of the occurrence matrix, the sum-to-norm ratios with their upper and
// lower pairs, the thresholds, the cosines and their two means. COS_ISI stores what it
// computes here in coocc, matrix2 and cosine; the report computes the same numbers from
// the tables of a finished run.
#include <cstdint>

#include "analysis/analysis.h"
#include "values/number.h"
#include "values/text.h"

namespace wos::analysis {

MatrixSums::MatrixSums(int columns) : n_(columns < 0 ? 0 : columns) {
  const auto slots = static_cast<std::size_t>(n_) + 1;
  column_sum_.assign(slots, Number::integer(0));
  sum_of_squares_.assign(slots, Number::integer(0));
  cooccurrence_.assign(static_cast<std::size_t>(n_) * static_cast<std::size_t>(n_), Number::integer(0));
}

void MatrixSums::add_record(const std::vector<std::pair<int, Number>>& counts) {
  const Number two = Number::integer(2);
  for (const auto& [j, c] : counts) {
    const auto k = static_cast<std::size_t>(j);
    column_sum_[k] = add(column_sum_[k], c);
    sum_of_squares_[k] = add(sum_of_squares_[k], power(c, two));
  }
  // The matrix is symmetric: each pair is added once and written to both of its cells.
  for (std::size_t x = 0; x < counts.size(); ++x) {
    const auto& [i, ci] = counts[x];
    for (std::size_t y = x + 1; y < counts.size(); ++y) {
      const auto& [j, cj] = counts[y];
      const Number sum = add(cooccurrence_[cell(i, j)], mul(ci, cj));
      cooccurrence_[cell(i, j)] = sum;
      cooccurrence_[cell(j, i)] = sum;
    }
  }
}

std::vector<Number> MatrixSums::release_column_sums() {
  std::vector<Number> sums = std::move(column_sum_);
  sum_of_squares_ = {};
  cooccurrence_ = {};
  column_sum_ = {};
  return sums;
}

int zero_column(const MatrixSums& sums) {
  for (int j = 1; j <= sums.columns(); ++j)
    if (num_eq(sums.sum_of_squares(j), Number::integer(0))) return j;
  return 0;
}

Text screen_number(const Number& x) { return LTRIM(STR(x, 6, 3)); }

Number stored_integer(const Number& x, int width) {
  Text field;
  if (!str_fits(x, width, 0, field)) return Number::integer(0, width);
  // The field's text: blanks, an optional minus, digits.
  std::int64_t v = 0;
  bool negative = false;
  for (const char c : field) {
    if (c == '-') negative = true;
    if (c >= '0' && c <= '9') v = v * 10 + (c - '0');
  }
  return Number::integer(negative ? -v : v, width);
}

void thresholds(const MatrixSums& sums, const Number& papers, ResultNumbers& out) {
  Number u1 = Number::integer(0), u2 = u1, l1 = u1, l2 = u1;
  for (int j = 1; j <= sums.columns(); ++j) {
    const Number r = div(sums.column_sum(j), SQRT(sums.sum_of_squares(j)));
    if (j == 1) {
      u1 = r;
      l1 = r;
    } else if (j == 2) {
      u2 = r;
      l2 = r;
    } else {
      // Upper pair: r above the smaller one replaces it (U1 when they are equal).
      if (num_lt(MIN(u1, u2), r)) {
        if (!num_lt(u2, u1)) {
          u1 = r;
        } else {
          u2 = r;
        }
      }
      // Lower pair: r below both replaces the larger one (L2 when they are equal).
      if (num_lt(r, MIN(l1, l2))) {
        if (!num_lt(l2, l1)) {
          l2 = r;
        } else {
          l1 = r;
        }
      }
    }
  }
  out.upper_threshold = div(mul(u1, u2), papers);
  out.lower_threshold = div(mul(l1, l2), papers);
}

void cosines(const MatrixSums& sums, const CosineCell& cell, ResultNumbers& out) {
  const int n = sums.columns();
  const Number zero = Number::integer(0);
  std::vector<Number> s(static_cast<std::size_t>(n) + 1, zero);
  for (int j = 1; j <= n; ++j)
    s[static_cast<std::size_t>(j)] = stored_integer(sums.sum_of_squares(j), kSumOfSquaresWidth);

  Number mean_sum = zero, positive_sum = zero, positive_count = zero;
  for (int i = 1; i <= n; ++i) {
    const Number& si = s[static_cast<std::size_t>(i)];
    for (int j = 1; j <= n; ++j) {
      const Number& sj = s[static_cast<std::size_t>(j)];
      // The diagonal of coocc is never written and reads 0.
      const Number q = i == j ? zero : stored_integer(sums.cooccurrence(i, j), kCooccurrenceWidth);
      Number cosine = zero;
      if (num_lt(zero, si) && num_lt(zero, sj)) cosine = div(q, SQRT(mul(si, sj)));
      mean_sum = add(mean_sum, cosine);
      if (num_lt(zero, cosine)) {
        positive_sum = add(positive_sum, cosine);
        positive_count = add(positive_count, Number::integer(1));
      }
      if (i == j) cosine = zero;
      if (cell) cell(i, j, cosine);
    }
  }
  const Number fields = Number::integer(n);
  out.mean_cosine = div(mean_sum, mul(fields, sub(fields, Number::integer(1))));
  out.mean_positive_cosine = div(positive_sum, positive_count);
}

}  // namespace wos::analysis
