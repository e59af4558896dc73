// Tables and memo files left by an earlier run are outside input: damaged files give the
// failures of the file format, never a crash, a hang or a huge allocation.
#include <filesystem>
#include <random>

#include "tablestore_support.h"

namespace wos::test {
namespace {

class BadInput : public TableTest {
 protected:
  // A valid table: NR C8, AUNR N4, AB M, two records with memo texts.
  std::string good_table() {
    create_table("good", {{"nr", "c", 8, 0}, {"aunr", "n", 4, 0}, {"ab", "m", 0, 0}});
    for (int i = 1; i <= 2; ++i) {
      DBAPPEND();
      FIELD_SET("NR", "n" + std::to_string(i));
      FIELD_SET("AUNR", Number::integer(i));
      FIELD_SET("AB", "text " + std::to_string(i));
    }
    DBCLOSEALL();
    std::filesystem::copy_file("good.dbt", "bad.dbt", std::filesystem::copy_options::overwrite_existing);
    return read_file("good.dbf");
  }
  // Opens bad.dbf holding `bytes`, reads every field of every record; returns the first
  // dialog message ("" when none).
  std::string open_and_scan(const std::string& bytes) {
    write_file("bad.dbf", bytes);
    dialog_.shown.clear();
    dialog_.fallback = "Default";
    if (DBUSEAREA("bad")) {
      for (DBGOTOP(); !DBEOF(); DBSKIP(1))
        for (int i = 1; i <= FCOUNT(); ++i) (void)FIELDGET(i);
      for (DBGOBOTTOM(); !BOF(); DBSKIP(-1)) (void)DELETED();
      DBCLOSEAREA();
    }
    return dialog_.shown.empty() ? std::string() : dialog_.shown.front().lines.at(0);
  }
};

TEST_F(BadInput, DamagedHeadersAreRefusedWithTheirFailures) {
  const std::string good = good_table();
  auto with = [&](std::size_t at, std::string bytes) {
    std::string b = good;
    b.replace(at, bytes.size(), bytes);
    return b;
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"shorter than its header", good.substr(0, 20), "Error DBFNTX/1010  Read error: bad.dbf"},
      {"empty file", "", "Error DBFNTX/1010  Read error: bad.dbf"},
      {"wrong version byte", with(0, "\x05"), "Error DBFNTX/1012  Corruption detected: bad.dbf"},
      {"unknown field type", with(32 + 11, "D"), "Error DBFNTX/1012  Corruption detected: bad.dbf"},
      {"empty field name", with(32, std::string(1, '\0')), "Error DBFNTX/1012  Corruption detected: bad.dbf"},
      {"blank field name", with(32, "   "), "Error DBFNTX/1012  Corruption detected: bad.dbf"},
      {"widths overflow the record", with(32 + 16, "\xff\xff"),
       "Error DBFNTX/1012  Corruption detected: bad.dbf"},
      {"header length past the end", with(8, "\xff\x7f"), "Error DBFNTX/1012  Corruption detected: bad.dbf"},
      {"header length inside the header", with(8, "\x10\x00"),
       "Error DBFNTX/1012  Corruption detected: bad.dbf"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(open_and_scan(c.bytes), c.message);
    EXPECT_FALSE(USED());
  }
  // The choices follow the table of failures.
  open_and_scan(cases[2].bytes);
  EXPECT_EQ(dialog_.shown.front().choices, (std::vector<std::string>{"Quit", "Retry", "Default"}));
  open_and_scan(cases[3].bytes);
  EXPECT_EQ(dialog_.shown.front().choices, (std::vector<std::string>{"Quit", "Default"}));
}

TEST_F(BadInput, OtherVersionBytesAndSpareBytesAreAccepted) {
  const std::string good = good_table();
  std::string b = good;
  b[0] = static_cast<char>(0x87);
  b[32 + 10] = 'Z';  // byte 10 of a name is taken as 0x00
  EXPECT_EQ(open_and_scan(b), "");
  ASSERT_TRUE(DBUSEAREA("bad"));
  EXPECT_EQ(FIELDNAME(1), "NR");
  EXPECT_EQ(FIELD_TEXT("AB"), "text 1");
}

TEST_F(BadInput, BadMemoBlockNumbers) {
  const std::string good = good_table();
  const std::size_t ab = 130 + 13;  // record 1's AB field
  struct Case {
    const char* what;
    std::string field;
    std::string message;
    std::string text;
  } cases[] = {
      {"letters", "    12abc ", "Error DBFNTX/1012  Corruption detected: bad.dbt", ""},
      {"embedded blank", "   1 2    ", "Error DBFNTX/1012  Corruption detected: bad.dbt", ""},
      {"NUL first", std::string(1, '\0') + "garbage!!", "", ""},
      {"past the end", "   9999999", "", ""},
      {"huge", "9999999999", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string b = good;
    b.replace(ab, 10, c.field);
    EXPECT_EQ(open_and_scan(b), c.message);
    ASSERT_TRUE(DBUSEAREA("bad"));
    EXPECT_EQ(FIELD_TEXT("AB"), c.text);
    DBCLOSEAREA();
  }
}

TEST_F(BadInput, MemoWithoutMarkerReadsToTheEndOfTheFile) {
  good_table();
  std::string memo = read_file("good.dbt");
  memo.resize(512 + 6);  // "text 1" with no 0x1A and nothing after
  write_file("bad.dbt", memo);
  write_file("bad.dbf", read_file("good.dbf"));
  ASSERT_TRUE(DBUSEAREA("bad"));
  EXPECT_EQ(FIELD_TEXT("AB"), "text 1");
  DBSKIP(1);
  EXPECT_EQ(FIELD_TEXT("AB"), "");
  // A new text goes after the end, never over the header.
  FIELD_SET("AB", "new");
  EXPECT_EQ(FIELD_TEXT("AB"), "new");
  DBCLOSEAREA();
  EXPECT_EQ(read_file("bad.dbt").substr(0, 8), read_file("good.dbt").substr(0, 8).replace(0, 4, u32(3)));
}

TEST_F(BadInput, DamagedMemoHeaderNeverOverwritesTheHeader) {
  good_table();
  std::string memo = read_file("good.dbt");
  memo.replace(0, 4, u32(0));
  write_file("bad.dbt", memo);
  write_file("bad.dbf", read_file("good.dbf"));
  ASSERT_TRUE(DBUSEAREA("bad"));
  FIELD_SET("AB", "fresh");
  EXPECT_EQ(FIELD_TEXT("AB"), "fresh");
  DBSKIP(1);
  EXPECT_EQ(FIELD_TEXT("AB"), "text 2");
  DBCLOSEAREA();
  EXPECT_EQ(read_file("bad.dbt").substr(8, 7), "Quendal");
}

TEST_F(BadInput, MissingMemoFileRefusesTheOpen) {
  const std::string good = good_table();
  std::filesystem::remove("bad.dbt");
  EXPECT_EQ(open_and_scan(good), "Error DBFNTX/1002  Open error: bad.dbt");
  EXPECT_FALSE(USED());
}

// Random damage to a valid table and its memo file: every run ends in an orderly way.
TEST_F(BadInput, RandomDamageNeverCrashes) {
  const std::string good = good_table();
  const std::string memo = read_file("good.dbt");
  std::mt19937 rng(20261215);
  for (int round = 0; round < 1000; ++round) {
    std::string b = good;
    std::string m = memo;
    int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      std::string& target = (rng() % 4 == 0) ? m : b;
      if (target.empty()) continue;
      switch (rng() % 3) {
        case 0:
          target[rng() % target.size()] = static_cast<char>(rng());
          break;
        case 1:
          target.resize(rng() % target.size());
          break;
        default:
          target.insert(rng() % target.size(), std::string(rng() % 40, static_cast<char>(rng())));
      }
    }
    write_file("bad.dbt", m);
    try {
      open_and_scan(b);
    } catch (const ProgramEnd&) {
      // failures without a default (read error of a record) end the program: orderly
    }
    DBCLOSEALL();
  }
}

}  // namespace
}  // namespace wos::test
