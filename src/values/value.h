// Value kinds shared by every subsystem: texts (byte strings), numbers that carry a
// display width and decimals, logicals, and the nil of an omitted argument.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

namespace wos {

// A text is a sequence of bytes: any byte value, lengths in bytes, positions from 1.
// Never NUL-terminated by assumption; std::string holds embedded 0x00 fine.
using Text = std::string;

// A number is an integer (64-bit) or a floating value (IEEE double) together with the
// display width and decimals that STR uses when it is given no width.
struct Number {
  bool is_integer = true;
  std::int64_t i = 0;  // valid when is_integer
  double d = 0.0;      // valid when !is_integer
  int width = 10;      // display width of the integer part, sign included
  int decimals = 0;    // digits after the point; always 0 for an integer

  // An integer constant or count: natural width, 0 decimals.
  static Number integer(std::int64_t v);
  // An integer with an explicit width (a numeric field of length L read back).
  static Number integer(std::int64_t v, int width);
  // A floating value with natural width and the given decimals.
  static Number floating(double v, int decimals);
  // A floating value with explicit width and decimals.
  static Number floating(double v, int width, int decimals);

  double value() const { return is_integer ? static_cast<double>(i) : d; }
};

// Natural display width: 10, or 20 for large magnitudes.
int natural_width(std::int64_t v);
int natural_width(double v);

struct Nil {};

// A value as it travels through a field read or assignment.
using Value = std::variant<Nil, Text, Number, bool>;

}  // namespace wos
