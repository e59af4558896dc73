// Numbers: width/decimals rules, arithmetic, the number-to-text conversion and VAL.
#include "values/number.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "values/failure.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos {
namespace {

// Every test starts with the decimals setting at its initial 2 and leaves it there.
class Numbers : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = set_decimals_setting(2); }
  void TearDown() override { set_decimals_setting(saved_); }

 private:
  int saved_ = 2;
};

Number F(double v, int decimals) { return Number::floating(v, decimals); }
Number I(std::int64_t v) { return Number::integer(v); }

// ---- STR -----------------------------------------------------------------------------------

struct StrCase {
  const char* what;
  Number x;
  int width;     // -1: not given
  int decimals;  // -1: not given
  std::string expected;
};

Text str_of(const StrCase& c) {
  if (c.width < 0) return STR(c.x);
  if (c.decimals < 0) return STR(c.x, c.width);
  return STR(c.x, c.width, c.decimals);
}

TEST_F(Numbers, StrProducesTheExactText) {
  const double inf = std::numeric_limits<double>::infinity();
  const StrCase cases[] = {
      // Integers.
      {"constant 3", I(3), -1, -1, "         3"},
      {"negative integer", I(-12), -1, -1, "       -12"},
      {"field of length 6", Number::integer(42, 6), -1, -1, "    42"},
      {"display width counts at most 90", Number::integer(42, 200), -1, -1, std::string(88, ' ') + "42"},
      {"integer in width 5", I(12), 5, -1, "   12"},
      {"integer filling its width with sign", I(-1234), 5, -1, "-1234"},
      {"integer too wide", I(123456), 5, -1, "*****"},
      {"sign does not fit", I(-12345), 5, -1, "*****"},
      {"integer with decimals", I(7), 10, 2, "      7.00"},
      {"width 0 means 10", I(7), 0, -1, "         7"},
      {"smallest 64-bit integer", I(INT64_MIN), -1, -1, "-9223372036854775808"},
      {"integer width 1 ignores decimals", I(5), 1, 3, "5"},
      // Floating values with their own width and decimals.
      {"field N 10,6", Number::floating(0.1234567, 3, 6), -1, -1, "  0.123457"},
      {"8.995 rounds up", F(8.995, 2), -1, -1, "         9.00"},
      {"8.995 in 6,2", F(8.995, 2), 6, 2, "  9.00"},
      // Held just below a half, but the seventeenth digit is 1: no rounding up.
      {"8.165 stays below", F(8.165, 3), 6, 2, "  8.16"},
      // Held just below a half, and a digit before the sixteenth is not 9.
      {"0.815 stays below", F(0.815, 3), 6, 2, "  0.81"},
      {"0.8765 stays below", F(0.8765, 4), 6, 3, " 0.876"},
      {"negative zero", F(-0.0, 2), -1, -1, "         0.00"},
      {"negative zero no decimals", F(-0.0, 0), 6, -1, "     0"},
      // Width and decimals given.
      {"0.5 in 6,3", F(0.5, 1), 6, 3, " 0.500"},
      {"100 in 6,3", I(100), 6, 3, "******"},
      {"100.0 in 6,3", F(100.0, 1), 6, 3, "******"},
      {"0.0005 in 6,3", F(0.0005, 4), 6, 3, " 0.001"},
      {"-0.5 in 6,3", F(-0.5, 1), 6, 3, "-0.500"},
      {"tiny negative prints without sign", F(-0.0001, 4), 6, 3, " 0.000"},
      {"tiny negative just below a half", F(-0.0004, 4), 6, 3, " 0.000"},
      {"half rounds away from zero", F(2.5, 1), 3, -1, "  3"},
      {"negative half rounds away from zero", F(-2.5, 1), 3, -1, " -3"},
      {"below half rounds to zero, no sign", F(-0.4, 1), 3, -1, "  0"},
      {"carry into a blank position", F(9.996, 3), 5, 2, "10.00"},
      {"carry past the leftmost position", F(9.996, 3), 4, 2, "****"},
      {"carry with sign", F(-9.996, 3), 6, 2, "-10.00"},
      {"carry with sign does not fit", F(-9.996, 3), 5, 2, "*****"},
      {"width 1 ignores decimals", F(0.6, 1), 1, 3, "1"},
      {"no room for the integer digit", F(0.5, 1), 4, 3, "****"},
      {"sixteen significant digits", F(1.0 / 3.0, 2), 25, 20, "   0.33333333333333330000"},
      {"sixteenth digit rounded", F(2.0 / 3.0, 2), 20, 15, "   0.666666666666667"},
      {"significant digits count from the first non-zero", F(0.000123456789, 9), 12, 9, " 0.000123457"},
      {"nothing after the sixteenth digit, not even rounding", F(0.00012345678901234567, 20), 22, 20,
       "0.00012345678901234560"},
      {"integer part counts as significant", F(12345678.87654321, 8), 20, 10, " 12345678.8765432100"},
      {"value that is a whole number", F(3.0, 2), 10, 2, "      3.00"},
      // Not finite.
      {"infinity", F(inf, 2), 6, 2, "******"},
      {"minus infinity", F(-inf, 2), 6, -1, "******"},
      {"not a number", F(std::nan(""), 2), 6, 2, "******"},
  };
  for (const auto& c : cases) EXPECT_EQ(str_of(c), c.expected) << c.what;
}

TEST_F(Numbers, StrOfComputedResults) {
  set_decimals_setting(6);
  // 3 / sqrt(10) = 0.9486832980505138: the next digit 2 does not round.
  const Number q = div(I(3), SQRT(I(10)));
  EXPECT_EQ(STR(q), "         0.948683");
  EXPECT_EQ(STR(q, 10, 6), "  0.948683");
  // A LOG result made at decimals 6: seventeen characters with six decimals.
  const Text log10 = STR(LOG(I(10)));
  EXPECT_EQ(log10, "         2.302585");
  EXPECT_EQ(log10.size(), 17u);
  // LOG of 0 is minus infinity: asterisks across its natural width 20 and the decimals.
  EXPECT_EQ(STR(LOG(I(0))), std::string(27, '*'));
  // A counter as a column name.
  EXPECT_EQ(LTRIM(STR(I(12))), "12");
  // A zero divisor gives the integer 0 of width 10.
  EXPECT_EQ(STR(div(I(1), I(0)), 6, 3), " 0.000");
  EXPECT_EQ(STR(div(I(1), I(0))), "         0");
}

TEST_F(Numbers, NumericFieldImages) {
  struct Case {
    Number x;
    int width;
    int decimals;
    bool fits;
    const char* image;
  } const cases[] = {
      {F(0.5, 6), 10, 6, true, "  0.500000"},
      {I(7), 10, 0, true, "         7"},
      {I(999999), 6, 0, true, "999999"},
      {I(1000000), 6, 0, false, "******"},
      {F(-2.5, 1), 10, 6, true, " -2.500000"},
      {F(0.1234565, 7), 10, 6, true, "  0.123457"},
      {F(1.0, 2), 1, 0, true, "1"},
      {F(12.0, 2), 1, 0, false, "*"},
  };
  for (const auto& c : cases) {
    Text out = "previous";
    EXPECT_EQ(str_fits(c.x, c.width, c.decimals, out), c.fits) << c.image;
    EXPECT_EQ(out, c.image);
  }
}

// ---- Width and decimals of results ---------------------------------------------------------

TEST_F(Numbers, ResultsCarryWidthAndDecimals) {
  struct Case {
    const char* what;
    Number r;
    bool is_integer;
    int width;
    int decimals;
  };
  const Case before[] = {
      {"integer + integer", add(I(2), I(3)), true, 10, 0},
      {"integer * integer", mul(I(2), I(3)), true, 10, 0},
      {"field values stay integers", add(Number::integer(2, 6), Number::integer(3, 6)), true, 10, 0},
      {"+ takes the larger decimals", add(F(1.5, 2), F(1.25, 3)), false, 10, 3},
      {"- takes the larger decimals", sub(I(2), F(1.5, 1)), false, 10, 1},
      {"* adds the decimals", mul(F(1.5, 2), F(1.25, 3)), false, 10, 5},
      {"* with an integer", mul(I(3), F(1.5, 2)), false, 10, 2},
      {"7 / 7 takes the setting", div(I(7), I(7)), false, 10, 2},
      {"power takes the setting", power(I(2), I(3)), false, 10, 2},
      {"SQRT takes the setting", SQRT(I(4)), false, 10, 2},
      {"LOG takes the setting", LOG(I(4)), false, 10, 2},
      {"large integer is wide", I(1'000'000'000), true, 20, 0},
      {"large negative integer is wide", I(-1'000'000'000), true, 20, 0},
      {"integer below the limit", I(999'999'999), true, 10, 0},
      {"large floating is wide", F(9'999'999'999.5, 1), false, 20, 1},
      {"floating at the upper limit", F(9'999'999'999.0, 1), false, 10, 1},
      {"negative floating below the limit", F(-999'999'999.5, 1), false, 20, 1},
      {"integer overflow turns floating", add(I(INT64_MAX), I(1)), false, 20, 0},
  };
  for (const auto& c : before) {
    EXPECT_EQ(c.r.is_integer, c.is_integer) << c.what;
    EXPECT_EQ(c.r.width, c.width) << c.what;
    EXPECT_EQ(c.r.decimals, c.decimals) << c.what;
  }
  // The setting is read when the result is made; earlier values keep their decimals.
  const Number earlier = div(I(1), I(3));
  EXPECT_EQ(set_decimals_setting(6), 2);
  EXPECT_EQ(decimals_setting(), 6);
  EXPECT_EQ(settings().decimals, 6);
  EXPECT_EQ(div(I(1), I(3)).decimals, 6);
  EXPECT_EQ(earlier.decimals, 2);
}

TEST_F(Numbers, ArithmeticValues) {
  EXPECT_EQ(add(I(2), I(3)).i, 5);
  EXPECT_EQ(sub(I(2), I(3)).i, -1);
  EXPECT_EQ(mul(I(-4), I(3)).i, -12);
  EXPECT_DOUBLE_EQ(div(I(1), I(4)).d, 0.25);
  EXPECT_DOUBLE_EQ(power(I(2), I(10)).d, 1024.0);
  EXPECT_DOUBLE_EQ(SQRT(I(9)).d, 3.0);
  EXPECT_EQ(SQRT(I(-4)).d, 0.0);
  EXPECT_EQ(SQRT(I(0)).d, 0.0);
  EXPECT_TRUE(std::isinf(LOG(I(-1)).d) && LOG(I(-1)).d < 0);
  EXPECT_DOUBLE_EQ(mul(I(INT64_MAX), I(2)).d, 2.0 * static_cast<double>(INT64_MAX));
  EXPECT_DOUBLE_EQ(sub(I(INT64_MIN), I(1)).d, static_cast<double>(INT64_MIN) - 1.0);
}

TEST_F(Numbers, ZeroDivisorAnswersIntegerZeroWithoutDialog) {
  // A dialog that would fail the test if asked.
  struct NoDialog : FailureDialog {
    int choose(const std::vector<std::string>&, const std::vector<std::string>&) override {
      ADD_FAILURE() << "no dialog for a zero divisor";
      return 0;
    }
  } dialog;
  set_failure_dialog(&dialog);
  for (const Number& zero : {I(0), F(0.0, 2), F(-0.0, 2)}) {
    const Number q = div(F(2.5, 1), zero);
    EXPECT_TRUE(q.is_integer);
    EXPECT_EQ(q.i, 0);
    EXPECT_EQ(q.width, 10);
    EXPECT_EQ(q.decimals, 0);
  }
  set_failure_dialog(nullptr);
}

TEST_F(Numbers, ComparisonAndMin) {
  EXPECT_TRUE(num_eq(I(0), F(0.0, 2)));
  EXPECT_TRUE(num_eq(I(3), F(3.0, 2)));
  EXPECT_FALSE(num_eq(F(0.1 + 0.2, 2), F(0.3, 2)));  // exact: no tolerance
  EXPECT_TRUE(num_lt(I(2), F(2.5, 1)));
  EXPECT_FALSE(num_lt(I(INT64_MAX), I(INT64_MAX - 1)));

  const Number a = Number::integer(5, 6);
  const Number b = F(5.0, 2);
  EXPECT_EQ(&MIN(a, b), &a);  // equal: the first, itself
  EXPECT_EQ(&MIN(b, a), &b);
  const Number c = F(4.5, 3);
  EXPECT_EQ(&MIN(a, c), &c);
  EXPECT_EQ(MIN(a, c).decimals, 3);
}

// ---- VAL -----------------------------------------------------------------------------------

TEST_F(Numbers, ValReadsTheNumberAtTheStart) {
  struct Case {
    std::string text;
    double value;
    bool is_integer;
  } const cases[] = {
      {"  -12.5a", -12.5, false},
      {"1,234", 1, true},
      {"abc", 0, true},
      {"", 0, true},
      {"-", 0, true},
      {"+7", 7, true},
      {"\t\r\n 42", 42, true},
      {"1.2.3", 1.2, false},
      {".5", 0.5, false},
      {"5.", 5, false},
      {"- 3", 0, true},
      {"12 34", 12, true},
      {"1e5", 1, true},
      {"0x1A", 0, true},
      {std::string("3\0"
                   "4",
                   3),
       3, true},
      {"-0", 0, true},
      {"99999999999999999999", 1e20, false},
      {"-9223372036854775808", static_cast<double>(INT64_MIN), true},
      {"9223372036854775807", static_cast<double>(INT64_MAX), true},
      {"1" + std::string(400, '0'), std::numeric_limits<double>::infinity(), false},
      {"0." + std::string(400, '0') + "1", 0.0, false},
  };
  for (const auto& c : cases) {
    const Number n = VAL(c.text);
    EXPECT_EQ(n.is_integer, c.is_integer) << c.text;
    EXPECT_EQ(n.value(), c.value) << c.text;
  }
  EXPECT_EQ(VAL("-9223372036854775808").i, INT64_MIN);
  EXPECT_EQ(VAL("9223372036854775807").i, INT64_MAX);
  EXPECT_EQ(VAL("2.50").decimals, 2);
}

}  // namespace
}  // namespace wos
