// Text functions, the prefix comparison and switch values, on arbitrary bytes.
#include "values/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "values/settings.h"

namespace wos {
namespace {

using namespace std::string_literals;

TEST(PrefixComparison, EqualityComparesOverTheRightLength) {
  struct Case {
    std::string left;
    std::string right;
    int expected;  // sign of prefix_compare
  } const cases[] = {
      {"ENGLAND   ", "ENGLAND", 0},
      {"ENGLANDX  ", "ENGLAND", 0},
      {"ENGL", "ENGLAND", -1},
      {"N", "NORWAY", -1},
      {"NORWAY", "N", 0},
      {"", "", 0},
      {"abc", "", 0},
      {"", "a", -1},
      {"", " ", -1},           // an empty text is smaller than " "
      {" x", " ", 0},          // begins with a blank: neither smaller nor greater
      {"\x1f", " ", -1},       // first byte below 32
      {"A", " ", 1},           // first byte above 32
      {"\xe9", "a", 1},        // bytes compare unsigned
      {"a\0b"s, "a\0c"s, -1},  // embedded NUL is an ordinary byte
      {"a\0"s, "a", 0},
      {"abd", "abc", 1},
  };
  for (const auto& c : cases) {
    const int r = prefix_compare(c.left, c.right);
    EXPECT_EQ((r > 0) - (r < 0), c.expected) << '"' << c.left << "\" vs \"" << c.right << '"';
    EXPECT_EQ(prefix_eq(c.left, c.right), c.expected == 0);
    EXPECT_EQ(prefix_lt(c.left, c.right), c.expected < 0);
    EXPECT_EQ(prefix_gt(c.left, c.right), c.expected > 0);
  }
}

TEST(PrefixComparison, ExactEqualityAndContains) {
  EXPECT_FALSE(exact_eq("ENGLAND ", "ENGLAND"));
  EXPECT_TRUE(exact_eq("a\0b"s, "a\0b"s));
  EXPECT_FALSE(exact_eq("a\0b"s, "a\0c"s));
  EXPECT_FALSE(contains("", "abc"));
  EXPECT_FALSE(contains("", ""));
  EXPECT_TRUE(contains("b", "abc"));
  EXPECT_TRUE(contains("\0"s, "a\0b"s));
  EXPECT_FALSE(contains("abcd", "abc"));
}

TEST(TextFunctions, TrimUpperLower) {
  EXPECT_EQ(TRIM("x  "), "x");
  EXPECT_EQ(TRIM("x\t"), "x\t");
  EXPECT_EQ(TRIM("   "), "");
  EXPECT_EQ(TRIM("x \0 "s), "x \0"s);
  // Long blank tails (fields are blank-padded), the last other byte at every place.
  for (std::size_t tail = 0; tail <= 40; ++tail) {
    for (const std::string& head : {"x"s, "a b"s, "\0"s, "y\t"s, "0123456789abcdefg"s}) {
      EXPECT_EQ(TRIM(head + std::string(tail, ' ')), head) << tail;
      EXPECT_EQ(trimmed(std::string(tail, ' ') + head + std::string(tail, ' ')),
                std::string(tail, ' ') + head);
    }
    EXPECT_EQ(TRIM(std::string(tail, ' ')), "");
  }
  EXPECT_EQ(LTRIM("\t x"), "x");
  EXPECT_EQ(LTRIM(" \r\n\tx y "), "x y ");
  EXPECT_EQ(LTRIM("\r\n"), "");
  EXPECT_EQ(LTRIM("\0x"s), "\0x"s);
  EXPECT_EQ(UPPER("az AZ 09 {`@[ \xe9\xff\0q"s), "AZ AZ 09 {`@[ \xe9\xff\0Q"s);
  EXPECT_EQ(LOWER("AZ az 09 [@ \xc9\0Q"s), "az az 09 [@ \xc9\0q"s);
}

TEST(TextFunctions, SubstrPositionsAndCounts) {
  struct Case {
    std::string s;
    std::int64_t start;
    std::int64_t count;  // INT64_MIN: not given
    std::string expected;
  } const cases[] = {
      {"abc", -4, INT64_MIN, "abc"},
      {"abcdef", -4, INT64_MIN, "cdef"},
      {"abcdef", 0, 2, "ab"},
      {"abcdef", 0, INT64_MIN, "abcdef"},
      {"abc", 4, INT64_MIN, ""},
      {"abc", 3, INT64_MIN, "c"},
      {"abc", 2, 0, ""},
      {"abc", 2, -1, ""},
      {"abc", 2, 100, "bc"},
      {"abc", -1, 1, "c"},
      {"", 0, 1, ""},
      {"", -1, INT64_MIN, ""},
      {"abc", INT64_MIN, 2, "ab"},
      {"abc", INT64_MAX, 2, ""},
      {"abc", 1, INT64_MAX, "abc"},
      {"abc", -2, INT64_MAX, "bc"},
      {"a\0b\xff"s, 2, 3, "\0b\xff"s},
  };
  for (const auto& c : cases) {
    const Text r = c.count == INT64_MIN ? SUBSTR(c.s, c.start) : SUBSTR(c.s, c.start, c.count);
    EXPECT_EQ(r, c.expected) << c.s << " start " << c.start << " count " << c.count;
  }
}

TEST(TextFunctions, AtAndRat) {
  EXPECT_EQ(AT("", "abc"), 0);
  EXPECT_EQ(RAT("", "abc"), 0);
  EXPECT_EQ(AT("abcd", "abc"), 0);
  EXPECT_EQ(RAT("abcd", "abc"), 0);
  EXPECT_EQ(AT("b", "abcb"), 2);
  EXPECT_EQ(RAT("b", "abcb"), 4);
  EXPECT_EQ(AT("abc", "abc"), 1);
  EXPECT_EQ(RAT("abc", "abc"), 1);
  EXPECT_EQ(AT("x", "abc"), 0);
  EXPECT_EQ(RAT("x", "abc"), 0);
  EXPECT_EQ(AT("\0"s, "ab\0c"s), 3);
  EXPECT_EQ(RAT("aa", "aaaa"), 3);
  EXPECT_EQ(AT("x", ""), 0);
  EXPECT_EQ(RAT("x", ""), 0);
  EXPECT_EQ(AT("||| ", "a||b|||c||| d"), 9);
  EXPECT_EQ(AT(", DOI", "x, DO, DOI 10"), 6);
  EXPECT_TRUE(contains(", DOI", "x, DO, DOI 10"));
  EXPECT_FALSE(contains(", DOI", "x, DO, DO"));
}

TEST(TextFunctions, StrtranReplacesWithoutOverlapOrRescan) {
  struct Case {
    std::string s, search, replacement, expected;
  } const cases[] = {
      {"\r\r\r", "\r\r", "\r", "\r\r"},   {"aaaa", "aa", "a", "aa"},
      {"ab", "a", "aa", "aab"},           {"abc", "", "x", "abc"},
      {"ab", "abc", "x", "ab"},           {"a|b|c", "|", "", "abc"},
      {"a\0b\0"s, "\0"s, "--", "a--b--"}, {"", "a", "b", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(STRTRAN(c.s, c.search, c.replacement), c.expected) << c.s;
}

TEST(TextFunctions, SpaceLenAsc) {
  EXPECT_EQ(SPACE(3), "   ");
  EXPECT_EQ(SPACE(0), "");
  EXPECT_EQ(SPACE(-5), "");
  EXPECT_EQ(SPACE(INT64_MIN), "");
  EXPECT_EQ(LEN("a\0b"s), 3);
  EXPECT_EQ(LEN(""), 0);
  EXPECT_EQ(ASC(""), 0);
  EXPECT_EQ(ASC("A"), 65);
  EXPECT_EQ(ASC("\xff"), 255);
  EXPECT_EQ(ASC("\0x"s), 0);
}

TEST(Settings, SwitchValues) {
  struct Case {
    Value v;
    std::optional<bool> expected;
  } const cases[] = {
      {true, true},         {false, false},           {Text("on"), true}, {Text("ON"), true},
      {Text("oN"), true},   {Text("onward"), true},   {Text("o"), {}},    {Text("off"), false},
      {Text("OFF"), false}, {Text("of"), {}},         {Text(" on"), {}},  {Text(""), {}},
      {Nil{}, {}},          {Number::integer(1), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(switch_value(c.v), c.expected);
}

TEST(Settings, Defaults) {
  const Settings s;
  EXPECT_EQ(s.decimals, 2);
  EXPECT_TRUE(s.exclusive);
  EXPECT_FALSE(s.unique);
  EXPECT_TRUE(s.console);
  EXPECT_FALSE(s.alternate);
  EXPECT_FALSE(s.printer);
}

}  // namespace
}  // namespace wos
