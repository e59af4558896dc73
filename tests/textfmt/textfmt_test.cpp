// Text for pictures and pages: UTF-8 repaired, XML escapes, numbers as people write them.
#include "textfmt/textfmt.h"

#include <gtest/gtest.h>

#include <string>

namespace wos::textfmt {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// Each maximal invalid subpart becomes one U+FFFD, as Python's
// bytes.decode("utf-8", "replace") has it; decode gives the code points of the result.
TEST(ValidUtf8, ReplacesEachMaximalSubpart) {
  struct Case {
    std::string in, out;
    std::u32string code_points;
  };
  const Case cases[] = {
      {"Usa", "Usa", U"Usa"},
      {"C\xC3\xB4te", "C\xC3\xB4te", U"C\u00F4te"},
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80", U"\u20AC\U0001F600"},
      {"R\xE9union", "R" + kFffd + "union", U"R\uFFFDunion"},                            // Latin-1 byte
      {"\xC0\xAF", kFffd + kFffd, U"\uFFFD\uFFFD"},                                      // overlong lead byte
      {"\xE0\x80\x80", kFffd + kFffd + kFffd, U"\uFFFD\uFFFD\uFFFD"},                    // overlong
      {"\xED\xA0\x80", kFffd + kFffd + kFffd, U"\uFFFD\uFFFD\uFFFD"},                    // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd, U"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
      {"\xE2\x82", kFffd, U"\uFFFD"},                // truncated at the end
      {"\xF0\x9F\x98x", kFffd + "x", U"\uFFFDx"},    // 3 of 4 bytes
      {"\x80\xBF", kFffd + kFffd, U"\uFFFD\uFFFD"},  // lone continuation bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(valid_utf8(c.in), c.out) << c.in;
    EXPECT_EQ(decode(c.in), c.code_points) << c.in;
  }
}

TEST(XmlText, EscapesMarkupAndReplacesWhatXmlForbids) {
  const std::pair<std::string, std::string> cases[] = {
      {"Usa", "Usa"},
      {"<script>&'\"", "&lt;script&gt;&amp;&#39;&quot;"},
      {"a\tb\r\nc", "a&#9;b&#13;&#10;c"},
      {"a\x01z", "a" + kFffd + "z"},
      {"\xEF\xBF\xBE", kFffd},  // U+FFFE is no XML character
      {"\xFF<", kFffd + "&lt;"},
      {"C\xC3\xB4te", "C\xC3\xB4te"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(xml_text(in), out) << in;
}

TEST(ValidText, ReplacesWhatXmlForbidsAndKeepsTheRest) {
  const std::pair<std::string, std::string> cases[] = {
      {"Usa", "Usa"},
      {"a\tb\r\nc<&", "a\tb\r\nc<&"},
      {std::string("N\0l", 3), "N" + kFffd + "l"},
      {"a\x01\x1Fz\x7F", "a" + kFffd + kFffd + "z\x7F"},
      {"\xEF\xBF\xBE|\xEF\xBF\xBF|\xEF\xBF\xBD", kFffd + "|" + kFffd + "|" + kFffd},
      {"\xFF\xC3", kFffd + kFffd},
      {"C\xC3\xB4te \xF0\x9F\x98\x80", "C\xC3\xB4te \xF0\x9F\x98\x80"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(valid_text(in), out) << in;
  // What valid_text keeps, xml_text keeps too (escaped).
  for (const auto& [in, out] : cases) EXPECT_EQ(xml_text(in), xml_text(valid_text(in))) << in;
}

TEST(Numbers, ThousandsAndDecimals) {
  const std::pair<std::int64_t, std::string> cases[] = {
      {0, "0"},          {7, "7"},          {999, "999"},
      {1000, "1,000"},   {12345, "12,345"}, {1234567, "1,234,567"},
      {-1000, "-1,000"}, {-999, "-999"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(thousands(v), text);
  EXPECT_EQ(decimals(2.25, 1), "2.2");  // halfway in binary: to even
  EXPECT_EQ(decimals(-0.01, 1), "0.0");
  EXPECT_EQ(decimals(-1.25, 2), "-1.25");
}

}  // namespace
}  // namespace wos::textfmt
