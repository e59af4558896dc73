// Text of the report's files: download bytes made valid UTF-8, the escapes of CSV, XML
// and VOSviewer, and numbers with fixed decimals.
#include <gtest/gtest.h>

#include <string>

#include "report/internal.h"

namespace wos::report {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// Each maximal invalid subpart becomes one U+FFFD, as Python's
// bytes.decode("utf-8", "replace") and the Unicode standard's practice have it.
TEST(ValidUtf8, ReplacesEachMaximalSubpart) {
  const std::pair<std::string, std::string> cases[] = {
      {"Usa", "Usa"},
      {"C\xC3\xB4teD'Ivoire", "C\xC3\xB4teD'Ivoire"},                    // valid 2-byte sequence
      {"\xE2\x82\xAC\xF0\x9F\x98\x80", "\xE2\x82\xAC\xF0\x9F\x98\x80"},  // 3 and 4 bytes
      {"R\xE9union", "R" + kFffd + "union"},                             // Latin-1 byte
      {"\xFF\xFE", kFffd + kFffd},                                       // never in UTF-8
      {"\xC0\xAF", kFffd + kFffd},                                       // overlong lead byte
      {"\xE0\x80\x80", kFffd + kFffd + kFffd},                           // overlong: second byte out of range
      {"\xED\xA0\x80", kFffd + kFffd + kFffd},                           // surrogate
      {"\xF4\x90\x80\x80", kFffd + kFffd + kFffd + kFffd},               // above U+10FFFF
      {"\xE2\x82", kFffd},                                               // truncated at the end: one subpart
      {"\xE2\x82x", kFffd + "x"},                                        // truncated before an ASCII byte
      {"\xF0\x9F\x98", kFffd},                                           // 3 of 4 bytes
      {"\xF0\x9F\x98\xF0\x9F\x98\x80", kFffd + "\xF0\x9F\x98\x80"},      // subpart, then a whole one
      {"\x80\xBF", kFffd + kFffd},                                       // lone continuation bytes
      {std::string("a\0b", 3), std::string("a\0b", 3)},                  // NUL is valid UTF-8
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(valid_utf8(in), out) << in;
}

TEST(FileEscapes, EachFormatQuotesWhatItMust) {
  // text, CSV field, XML text, VOSviewer label
  struct Case {
    std::string text, csv, xml, vos;
  };
  const Case cases[] = {
      {"Usa", "Usa", "Usa", "Usa"},
      {"A,B", "\"A,B\"", "A,B", "\"A,B\""},
      {"A;B", "A;B", "A;B", "\"A;B\""},
      {"Say \"hi\"", "\"Say \"\"hi\"\"\"", "Say &quot;hi&quot;", "\"Say \"\"hi\"\"\""},
      {"<script>&'", "<script>&'", "&lt;script&gt;&amp;&#39;", "<script>&'"},
      {"a\tb", "a\tb", "a&#9;b", "a b"},
      {"a\r\nb", "\"a\r\nb\"", "a&#13;&#10;b", "a  b"},
      {"a\x01"
       "b",
       "a\x01"
       "b",
       "a" + kFffd + "b", "a b"},
      {"\xEF\xBF\xBE", "\xEF\xBF\xBE", kFffd, "\xEF\xBF\xBE"},  // U+FFFE: no XML character
      {"\xC3\xA9", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csv_field(c.text), c.csv) << c.text;
    EXPECT_EQ(xml_text(c.text), c.xml) << c.text;
    EXPECT_EQ(vos_label(c.text), c.vos) << c.text;
  }
}

// A text cell a spreadsheet would take for a formula gets "'" in front (before any
// quoting); others, and such characters further in, are left alone.
TEST(FileEscapes, TextCellsThatWouldBeFormulasGetAQuoteInFront) {
  struct Case {
    std::string text, csv, vos;
  };
  const Case cases[] = {
      {"=1+1", "'=1+1", "'=1+1"},
      {"+1+1", "'+1+1", "'+1+1"},
      {"-1+2", "'-1+2", "'-1+2"},
      {"@sum(1)", "'@sum(1)", "'@sum(1)"},
      {"=HYPERLINK(\"http://x\";\"click\")", "\"'=HYPERLINK(\"\"http://x\"\";\"\"click\"\")\"",
       "\"'=HYPERLINK(\"\"http://x\"\";\"\"click\"\")\""},
      {"=a,b", "\"'=a,b\"", "\"'=a,b\""},
      {"\tx", "'\tx", " x"},        // VOSviewer: the tab is a blank first
      {"\rx", "\"'\rx\"", " x"},    // CSV: quoted for the CR as well
      {"Usa=1", "Usa=1", "Usa=1"},  // only the first character counts
      {" =1", " =1", " =1"},
      {"'=1", "'=1", "'=1"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(csv_field(c.text), c.csv) << c.text;
    EXPECT_EQ(vos_label(c.text), c.vos) << c.text;
  }
}

TEST(Numbers, FixedDecimalsAndScreenForm) {
  EXPECT_EQ(fixed(0.5, 6), "0.500000");
  EXPECT_EQ(fixed(1.0 / 3.0, 6), "0.333333");
  EXPECT_EQ(fixed(-0.00001, 4), "0.0000");
  EXPECT_EQ(fixed(-0.25, 4), "-0.2500");
  EXPECT_EQ(fixed(2020.125, 2), "2020.12");  // exactly halfway in binary: to even
  EXPECT_EQ(fixed(1e300, 0).size(), 301u);
  EXPECT_EQ(screen_number(Number::floating(0.0069, 6)), "0.007");
  EXPECT_EQ(screen_number(Number::integer(0)), "0.000");
  EXPECT_EQ(textfmt::decode("C\xC3\xB4te").size(), 4u);
}

}  // namespace
}  // namespace wos::report
