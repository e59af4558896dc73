// The country collaboration analysis, as MAIN runs it, and the computation behind the
// numbers of its result screen, which the report repeats from the tables of a run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "values/value.h"

namespace wos {

// Country normalisation and vocabulary. Leaves the country-column structure table open
// in the current area (its record count decides the country limit).
void country_vocabulary();
// The paper-by-country occurrence matrix.
void occurrence_matrix();
// Co-occurrence, cosine, thresholds, export files and the result screen.
void COS_ISI();

namespace analysis {

// Column sums, sums of squares and co-occurrences of an occurrence matrix of n country
// columns, gathered record by record in the value library's arithmetic: the column sums
// and co-occurrences are integers (floating only past 64 bits), the sums of squares
// floating with the decimals setting's decimals, as the analysis makes them. Columns
// count from 1. Memory: n x n numbers for the co-occurrences.
class MatrixSums {
 public:
  explicit MatrixSums(int columns);
  int columns() const { return n_; }
  // One record, given as its non-zero counts (column, count) in column order.
  void add_record(const std::vector<std::pair<int, Number>>& counts);
  const Number& column_sum(int j) const { return column_sum_[static_cast<std::size_t>(j)]; }
  const Number& sum_of_squares(int j) const { return sum_of_squares_[static_cast<std::size_t>(j)]; }
  // 0 on the diagonal.
  const Number& cooccurrence(int i, int j) const { return cooccurrence_[cell(i, j)]; }
  // Hands over the column sums, [j] for j = 1..n (index 0 unused), and frees the rest.
  std::vector<Number> release_column_sums();

 private:
  std::size_t cell(int i, int j) const {
    return static_cast<std::size_t>(i - 1) * static_cast<std::size_t>(n_) + static_cast<std::size_t>(j - 1);
  }
  int n_ = 0;
  std::vector<Number> column_sum_;      // [j]
  std::vector<Number> sum_of_squares_;  // [j]
  std::vector<Number> cooccurrence_;    // [(i - 1) * n + (j - 1)]
};

// The four numbers of the result screen.
struct ResultNumbers {
  Number lower_threshold;  // the "Pearson's r = 0" range: lower < cosine < upper
  Number upper_threshold;
  Number mean_cosine;           // over the n x (n - 1) off-diagonal cells
  Number mean_positive_cosine;  // over the cells whose cosine is above 0
};

// The first column whose sum of squares is 0 (a country no paper counts: the analysis
// stops there), or 0 when there is none.
int zero_column(const MatrixSums& sums);

// The value a numeric field of `width` bytes and no decimals gives back after `x` was
// stored in it: x rounded to an integer, or 0 when it does not fit (the field then holds
// asterisks).
Number stored_integer(const Number& x, int width);

// The sum-to-norm ratio of each column (column sum / square root of its sum of squares),
// the upper and lower pairs tracked in column order, and the two thresholds, each pair's
// product divided by `papers`. Needs zero_column(sums) == 0.
void thresholds(const MatrixSums& sums, const Number& papers, ResultNumbers& out);

// The cosine of every cell, row by row, made as the analysis makes it from what its
// tables hold: the co-occurrence as its width-6 field keeps it and each sum of squares as
// the width-10 sums-of-squares row keeps it (a value too wide for its field counts as 0).
// `cell(i, j, cosine)` receives each cosine as it is stored (0 on the diagonal); the two
// means add them as computed.
using CosineCell = std::function<void(int i, int j, const Number& cosine)>;
void cosines(const MatrixSums& sums, const CosineCell& cell, ResultNumbers& out);

// The vocabulary's form of an address country (COUNTRY of cs, 80 bytes): the four parts
// of the United Kingdom are "Uk", every other country its normalised form (PeoplesRChina,
// TrinidadTobago), at most 80 bytes.
Text vocabulary_word(std::string_view country);

// A number as the result screen shows it: STR(x, 6, 3) without its leading blanks.
Text screen_number(const Number& x);

// The widths of the analysis's result fields.
inline constexpr int kCooccurrenceWidth = 6;
inline constexpr int kSumOfSquaresWidth = 10;
inline constexpr int kCosineWidth = 10;
inline constexpr int kCosineDecimals = 6;

// Country columns at which a run stops before the analysis (a vocabulary of 1,023 or more).
inline constexpr std::uint32_t kCountryLimit = 1023;

}  // namespace analysis
}  // namespace wos
