// Text of the report's files: UTF-8 from the download's bytes, the escapes of each format
// and the fixed layouts of numbers.
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "report/internal.h"

namespace wos::report {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// Length of the valid UTF-8 sequence at s[i], or 0 when none starts there; `subpart` is
// then the length of its maximal subpart (at least 1): the bytes that begin a valid
// sequence but end too early.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& subpart) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char b = byte(i);
  subpart = 1;
  if (b < 0x80) return 1;
  std::size_t length = 0;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    if (b == 0xE0) lo = 0xA0;  // no overlong forms
    if (b == 0xED) hi = 0x9F;  // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;  // nothing above U+10FFFF
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return 0;
    const unsigned char c = byte(i + k);
    const unsigned char l = k == 1 ? lo : 0x80, h = k == 1 ? hi : 0xBF;
    if (c < l || c > h) return 0;
    subpart = k + 1;
  }
  return length;
}

// The code point of a valid sequence.
std::uint32_t code_point(std::string_view seq) {
  const auto b = [&](std::size_t k) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(seq[k]));
  };
  switch (seq.size()) {
    case 1:
      return b(0);
    case 2:
      return (b(0) & 0x1F) << 6 | (b(1) & 0x3F);
    case 3:
      return (b(0) & 0x0F) << 12 | (b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    default:
      return (b(0) & 0x07) << 18 | (b(1) & 0x3F) << 12 | (b(2) & 0x3F) << 6 | (b(3) & 0x3F);
  }
}

// Calls f(sequence) for each character of valid UTF-8.
template <typename F>
void each_character(std::string_view utf8, F f) {
  for (std::size_t i = 0; i < utf8.size();) {
    std::size_t subpart = 1;
    std::size_t n = sequence_at(utf8, i, subpart);
    if (n == 0) n = subpart;  // not valid UTF-8 after all: passed on as it is
    f(utf8.substr(i, n));
    i += n;
  }
}

// The text in double quotes, each quote inside doubled (the quoting of CSV and of
// VOSviewer's files).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A text cell that a spreadsheet would take for a formula, because it begins with "=",
// "+", "-", "@", a tab or a CR, gets a "'" in front, so that it is shown as the text it
// is and never run (OWASP's advice against CSV injection). Only text cells come here;
// numbers are written as they are.
std::string formula_safe(std::string_view text) {
  constexpr std::string_view kFormulaStarts = "=+-@\t\r";
  if (!text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos)
    return "'" + std::string(text);
  return std::string(text);
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t subpart = 1;
    const std::size_t n = sequence_at(bytes, i, subpart);
    if (n > 0) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += kReplacement;
      i += subpart;
    }
  }
  return out;
}

std::size_t code_points(std::string_view utf8) {
  std::size_t n = 0;
  for (const char c : utf8)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
  return n;
}

std::string csv_field(std::string_view utf8) {
  std::string cell = formula_safe(utf8);
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  return quoted(cell);
}

std::string xml_text(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  each_character(utf8, [&](std::string_view ch) {
    const std::uint32_t cp = code_point(ch);
    switch (cp) {
      case '&':
        out += "&amp;";
        return;
      case '<':
        out += "&lt;";
        return;
      case '>':
        out += "&gt;";
        return;
      case '"':
        out += "&quot;";
        return;
      case '\'':
        out += "&#39;";
        return;
      case '\t':
        out += "&#9;";
        return;
      case '\n':
        out += "&#10;";
        return;
      case '\r':
        out += "&#13;";
        return;
      default:
        break;
    }
    // XML 1.0 has no place for the other C0 controls, nor for U+FFFE and U+FFFF.
    if (cp < 0x20 || cp == 0xFFFE || cp == 0xFFFF) {
      out += kReplacement;
      return;
    }
    out += ch;
  });
  return out;
}

std::string vos_label(std::string_view utf8) {
  std::string label;
  label.reserve(utf8.size());
  for (const char c : utf8) label += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  label = formula_safe(label);
  if (label.find_first_of(",;\"") == std::string::npos) return label;
  return quoted(label);
}

void append_fixed(std::string& out, double value, int decimals) {
  if (!std::isfinite(value)) value = 0;
  std::array<char, 400> buf{};
  const auto r =
      std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc{}) {
    out += '0';
    return;
  }
  const std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  // No minus sign on a value that rounds to zero.
  out.append(s.starts_with('-') && s.find_first_not_of("-0.") == std::string_view::npos ? s.substr(1) : s);
}

std::string fixed(double value, int decimals) {
  std::string s;
  append_fixed(s, value, decimals);
  return s;
}

void append_integer(std::string& out, std::int64_t value) {
  std::array<char, 24> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), r.ptr);
}

}  // namespace wos::report
