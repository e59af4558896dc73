#include "textfmt/textfmt.h"

#include <array>
#include <charconv>
#include <cmath>

namespace wos::textfmt {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

struct Sequence {
  std::size_t length;  // bytes of the valid sequence at the position; 0: none starts there
  std::size_t skip;    // bytes to pass over when it is not valid: its maximal subpart (>= 1)
  char32_t code_point;
};

// The UTF-8 sequence at s[i] (Unicode's table of well-formed byte sequences).
Sequence sequence_at(std::string_view s, std::size_t i) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) return {1, 1, lead};
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // range of the second byte
  char32_t cp = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    cp = lead & 0x1Fu;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    cp = lead & 0x0Fu;
    if (lead == 0xE0) low = 0xA0;   // overlong
    if (lead == 0xED) high = 0x9F;  // surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    cp = lead & 0x07u;
    if (lead == 0xF0) low = 0x90;   // overlong
    if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
  } else {
    return {0, 1, 0};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if (i + k >= s.size()) return {0, k, 0};
    const unsigned char b = byte(i + k);
    if (b < (k == 1 ? low : 0x80) || b > (k == 1 ? high : 0xBF)) return {0, k, 0};
    cp = cp << 6 | (b & 0x3Fu);
  }
  return {length, length, cp};
}

// Calls f(bytes, code point) for each character; an invalid subpart comes as U+FFFD.
template <typename F>
void each_character(std::string_view bytes, F f) {
  for (std::size_t i = 0; i < bytes.size();) {
    const Sequence seq = sequence_at(bytes, i);
    if (seq.length > 0) {
      f(bytes.substr(i, seq.length), seq.code_point);
    } else {
      f(kReplacement, char32_t{0xFFFD});
    }
    i += seq.skip;
  }
}

bool allowed_in_xml(char32_t c) {
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

}  // namespace

std::string valid_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  each_character(bytes, [&](std::string_view ch, char32_t) { out += ch; });
  return out;
}

std::string valid_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  each_character(bytes,
                 [&](std::string_view ch, char32_t cp) { out += allowed_in_xml(cp) ? ch : kReplacement; });
  return out;
}

std::u32string decode(std::string_view utf8) {
  std::u32string out;
  each_character(utf8, [&](std::string_view, char32_t cp) { out += cp; });
  return out;
}

std::string xml_text(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  each_character(bytes, [&](std::string_view ch, char32_t cp) {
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
        out += allowed_in_xml(cp) ? ch : kReplacement;
    }
  });
  return out;
}

std::string thousands(std::int64_t value) {
  const std::string digits = std::to_string(value);
  const std::size_t sign = value < 0 ? 1 : 0;
  std::string out = digits.substr(0, sign);
  for (std::size_t i = sign; i < digits.size(); ++i) {
    if (i > sign && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

void append_decimals(std::string& out, double value, int places) {
  if (!std::isfinite(value)) value = 0;
  std::array<char, 400> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value, std::chars_format::fixed, places);
  if (r.ec != std::errc{}) {
    out += '0';
    return;
  }
  const std::string_view s(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
  // No minus sign on a value that rounds to zero.
  out.append(s.starts_with('-') && s.find_first_not_of("-0.") == std::string_view::npos ? s.substr(1) : s);
}

std::string decimals(double value, int places) {
  std::string s;
  append_decimals(s, value, places);
  return s;
}

}  // namespace wos::textfmt
