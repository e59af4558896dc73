// The country collaboration analysis on hand-made cs tables: vocabulary, occurrence
// matrix, co-occurrence and cosine, export files and the result screen.
#include "analysis/analysis.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "analysis/internal.h"
#include "console/console.h"
#include "console/frontend.h"
#include "console/keys.h"
#include "console/state.h"
#include "support/scratch.h"
#include "support/tables.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/files.h"
#include "values/number.h"
#include "values/settings.h"

namespace wos {
namespace {

using test::read_file;

// ---- An independent reader of table files -----------------------------------------------

struct DbfField {
  std::string name;
  char type;
  int width;
  int decimals;
};

struct Dbf {
  std::vector<DbfField> fields;
  std::vector<std::string> records;  // whole records, deletion flag first

  int index(const std::string& name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
      if (fields[i].name == name) return static_cast<int>(i);
    ADD_FAILURE() << "no field " << name;
    return -1;
  }
  std::string cell(std::size_t rec, const std::string& name) const {
    const int f = index(name);
    if (f < 0 || rec >= records.size()) return {};
    std::size_t off = 1;
    for (int i = 0; i < f; ++i) off += static_cast<std::size_t>(fields[static_cast<std::size_t>(i)].width);
    return records[rec].substr(off, static_cast<std::size_t>(fields[static_cast<std::size_t>(f)].width));
  }
  std::string trimmed(std::size_t rec, const std::string& name) const {
    std::string s = cell(rec, name);
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
  }
};

Dbf read_dbf(const std::string& file) {
  const std::string b = read_file(file);
  Dbf t;
  if (b.size() < 32) {
    ADD_FAILURE() << file << " is not a table";
    return t;
  }
  const auto u16 = [&](std::size_t o) {
    return static_cast<std::size_t>(static_cast<unsigned char>(b[o])) |
           static_cast<std::size_t>(static_cast<unsigned char>(b[o + 1])) << 8;
  };
  const std::size_t header = u16(8), reclen = u16(10);
  for (std::size_t o = 32; o + 32 <= header && b[o] != '\r'; o += 32) {
    DbfField f;
    f.name = std::string(b.c_str() + o);
    f.type = b[o + 11];
    f.width = static_cast<unsigned char>(b[o + 16]);
    f.decimals = static_cast<unsigned char>(b[o + 17]);
    if (f.type == 'C') f.width += 256 * f.decimals, f.decimals = 0;
    t.fields.push_back(f);
  }
  for (std::size_t o = header; reclen > 0 && o + reclen <= b.size(); o += reclen)
    t.records.push_back(b.substr(o, reclen));
  return t;
}

std::string pad(std::string s, std::size_t width) {
  s.resize(width, ' ');
  return s;
}

// ---- Console and failure handler for the tests -------------------------------------------

class Transcript : public console::Display {
 public:
  explicit Transcript(std::vector<std::string>* screens) : screens_(screens) {}
  void at_key_wait(const console::Screen& s) override { screens_->push_back(console::screen_text(s)); }

 private:
  std::vector<std::string>* screens_;
};

class EnterKeys : public console::KeySource {
 public:
  int read_key() override { return console::kEnter; }
};

// Answers every failure dialog with "Default" when it is offered and wanted, else "Quit".
class ScriptedDialog : public FailureDialog {
 public:
  bool take_default = false;
  std::vector<std::string> shown;
  int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override {
    std::string text;
    for (const auto& l : lines) text += l + "\n";
    shown.push_back(text);
    for (std::size_t i = 0; take_default && i < choices.size(); ++i)
      if (choices[i] == "Default") return static_cast<int>(i);
    return 0;
  }
};

struct Address {
  std::string nr;
  std::string country;
};

class Analysis : public test::InScratchDir {
 protected:
  void SetUp() override {
    settings() = Settings{};
    set_decimals_setting(2);
    console::attach(25, 80, std::make_unique<Transcript>(&screens_), std::make_unique<EnterKeys>());
    set_failure_dialog(&dialog_);
    set_report_sink([this](const std::string& s) { report_ += s; });
  }
  void TearDown() override {
    DBCLOSEALL();
    SET(kSetPrinterFile, Value{Text()});
    SET(kSetAlternateFile, Value{Text()});
    set_failure_dialog(nullptr);
    set_report_sink({});
  }

  // cs as the import leaves it: NR C8, CSNR N6, CS C254, COUNTRY C80.
  static void make_cs(const std::vector<Address>& rows) {
    DBSELECTAREA(1);
    test::create_table("cs", test::kCsLayout);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      DBAPPEND();
      FIELD_SET("NR", rows[i].nr);
      FIELD_SET("CSNR", Number::integer(static_cast<std::int64_t>(i % 3) + 1));
      FIELD_SET("CS", "Univ X, Dept Y, " + rows[i].country);
      FIELD_SET("COUNTRY", rows[i].country);
    }
    DBCLOSEALL();
    FERASE("temp.dbf");
  }

  // The run as MAIN makes it: vocabulary, country limit, matrix, close all, COS_ISI.
  // Returns the number of country columns; the exit status of a Quit lands in status_.
  std::int64_t run_analysis() {
    std::int64_t columns = -1;
    try {
      country_vocabulary();
      columns = LASTREC();
      if (columns >= 1023) return columns;
      occurrence_matrix();
      DBCLOSEALL();
      COS_ISI();
    } catch (const ProgramEnd& end) {
      status_ = end.status;
    }
    DBCLOSEALL();
    SET(kSetPrinterFile, Value{Text()});
    return columns;
  }

  std::string last_screen() const { return screens_.empty() ? std::string() : screens_.back(); }

  std::vector<std::string> screens_;
  ScriptedDialog dialog_;
  std::string report_;
  int status_ = 0;
};

// ---- Country normalisation and vocabulary -----------------------------------------------

TEST(NormalisedCountry, FormsOfTheAddressCountries) {
  const std::pair<const char*, const char*> cases[] = {
      {"PEOPLES R CHINA", "PeoplesRChina"},
      {"TRINIDAD & TOBAGO", "TrinidadTobago"},
      {"TURKS & CAICOS ISL", "TurksCaicosisl"},
      {"USA", "Usa"},
      {"Usa", "Usa"},
      {"DEM REP CONGO", "DemRepCongo"},
      {"PAPUA N GUINEA", "PapuaNGuinea"},
      {"Papua n guinea", "PapuaNGuinea"},
      {"A & B", "AB"},
      {"UK", "Uk"},
      {" SPAIN", "Spain"},
      {"COTE  IVOIRE", "CoteIvoire"},
      {"\xC9"
       "COSSE \xC9"
       "TAT",
       "\xC9"
       "cosse\xC9tat"},
      {"", ""},
  };
  for (const auto& [raw, form] : cases)
    EXPECT_EQ(analysis::normalised_country(pad(raw, 80)), form) << "country " << raw;
}

TEST_F(Analysis, VocabularyMergesTheUkDropsBlankCountriesAndSortsByByte) {
  make_cs({{"n1", "ENGLAND"},
           {"n1", "Scotland"},
           {"n2", "WALES"},
           {"n3", "NORTH IRELAND"},
           {"n4", "NORTHERN IRELAND"},
           {"n5", "ENGLAND."},
           {"n6", "USA"},
           {"n6", "Usa"},
           {"n7", ""},
           {"n8", "\x01SPAIN"},
           {"n9", "PEOPLES R CHINA"},
           {"n9", "Peoplesa"}});
  country_vocabulary();
  EXPECT_EQ(FIELDNAME(1), "FIELD_NAME");  // the structure table is the current area
  EXPECT_EQ(LASTREC(), 5u);
  DBCLOSEALL();

  const std::vector<std::string> sorted = {"NorthernIreland", "PeoplesRChina", "Peoplesa", "Uk", "Usa"};
  std::string words_txt;
  for (const auto& c : sorted) words_txt += pad(c, 80) + "\r\n";
  EXPECT_EQ(read_file("words.txt"), words_txt + "\x1a");

  const Dbf words = read_dbf("words.dbf");
  ASSERT_EQ(words.records.size(), sorted.size());
  const Dbf temp = read_dbf("temp.dbf");
  ASSERT_EQ(temp.records.size(), sorted.size());
  for (std::size_t k = 0; k < sorted.size(); ++k) {
    const std::string column = "v" + std::to_string(k + 1);
    EXPECT_EQ(words.cell(k, "WORD"), pad(sorted[k], 50));
    EXPECT_EQ(words.cell(k, "VARNAME"), pad(column, 10));
    EXPECT_EQ(temp.cell(k, "FIELD_NAME"), pad(column, 10));
    EXPECT_EQ(temp.cell(k, "FIELD_TYPE"), "n");
    EXPECT_EQ(temp.cell(k, "FIELD_LEN"), " 10");
    EXPECT_EQ(temp.cell(k, "FIELD_DEC"), "   ");
  }

  // The blank and the control-byte countries are gone from cs itself.
  const Dbf cs = read_dbf("cs.dbf");
  ASSERT_EQ(cs.records.size(), 10u);
  for (const auto& r : cs.records) EXPECT_NE(r.substr(1, 2), "n7");
  const Dbf cs1 = read_dbf("cs1.dbf");
  const char* expected_cs1[] = {
      "Uk", "Uk", "Uk", "Uk", "NorthernIreland", "Uk", "Usa", "Usa", "PeoplesRChina", "Peoplesa"};
  ASSERT_EQ(cs1.records.size(), 10u);
  for (std::size_t i = 0; i < 10; ++i) EXPECT_EQ(cs1.cell(i, "COUNTRY"), pad(expected_cs1[i], 80)) << i;
  for (const char* index : {"country.ntx", "ucountry.ntx", "words.ntx"}) EXPECT_TRUE(FILE(index)) << index;
}

TEST_F(Analysis, VocabularyOfOneLongCountry) {
  const std::string long_country = "LONGLAND" + std::string(52, 'X');  // 60 bytes
  make_cs({{"n1", long_country}, {"n2", long_country}});
  country_vocabulary();
  EXPECT_EQ(LASTREC(), 1u);
  DBCLOSEALL();
  const Dbf words = read_dbf("words.dbf");
  ASSERT_EQ(words.records.size(), 1u);
  EXPECT_EQ(words.cell(0, "WORD"), "Longland" + std::string(42, 'x'));
  EXPECT_EQ(words.cell(0, "VARNAME"), pad("v1", 10));  // bytes 51..60 overwritten
}

TEST_F(Analysis, CountriesSharingTheirFirst50BytesShareOneVocabularyRecord) {
  const std::string stem = "Sharedstem" + std::string(45, 'q');  // 55 bytes in normalised form
  make_cs({{"n1", stem + "aaaaa"}, {"n2", stem + "bbbbb"}});
  country_vocabulary();
  EXPECT_EQ(LASTREC(), 2u);
  DBCLOSEALL();
  const Dbf words = read_dbf("words.dbf");
  ASSERT_EQ(words.records.size(), 2u);
  EXPECT_EQ(words.cell(0, "VARNAME"), pad("v2", 10));  // the later name remains
  EXPECT_EQ(words.cell(1, "VARNAME"), "qqqqqbbbbb");   // bytes 51..60 of its country
}

TEST_F(Analysis, CountryLimitCountsTheColumns) {
  for (const int countries : {1022, 1023, 2000}) {
    std::vector<Address> rows;
    for (int c = 0; c < countries; ++c) {
      char name[32];
      std::snprintf(name, sizeof name, "K%04d LAND", c);
      rows.push_back({"n" + std::to_string(c % 7 + 1), name});
    }
    make_cs(rows);
    country_vocabulary();
    EXPECT_EQ(LASTREC(), static_cast<std::uint32_t>(countries));
    if (countries < 1023) {
      occurrence_matrix();
      DBCLOSEALL();
      const Dbf matrix = read_dbf("matrix.dbf");
      EXPECT_EQ(matrix.fields.size(), 1022u);
      EXPECT_EQ(matrix.records.size(), 7u);
    }
    DBCLOSEALL();
  }
}

// ---- Occurrence matrix ------------------------------------------------------------------

TEST_F(Analysis, MatrixHasOneRecordPerPaperInKeyTextOrder) {
  make_cs({{"n2", "SPAIN"},
           {"n10", "ITALY"},
           {"n2", "SPAIN"},
           {"n1", "SPAIN"},
           {"n2", "ITALY"},
           {"n2", "SPAIN"}});
  country_vocabulary();
  occurrence_matrix();
  DBCLOSEALL();
  const Dbf m = read_dbf("matrix.dbf");
  ASSERT_EQ(m.fields.size(), 2u);
  EXPECT_EQ(m.fields[0].name, "V1");  // Italy
  EXPECT_EQ(m.fields[1].name, "V2");  // Spain
  for (const auto& f : m.fields) EXPECT_TRUE(f.type == 'N' && f.width == 10 && f.decimals == 0);
  ASSERT_EQ(m.records.size(), 3u);
  const std::string blank(10, ' ');
  // n1, n10, n2
  EXPECT_EQ(m.records[0], " " + blank + pad("", 9) + "1");
  EXPECT_EQ(m.records[1], " " + pad("", 9) + "1" + blank);
  EXPECT_EQ(m.records[2], " " + pad("", 9) + "1" + pad("", 9) + "3");
}

TEST_F(Analysis, CountriesSharingTheirFirst10BytesStopAtTheEmptyColumn) {
  make_cs({{"n1", "ABCDEFGHIJ ONE"}, {"n2", "ABCDEFGHIJ TWO"}, {"n2", "ZED"}});
  run_analysis();
  const Dbf m = read_dbf("matrix.dbf");
  ASSERT_EQ(m.records.size(), 2u);
  EXPECT_EQ(m.trimmed(0, "V1"), "1");
  EXPECT_EQ(m.trimmed(1, "V1"), "1");
  EXPECT_EQ(m.trimmed(1, "V2"), "");
  const std::string screen = last_screen();
  EXPECT_NE(screen.find("     The sumtotal of one of the variables (columns) adds up to zero."),
            std::string::npos);
  EXPECT_NE(screen.find("     The problem is generated by the variable named V2"), std::string::npos)
      << screen;
  EXPECT_FALSE(FILE("coocc.dat"));
  EXPECT_FALSE(FILE("matrix.txt"));
  EXPECT_EQ(status_, 0);
  // The sums-of-squares row holds the column before the empty one.
  const Dbf m2 = read_dbf("matrix2.dbf");
  ASSERT_EQ(m2.records.size(), 3u);
  EXPECT_EQ(m2.trimmed(2, "V1"), "2");
  EXPECT_EQ(m2.trimmed(2, "V2"), "");
}

// ---- Co-occurrence, cosine, exports, result screen ----------------------------------------

TEST_F(Analysis, TwoCountriesWithCounts11And21) {
  make_cs({{"n1", "ITALY"}, {"n1", "SPAIN"}, {"n2", "ITALY"}, {"n2", "SPAIN"}, {"n2", "ITALY"}});
  EXPECT_EQ(run_analysis(), 2);
  EXPECT_EQ(status_, 0);

  const Dbf coocc = read_dbf("coocc.dbf");
  ASSERT_EQ(coocc.records.size(), 2u);
  for (const auto& f : coocc.fields) EXPECT_TRUE(f.type == 'N' && f.width == 6 && f.decimals == 0);
  EXPECT_EQ(coocc.records[0], "       " + pad("", 5) + "3");
  EXPECT_EQ(coocc.records[1], " " + pad("", 5) + "3      ");
  const Dbf cosine = read_dbf("cosine.dbf");
  for (const auto& f : cosine.fields) EXPECT_TRUE(f.type == 'N' && f.width == 10 && f.decimals == 6);
  EXPECT_EQ(cosine.records[0], "   0.000000  0.948683");
  EXPECT_EQ(cosine.records[1], "   0.948683  0.000000");
  const Dbf m2 = read_dbf("matrix2.dbf");
  ASSERT_EQ(m2.records.size(), 3u);
  EXPECT_EQ(m2.records[2], " " + pad("", 9) + "5" + pad("", 9) + "2");

  EXPECT_EQ(read_file("coocc.dat"),
            "\r\nDL\r\nN=2\r\nFORMAT = FULLMATRIX DIAGONAL PRESENT\r\nLABELS:\r\nItaly\r\nSpain\r\nDATA:"
            "\r\n0 3 \r\n3 0 \r\n");
  EXPECT_EQ(read_file("cosine.dat"),
            "\r\n*Vertices 2"
            "\r\n1 \"Italy\" 0.0 0.0 0.0  x_fact 1.098612 y_fact 1.098612"
            "\r\n2 \"Spain\" 0.0 0.0 0.0  x_fact 0.693147 y_fact 0.693147"
            "\r\n*Matrix \r\n0.000000 0.948683 \r\n0.948683 0.000000 ");
  EXPECT_EQ(read_file("labels.sps"), "\r\nVariable labels \r\nv1        'Italy" + std::string(45, ' ') +
                                         "'/\r\nv2        'Spain" + std::string(45, ' ') + "'/\r\n.\x1a");
  EXPECT_EQ(read_file("matrix.txt"), "1,1\r\n2,1\r\n\x1a");

  const std::string screen = last_screen();
  EXPECT_NE(screen.find("     The mean of the cosine of the lower triangle is  :  0.949\n"
                        "     but when the zeros are not included (cosine > 0) :  0.949\n\n"
                        "     Pearson's r = 0 for  0.949 < cosine < 0.949\n"
                        "     (Varkotte & Pelmuir, JASIST, 2009.)\n"),
            std::string::npos)
      << screen;
}

TEST_F(Analysis, BlankCellsBecomeZeroAndVertexSizesAreLogColumnSums) {
  // X: one address in all; Y: ten addresses over ten papers.
  std::vector<Address> rows = {{"n1", "XLAND"}};
  for (int p = 1; p <= 10; ++p) rows.push_back({"n" + std::to_string(p), "YLAND"});
  make_cs(rows);
  run_analysis();
  const std::string dat = read_file("cosine.dat");
  EXPECT_NE(dat.find("\r\n1 \"Xland\" 0.0 0.0 0.0  x_fact 0.000000 y_fact 0.000000\r\n"), std::string::npos);
  EXPECT_NE(dat.find("\r\n2 \"Yland\" 0.0 0.0 0.0  x_fact 2.302585 y_fact 2.302585\r\n"), std::string::npos);
  const Dbf m = read_dbf("matrix.dbf");
  ASSERT_EQ(m.records.size(), 10u);
  EXPECT_EQ(m.records[1], " " + pad("", 9) + "0" + pad("", 9) + "1");  // n10: X blank before
  std::string txt = "1,1\r\n";
  for (int p = 2; p <= 10; ++p) txt += "0,1\r\n";
  EXPECT_EQ(read_file("matrix.txt"), txt + "\x1a");
}

// Ratios arrive in column (country) order; each paper has one country, so a column of k
// papers with count 1 has the ratio k / sqrt(k) = sqrt(k).
TEST_F(Analysis, UpperAndLowerPairsFollowTheTracking) {
  struct Case {
    int papers_a, papers_b, papers_c;
    const char* thresholds;
  };
  const Case cases[] = {
      {1, 25, 9, "Pearson's r = 0 for  0.143 < cosine < 0.429"},  // 1, 5, 3: L (1, 5), U (3, 5), N 35
      {25, 4, 1, "Pearson's r = 0 for  0.067 < cosine < 0.333"},  // 5, 2, 1: L (1, 2), U (5, 2), N 30
  };
  for (const Case& c : cases) {
    std::vector<Address> rows;
    int paper = 0;
    for (const auto& [country, count] :
         {std::pair{"ALPHA", c.papers_a}, std::pair{"BETA", c.papers_b}, std::pair{"GAMMA", c.papers_c}})
      for (int i = 0; i < count; ++i) rows.push_back({"n" + std::to_string(++paper), country});
    make_cs(rows);
    screens_.clear();
    run_analysis();
    const std::string screen = last_screen();
    EXPECT_NE(screen.find(c.thresholds), std::string::npos) << screen;
    EXPECT_NE(screen.find("lower triangle is  :  0.000\n"), std::string::npos) << screen;
    EXPECT_NE(screen.find("(cosine > 0) :  0.000\n"), std::string::npos) << screen;
  }
}

TEST_F(Analysis, OneCountryShowsZerosEverywhere) {
  make_cs({{"n1", "SPAIN"}, {"n1", "SPAIN"}, {"n2", "SPAIN"}});
  run_analysis();
  EXPECT_EQ(status_, 0);
  EXPECT_TRUE(dialog_.shown.empty());
  EXPECT_EQ(
      read_file("cosine.dat"),
      "\r\n*Vertices 1\r\n1 \"Spain\" 0.0 0.0 0.0  x_fact 1.098612 y_fact 1.098612\r\n*Matrix \r\n0.000000 ");
  EXPECT_EQ(read_file("labels.sps"),
            "\r\nVariable labels \r\nv1        'Spain" + std::string(45, ' ') + "'/\r\n.\x1a");
  const std::string screen = last_screen();
  EXPECT_NE(screen.find("is  :  0.000\n     but when the zeros are not included (cosine > 0) :  0.000\n\n"
                        "     Pearson's r = 0 for  0.000 < cosine < 0.000\n"),
            std::string::npos)
      << screen;
}

TEST_F(Analysis, OnePaperWith500AddressesGivesCosinesOfExactlyOne) {
  std::vector<Address> rows;
  const char* countries[] = {"AA", "BB", "CC", "DD", "EE"};
  for (int i = 0; i < 500; ++i) rows.push_back({"n1", countries[i % 5]});
  make_cs(rows);
  run_analysis();
  EXPECT_EQ(status_, 0);
  const Dbf m = read_dbf("matrix.dbf");
  ASSERT_EQ(m.records.size(), 1u);
  for (const char* v : {"V1", "V2", "V3", "V4", "V5"}) EXPECT_EQ(m.trimmed(0, v), "100");
  const Dbf coocc = read_dbf("coocc.dbf");
  EXPECT_EQ(coocc.trimmed(0, "V2"), "10000");
  EXPECT_EQ(coocc.cell(0, "V1"), "      ");
  const std::string dat = read_file("cosine.dat");
  EXPECT_NE(dat.find("\r\n0.000000 1.000000 1.000000 1.000000 1.000000 \r\n"), std::string::npos);
  EXPECT_NE(last_screen().find("(cosine > 0) :  1.000"), std::string::npos) << last_screen();
}

TEST_F(Analysis, CooccurrenceOfAMillionRaisesTheDataWidthFailure) {
  std::vector<Address> rows;
  for (int i = 0; i < 2000; ++i) rows.push_back({"n1", i % 2 ? "BB" : "AA"});
  make_cs(rows);
  dialog_.take_default = true;
  run_analysis();
  EXPECT_EQ(status_, 0);
  ASSERT_FALSE(dialog_.shown.empty());
  EXPECT_NE(dialog_.shown[0].find("Data width error"), std::string::npos) << dialog_.shown[0];
  const Dbf coocc = read_dbf("coocc.dbf");
  EXPECT_EQ(coocc.cell(0, "V2"), "******");
  // The cosine is made from the stored co-occurrence, which reads back as 0.
  EXPECT_EQ(read_dbf("cosine.dbf").trimmed(0, "V2"), "0.000000");
}

// ---- Bad input -----------------------------------------------------------------------------

TEST_F(Analysis, NoCountryEndsAtTheOpenFailureOfTemp) {
  for (const bool with_blank_records : {false, true}) {
    std::vector<Address> rows;
    if (with_blank_records) rows = {{"n1", ""}, {"n2", "   "}, {"n3", "\x1f"}};
    make_cs(rows);
    dialog_.shown.clear();
    report_.clear();
    status_ = 0;
    EXPECT_EQ(run_analysis(), 0);
    EXPECT_EQ(read_file("words.txt"), "");
    EXPECT_EQ(read_dbf("cs.dbf").records.size(), 0u);
    EXPECT_EQ(read_dbf("matrix.dbf").fields.size(), 0u);
    ASSERT_FALSE(dialog_.shown.empty());
    EXPECT_NE(dialog_.shown[0].find("DBFNTX/1001"), std::string::npos) << dialog_.shown[0];
    EXPECT_NE(dialog_.shown[0].find("temp.dbf"), std::string::npos) << dialog_.shown[0];
    EXPECT_EQ(status_, 1);
    EXPECT_NE(report_.find("COS_ISI"), std::string::npos) << report_;
  }
}

TEST_F(Analysis, ControlBytesInCountriesRunThrough) {
  make_cs({{"n1", "\x01\x02"},
           {"n1",
            "A\x01"
            "B"},
           {"n2", "\x7f\x80"},
           {"n2",
            "A\x01"
            "B"},
           {"n3", "\x1f"}});
  EXPECT_EQ(run_analysis(), 2);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(read_file("words.txt"), pad("A\x01"
                                        "b",
                                        80) +
                                        "\r\n" + pad("\x7f\x80", 80) + "\r\n\x1a");
  EXPECT_TRUE(FILE("matrix.txt"));
}

}  // namespace
}  // namespace wos
