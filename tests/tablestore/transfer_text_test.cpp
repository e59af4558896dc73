// Text transfer: SDF export and import and the delimited export, byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tablestore/dbf.h"
#include "tablestore/tablestore.h"
#include "tablestore/tablestore_support.h"
#include "values/settings.h"

namespace wos {
namespace {

using test::read_file;
using test::write_file;

// Cuts as well as fills: resize shortens a string longer than n, so callers pass text that fits
// the field.
std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

// The helpers leave their table open in the current area, and that is the table DBSDF and DBDELIM
// work on. The first argument of those calls is the direction: true writes the text file, false
// appends from it. A later create_table changes which table the next transfer uses.
class Transfer : public test::TableTest {
 protected:
  // A table with one C field `COUNTRY` of 80 holding these values, in the current area.
  void countries(const std::vector<std::string>& values) {
    create_table("cs1", {{"country", "c", 80, 0}});
    for (const std::string& v : values) {
      DBAPPEND();
      FIELD_SET("COUNTRY", v);
    }
  }
  // The `data` table of the import: DATA C10, FIELDN C3 (record of 13 bytes).
  void data_table() { create_table("data", {{"data", "c", 10, 0}, {"fieldn", "c", 3, 0}}); }

  // Reads at full field width, so the padding blanks show up in the comparison: a line "abc" gives
  // "abc       |   ". The loop leaves the cursor at the end of the table, so a test that checks
  // RECNO() must do it before calling this.
  std::vector<std::string> records() {
    std::vector<std::string> out;
    for (DBGOTOP(); !DBEOF(); DBSKIP(1)) out.push_back(FIELD_TEXT("DATA") + "|" + FIELD_TEXT("FIELDN"));
    return out;
  }
};

// Each line is the 80-character field plus CR LF, and one end byte 0x1A closes the file: 3 * 82 +
// 1 = 247. The name "words" comes without an extension and gets ".txt". The export leaves the
// cursor at the end of the table.
TEST_F(Transfer, SdfExportOfThreeRecordsIs247Bytes) {
  countries({"Spain", "Italy", "Chile"});
  EXPECT_TRUE(DBSDF(true, "words", {}));
  const std::string bytes = read_file("words.txt");
  ASSERT_EQ(bytes.size(), 247u);
  EXPECT_EQ(bytes, pad("Spain", 80) + "\r\n" + pad("Italy", 80) + "\r\n" + pad("Chile", 80) + "\r\n\x1A");
  EXPECT_TRUE(DBEOF());
}

TEST_F(Transfer, SdfExportThroughAUniqueIndexWritesEachKeyOnce) {
  countries({"Spain", "Italy", "Spain"});
  // The setting is on only while the index is built. It is off again before the export, so
  // dropping the second Spain has to come from the index itself, which also puts Italy before
  // Spain.
  settings().unique = true;
  DBCREATEINDEX("ucountry", "country");
  settings().unique = false;
  EXPECT_TRUE(DBSDF(true, "words.txt", {Text("country")}));
  EXPECT_EQ(read_file("words.txt"), pad("Italy", 80) + "\r\n" + pad("Spain", 80) + "\r\n\x1A");
  EXPECT_TRUE(DBEOF());
}

// Without a line even the end byte is left out, so the file exists with zero bytes. Both ways to
// get there are covered: a table without records, and one whose two records are both deleted.
TEST_F(Transfer, ExportOfNoLineIsAnEmptyFile) {
  countries({});
  EXPECT_TRUE(DBSDF(true, "none", {}));
  EXPECT_TRUE(std::filesystem::exists("none.txt"));
  EXPECT_EQ(read_file("none.txt"), "");
  countries({"Spain", "Italy"});
  DBGOTOP();
  DBDELETE();
  DBSKIP(1);
  DBDELETE();
  EXPECT_TRUE(DBDELIM(true, "deleted", {}));
  EXPECT_EQ(read_file("deleted.txt"), "");
}

TEST_F(Transfer, DeletedRecordsAreSkipped) {
  countries({"Spain", "Italy", "Chile"});
  DBGOTO(2);
  DBDELETE();
  EXPECT_TRUE(DBSDF(true, "words", {}));
  EXPECT_EQ(read_file("words.txt"), pad("Spain", 80) + "\r\n" + pad("Chile", 80) + "\r\n\x1A");
}

TEST_F(Transfer, FieldListOrderAndUnknownNames) {
  create_table("t", {{"a", "c", 3, 0}, {"b", "n", 4, 0}, {"c", "c", 2, 0}});
  DBAPPEND();
  FIELD_SET("A", "xy");
  FIELD_SET("B", Number::integer(7));
  FIELD_SET("C", "zz");
  // The list sets the column order, and names match despite blanks and case. The unknown name is
  // passed over, giving "zz" and then "xy " at its full width of 3. A list with only unknown names
  // returns false and creates no file.
  EXPECT_TRUE(DBSDF(true, "list", {Text(" c "), Text("nope"), Text("a")}));
  EXPECT_EQ(read_file("list.txt"), "zzxy \r\n\x1A");
  EXPECT_TRUE(DBDELIM(true, "all", {}));
  EXPECT_EQ(read_file("all.txt"), "\"xy\",7,\"zz\"\r\n\x1A");
  EXPECT_FALSE(DBSDF(true, "nothing", {Text("nope")}));
  EXPECT_FALSE(std::filesystem::exists("nothing.txt"));
}

// SDF keeps each number at its field width with the field's decimals: 2.5 in a field of 10 with 6
// decimals becomes "  2.500000". The delimited form drops the leading blanks. A blank number is
// written as zero in both.
TEST_F(Transfer, NumericImages) {
  create_table("n", {{"i", "n", 10, 0}, {"f", "n", 10, 6}, {"neg", "n", 6, 2}});
  DBAPPEND();
  FIELD_SET("I", Number::integer(3));
  FIELD_SET("F", Number::floating(2.5, 1));
  FIELD_SET("NEG", Number::floating(-3.25, 2));
  DBAPPEND();  // all blank: reads as 0
  EXPECT_TRUE(DBSDF(true, "n.txt", {}));
  EXPECT_EQ(read_file("n.txt"), "         3  2.500000 -3.25\r\n         0  0.000000  0.00\r\n\x1A");
  EXPECT_TRUE(DBDELIM(true, "d.txt", {}));
  EXPECT_EQ(read_file("d.txt"), "3,2.500000,-3.25\r\n0,0.000000,0.00\r\n\x1A");
}

// Integer fields as any program may have left them: the export writes each value's image
// (the number the bytes read as, laid out again in the field's width), whether the bytes
// already are that image or not.
TEST_F(Transfer, IntegerImagesOfStoredBytes) {
  const std::vector<std::string> stored = {
      "     7", "    -7", "     0", "999999", "-99999", "      ", "    -0",  "  0012", "  +12 ", "12    ",
      "  1 2 ", "   - 1", "    1.", "   1.5", "-",      "1e3   ", "\t   12", "    0 ", "    00", "   -01",
  };
  create_table("t", {{"n", "n", 6, 0}});
  std::string lines;
  // The odd spellings enter as import text, because FIELD_SET with a Number could not express
  // forms such as "  +12 " or "    -0". Padding matters for "-", the one entry shorter than the
  // field.
  for (const std::string& s : stored) lines += pad(s, 6) + "\r\n";
  write_file("in.txt", lines);
  ASSERT_TRUE(DBSDF(false, "in.txt", {}));
  ASSERT_EQ(LASTREC(), stored.size());
  // The expected text comes from the table store's own decode and encode functions, so by itself
  // it only shows that the export agrees with them. The literal comparisons further down pin the
  // first nine values independently.
  std::string expected;
  for (const std::string& s : stored) {
    char image[6];
    dbf::encode_number(dbf::decode_number(pad(s, 6), 0), 6, 0, image);
    expected += std::string(image, 6) + "\r\n";
  }
  EXPECT_TRUE(DBSDF(true, "out.txt", {}));
  EXPECT_EQ(read_file("out.txt"), expected + "\x1A");
  // The canonical ones are their own images; the others are not.
  EXPECT_EQ(expected.substr(0, 5 * 8), "     7\r\n    -7\r\n     0\r\n999999\r\n-99999\r\n");
  // A line is 6 characters plus CR LF, so offset 5 * 8 skips the five canonical values. The next
  // four are blank, "-0", "0012" and "+12", which come out as 0, 0, 12 and 12.
  EXPECT_EQ(expected.substr(5 * 8, 4 * 8), "     0\r\n     0\r\n    12\r\n    12\r\n");

  // Integers of eighteen digits, the longest read without the floating reading, come back
  // as they are.
  create_table("w", {{"n", "n", 20, 0}});
  DBAPPEND();
  FIELD_SET("N", Number::integer(123456789012345678));
  DBAPPEND();
  FIELD_SET("N", Number::integer(-123456789012345678));
  EXPECT_TRUE(DBDELIM(true, "w.txt", {}));
  EXPECT_EQ(read_file("w.txt"), "123456789012345678\r\n-123456789012345678\r\n\x1A");
}

TEST_F(Transfer, DelimitedLines) {
  create_table("matrix", {{"v1", "n", 10, 0}, {"v2", "n", 10, 0}, {"v3", "n", 10, 0}});
  DBAPPEND();
  FIELD_SET("V1", Number::integer(0));
  FIELD_SET("V2", Number::integer(2));
  FIELD_SET("V3", Number::integer(1));
  EXPECT_TRUE(DBDELIM(true, "matrix.txt", {}));
  EXPECT_EQ(read_file("matrix.txt"), "0,2,1\r\n\x1A");

  // The memo field is left out of both formats and takes no column in SDF. In the delimited form
  // trailing blanks are trimmed before the closing quote, an empty text becomes "", and quotes
  // inside a text are written as they are, not doubled.
  create_table("mixed", {{"name", "c", 50, 0}, {"memo", "m", 0, 0}, {"n", "n", 10, 0}, {"empty", "c", 5, 0}});
  DBAPPEND();
  FIELD_SET("NAME", "Spain");
  FIELD_SET("MEMO", "not transferred");
  FIELD_SET("N", Number::integer(12));
  DBAPPEND();
  FIELD_SET("NAME", "say \"hi\"  ");
  EXPECT_TRUE(DBDELIM(true, "mixed", {}));
  EXPECT_EQ(read_file("mixed.txt"), "\"Spain\",12,\"\"\r\n\"say \"hi\"\",0,\"\"\r\n\x1A");
  EXPECT_TRUE(DBSDF(true, "mixed_sdf", {}));
  EXPECT_EQ(read_file("mixed_sdf.txt"),
            pad("Spain", 50) + "        12     \r\n" + pad("say \"hi\"", 50) + "         0     \r\n\x1A");
}

struct ImportCase {
  const char* name;
  std::string file;
  // Also gives the expected position: after the import the cursor stands on the last appended
  // record, so its number equals the size of this list, or 1 when nothing was appended.
  std::vector<std::string> records;  // DATA|FIELDN
};

TEST_F(Transfer, SdfImportLines) {
  const std::string long_line = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  // A record holds 13 bytes, so "0123456789ABCDEF" fills DATA with ten, FIELDN with "ABC", and
  // loses "DEF". Only CR LF ends a line, and 0x1A counts as the end byte only as the last byte of
  // the file. The literal with 0x1A before "b" is split because "b" would otherwise be read as
  // part of the hex escape.
  const std::vector<ImportCase> cases = {
      {"two lines and the end byte", "abc\r\ndef\r\n\x1A", {"abc       |   ", "def       |   "}},
      {"last line without CR LF", "abc\r\n0123456789xyz", {"abc       |   ", "0123456789|xyz"}},
      {"empty lines", "\r\n\r\nabc\r\n", {"          |   ", "          |   ", "abc       |   "}},
      {"line longer than the record", "0123456789ABCDEF\r\nnext\r\n", {"0123456789|ABC", "next      |   "}},
      {"line much longer than the record", long_line + "\r\nnext", {"0123456789|ABC", "next      |   "}},
      {"CR LF split across the search steps",
       std::string(16, 'x') + "\r\nnext\r\n",
       {"xxxxxxxxxx|xxx", "next      |   "}},
      {"CR LF right after the first piece",
       std::string(17, 'y') + "\r\nnext\r\n",
       {"yyyyyyyyyy|yyy", "next      |   "}},
      {"long last line without CR LF", long_line + long_line, {"0123456789|ABC"}},
      {"long line then end byte only", long_line + "\x1A", {"0123456789|ABC"}},
      {"lone LF and CR are data", "ab\ncd\rx\r\n", {"ab\ncd\rx   |   "}},
      {"end byte inside a line is data",
       "a\x1A"
       "b\r\n",
       {"a\x1A"
        "b       |   "}},
      {"only the end byte", "\x1A", {}},
      {"empty file", "", {}},
      {"short last line ending in the end byte", "abc\x1A", {"abc       |   "}},
      {"CR at the very end", "abc\r", {"abc\r      |   "}},
  };
  for (const ImportCase& c : cases) {
    SCOPED_TRACE(c.name);
    data_table();
    write_file("in.txt", c.file);
    EXPECT_TRUE(DBSDF(false, "in", {}));
    EXPECT_EQ(RECNO(), c.records.empty() ? 1u : c.records.size()) << "on the last appended record";
    EXPECT_EQ(records(), c.records);
    DBCLOSEALL();
  }
}

TEST_F(Transfer, SdfImportFillsNumbersAndMemoStaysEmpty) {
  create_table("t", {{"word", "c", 4, 0}, {"ab", "m", 0, 0}, {"n", "n", 6, 2}});
  // The memo has no column, so N starts right after the 4 characters of WORD: "abcd 12.5 " gives "
  // 12.5 ". The second line ends before N, which stays blank and reads as 0; the third ends inside
  // it and still reads as -1.
  write_file("t.txt", "abcd 12.5 \r\nxy\r\nwxyz-1\r\n");
  EXPECT_TRUE(DBSDF(false, "t.txt", {}));
  ASSERT_EQ(LASTREC(), 3u);
  DBGOTOP();
  EXPECT_EQ(FIELD_TEXT("WORD"), "abcd");
  EXPECT_EQ(FIELD_TEXT("AB"), "");
  EXPECT_DOUBLE_EQ(FIELD_NUM("N").value(), 12.5);
  DBSKIP(1);
  EXPECT_EQ(FIELD_TEXT("WORD"), "xy  ");
  EXPECT_DOUBLE_EQ(FIELD_NUM("N").value(), 0);
  DBSKIP(1);
  EXPECT_DOUBLE_EQ(FIELD_NUM("N").value(), -1);
  EXPECT_FALSE(DELETED());
}

TEST_F(Transfer, SdfImportRoundTripAndIndexKeys) {
  countries({"Spain", "Italy", "Spain", "Chile"});
  settings().unique = true;
  DBCREATEINDEX("ucountry", "country");
  settings().unique = false;
  DBSDF(true, "words", {Text("country")});
  create_table("words", {{"word", "c", 50, 0}, {"varname", "c", 10, 0}});
  // The index is open before the import, so the seeks below find Italy only if appending adds the
  // keys. Exported lines are 80 wide and the new record 60, so VARNAME receives blanks and the
  // last 20 characters are dropped.
  DBCREATEINDEX("words", "word");
  EXPECT_TRUE(DBSDF(false, "words", {}));
  EXPECT_EQ(LASTREC(), 3u);
  EXPECT_TRUE(DBSEEK("Italy"));
  EXPECT_EQ(RECNO(), 2u);
  EXPECT_EQ(FIELD_TEXT("VARNAME"), pad("", 10));
  EXPECT_FALSE(DBSEEK("France"));
}

TEST_F(Transfer, ManyLinesStream) {
  data_table();
  std::string file;
  const int n = 200000;
  for (int i = 0; i < n; ++i)
    file += "line " + std::to_string(i) + (i % 7 == 0 ? std::string(30, '*') : "") + "\r\n";
  write_file("big.txt", file + "\x1A");
  EXPECT_TRUE(DBSDF(false, "big", {}));
  ASSERT_EQ(LASTREC(), static_cast<std::uint32_t>(n));
  DBGOTO(n);
  EXPECT_EQ(FIELD_TEXT("DATA"), "line 19999");
  DBGOTO(8);
  EXPECT_EQ(FIELD_TEXT("DATA") + FIELD_TEXT("FIELDN"), "line 7" + std::string(7, '*'));
  EXPECT_TRUE(DBSDF(true, "back", {}));
  // Every record goes out at its full 13 bytes plus CR LF, whatever the length of the line it came
  // from, plus one end byte: 200000 * 15 + 1.
  EXPECT_EQ(std::filesystem::file_size("back.txt"), static_cast<std::uintmax_t>(n) * 15 + 1);
}

TEST_F(Transfer, Failures) {
  DBCLOSEALL();
  // With no table open the dialog may end the run by throwing ProgramEnd; the catch lets the test
  // go on to check the message, which names the command for each direction.
  try {
    DBSDF(true, "x", {});
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(dialog_.last_message(), "Error DBCMD/2001  Workarea not in use: COPY TO");
  try {
    DBSDF(false, "x", {});
  } catch (const ProgramEnd&) {
  }
  EXPECT_EQ(dialog_.last_message(), "Error DBCMD/2001  Workarea not in use: APPEND FROM");

  data_table();
  EXPECT_FALSE(DBSDF(false, "missing", {}));
  EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1001  Open error: missing.txt");
  EXPECT_EQ(dialog_.last().choices, (std::vector<std::string>{"Quit", "Retry", "Default"}));

  // A directory holding the target name makes the creation fail every time, so the retry below
  // fails as well.
  std::filesystem::create_directory("taken.txt");
  EXPECT_FALSE(DBSDF(true, "taken", {}));
  EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1004  Create error: taken.txt");

  // Retry tries the creation again.
  const std::size_t shown = dialog_.shown.size();
  // The first answer repeats the creation, which fails and asks again; the second gives up and
  // returns false. That makes two more dialogs.
  dialog_.script = {"Retry", "Default"};
  EXPECT_FALSE(DBDELIM(true, "taken", {}));
  EXPECT_EQ(dialog_.shown.size(), shown + 2);
}

}  // namespace
}  // namespace wos
