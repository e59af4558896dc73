// Table and memo files byte for byte: creation, records, the N/C/M encodings, header
// rewrites and the memo file's blocks.
#include <ctime>

#include "tablestore/dbf.h"
#include "tablestore_support.h"
#include "values/number.h"

namespace wos::test {
namespace {

using Format = TableTest;

// Expected file start for a table with the fields NR and AUNR. The header length 98 is 32 bytes,
// two descriptors of 32, the carriage return and a zero byte. The record length 13 is the deletion
// flag plus 8 and 4. Only the record count varies between callers.
std::string nr_aunr_header(unsigned count) {
  return header(0x03, count, 98, 13) + descriptor("NR", 'C', 8, 0) + descriptor("AUNR", 'N', 4, 0) + "\r" +
         std::string(1, '\0');
}

TEST_F(Format, EmptyTableIsHeaderDescriptorsTerminatorAndMarker) {
  create_table("au", {{"nr", "c", 8, 0}, {"aunr", "n", 4, 0}});
  DBCLOSEALL();
  std::string bytes = read_table_masked("au.dbf");
  // 98 header bytes and the end marker; there are no records yet.
  ASSERT_EQ(bytes.size(), 99u);
  EXPECT_EQ(bytes, nr_aunr_header(0) + "\x1a");
  // The date bytes hold today's local date.
  std::string raw = read_file("au.dbf");
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // tm_year counts from 1900, as the date byte does. tm_mon counts from 0, so the month needs the
  // added 1.
  EXPECT_EQ(static_cast<unsigned char>(raw[1]), local.tm_year);
  EXPECT_EQ(static_cast<unsigned char>(raw[2]), local.tm_mon + 1);
  EXPECT_EQ(static_cast<unsigned char>(raw[3]), local.tm_mday);
}

TEST_F(Format, OneRecordTableIs112Bytes) {
  create_table("au", {{"nr", "c", 8, 0}, {"aunr", "n", 4, 0}});
  DBAPPEND();
  FIELD_SET("NR", "n1");
  FIELD_SET("AUNR", Number::integer(7));
  DBCLOSEAREA();
  std::string bytes = read_table_masked("au.dbf");
  // 98 header bytes, one record of 13 and the marker. In the record a blank deletion flag comes
  // first, then "n1" filled up with blanks to 8, then 7 set to the right in 4.
  ASSERT_EQ(bytes.size(), 112u);
  EXPECT_EQ(bytes, nr_aunr_header(1) + " n1         7\x1a");
}

TEST_F(Format, StructureTableLayout) {
  // With an empty second name DBCREATE makes an empty structure table and leaves it open, so the
  // field count and the end-of-file state can be asked at once. Its header takes 32 + 4 * 32 + 2 =
  // 162 bytes, its record 1 + 10 + 1 + 3 + 3 = 18.
  ASSERT_TRUE(DBCREATE("temp", ""));
  EXPECT_EQ(FCOUNT(), 4);
  EXPECT_TRUE(DBEOF());
  DBCLOSEAREA();
  EXPECT_EQ(read_table_masked("temp.dbf"),
            header(0x03, 0, 162, 18) + descriptor("FIELD_NAME", 'C', 10, 0) +
                descriptor("FIELD_TYPE", 'C', 1, 0) + descriptor("FIELD_LEN", 'N', 3, 0) +
                descriptor("FIELD_DEC", 'N', 3, 0) + "\r" + std::string(1, '\0') + "\x1a");
}

TEST_F(Format, CharacterWidthOver255UsesTheDecimalsByte) {
  create_table("wide", {{"big", "c", 300, 0}});
  DBAPPEND();
  // 400 characters go into a field of 300; the surplus is cut off without spilling into the bytes
  // behind the record.
  FIELD_SET("BIG", std::string(400, 'x'));
  EXPECT_EQ(FIELD_TEXT("BIG"), std::string(300, 'x'));
  DBCLOSEAREA();
  std::string bytes = read_file("wide.dbf");
  // The width 300 is 1 * 256 + 44. The low part stands in the descriptor's length byte and the
  // high part in its decimals byte, at 16 and 17 from the descriptor's start at 32.
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 16]), 44);
  EXPECT_EQ(static_cast<unsigned char>(bytes[32 + 17]), 1);
  // 66 header bytes for one field, a record of 1 + 300 and the marker.
  EXPECT_EQ(bytes.size(), 66u + 301u + 1u);

  // The structure table splits the width into decimals; creating from it restores it.
  ASSERT_TRUE(DBUSEAREA("wide"));
  ASSERT_TRUE(DBCOPYXSTRUCT("ws"));
  ASSERT_TRUE(DBUSEAREA("ws"));
  EXPECT_EQ(FIELD_NUM("FIELD_LEN").i, 44);
  EXPECT_EQ(FIELD_NUM("FIELD_DEC").i, 1);
  ASSERT_TRUE(DBCREATE("wide2", "ws"));
  DBCLOSEAREA();
  // Bytes 32 to 63 are the field's whole descriptor, so equality shows that 44 and 1 were joined
  // to 300 and split again in the same way.
  EXPECT_EQ(read_file("wide2.dbf").substr(32, 32), read_file("wide.dbf").substr(32, 32));
}

// One value written to an N field. When fits is false the stored text is asterisks over the full
// width and the write must also raise the width error.
struct NumberCase {
  int width, decimals;
  Number value;
  std::string stored;
  bool fits;
};

TEST_F(Format, NumbersAreWrittenThroughTheFieldConversion) {
  const NumberCase cases[] = {
      {4, 0, Number::integer(12345), "****", false},         {4, 0, Number::integer(123456), "****", false},
      {10, 6, Number::floating(0.5, 1), "  0.500000", true}, {10, 0, Number::integer(7), "         7", true},
      {7, 2, Number::floating(-3.25, 2), "  -3.25", true},   {4, 0, Number::integer(-999), "-999", true},
  };
  for (const NumberCase& c : cases) {
    SCOPED_TRACE(c.stored);
    create_table("num", {{"v", "n", c.width, c.decimals}});
    DBAPPEND();
    // The dialog outlives a single case, so its record is emptied right before the write; what is
    // counted below then comes from this FIELD_SET.
    dialog_.shown.clear();
    FIELD_SET("V", c.value);
    if (c.fits) {
      EXPECT_TRUE(dialog_.shown.empty());
    } else {
      ASSERT_EQ(dialog_.shown.size(), 1u);
      EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1021  Data width error: V");
      EXPECT_EQ(dialog_.last().choices, (std::vector<std::string>{"Quit", "Default"}));
    }
    DBCLOSEAREA();
    std::string bytes = read_file("num.dbf");
    // 66 header bytes for one field, then 1 to step over the deletion flag.
    EXPECT_EQ(bytes.substr(66 + 1, static_cast<std::size_t>(c.width)), c.stored);
  }
}

// Integers take a short way into N fields: the same bytes as the number-to-text conversion,
// asterisks when they do not fit.
TEST(FieldImages, IntegersAreLaidOutAsTheConversionLaysThemOut) {
  // Values on both sides of a change in length, such as 99 and 999999 to 1000000, with their
  // signs, and both ends of the 64-bit range. INT64_MIN has no positive counterpart, so code that
  // simply negates would overflow on it.
  const std::int64_t values[] = {0,   1,      -1,      7,        -7,    9,         10,        99,
                                 -99, 999999, 1000000, -1000000, 12345, INT64_MAX, INT64_MIN, INT64_MIN + 1};
  for (const std::int64_t v : values) {
    // The longest value, INT64_MIN, takes 19 digits and a sign, so 20 is the first width that
    // holds it and 21 leaves a leading blank.
    for (int width = 0; width <= 21; ++width) {
      SCOPED_TRACE(std::to_string(v) + " in " + std::to_string(width));
      Text text;
      const bool fits = str_fits(Number::integer(v), width, 0, text);
      // The question marks occur in no expected image, so a byte that encode_number leaves
      // unwritten shows up in the comparison.
      std::string field(static_cast<std::size_t>(width), '?');
      EXPECT_EQ(dbf::encode_number(Number::integer(v), width, 0, field.data()), fits);
      EXPECT_EQ(field, fits ? text : std::string(static_cast<std::size_t>(width), '*'));
    }
  }
}

// Raw field bytes and the number they must give. shown_width is the places before the point: 7
// wide with 2 decimals gives 7 - 2 - 1 = 4, while a field without decimals gives its whole width.
struct ReadCase {
  int width, decimals;
  std::string stored;
  double value;
  bool integer;
  int shown_width;
};

TEST_F(Format, NumbersReadBackWithTheFieldsWidthAndDecimals) {
  const ReadCase cases[] = {
      {4, 0, "    ", 0, true, 4},
      {7, 2, "  -3.25", -3.25, false, 4},
      {6, 0, "    42", 42, true, 6},
      {10, 6, "  0.123457", 0.123457, false, 3},
      {5, 0, " +17x", 17, true, 5},
      {6, 2, "\t 1.5 ", 1.5, false, 3},
      // Without decimals: a point with zeros after it still gives an integer, a fraction
      // a floating value; 19 digits, more than the short way takes, read all the same.
      {6, 0, "  12.0", 12, true, 6},
      {5, 0, "1.5  ", 1.5, false, 5},
      {4, 0, "-0  ", 0, true, 4},
      {20, 0, " 1234567890123456789", 1234567890123456789.0, true, 20},
  };
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.stored);
    create_table("num", {{"v", "n", c.width, c.decimals}});
    DBAPPEND();
    DBCLOSEAREA();
    std::string bytes = read_file("num.dbf");
    // The text is patched into the closed file because some of these forms, such as a tab or a
    // trailing letter, are not what a field write lays out. Each text is exactly as long as its
    // field, so the file keeps its size.
    bytes.replace(66 + 1, static_cast<std::size_t>(c.width), c.stored);
    write_file("num.dbf", bytes);
    ASSERT_TRUE(DBUSEAREA("num"));
    Number n = FIELD_NUM("V");
    EXPECT_EQ(n.is_integer, c.integer);
    EXPECT_DOUBLE_EQ(n.value(), c.value);
    EXPECT_EQ(n.width, c.shown_width);
    EXPECT_EQ(n.decimals, c.decimals);
    DBCLOSEAREA();
  }
}

TEST_F(Format, ChangingARecordLeavesTheHeaderAlone) {
  create_table("au", {{"nr", "c", 8, 0}, {"aunr", "n", 4, 0}});
  DBAPPEND();
  DBCLOSEAREA();
  std::string bytes = read_file("au.dbf");
  // A date in the past makes a header rewrite visible, since that would put today's date here.
  // Changing and deleting an existing record must not cause one.
  bytes[1] = 80;  // an old date
  bytes[2] = 2;
  bytes[3] = 3;
  write_file("au.dbf", bytes);
  ASSERT_TRUE(DBUSEAREA("au"));
  FIELD_SET("NR", "changed");
  DBDELETE();
  DBCLOSEAREA();
  std::string after = read_file("au.dbf");
  EXPECT_EQ(after.substr(0, 32), bytes.substr(0, 32));
  // The deletion flag and the 8 bytes of NR, right after the 98 header bytes.
  EXPECT_EQ(after.substr(98, 9), "*changed ");
}

TEST_F(Format, RewriteKeepsReservedBytesAsRead) {
  create_table("au", {{"nr", "c", 8, 0}});
  DBCLOSEAREA();
  std::string bytes = read_file("au.dbf");
  // A pattern that a freshly built header would not contain, so bytes that survive must have been
  // carried over from the file.
  for (int i = 12; i < 32; ++i) bytes[static_cast<std::size_t>(i)] = static_cast<char>(0xFF);
  bytes[0] = 0x07;
  write_file("au.dbf", bytes);
  ASSERT_TRUE(DBUSEAREA("au"));
  // The new record is what makes the header be rewritten. Bytes 0, 4 and 28 get set values, while
  // 12 to 27 and 29 to 31 must come back as they were read.
  DBAPPEND();
  DBCLOSEAREA();
  std::string after = read_file("au.dbf");
  EXPECT_EQ(after[0], 0x03);
  EXPECT_EQ(after.substr(12, 16), std::string(16, static_cast<char>(0xFF)));
  EXPECT_EQ(after[28], 0x01);
  EXPECT_EQ(after.substr(29, 3), std::string(3, static_cast<char>(0xFF)));
  EXPECT_EQ(after[4], 1);
}

TEST_F(Format, RecordCountComesFromTheFileSize) {
  create_table("au", {{"nr", "c", 8, 0}});
  for (int i = 0; i < 3; ++i) DBAPPEND();
  DBCLOSEAREA();
  std::string bytes = read_file("au.dbf");
  bytes[4] = 99;                        // the count bytes disagree
  bytes.pop_back();                     // no marker
  write_file("au.dbf", bytes + "abc");  // and a partial record
  ASSERT_TRUE(DBUSEAREA("au"));
  // The file now has 66 + 3 * 9 + 3 = 96 bytes. 30 bytes after the header hold three whole records
  // of 9, and the rest is dropped.
  EXPECT_EQ(LASTREC(), 3u);
}

// ---- Memo files ------------------------------------------------------------------------

std::string memo_header(unsigned next) {
  // The block number for the next text comes first. The header itself is block 0 of 512 bytes, so
  // a new memo file says 1.
  std::string h = u32(next) + u32(512) + std::string("Quendal") + std::string(1, '\0');
  return h + std::string(512 - h.size(), '\0');
}

TEST_F(Format, MemoFieldTableAndItsNewMemoFile) {
  create_table("core", {{"nr", "c", 8, 0}, {"aunr", "n", 4, 0}, {"ab", "m", 0, 0}});
  EXPECT_EQ(FCOUNT(), 3);
  DBCLOSEAREA();
  std::string bytes = read_table_masked("core.dbf");
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x83);
  // The third descriptor starts at 32 + 2 * 32 = 96. The memo field was asked for with width 0 and
  // gets 10, the room for a block number.
  EXPECT_EQ(bytes.substr(96, 32), descriptor("AB", 'M', 10, 0));
  EXPECT_EQ(read_file("core.dbt"), memo_header(1));
}

TEST_F(Format, MemoTextsAreAppendedBlockByBlock) {
  // Memo texts reach the file at the latest when the table is closed; each step closes
  // and reopens it to look at the bytes.
  auto reopen = [] {
    DBCLOSEAREA();
    ASSERT_TRUE(DBUSEAREA("core"));
    DBGOTO(1);
  };
  create_table("core", {{"ab", "m", 0, 0}});
  DBAPPEND();
  FIELD_SET("AB", "0123456789");
  reopen();
  std::string memo = read_file("core.dbt");
  // The text and two markers follow the header block directly; the last block is not filled up to
  // 512.
  ASSERT_EQ(memo.size(), 512u + 12u);
  EXPECT_EQ(memo.substr(0, 4), u32(2));
  EXPECT_EQ(memo.substr(512), "0123456789\x1a\x1a");
  EXPECT_EQ(FIELD_TEXT("AB"), "0123456789");

  std::string long_text(600, 'y');
  FIELD_SET("AB", long_text);
  EXPECT_EQ(FIELD_TEXT("AB"), long_text);  // read back before it reached the file
  reopen();
  memo = read_file("core.dbt");
  // 600 characters and two markers need 602 bytes, hence blocks 2 and 3, and the next free one is
  // 4. Block 2 starts at 1024.
  EXPECT_EQ(memo.substr(0, 4), u32(4));
  EXPECT_EQ(memo.substr(1024, 602), long_text + "\x1a\x1a");
  EXPECT_EQ(memo.substr(524, 500), std::string(500, '\0'));  // skipped bytes are zero
  EXPECT_EQ(FIELD_TEXT("AB"), long_text);

  // The same text again: a second copy; "" blanks the field and leaves the file alone.
  FIELD_SET("AB", long_text);
  reopen();
  EXPECT_EQ(read_file("core.dbt").substr(0, 4), u32(6));
  std::string before = read_file("core.dbt");
  FIELD_SET("AB", "");
  reopen();
  EXPECT_EQ(read_file("core.dbt"), before);
  EXPECT_EQ(FIELD_TEXT("AB"), "");
  FIELD_SET("AB", "0123456789");
  DBCLOSEAREA();
  std::string table = read_file("core.dbf");
  // Blanking the field used no block, so the last text went to block 6, and the field holds that
  // number set to the right.
  EXPECT_EQ(table.substr(66 + 1, 10), "         6");
}

TEST_F(Format, MemoTextsOfBlockSizeMinusOneReadBackWhole) {
  create_table("core", {{"ab", "m", 0, 0}, {"cd", "m", 0, 0}});
  DBAPPEND();
  // With one marker the text fills a block exactly; the second marker would run one byte over. The
  // text in CD is there to show whether either overwrites the other, both before and after
  // closing.
  std::string t511(511, 'a');
  FIELD_SET("AB", t511);
  FIELD_SET("CD", "next");
  EXPECT_EQ(FIELD_TEXT("AB"), t511);
  EXPECT_EQ(FIELD_TEXT("CD"), "next");
  DBCLOSEAREA();
  ASSERT_TRUE(DBUSEAREA("core"));
  EXPECT_EQ(FIELD_TEXT("AB"), t511);
  EXPECT_EQ(FIELD_TEXT("CD"), "next");
}

TEST_F(Format, MemoTextHoldingTheMarkerReadsUpToIt) {
  create_table("core", {{"ab", "m", 0, 0}});
  DBAPPEND();
  // The literal is split because d, e and f are hex digits and would otherwise be taken into the
  // escape.
  FIELD_SET("AB", std::string("abc\x1a"
                              "def"));
  EXPECT_EQ(FIELD_TEXT("AB"), "abc");
}

TEST_F(Format, WrongKindsAreDataTypeErrors) {
  create_table("t", {{"c", "c", 5, 0}, {"n", "n", 5, 0}, {"m", "m", 0, 0}});
  DBAPPEND();
  FIELD_SET("N", "text");
  EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1020  Data type error: N");
  EXPECT_EQ(dialog_.last().choices, (std::vector<std::string>{"Quit", "Default"}));
  FIELD_SET("C", Number::integer(1));
  EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1020  Data type error: C");
  FIELDPUT("M", Value{Number::integer(1)});
  EXPECT_EQ(dialog_.last_message(), "Error DBFNTX/1020  Data type error: M");
  // One failure for each wrong write, and the fields checked below are still blank.
  EXPECT_EQ(dialog_.shown.size(), 3u);
  EXPECT_EQ(FIELD_TEXT("C"), "     ");
  EXPECT_EQ(std::get<Text>(FIELDGET("M")), "");
}

}  // namespace
}  // namespace wos::test
