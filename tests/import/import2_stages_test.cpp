// Import, second half: addresses and author links (pass 3), cited references (pass 4),
// keyword lists, self-reference key, abstracts, category counts and the batch file. Each
// case imports a small written download through every import stage and reads the tables
// and files that come out.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "console/console.h"
#include "import/import.h"
#include "support/scratch.h"
#include "tablestore/tablestore.h"
#include "values/failure.h"
#include "values/number.h"
#include "values/settings.h"
#include "values/text.h"

namespace wos {
namespace {

using test::read_file;
using test::write_file;

// One record of a table: field name -> value as text (characters without trailing
// blanks, numbers as their digits).
using Row = std::map<std::string, std::string>;

std::vector<Row> read_table(const char* name) {
  DBCLOSEALL();
  DBSELECTAREA(1);
  std::vector<Row> rows;
  if (!DBUSEAREA(name)) return rows;
  DBGOTOP();
  while (!DBEOF()) {
    Row row;
    for (int i = 1; i <= FCOUNT(); ++i) {
      const Value v = FIELDGET(i);
      if (const Text* t = std::get_if<Text>(&v)) {
        row[FIELDNAME(i)] = TRIM(*t);
      } else if (const Number* n = std::get_if<Number>(&v)) {
        row[FIELDNAME(i)] = LTRIM(STR(*n));
      }
    }
    rows.push_back(row);
    DBSKIP(1);
  }
  DBCLOSEALL();
  return rows;
}

// The fields named, of every record, in order: {"n1|1|Univ X", ...}.
std::vector<std::string> columns(const char* table, const std::vector<std::string>& fields) {
  std::vector<std::string> out;
  for (const Row& row : read_table(table)) {
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (i > 0) line += "|";
      auto it = row.find(fields[i]);
      line += it == row.end() ? "?" : it->second;
    }
    out.push_back(line);
  }
  return out;
}

// A download of the given publications (each the lines between "PT J" and "ER").
std::string download(const std::vector<std::string>& publications) {
  std::string s = "FN Clarivate Analytics Web of Science\nVR 1.0\n";
  for (const std::string& p : publications) s += "PT J\n" + p + "ER\n\n";
  return s + "EF\n";
}

void run_import(const std::string& data_txt) {
  SET(kSetConsole, Value{false});
  write_file("data.txt", data_txt);
  run_import_stages();
}

class Import2 : public test::InScratchDir {};

// ---- Pass 3: addresses and links ----------------------------------------------------------

TEST_F(Import2, BracketListLinksEachAuthorWrittenAsInAf) {
  run_import(download({
      "AU Smith, J\n   Doe, A\nAF Smith, John\n   Doe, Anna\n"
      "C1 [Smith, John; Doe, Anna] Univ Amsterdam, Dept X, Amsterdam, Netherlands.\n",
  }));
  EXPECT_EQ(columns("cs", {"NR", "CSNR", "CS", "COUNTRY"}),
            (std::vector<std::string>{"n1|1|Univ Amsterdam, Dept X, Amsterdam, Netherlands|Netherlands"}));
  EXPECT_EQ(columns("csau", {"NR", "AFNR", "CSNR"}), (std::vector<std::string>{"n1|1|1", "n1|2|1"}));
}

TEST_F(Import2, AddressLinesAndTheirLinks) {
  run_import(download({
      // 1: without brackets; "[" without "]"
      "AF Smith, John\nC1 Univ Leiden, CWTS, Leiden, Netherlands\n   [Smith, John Univ X, Madrid, Spain\n",
      // 2: three address lines numbered 1 to 3; US forms
      "AF Smith, John\n   Doe, Anna\n"
      "C1 [Smith, John] Harvard Univ, Cambridge, MA 02138 USA.\n"
      "   [Doe, Anna] MIT, Cambridge, MA 02139\n"
      "   Univ C, Dept, Boston, USA.\n",
      // 3: a name two publications share links only the publication's own author; a name
      // written twice in AF links twice
      "AF Lee, K\n   Smith, John\n   Lee, K\nC1 [Smith, John; Lee, K] Seoul Natl Univ, Seoul, South Korea.\n",
  }));
  EXPECT_EQ(columns("cs", {"NR", "CSNR", "CS", "COUNTRY"}),
            (std::vector<std::string>{
                "n1|1|Univ Leiden, CWTS, Leiden, Netherlands|Netherlands",
                "n1|2|[Smith, John Univ X, Madrid, Spain|Spain",
                "n2|1|Harvard Univ, Cambridge, MA 02138 USA|USA",
                "n2|2|MIT, Cambridge, MA 02139|USA",
                "n2|3|Univ C, Dept, Boston, USA|USA",
                "n3|1|Seoul Natl Univ, Seoul, South Korea|South Korea",
            }));
  EXPECT_EQ(columns("csau", {"NR", "AFNR", "CSNR"}),
            (std::vector<std::string>{"n2|1|1", "n2|2|2", "n3|2|1", "n3|1|1", "n3|3|1"}));
}

TEST_F(Import2, FallbackToShortenedUpperCaseNameInAu) {
  run_import(download({
      // not in af: "SMITH, JO" written so in au links; a mixed-case au name does not
      "AU SMITH, JO\n   Brown, AN\nC1 [Smith, John; Brown, Anne] Univ X, Oslo, Norway.\n",
  }));
  EXPECT_EQ(columns("csau", {"NR", "AFNR", "CSNR"}), (std::vector<std::string>{"n1|1|1"}));
}

TEST_F(Import2, AuStaysTheCurrentListAfterAFailedFallback) {
  run_import(download({
      // "Nobody, X" is in neither list, so "Smith, John" is looked up in au, not in af.
      "AU SMITH, J\nAF Smith, John\nC1 [Nobody, X; Smith, John] Univ X, Oslo, Norway.\n"
      "   [Smith, John] Univ Y, Bergen, Norway.\n",
      // A name that is only the beginning of an af name links nothing, without fallback.
      "AU SMITH, JO\nAF Smith, John\nC1 [Smith, Jo] Univ Z, Oslo, Norway.\n",
  }));
  EXPECT_EQ(columns("csau", {"NR", "AFNR", "CSNR"}), (std::vector<std::string>{"n1|1|2"}));
}

TEST_F(Import2, ReprintAddresses) {
  run_import(download({
      // 1: same place and country as the first address: removed
      "C1 [Smith, John] Univ Amsterdam, Dept X, Amsterdam, Netherlands.\n"
      "RP Smith, J (reprint author), Univ Amsterdam, Dept X, Amsterdam, Netherlands.\n",
      // 2: another city: kept
      "C1 Univ Amsterdam, Dept X, Amsterdam, Netherlands.\n"
      "RP Smith, J (reprint author), Univ Utrecht, Utrecht, Netherlands.\n",
      // 3: no comma at all: no record
      "RP Anonymous reprint address\n",
      // 4, 5, 6: a repeated last part; Luxembourg; a final period prevents the match
      "RP Smith, J (reprint author), Kuwait Univ, Kuwait, Kuwait\n",
      "RP Weber, K (reprint author), Univ Lux, Luxembourg, Luxembourg\n",
      "RP Smith, J (reprint author), Kuwait Univ, Kuwait, Kuwait.\n",
      // 7: cut at the first period; 8: continued over two lines
      "RP Smith, J (reprint author), St. Mary Hosp, London, England.\n",
      "RP Smith, J (reprint author), Univ Ghent, Dept Y,\n   Ghent, Belgium.\n",
  }));
  EXPECT_EQ(columns("cs", {"NR", "CSNR", "CS", "COUNTRY"}),
            (std::vector<std::string>{
                "n1|1|Univ Amsterdam, Dept X, Amsterdam, Netherlands|Netherlands",
                "n2|1|Univ Amsterdam, Dept X, Amsterdam, Netherlands|Netherlands",
                "n2|999|Univ Utrecht, Utrecht, Netherlands|Netherlands",
                "n4|999|Kuwait Univ, Kuwait|Kuwait",
                "n5|999|Univ Lux, Luxembourg, Luxembourg|Luxembourg",
                "n6|999|Kuwait Univ, Kuwait, Kuwait|Kuwait",
                "n7|999|St|St",
                "n8|999|Univ Ghent, Dept Y, Ghent, Belgium|Belgium",
            }));
}

// ---- Pass 4: cited references ---------------------------------------------------------------

TEST_F(Import2, CitedReferences) {
  run_import(download({
      "CR Smith J, 2009, J AM SOC INF SCI TEC, V60, P1\n"
      "   Smith J, 2009, J AM SOC INF SCI TEC, V60, P1, DOI 10.1/x\n"
      "   Doe A, 2010, SCIENTOMETRICS, V80, P5, DOI\n"
      "   10.1/y\n"
      "   1998, J FOO, V1, P2\n"
      "   Lee K, 2001, CONF PROC 1999, P3\n"
      "   Kim H, 2002, 12345, P4\n"
      "   No comma reference\n"
      "   X\n"
      "   \n"
      "   Park S, 2003, ACTA   MATH SIN, V2, P7\n"
      "   Roe B, 2004,\n",  // nothing after the second comma: no source
  }));
  EXPECT_EQ(
      columns("cr", {"NR", "CR", "RAU", "RPY", "JOURNALCR", "DOI"}),
      (std::vector<std::string>{
          "n1|Smith J, 2009, J AM SOC INF SCI TEC, V60, P1|Smith J|2009|J AM SOC INF SCI TEC|",
          "n1|Smith J, 2009, J AM SOC INF SCI TEC, V60, P1|Smith J|2009|J AM SOC INF SCI TEC|DOI 10.1/x",
          "n1|Doe A, 2010, SCIENTOMETRICS, V80, P5|Doe A|2010|SCIENTOMETRICS|DOI 10.1/y",
          "n1|1998, J FOO, V1, P2|1998|0|J FOO|",
          "n1|Lee K, 2001, CONF PROC 1999, P3|Lee K|2001|CONF PROC|",
          "n1|Kim H, 2002, 12345, P4|Kim H|2002|PATENT|",
          "n1|No comma reference||0||",
          "n1|X||0||",
          "n1|Park S, 2003, ACTA   MATH SIN, V2, P7|Park S|2003|ACTA|",
          "n1|Roe B, 2004,|Roe B|2004||",
      }));
}

// ---- Keyword lists, self-reference key ------------------------------------------------------

TEST_F(Import2, KeywordAndCategoryLists) {
  run_import(download({
      "DE BIBLIOMETRICS; COSINE; NETWORKS\nID A; B;\nWC Information Science & Library Science\n",
      "DE A;BC\nID SINGLE\nWC Engineering; Zoology\n",
      "DE A;  B; C\nID A;  B\n",
  }));
  EXPECT_EQ(columns("de", {"NR", "AU", "AUNR"}),
            (std::vector<std::string>{"n1|BIBLIOMETRICS|1", "n1|COSINE|2", "n1|NETWORKS|3", "n2|A|1",
                                      "n2|C|2", "n3|A|1", "n3| B|2", "n3|C|3"}));
  EXPECT_EQ(columns("id", {"NR", "AU", "AUNR"}),
            (std::vector<std::string>{"n1|A|1", "n1|B|2", "n2|SINGLE|1", "n3|A|1"}));
  EXPECT_EQ(columns("wc", {"NR", "WC", "WCNR"}),
            (std::vector<std::string>{"n1|Information Science & Library Science|1", "n2|Engineering|1",
                                      "n2|Zoology|2"}));
  // wc: the au layout with WC 60 wide.
  DBSELECTAREA(1);
  ASSERT_TRUE(DBUSEAREA("wc"));
  EXPECT_EQ(FIELDNAME(1), "NR");
  EXPECT_EQ(FIELDNAME(2), "WC");
  EXPECT_EQ(FIELDNAME(3), "WCNR");
  EXPECT_EQ(FIELD_TEXT(2).size(), 60u);
  DBCLOSEALL();
}

TEST_F(Import2, SelfReferenceKey) {
  run_import(download({
      "AU Smith, JA\n   Doe, B\nSO Journal of Informetrics\nJ9 J Informetr\nPY 2009\nVL 3\nBP 1\n",
      "SO Nothing\nPY 2010\n",
  }));
  EXPECT_EQ(columns("core", {"NR", "CR"}),
            (std::vector<std::string>{"n1|Smith JA, 2009, J INFORMETR, V3, P1", "n2|, 2010, , V, P"}));
}

// ---- Abstracts --------------------------------------------------------------------------------

TEST_F(Import2, AbstractFileHasOneLinePerAbstract) {
  run_import(download({"AB First abstract.\n", "TI No abstract\n", "AB Third abstract.\n"}));
  EXPECT_EQ(read_file("temp.txt"), "\r\nn1      | First abstract.\r\nn3      | Third abstract.");
  EXPECT_EQ(read_file("abstract.txt"), "n1      | First abstract.\r\nn3      | Third abstract.");
}

// Core records written directly, so the abstract's bytes are exactly known.
void import_abstracts(const std::vector<std::string>& abstracts) {
  SET(kSetConsole, Value{false});
  GENERATE();
  DBSELECTAREA(1);
  ASSERT_TRUE(DBUSEAREA("core"));
  for (std::size_t i = 0; i < abstracts.size(); ++i) {
    DBAPPEND();
    FIELD_SET("NR", "n" + std::to_string(i + 1));
    FIELD_SET("AB", abstracts[i]);
  }
  DBCLOSEALL();
  keyword_lists();
}

TEST_F(Import2, BlankAtTheEndOfTheFirstBlockIsKept) {
  // temp.txt: CR LF, "n1      | " and the abstract; its 512th byte is the blank.
  const std::string abstract = std::string(499, 'x') + " yyyy";
  import_abstracts({abstract});
  ASSERT_EQ(read_file("temp.txt").at(511), ' ');
  EXPECT_EQ(read_file("abstract.txt"), "n1      | " + abstract);
}

TEST_F(Import2, LongAbstractsAreCopiedWhole) {
  std::vector<std::string> abstracts;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    abstracts.push_back("word " + std::to_string(i) +
                        std::string(static_cast<std::size_t>(i * 7 % 900), 'z') + " end");
    char key[16];
    std::snprintf(key, sizeof key, "n%-7d| ", i + 1);
    if (i > 0) expected += "\r\n";
    expected += key + abstracts.back();
  }
  import_abstracts(abstracts);
  EXPECT_EQ(read_file("abstract.txt"), expected);
  EXPECT_EQ(read_file("temp.txt"), "\r\n" + expected);
}

// The failure dialog answers Default and remembers what it was shown.
class DefaultDialog : public FailureDialog {
 public:
  int choose(const std::vector<std::string>& lines, const std::vector<std::string>& choices) override {
    for (const std::string& l : lines) shown += l + "\n";
    for (std::size_t i = 0; i < choices.size(); ++i) {
      if (choices[i] == "Default") return static_cast<int>(i);
    }
    return 0;
  }
  std::string shown;
};

TEST_F(Import2, AbstractFileThatCannotBeWrittenIsAWriteError) {
  ASSERT_EQ(::mkdir("abstract.txt", 0755), 0);  // neither erasable nor creatable
  DefaultDialog dialog;
  set_failure_dialog(&dialog);
  import_abstracts({"An abstract."});
  set_failure_dialog(nullptr);
  EXPECT_NE(dialog.shown.find("Write error"), std::string::npos) << dialog.shown;
  EXPECT_NE(dialog.shown.find("abstract.txt"), std::string::npos) << dialog.shown;
}

// ---- SC09 -------------------------------------------------------------------------------------

TEST_F(Import2, CategoryCountsAndVectorFile) {
  run_import(download({
      "WC Information Science & Library Science; Engineering\n",
      "WC Engineering, Aerospace; Not A Category\n",
      "WC Zoology\n",
  }));
  const std::vector<Row> wc10 = read_table("wc10");
  ASSERT_EQ(wc10.size(), 224u);
  std::map<std::string, std::string> counts;
  for (const Row& r : wc10) counts[r.at("SC")] = r.at("NUMBER");
  EXPECT_EQ(wc10.front().at("SC"), "ACOUSTICS");
  EXPECT_EQ(wc10.back().at("SC"), "ZOOLOGY");
  EXPECT_EQ(counts["INFORMATION SCIENCE & LIBRARY SCIENCE"], "1");
  EXPECT_EQ(counts["ENGINEERING, AEROSPACE"], "2");
  EXPECT_EQ(counts["ZOOLOGY"], "1");
  EXPECT_EQ(counts["ACOUSTICS"], "0");

  const std::string vec = read_file("wc10.vec");
  std::string expected = "\r\n*Vertices 224";
  for (const Row& r : wc10) expected += "\r\n" + r.at("NUMBER");
  expected += "\r\n\x1a";
  EXPECT_EQ(vec, expected);
}

TEST_F(Import2, BatchFile) {
  run_import(download({
      "AU Smith, JA\n   Doe, B\nSO Scientometrics\nJ9 SCIENTOMETRICS\nPY 2009\nVL 80\nBP 5\n",
      "SO Journal of Science & Technology\nJ9 J SCI TECHNOL\nPY 2010\n",
  }));
  EXPECT_EQ(read_file("batch.txt"),
            "\r\nscientometrics|2009|80|5|smith ja|n1|\r\nj sci technol|2010||||n2|\x1a");
}

// ---- Bad input ----------------------------------------------------------------------------------

TEST_F(Import2, AwkwardInputGivesTheDefinedResults) {
  std::string many_authors = "AF ";
  std::string bracket = "C1 [";
  for (int i = 1; i <= 500; ++i) {
    const std::string name = "Author" + std::to_string(i) + ", A";
    many_authors += (i > 1 ? "   " : "") + name + "\n";
    bracket += (i > 1 ? "; " : "") + name;
  }
  bracket += "] Univ Big, Dept, Big City, Chile.\n";
  // The download ends with a C1 continuation line, without ER, EF or a line break.
  std::string data = download({
      "C1 ]odd[ brackets; no commas\n   [] Univ Empty, Lima, Peru\nRP ,\nCR ,\n   a\nWC " +
          std::string(70, 'W') + "\n",
      many_authors + bracket,
  });
  data.erase(data.size() - 3);  // "EF\n"
  data +=
      "PT J\nDE ;\nID ; ;\nC1 [Smith, John] Univ Last, Quito, Ecuador.\n   Univ Very Last, Quito, Ecuador";
  run_import(data);
  const std::vector<Row> csau = read_table("csau");
  std::size_t big = 0;
  for (const Row& r : csau) big += r.at("NR") == "n2" ? 1 : 0;
  EXPECT_EQ(big, 500u);
  const std::vector<std::string> cs = columns("cs", {"NR", "CSNR", "CS"});
  ASSERT_EQ(cs.size(), 5u);
  EXPECT_EQ(cs[0], "n1|1|odd[ brackets; no commas");
  EXPECT_EQ(cs[1], "n1|2|Univ Empty, Lima, Peru");
  EXPECT_EQ(cs[2], "n2|1|Univ Big, Dept, Big City, Chile");
  EXPECT_EQ(cs[3], "n3|1|Univ Last, Quito, Ecuador");
  EXPECT_EQ(cs[4].substr(0, 5), "n3|2|");
  EXPECT_EQ(columns("cr", {"CR", "JOURNALCR"}), (std::vector<std::string>{",|", "a|"}));
  EXPECT_EQ(read_table("wc").size(), 1u);
}

}  // namespace
}  // namespace wos
