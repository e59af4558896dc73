// Numbers: their width/decimals rules, arithmetic, the number-to-text conversion (STR and
// numeric field images) and VAL.
#include "values/number.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>

#include "values/failure.h"
#include "values/settings.h"

namespace wos {

namespace {

// Natural width: 10, or 20 for large magnitudes.
constexpr int kNaturalWidth = 10;
constexpr int kWideNaturalWidth = 20;
constexpr std::int64_t kIntegerWideFrom = 1'000'000'000;
constexpr double kFloatingWideAbove = 9'999'999'999.0;
constexpr double kFloatingWideBelow = -999'999'999.0;

// STR: widths and digits.
constexpr int kDefaultStrWidth = 10;    // STR(x, w) with w <= 0
constexpr int kMaxDisplayWidth = 90;    // STR(x): the display width counts at most this
constexpr int kSignificantDigits = 16;  // digits taken from a floating value
constexpr int kNinesRuleLastDigit = 2;  // the seventeenth digit that lets 4 999... round up

// The zero divisor failure of "/".
constexpr int kZeroDivisorSubcode = 1340;
constexpr int kZeroDivisorWidth = 10;

// ---- Digit generation --------------------------------------------------------------------

// The digits of a number as STR prints them: integer part (at least one digit, no leading
// zeros) and exactly `decimals` digits after the point, already rounded.
struct Digits {
  std::string integer_part;
  std::string fraction;
  bool negative = false;
};

std::string integer_digits(std::uint64_t v) { return std::to_string(v); }

// The whole part of a non-negative finite double, as decimal digits.
std::string whole_digits(double whole) {
  if (whole < 1e18) return integer_digits(static_cast<std::uint64_t>(whole));
  char buf[400];
  const int n = std::snprintf(buf, sizeof buf, "%.0f", whole);
  return std::string(buf, static_cast<std::size_t>(std::clamp(n, 0, static_cast<int>(sizeof buf) - 1)));
}

bool all_zeros(const std::string& s) { return s.find_first_not_of('0') == std::string::npos; }

// Adds one at the last digit of integer_part + fraction, carrying to the left; a carry out
// of the first digit prepends "1".
void round_up(Digits& d) {
  for (std::size_t k = d.fraction.size(); k-- > 0;) {
    if (d.fraction[k] != '9') {
      ++d.fraction[k];
      return;
    }
    d.fraction[k] = '0';
  }
  for (std::size_t k = d.integer_part.size(); k-- > 0;) {
    if (d.integer_part[k] != '9') {
      ++d.integer_part[k];
      return;
    }
    d.integer_part[k] = '0';
  }
  d.integer_part.insert(d.integer_part.begin(), '1');
}

Digits integer_number_digits(std::int64_t v, std::int64_t decimals) {
  Digits d;
  d.negative = v < 0;
  // The magnitude of INT64_MIN does not fit in int64; compute it unsigned.
  const std::uint64_t magnitude =
      d.negative ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
  d.integer_part = integer_digits(magnitude);
  d.fraction.assign(static_cast<std::size_t>(decimals), '0');
  return d;
}

// Generates the decimal digits of a floating value by repeated multiplication of the
// fractional part by ten, keeping at most sixteen significant digits, and rounds half
// away from zero at the last printed position.
class FloatingDigitSource {
 public:
  explicit FloatingDigitSource(double fraction) : fraction_(fraction) {}
  int next() {
    fraction_ *= 10.0;
    const double whole = std::floor(fraction_);
    fraction_ -= whole;
    return std::clamp(static_cast<int>(whole), 0, 9);
  }

 private:
  double fraction_;
};

Digits floating_number_digits(double x, std::int64_t decimals) {
  Digits d;
  d.negative = std::signbit(x);
  const double magnitude = std::fabs(x);
  const double whole = std::floor(magnitude);
  d.integer_part = whole_digits(whole);
  int significant = whole > 0 ? static_cast<int>(d.integer_part.size()) : 0;
  if (significant > kSignificantDigits) {
    std::fill(d.integer_part.begin() + kSignificantDigits, d.integer_part.end(), '0');
    significant = kSignificantDigits;
  }

  FloatingDigitSource source(magnitude - whole);
  d.fraction.assign(static_cast<std::size_t>(decimals), '0');
  for (auto& c : d.fraction) {
    if (significant >= kSignificantDigits) break;  // the rest print "0"
    const int digit = source.next();
    if (significant > 0 || digit != 0) ++significant;
    c = static_cast<char>('0' + digit);
  }

  // The next digit decides the rounding; past the sixteenth significant digit it is 0.
  if (significant < kSignificantDigits) {
    const int next = source.next();
    bool up = next >= 5;
    if (next == 4 && !(all_zeros(d.integer_part) && all_zeros(d.fraction))) {
      // A value held just below a half: 4, nines up to the sixteenth significant
      // digit, and a seventeenth of 2 or more.
      up = true;
      for (int s = significant + 2; s <= kSignificantDigits && up; ++s) up = source.next() == 9;
      if (up) up = source.next() >= kNinesRuleLastDigit;
    }
    if (up) round_up(d);
  }
  return d;
}

// Lays the digits out in W positions with D decimals; false when they do not fit.
bool lay_out(const Digits& d, std::int64_t width, std::int64_t decimals, Text& out) {
  std::string integer_part = d.integer_part;
  const std::size_t first = integer_part.find_first_not_of('0');
  integer_part.erase(0, first == std::string::npos ? integer_part.size() - 1 : first);
  // A value that prints as zeros only has no sign.
  const bool sign = d.negative && !(all_zeros(integer_part) && all_zeros(d.fraction));
  const std::int64_t integer_positions = decimals > 0 ? width - decimals - 1 : width;
  const auto needed = static_cast<std::int64_t>(integer_part.size()) + (sign ? 1 : 0);
  if (needed > integer_positions) {
    out.assign(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)), '*');
    return false;
  }
  out.assign(static_cast<std::size_t>(integer_positions - needed), ' ');
  if (sign) out += '-';
  out += integer_part;
  if (decimals > 0) {
    out += '.';
    out += d.fraction;
  }
  return true;
}

bool convert(const Number& x, std::int64_t width, std::int64_t decimals, Text& out) {
  if (decimals < 0) decimals = 0;
  if (!x.is_integer && !std::isfinite(x.d)) {
    out.assign(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)), '*');
    return false;
  }
  if (x.is_integer && decimals == 0 && width >= 0) {
    out.resize(static_cast<std::size_t>(width));
    return lay_out_integer(x.i, static_cast<std::size_t>(width), out.data());
  }
  // No layout holds the decimals: spare generating them.
  if (decimals > 0 && width - decimals - 1 < 1) {
    out.assign(static_cast<std::size_t>(std::max<std::int64_t>(width, 0)), '*');
    return false;
  }
  const Digits d =
      x.is_integer ? integer_number_digits(x.i, decimals) : floating_number_digits(x.d, decimals);
  return lay_out(d, width, decimals, out);
}

std::int64_t str_width(int w) { return w <= 0 ? kDefaultStrWidth : w; }

// ---- Arithmetic helpers -----------------------------------------------------------------

Number floating_result(double v, int decimals) { return Number::floating(v, decimals); }

}  // namespace

// ---- Number ------------------------------------------------------------------------------

Number Number::integer(std::int64_t v) { return integer(v, natural_width(v)); }

Number Number::integer(std::int64_t v, int width) {
  Number n;
  n.is_integer = true;
  n.i = v;
  n.width = width;
  n.decimals = 0;
  return n;
}

Number Number::floating(double v, int decimals) { return floating(v, natural_width(v), decimals); }

Number Number::floating(double v, int width, int decimals) {
  Number n;
  n.is_integer = false;
  n.d = v;
  n.width = width;
  n.decimals = decimals;
  return n;
}

int natural_width(std::int64_t v) {
  return (v >= kIntegerWideFrom || v <= -kIntegerWideFrom) ? kWideNaturalWidth : kNaturalWidth;
}

int natural_width(double v) {
  return (v > kFloatingWideAbove || v < kFloatingWideBelow) ? kWideNaturalWidth : kNaturalWidth;
}

// ---- Decimals setting --------------------------------------------------------------------

int decimals_setting() { return settings().decimals; }

int set_decimals_setting(int n) {
  const int previous = settings().decimals;
  settings().decimals = n;
  return previous;
}

// ---- Arithmetic --------------------------------------------------------------------------

Number add(const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) {
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a.i, b.i, &r)) return Number::integer(r);
    return floating_result(static_cast<double>(a.i) + static_cast<double>(b.i), 0);
  }
  return floating_result(a.value() + b.value(), std::max(a.decimals, b.decimals));
}

Number sub(const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) {
    std::int64_t r = 0;
    if (!__builtin_sub_overflow(a.i, b.i, &r)) return Number::integer(r);
    return floating_result(static_cast<double>(a.i) - static_cast<double>(b.i), 0);
  }
  return floating_result(a.value() - b.value(), std::max(a.decimals, b.decimals));
}

Number mul(const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) {
    std::int64_t r = 0;
    if (!__builtin_mul_overflow(a.i, b.i, &r)) return Number::integer(r);
    return floating_result(static_cast<double>(a.i) * static_cast<double>(b.i), 0);
  }
  return floating_result(a.value() * b.value(), a.decimals + b.decimals);
}

Number div(const Number& a, const Number& b) {
  if (b.value() == 0.0) {
    Failure f;
    f.generic_code = kZeroDivisor;
    f.subsystem = "BASE";
    f.subcode = kZeroDivisorSubcode;
    f.operation = "/";
    f.can_substitute = true;
    const Outcome o = raise_failure(f);
    if (o.answer == Answer::kSubstitute) return o.substitute;
    return Number::integer(0, kZeroDivisorWidth);
  }
  return floating_result(a.value() / b.value(), decimals_setting());
}

Number power(const Number& a, const Number& b) {
  return floating_result(std::pow(a.value(), b.value()), decimals_setting());
}

Number SQRT(const Number& x) {
  const double v = x.value();
  return floating_result(v > 0 ? std::sqrt(v) : 0.0, decimals_setting());
}

Number LOG(const Number& x) {
  const double v = x.value();
  return floating_result(v > 0 ? std::log(v) : -HUGE_VAL, decimals_setting());
}

const Number& MIN(const Number& x, const Number& y) { return num_lt(y, x) ? y : x; }

bool num_eq(const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) return a.i == b.i;
  return a.value() == b.value();
}

bool num_lt(const Number& a, const Number& b) {
  if (a.is_integer && b.is_integer) return a.i < b.i;
  return a.value() < b.value();
}

// ---- Number to text ----------------------------------------------------------------------

Text STR(const Number& x) {
  const std::int64_t decimals = x.is_integer ? 0 : std::max(x.decimals, 0);
  const std::int64_t display = std::clamp(x.width, 0, kMaxDisplayWidth);
  const std::int64_t width = display + (decimals > 0 ? decimals + 1 : 0);
  Text out;
  convert(x, width, decimals, out);
  return out;
}

Text STR(const Number& x, int width) {
  Text out;
  convert(x, str_width(width), 0, out);
  return out;
}

Text STR(const Number& x, int width, int decimals) {
  Text out;
  convert(x, str_width(width), width == 1 ? 0 : decimals, out);
  return out;
}

bool str_fits(const Number& x, int width, int decimals, Text& out) {
  return convert(x, width, decimals, out);
}

// ---- Text to number ----------------------------------------------------------------------

Number VAL(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r')) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  const std::size_t begin = i;
  bool point = false;
  bool any_digit = false;
  bool whole_nonzero = false;  // a non-zero digit before the point
  int fraction_digits = 0;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (point) {
        ++fraction_digits;
      } else if (c != '0') {
        whole_nonzero = true;
      }
    } else if (c == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return Number::integer(0);
  const std::string_view written = s.substr(begin, i - begin);

  if (!point) {
    std::uint64_t magnitude = 0;
    bool overflow = false;
    for (const char c : written) {
      overflow = overflow || __builtin_mul_overflow(magnitude, 10u, &magnitude) ||
                 __builtin_add_overflow(magnitude, static_cast<unsigned>(c - '0'), &magnitude);
    }
    constexpr std::uint64_t kInt64Max = static_cast<std::uint64_t>(INT64_MAX);
    if (!overflow && magnitude <= kInt64Max) {
      const auto v = static_cast<std::int64_t>(magnitude);
      return Number::integer(negative ? -v : v);
    }
    if (!overflow && negative && magnitude == kInt64Max + 1) return Number::integer(INT64_MIN);
  }

  // Beyond the 64-bit range, or with a point: floating, correctly rounded.
  double v = 0.0;
  std::string digits(written);
  if (digits.back() == '.') digits.pop_back();
  if (!digits.empty() && digits.front() == '.') digits.insert(digits.begin(), '0');
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  (void)ptr;
  if (ec == std::errc::result_out_of_range) v = whole_nonzero ? HUGE_VAL : 0.0;
  return Number::floating(negative ? -v : v, fraction_digits);
}

}  // namespace wos
