// GENERATE, loading with pass 1, and pass 2, checked on the files they leave: the table
// files are read back here with a reader of their own, independent of the table store.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/state.h"
#include "import/import.h"
#include "support/scratch.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/text.h"

namespace wos {
namespace {

using test::read_file;
using test::write_file;

// ---- A small dBASE reader -------------------------------------------------------------

struct Field {
  std::string name;
  char type;
  int width;
  int decimals;
};

unsigned u16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | static_cast<unsigned char>(b[at + 1]) << 8;
}
std::uint32_t u32(const std::string& b, std::size_t at) {
  return u16(b, at) | static_cast<std::uint32_t>(u16(b, at + 2)) << 16;
}

class Table {
 public:
  explicit Table(const std::string& name) : name_(name), bytes_(read_file(name + ".dbf")) {
    if (bytes_.size() < 32) throw std::runtime_error("no table " + name);
    header_length_ = u16(bytes_, 8);
    record_length_ = u16(bytes_, 10);
    for (std::size_t at = 32; at + 32 <= header_length_ && bytes_[at] != '\r'; at += 32) {
      Field f;
      f.name = std::string(bytes_.c_str() + at);  // up to the first 0x00
      f.type = bytes_[at + 11];
      f.width = static_cast<unsigned char>(bytes_[at + 16]);
      f.decimals = static_cast<unsigned char>(bytes_[at + 17]);
      if (f.type == 'C') f.width += f.decimals * 256, f.decimals = 0;
      offset_[f.name] = 1 + total_width_;
      total_width_ += f.width;
      fields_.push_back(f);
    }
  }
  const std::vector<Field>& fields() const { return fields_; }
  unsigned char version() const { return static_cast<unsigned char>(bytes_[0]); }
  std::uint32_t header_count() const { return u32(bytes_, 4); }
  std::size_t file_size() const { return bytes_.size(); }
  std::size_t header_length() const { return header_length_; }
  std::size_t count() const { return (bytes_.size() - header_length_) / record_length_; }

  // The raw bytes of a field of record k (from 1).
  std::string raw(std::size_t k, const std::string& field) const {
    const std::size_t at = header_length_ + (k - 1) * record_length_ + offset_.at(field);
    for (const Field& f : fields_)
      if (f.name == field) return bytes_.substr(at, static_cast<std::size_t>(f.width));
    throw std::runtime_error("no field " + field);
  }
  // The value without trailing blanks.
  std::string text(std::size_t k, const std::string& field) const {
    std::string s = raw(k, field);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  // A numeric field without its leading blanks.
  std::string number(std::size_t k, const std::string& field) const {
    std::string s = raw(k, field);
    s.erase(0, s.find_first_not_of(' '));
    return s;
  }
  // The memo text a field points to.
  std::string memo(std::size_t k, const std::string& field) const {
    const std::string digits = number(k, field);
    if (digits.empty()) return "";
    const std::string dbt = read_file(name_ + ".dbt");
    const std::size_t start = std::stoul(digits) * 512;
    const std::size_t end = dbt.find('\x1A', start);
    return dbt.substr(start, end == std::string::npos ? std::string::npos : end - start);
  }

 private:
  std::string name_;
  std::string bytes_;
  std::size_t header_length_ = 0;
  std::size_t record_length_ = 1;
  int total_width_ = 0;
  std::vector<Field> fields_;
  std::map<std::string, int> offset_;
};

std::string blanks(std::size_t n) { return std::string(n, ' '); }

// ---- GENERATE ---------------------------------------------------------------------------

class Catalogue : public test::InScratchDir {};

struct Expected {
  const char* table;
  std::vector<Field> fields;
};

const std::vector<Expected> kImportTables = {
    {"data", {{"DATA", 'C', 210, 0}, {"FIELDN", 'C', 3, 0}}},
    {"au", {{"NR", 'C', 8, 0}, {"AU", 'C', 80, 0}, {"AUNR", 'N', 4, 0}}},
    {"af", {{"NR", 'C', 8, 0}, {"AU", 'C', 80, 0}, {"AUNR", 'N', 4, 0}}},
    {"em", {{"NR", 'C', 8, 0}, {"AU", 'C', 80, 0}, {"AUNR", 'N', 4, 0}}},
    {"cs", {{"NR", 'C', 8, 0}, {"CSNR", 'N', 6, 0}, {"CS", 'C', 254, 0}, {"COUNTRY", 'C', 80, 0}}},
    {"cr",
     {{"NR", 'C', 8, 0},
      {"CR", 'C', 254, 0},
      {"RAU", 'C', 254, 0},
      {"RPY", 'N', 5, 0},
      {"JOURNALCR", 'C', 40, 0},
      {"DOI", 'C', 90, 0}}},
    {"core", {{"NR", 'C', 8, 0},    {"TI", 'C', 254, 0}, {"SO", 'C', 154, 0}, {"SE", 'C', 154, 0},
              {"LA", 'C', 10, 0},   {"DT", 'C', 50, 0},  {"AB", 'M', 10, 0},  {"SN", 'C', 15, 0},
              {"PU", 'C', 50, 0},   {"TC", 'N', 6, 0},   {"BP", 'C', 10, 0},  {"EP", 'C', 10, 0},
              {"PG", 'C', 3, 0},    {"J9", 'C', 40, 0},  {"PY", 'C', 10, 0},  {"PD", 'C', 10, 0},
              {"VL", 'C', 10, 0},   {"IS", 'C', 5, 0},   {"DOI", 'C', 50, 0}, {"UT", 'C', 30, 0},
              {"PMID", 'C', 10, 0}, {"RP", 'C', 254, 0}, {"DE", 'C', 254, 0}, {"NREF", 'N', 5, 0},
              {"WC", 'C', 254, 0},  {"SC", 'C', 254, 0}, {"ID", 'C', 254, 0}, {"FU", 'C', 254, 0},
              {"FX", 'C', 254, 0},  {"Z9", 'N', 6, 0},   {"U1", 'N', 6, 0},   {"U2", 'N', 6, 0},
              {"GA", 'C', 10, 0},   {"CR", 'C', 80, 0}}},
    {"csau", {{"NR", 'C', 8, 0}, {"AFNR", 'N', 6, 0}, {"CSNR", 'N', 6, 0}}},
};

TEST_F(Catalogue, CreatesEveryImportTableEmptyWithItsFieldsInOrder) {
  write_file("temp.dbf", "left over");
  write_file("core.dbf", std::string(3000, 'x'));  // an earlier table is replaced
  GENERATE();
  for (const Expected& e : kImportTables) {
    SCOPED_TRACE(e.table);
    const Table t(e.table);
    ASSERT_EQ(t.fields().size(), e.fields.size());
    for (std::size_t i = 0; i < e.fields.size(); ++i) {
      EXPECT_EQ(t.fields()[i].name, e.fields[i].name);
      EXPECT_EQ(t.fields()[i].type, e.fields[i].type);
      EXPECT_EQ(t.fields()[i].width, e.fields[i].width);
      EXPECT_EQ(t.fields()[i].decimals, e.fields[i].decimals);
    }
    EXPECT_EQ(t.header_count(), 0u);
    EXPECT_EQ(t.file_size(), t.header_length() + 1);
    EXPECT_EQ(t.version(), std::string(e.table) == "core" ? 0x83 : 0x03);
  }
  EXPECT_EQ(Table("core").fields().size(), 34u);
  EXPECT_EQ(Table("core").fields()[6].name, "AB");
  EXPECT_EQ(read_file("core.dbt").size(), 512u);
  EXPECT_FALSE(std::filesystem::exists("temp.dbf"));
}

// ---- Loading, pass 1 and pass 2 ----------------------------------------------------------

// Runs the stages from GENERATE on a normalised download given line by line.
void import_lines(const std::vector<std::string>& lines, bool final_line_end = true) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (i + 1 < lines.size() || final_line_end) text += "\r\n";
  }
  write_file("data2.txt", text);
  GENERATE();
  load_core_records();
  join_fields();
}

class Passes : public test::InScratchDir {};

// The load appends the split lines in one walk. It must leave data.dbf exactly as the
// fixed-width import of data2.txt followed by the two sweeps of the tag split does.
struct Data2Case {
  const char* name;
  std::string data2;
};
// Test names say enough; the bytes themselves would fill the log.
void PrintTo(const Data2Case& c, std::ostream* os) { *os << c.name; }

class LoadLikeSdfImport : public test::InScratchDir, public ::testing::WithParamInterface<Data2Case> {};

TEST_P(LoadLikeSdfImport, GivesTheSameDataTable) {
  write_file("data2.txt", GetParam().data2);
  GENERATE();
  load_core_records();
  const std::string loaded = test::read_table_masked("data.dbf");

  GENERATE();
  DBUSEAREA("data");
  DBSDF(false, "data2.txt", {});
  DBEVAL([] { FIELD_SET("FIELDN", SUBSTR(FIELD_TEXT("DATA"), 1, 3)); });
  DBEVAL([] { FIELD_SET("DATA", SUBSTR(FIELD_TEXT("DATA"), 4)); });
  DBCLOSEALL();
  EXPECT_EQ(loaded, test::read_table_masked("data.dbf"));
}

std::string varied(std::size_t n) {
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('a' + i % 26);
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Import1, LoadLikeSdfImport,
    ::testing::Values(
        Data2Case{"Empty", ""}, Data2Case{"Usual", "PT J\r\nAU Smith, J\r\n   Li, X\r\nER\r\n\r\nEF\r\n"},
        Data2Case{"NoFinalLineEnd", "PT J\r\nEF"}, Data2Case{"FinalCtrlZ", "PT J\r\nEF\r\n\x1A"},
        Data2Case{"CtrlZAfterLastLine", "PT J\r\nEF\x1A"}, Data2Case{"TwoCtrlZ", "EF\x1A\x1A"},
        Data2Case{"CtrlZInside", "A\x1A\r\nB\r\n"}, Data2Case{"LoneCrAndLf", "A\rB\nC\r\nD\r"},
        Data2Case{"EmptyLines", "\r\n\r\nX\r\n"}, Data2Case{"ShortLines", "A\r\nAB\r\nABC\r\nABCD"},
        Data2Case{"Line212", "TI " + varied(209) + "\r\nER\r\n"},
        Data2Case{"Line216", "TI " + varied(213) + "\r\nER\r\n"},
        Data2Case{"Line217", "TI " + varied(214) + "\r\nER\r\n"},
        Data2Case{"Line218", "TI " + varied(215) + "\r\nER\r\n"},
        Data2Case{"GiantLine", varied(5000) + "\r" + varied(300) + "\r\nEF\r\n\x1A"},
        Data2Case{"GiantLastLine", varied(5000) + "\x1A"}),
    [](const ::testing::TestParamInfo<Data2Case>& info) { return info.param.name; });

TEST_F(Passes, LoadingSplitsTagAndText) {
  import_lines({"FN Clarivate", "PT J", "", "A", "   continued", "AB" + std::string(250, 'x')});
  const Table data("data");
  ASSERT_EQ(data.count(), 6u);
  EXPECT_EQ(data.raw(1, "FIELDN"), "FN ");
  EXPECT_EQ(data.raw(1, "DATA"), "Clarivate" + blanks(201));
  EXPECT_EQ(data.raw(3, "FIELDN"), "   ");  // an empty line is a blank continuation line
  EXPECT_EQ(data.raw(4, "FIELDN"), "A  ");
  EXPECT_EQ(data.raw(5, "FIELDN"), "   ");
  EXPECT_EQ(data.raw(5, "DATA"), "continued" + blanks(201));
  // Characters 4 to 210 of a long line; the rest of the line is gone.
  EXPECT_EQ(data.raw(6, "FIELDN"), "ABx");
  EXPECT_EQ(data.raw(6, "DATA"), std::string(207, 'x') + blanks(3));
}

TEST_F(Passes, OneCoreRecordPerPublicationWithItsSingleLineFields) {
  import_lines({
      "FN Clarivate Analytics Web of Science",
      "VR 1.0",
      "PY 1999",  // before the first publication: ignored
      "PT J",
      "LA English",
      "DT Article",
      "PY 2009",
      "TC 12",
      "NR  19 ",
      "Z9 15",
      "U1 3",
      "U2 4",
      "SN 0138-9130",
      "PU SPRINGER",
      "BP 101",
      "EP 110",
      "PG 10",
      "J9 SCIENTOMETRICS",
      "PD MAY",
      "VL 80",
      "IS 2",
      "UT WOS:000265000000001",
      "PM 19000001",
      "GA 123AB",
      "DI 10.1007/s11192-009-0001-1",
      "RP Smith, J (reprint author), Univ X, Amst|||",
      "   erdam, Netherlands.",
      "DE BIBLIOMETRICS; COSINE",
      "   NETWORKS",
      "ER",
      "",
      "PT J",
      "TC 1",
      "TC 7",  // a repeated tag: the later line counts
      "ER",
      "",
      "PT B",  // none of the tags
      "ER",
      "",
      "EF",
  });
  const Table core("core");
  ASSERT_EQ(core.count(), 3u);
  EXPECT_EQ(core.header_count(), 3u);
  EXPECT_EQ(core.raw(1, "NR"), "n1      ");
  EXPECT_EQ(core.raw(2, "NR"), "n2      ");
  EXPECT_EQ(core.raw(3, "NR"), "n3      ");

  EXPECT_EQ(core.text(1, "LA"), "English");
  EXPECT_EQ(core.text(1, "DT"), "Article");
  EXPECT_EQ(core.raw(1, "PY"), "2009      ");
  EXPECT_EQ(core.raw(1, "TC"), "    12");
  EXPECT_EQ(core.raw(1, "NREF"), "   19");
  EXPECT_EQ(core.number(1, "Z9"), "15");
  EXPECT_EQ(core.number(1, "U1"), "3");
  EXPECT_EQ(core.number(1, "U2"), "4");
  EXPECT_EQ(core.text(1, "SN"), "0138-9130");
  EXPECT_EQ(core.text(1, "PU"), "SPRINGER");
  EXPECT_EQ(core.text(1, "BP"), "101");
  EXPECT_EQ(core.text(1, "EP"), "110");
  EXPECT_EQ(core.raw(1, "PG"), "10 ");
  EXPECT_EQ(core.text(1, "J9"), "SCIENTOMETRICS");
  EXPECT_EQ(core.text(1, "PD"), "MAY");
  EXPECT_EQ(core.text(1, "VL"), "80");
  EXPECT_EQ(core.text(1, "IS"), "2");
  EXPECT_EQ(core.text(1, "UT"), "WOS:000265000000001");
  EXPECT_EQ(core.text(1, "PMID"), "19000001");
  EXPECT_EQ(core.text(1, "GA"), "123AB");
  EXPECT_EQ(core.text(1, "DOI"), "10.1007/s11192-009-0001-1");
  // RP: the first line only, its marker removed; DE: the first line only.
  EXPECT_EQ(core.text(1, "RP"), "Smith, J (reprint author), Univ X, Amst");
  EXPECT_EQ(core.text(1, "DE"), "BIBLIOMETRICS; COSINE");

  EXPECT_EQ(core.raw(2, "TC"), "     7");
  // Absent tags: blank texts and zeros.
  for (const char* field : {"LA", "DT", "PY", "RP", "DE", "DOI", "GA", "TI", "SO", "WC"})
    EXPECT_EQ(core.text(3, field), "") << field;
  for (const char* field : {"TC", "NREF", "Z9", "U1", "U2"}) EXPECT_EQ(core.number(3, field), "0") << field;
  EXPECT_EQ(core.number(3, "AB"), "");
}

TEST_F(Passes, BrokenFirstLineKeepsItsMarkerExceptInRp) {
  import_lines({"PT J", "DE ALPHA; BET|||", "   A; GAMMA", "SO JOURNAL OF|||", "   X", "ER"});
  const Table core("core");
  EXPECT_EQ(core.text(1, "DE"), "ALPHA; BET|||");
}

TEST_F(Passes, NoPublicationTagGivesAnEmptyCore) {
  import_lines({"FN Clarivate", "VR 1.0", "AU Smith, J", "TI Nothing", "EF"});
  EXPECT_EQ(Table("core").count(), 0u);
  EXPECT_EQ(Table("au").count(), 0u);
  EXPECT_EQ(Table("data").count(), 5u);
}

TEST_F(Passes, PublicationTagAsTheLastLineStillGetsItsRecord) {
  import_lines({"PT J", "TI One", "PT J"}, false);
  const Table core("core");
  ASSERT_EQ(core.count(), 2u);
  EXPECT_EQ(core.text(1, "TI"), "One");
  EXPECT_EQ(core.raw(2, "NR"), "n2      ");
  EXPECT_EQ(core.text(2, "TI"), "");
}

// Where pass 1 begins and ends: after the first tag containing "PT" (anywhere in the
// tag), one record per publication; the first publication needs a line after its "PT"
// line, a later "PT " line gets its record even as the last line.
TEST_F(Passes, PublicationCountsAtTheEdgesOfData) {
  const struct {
    std::vector<std::string> lines;
    std::uint32_t records;
  } cases[] = {
      {{"PT J"}, 0},
      {{"FN Clarivate", "PT J"}, 0},
      {{"PT J", "PT J"}, 2},
      {{"PT J", "", "PT J", "ER"}, 2},
      {{"XPTY", "TI One"}, 1},       // the tag "XPT" opens the first publication
      {{"XPTY", "PTJ", "TI A"}, 1},  // "PTJ" is no "PT ": a line of the first one
      {{"AU Smith", "TI None"}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.lines.front() + " ... " + c.lines.back());
    import_lines(c.lines, false);
    EXPECT_EQ(Table("core").count(), c.records);
    EXPECT_EQ(Table("data").count(), c.lines.size());
  }
}

TEST_F(Passes, TitlesAreJoinedAndTheirMarkersRemoved) {
  import_lines({
      "PT J", "TI A study of X", "ER",                          // one line
      "PT J", "TI A stu|||",     "   dy of X", "ER",            // broken once
      "PT J", "TI A stu|||",     "   dy o|||", "   f X", "ER",  // broken twice
      "PT J", "TI A study",      "   of X",    "ER",            // a genuine continuation
      "PT J", "TI A stu|||",     "ER",                          // a lone broken piece
  });
  const Table core("core");
  ASSERT_EQ(core.count(), 5u);
  EXPECT_EQ(core.text(1, "TI"), "A study of X");
  EXPECT_EQ(core.text(2, "TI"), "A study of X");
  EXPECT_EQ(core.text(3, "TI"), "A study o f X");
  EXPECT_EQ(core.text(4, "TI"), "A study of X");
  EXPECT_EQ(core.text(5, "TI"), "A stu|||");
}

// Titles made of bars, blanks and letters, where removing one "||| " can make another:
// the title is what joining by the rule gives, line by line, with STRTRAN over the whole
// text after each line.
TEST_F(Passes, TitleMarkerRemovalFollowsTheRuleOnAwkwardPieces) {
  std::mt19937 random(11);
  const char* tokens[] = {"|", "||", "|||", " ", "  ", "a", "||| ", "bc"};
  std::vector<std::string> lines;
  std::vector<std::string> expected;
  const auto pad = [](const std::string& piece) { return piece + blanks(210 - piece.size()); };
  for (int title = 0; title < 200; ++title) {
    lines.push_back("PT J");
    std::string accumulated;
    const int pieces = 1 + static_cast<int>(random() % 12);
    for (int i = 0; i < pieces; ++i) {
      std::string piece;
      const int n = static_cast<int>(random() % 40);
      for (int t = 0; t < n; ++t) piece += tokens[random() % 8];
      lines.push_back((i == 0 ? "TI " : "   ") + piece);
      if (i == 0) {
        accumulated = pad(piece);
      } else {
        accumulated = STRTRAN(TRIM(accumulated) + " " + pad(piece), "||| ", "");
      }
    }
    accumulated.resize(254, ' ');
    expected.push_back(accumulated.substr(0, 254));
  }
  import_lines(lines);
  const Table core("core");
  ASSERT_EQ(core.count(), expected.size());
  for (std::size_t k = 1; k <= expected.size(); ++k) EXPECT_EQ(core.raw(k, "TI"), expected[k - 1]) << k;
}

// Fields of very many lines: what reaches the field is the same however long they run.
TEST_F(Passes, FieldsOfManyLinesKeepTheirBeginning) {
  std::vector<std::string> lines = {"PT J", "WC FIRST", "SO SOURCE", "TI TITLE|||"};
  for (int i = 0; i < 3000; ++i) lines.push_back("   piece " + std::to_string(i) + "|||");
  lines.insert(lines.begin() + 3, "   more");
  lines.push_back("ER");
  import_lines(lines);
  // The first marker goes with the blank after it; later pieces are joined by one blank.
  std::string title = "TITLEpiece 0";
  for (int i = 1; i < 3000 && title.size() < 254; ++i) title += " piece " + std::to_string(i);
  const Table core("core");
  EXPECT_EQ(core.raw(1, "TI"), title.substr(0, 254));
  EXPECT_EQ(core.text(1, "SO"), "SOURCE more");
}

TEST_F(Passes, OtherJoinedFieldsKeepTheirMarkers) {
  import_lines({
      "PT J",
      "WC ECOLOGY; ZOO|||",
      "   LOGY",
      "SC Life Sciences",
      "   & Biomedicine",
      "ID KEY ONE; KEY|||",
      "   TWO",
      "FU Fund A",
      "FX Text of|||",
      "   funding",
      "SO JOURNAL OF|||",
      "   THINGS",
      "SE SERIES",
      "   TWO   ",
      "ER",
  });
  const Table core("core");
  EXPECT_EQ(core.text(1, "WC"), "ECOLOGY; ZOO||| LOGY");
  EXPECT_EQ(core.text(1, "SC"), "Life Sciences & Biomedicine");
  EXPECT_EQ(core.text(1, "ID"), "KEY ONE; KEY||| TWO");
  EXPECT_EQ(core.text(1, "FU"), "Fund A");
  EXPECT_EQ(core.text(1, "FX"), "Text of||| funding");
  EXPECT_EQ(core.text(1, "SO"), "JOURNAL OF||| THINGS");
  EXPECT_EQ(core.text(1, "SE"), "SERIES TWO");
}

TEST_F(Passes, JoinedFieldsAreCutToTheirWidths) {
  const std::string piece(150, 'w');
  import_lines({"PT J", "TI " + piece, "   " + piece, "SO " + piece, "   " + piece, "ER"});
  const Table core("core");
  EXPECT_EQ(core.raw(1, "TI"), (piece + " " + piece).substr(0, 254));
  EXPECT_EQ(core.raw(1, "SO"), (piece + " " + piece).substr(0, 154));
}

// A 600-character abstract on one input line: normalisation breaks it into pieces, and
// AB holds them joined with the marker and a blank at each break, trailing blanks at the
// end. Every intermediate text stays in the memo file.
TEST_F(Passes, LongAbstractKeepsMarkersAndEveryIntermediateVersion) {
  std::string abstract;
  for (int i = 0; i < 600; ++i) abstract += static_cast<char>('a' + i % 26);
  write_file("data.txt", "PT J\nAB " + abstract + "\nER\n\nPT J\nTI No abstract\nER\n\nEF\n");
  normalise_input();
  GENERATE();
  load_core_records();
  join_fields();
  // "PT J\n" fills bytes 0-4, so the line's blocks end at abstract[92], [192], ... [592].
  const std::string expected = abstract.substr(0, 192) + "||| " + abstract.substr(192, 100) + "||| " +
                               abstract.substr(292, 100) + "||| " + abstract.substr(392, 100) + "||| " +
                               abstract.substr(492, 100) + "||| " + abstract.substr(592) + blanks(202);
  const Table core("core");
  ASSERT_EQ(core.count(), 2u);
  EXPECT_EQ(core.memo(1, "AB"), expected);
  EXPECT_EQ(core.memo(2, "AB"), "");
  // One text per line of the field (six pieces), each ended by two 0x1A bytes.
  const std::string dbt = read_file("core.dbt");
  std::size_t texts = 0;
  for (std::size_t at = dbt.find("\x1A\x1A"); at != std::string::npos; at = dbt.find("\x1A\x1A", at + 2))
    ++texts;
  EXPECT_EQ(texts, 6u);
}

TEST_F(Passes, NameListsGiveOneRecordPerLineInInputOrder) {
  import_lines({
      "PT J",
      "AU Smith, J",
      "   Jones, K",
      "   Li, X",
      "   Wu, Y",
      "   Ng, Z",
      "AF Smith, John",
      "   Jones, Kim",
      "EM js@x.example; kj@y.example",
      "TI Title",
      "ER",
      "",
      "PT J",
      "AU Solo, S",
      "ER",
  });
  const Table au("au");
  ASSERT_EQ(au.count(), 6u);
  const char* names[] = {"Smith, J", "Jones, K", "Li, X", "Wu, Y", "Ng, Z"};
  for (std::size_t k = 1; k <= 5; ++k) {
    EXPECT_EQ(au.text(k, "AU"), names[k - 1]);
    EXPECT_EQ(au.raw(k, "NR"), "n1      ");
    EXPECT_EQ(au.raw(k, "AUNR"), "   " + std::to_string(k));
  }
  EXPECT_EQ(au.text(6, "AU"), "Solo, S");
  EXPECT_EQ(au.text(6, "NR"), "n2");
  EXPECT_EQ(au.number(6, "AUNR"), "1");

  const Table af("af");  // the second publication has no AF lines
  ASSERT_EQ(af.count(), 2u);
  EXPECT_EQ(af.text(2, "AU"), "Jones, Kim");
  EXPECT_EQ(af.number(2, "AUNR"), "2");

  const Table em("em");
  ASSERT_EQ(em.count(), 1u);
  EXPECT_EQ(em.text(1, "AU"), "js@x.example; kj@y.example");

  EXPECT_EQ(Table("core").text(1, "TI"), "Title");
  EXPECT_TRUE(std::filesystem::exists("au.ntx"));
}

// Positioned text during the import: loading adds its line at row 13 below the opening's
// line at row 12; pass 2 clears the screen and shows its line at row 14.
// Pass 2 hands every line of data to pass 4, which makes cr as its own walk over data
// does: each download is imported both ways (the stage of pass 4 then leaves cr as it
// is) and cr is read back. The paper key of a reference is that of the n-th core record at
// the n-th "PT " line, also when the first tag holding "PT" is another one; a reference
// waiting for its DOI or the rest of a broken line at the end of data gets a blank piece.
TEST_F(Passes, Pass2HandsItsLinesToPass4) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> cr;  // NR|CR|DOI
  };
  const std::vector<Case> cases = {
      {"plain",
       {"FN x", "PT J", "CR Smith J, 2009, J X, V1, P1, DOI", "   10.1/a", "   Lee K, 2001, J Y, V2, P3",
        "AU Doe, A", "ER", "PT J", "CR Kim H, 2002, J Z|||", "   , V4, P5", "ER"},
       {"n1|Smith J, 2009, J X, V1, P1|DOI 10.1/a", "n1|Lee K, 2001, J Y, V2, P3|",
        "n2|Kim H, 2002, J Z, V4, P5|"}},
      {"first PT tag another",
       {"PTX odd", "CR Early A, 2000, J E, V1, P1", "PT J", "CR Smith J, 2009, J X, V1, P1", "ER", "PT J",
        "CR Doe A, 2010, J Y, V2, P2", "ER"},
       {"n1|Smith J, 2009, J X, V1, P1|", "n2|Doe A, 2010, J Y, V2, P2|"}},
      {"pieces at the end",
       {"PT J", "CR Smith J, 2009, J X, V1, P1, DOI"},
       {"n1|Smith J, 2009, J X, V1, P1|DOI"}},
      {"marker at the end", {"PT J", "CR Roe B, 2004, J W|||"}, {"n1|Roe B, 2004, J W|"}},
      {"piece that is a PT line",
       {"PT J", "CR Roe B, 2004, J W, DOI", "PT J", "CR Doe A, 2010, J Y, V2, P2", "ER"},
       {"n1|Roe B, 2004, J W|DOI J", "n1|Doe A, 2010, J Y, V2, P2|"}},
      {"no PT line", {"CR Smith J, 2009, J X, V1, P1", "ER"}, {}},
  };
  for (const Case& c : cases) {
    for (const bool with_pass2 : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (with_pass2 ? ", handed over by pass 2" : ", pass 4 alone"));
      std::string text;
      for (const std::string& line : c.lines) text += line + "\r\n";
      write_file("data2.txt", text);
      GENERATE();
      load_core_records();
      if (with_pass2) join_fields();
      cited_references();
      const Table cr("cr");
      EXPECT_EQ(cr.header_count(), cr.count());
      std::vector<std::string> rows;
      for (std::size_t k = 1; k <= cr.count(); ++k)
        rows.push_back(cr.text(k, "NR") + "|" + cr.text(k, "CR") + "|" + cr.text(k, "DOI"));
      EXPECT_EQ(rows, c.cr);
    }
  }
}

TEST_F(Passes, ShowsItsProgressLines) {
  auto& screen = console::screen();
  const auto shown_at = [&screen](int row) {
    std::string text = screen.row_text(row);
    text.erase(text.find_last_not_of(' ') + 1);
    return text;
  };
  CLS();
  DEVPOS(12, 1);
  DEVOUT("Processing. Please wait.");
  write_file("data2.txt", "PT J\r\nER\r\n");
  GENERATE();
  load_core_records();
  EXPECT_EQ(shown_at(12), " Processing. Please wait.");
  EXPECT_EQ(shown_at(13), " Processing. Please wait.");
  join_fields();
  EXPECT_EQ(shown_at(12), "");
  EXPECT_EQ(shown_at(13), "");
  EXPECT_EQ(shown_at(14), " Processing. Please wait.");
}

// Any bytes as data.txt: the first half of the import finishes, and core holds one
// record per publication of data (lines from the first tag containing "PT", a new one
// at every "PT " line).
struct BadInput {
  const char* name;
  std::string bytes;
};
void PrintTo(const BadInput& c, std::ostream* os) { *os << c.name; }

class AnyBytes : public test::InScratchDir, public ::testing::WithParamInterface<BadInput> {};

TEST_P(AnyBytes, ImportFinishesWithOneCoreRecordPerPublication) {
  write_file("data.txt", GetParam().bytes);
  normalise_input();
  GENERATE();
  load_core_records();
  join_fields();

  const Table data("data");
  std::size_t first = 0;
  while (first < data.count() && data.raw(first + 1, "FIELDN").find("PT") == std::string::npos) ++first;
  std::size_t publications = 0;
  if (first + 1 < data.count()) {
    publications = 1;
    for (std::size_t k = first + 2; k <= data.count(); ++k) publications += data.raw(k, "FIELDN") == "PT ";
  }
  EXPECT_EQ(Table("core").count(), publications);
}

std::string garbage(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s;
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(random() & 0xFF);
  return s;
}

// Garbage that is mostly tagged lines: random tags (PT among them), texts and breaks.
std::string tagged_garbage(std::size_t lines, unsigned seed) {
  std::mt19937 random(seed);
  const char* tags[] = {"PT ", "AU ", "AF ", "EM ", "TI ", "AB ", "SO ", "TC ", "   ", "ER", "", "PT"};
  std::string s;
  for (std::size_t i = 0; i < lines; ++i) {
    s += tags[random() % 12];
    s += std::string(random() % 400, static_cast<char>('a' + random() % 26));
    s += random() % 5 == 0 ? "\r\n" : "\n";
  }
  return s;
}

INSTANTIATE_TEST_SUITE_P(
    Import1, AnyBytes,
    ::testing::Values(BadInput{"Empty", ""}, BadInput{"BinaryGarbage", garbage(300000, 7)},
                      BadInput{"NulBytes", std::string(5000, '\0')},
                      BadInput{"NoPublicationTag", "FN x\nVR 1.0\nAU Smith, J\nEF\n"},
                      BadInput{"OneGiantLine", "PT " + std::string(1'000'000, 'x')},
                      BadInput{"OnlyBlankLines", std::string(3000, ' ') + "\n   \n\n \n"},
                      BadInput{"MissingFinalLineEnd", "PT J\nTI A title\nAU Smith, J\nER\nEF"},
                      BadInput{"OnlyCarriageReturns", std::string(1000, '\r')},
                      BadInput{"TaggedGarbage", tagged_garbage(20000, 3)}),
    [](const ::testing::TestParamInfo<BadInput>& info) { return info.param.name; });

// A scripted failure dialog answering "Default".
class DefaultDialog : public FailureDialog {
 public:
  int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override {
    messages.push_back(lines.empty() ? "" : lines[0]);
    for (std::size_t i = 0; i < choices.size(); ++i)
      if (choices[i] == "Default") return static_cast<int>(i);
    return 0;
  }
  std::vector<std::string> messages;
};

TEST_F(Passes, MissingData2IsAnOpenErrorAndDefaultLoadsNothing) {
  DefaultDialog dialog;
  set_failure_dialog(&dialog);
  GENERATE();
  load_core_records();
  set_failure_dialog(nullptr);
  ASSERT_EQ(dialog.messages.size(), 1u);
  EXPECT_NE(dialog.messages[0].find("Open error: data2.txt"), std::string::npos) << dialog.messages[0];
  EXPECT_EQ(Table("data").count(), 0u);
  EXPECT_EQ(Table("core").count(), 0u);
}

TEST_F(Passes, CountTooWideForItsFieldIsADataWidthError) {
  DefaultDialog dialog;
  set_failure_dialog(&dialog);
  import_lines({"PT J", "TC 1234567", "NR 123456", "ER"});
  set_failure_dialog(nullptr);
  ASSERT_EQ(dialog.messages.size(), 2u);
  EXPECT_NE(dialog.messages[0].find("Data width error"), std::string::npos) << dialog.messages[0];
  const Table core("core");
  EXPECT_EQ(core.raw(1, "TC"), "******");
  EXPECT_EQ(core.raw(1, "NREF"), "*****");
}

}  // namespace
}  // namespace wos
