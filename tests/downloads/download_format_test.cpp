// Recognising a download: the kinds of file a researcher may save as data.txt, whatever
// the pieces the bytes come in, and the check before an import on files.
#include "downloads/download_format.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/scratch.h"

namespace wos {
namespace {

using test::write_file;

struct Case {
  const char* what;
  std::string bytes;
  DownloadKind kind;
};

const std::string kBom = "\xEF\xBB\xBF";
const std::string kPlain =
    "FN Clarivate Analytics Web of Science\nVR 1.0\nPT J\nAU Smith, J\nUT WOS:1\nER\n\nEF\n";

std::vector<Case> cases() {
  using K = DownloadKind;
  return {
      {"plain text", kPlain, K::kPlainText},
      {"plain text with CR LF and a byte-order mark", kBom + "FN x\r\nVR 1.0\r\nPT J\r\nER\r\n",
       K::kPlainText},
      {"a record on the first line after the byte-order mark", kBom + "PT J\nER\n", K::kPlainText},
      {"a last line without line end", "FN x\nPT J", K::kPlainText},
      {"bytes 255 and 254 before PT, which the import drops", "FN x\n\xFF\xFEPT J\n", K::kPlainText},
      {"a record after a line longer than the head", std::string(10000, 'x') + "\nPT J\nER\n", K::kPlainText},
      {"PT not at the start of a line", "FN x\n PT J\nXPT J\n", K::kNoRecords},
      {"PT without its blank", "PTJ\nPT\tJ\n", K::kNoRecords},
      {"CR alone is no line end", "FN x\rPT J\r", K::kNoRecords},
      {"empty", "", K::kEmpty},
      {"only line ends", "\n\r\n", K::kNoRecords},
      {"tab-delimited", kBom + "PT\tAU\tBA\tTI\r\nJ\tSmith, J\t\tA title\r\n", K::kTabDelimited},
      {"UTF-16 with its byte-order mark", std::string("\xFF\xFEP\0T\0\t\0A\0U\0", 12), K::kUtf16},
      {"UTF-16 big-endian", std::string("\xFE\xFF\0P\0T\0\t", 8), K::kUtf16},
      {"UTF-16 without byte-order mark", std::string("P\0T\0 \0J\0\n\0", 10), K::kUtf16},
      {"RIS", "TY  - JOUR\nAU  - Smith, J\nER  - \n", K::kRis},
      {"BibTeX", "\n@article{ WOS:1,\nAuthor = {Smith}}\n", K::kBibtex},
      {"BibTeX with blanks", "  @InProceedings (x,\n", K::kBibtex},
      {"an e-mail address is no BibTeX entry", "@smith\n", K::kNoRecords},
      {"Scopus CSV", kBom + "Authors,Author full names,Title,Year,Source title,EID\n\"Smith J.\"\n",
       K::kScopusCsv},
      {"xlsx (ZIP)", std::string("PK\x03\x04\x14\0\0\0", 8) + "\nPT J\n", K::kExcelXlsx},
      {"xls (OLE2)", std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10), K::kExcelXls},
      {"zero bytes not in pairs", std::string("ab\0\0\0\0cd\0\0\0\0\0\0xy", 16), K::kNoRecords},
      {"other text", "Smith J (2021) A title. Journal 1:2-3\n", K::kNoRecords},
      // A glued first line opens a record: a download of one record is one.
      {"a glued first line", "FN ISI Export Format VR 1.0 PT J\nAU Smith, J\nER\n", K::kPlainText},
      {"a glued first line, CR LF and a byte-order mark", kBom + "FN ISI Export Format VR 1.0 PT J\r\nER\r\n",
       K::kPlainText},
      {"a glued first line without VR", "FN ISI Export Format PT J\nER\n", K::kPlainText},
      {"a glued first line without line end", "FN ISI Export Format VR 1.0 PT J", K::kPlainText},
      {"a glued first line of 10,000 bytes", "FN " + std::string(10000, 'x') + " VR 1.0 PT J\nER\n",
       K::kPlainText},
      {"a first line longer than a glued one is looked at", "FN " + std::string(70000, 'x') + " PT J\nER\n",
       K::kNoRecords},
      {"a glued line that is not the first", "\nFN ISI Export Format VR 1.0 PT J\nER\n", K::kNoRecords},
      {"a glued first line with tabs", "FN ISI Export Format\tVR 1.0\tPT J\nER\n", K::kPlainText},
      {"a glued first line after a blank", " FN ISI Export Format VR 1.0 PT J\nER\n", K::kPlainText},
      // With lines ending in CR alone the file is one line, read as it stands, as it is
      // when its first line is not glued.
      {"a glued first line, lines ending in CR", "FN ISI Export Format VR 1.0 PT J\rAU Smith, J\rER\r",
       K::kNoRecords},
      {"FN and VR without PT", "FN ISI Export Format VR 1.0\nAU Smith, J\n", K::kNoRecords},
      {"PT inside a title", "FN x\nTI The PT J of it\n", K::kNoRecords},
  };
}

DownloadKind sniff(const std::string& bytes, std::size_t piece) {
  DownloadSniffer s;
  for (std::size_t i = 0; i < bytes.size(); i += piece) s.feed(std::string_view(bytes).substr(i, piece));
  s.finish();
  EXPECT_EQ(s.size(), bytes.size());
  EXPECT_EQ(s.has_record(), s.kind() == DownloadKind::kPlainText || bytes.starts_with("PK"));
  return s.kind();
}

TEST(DownloadFormat, EachKindInAnyPieces) {
  for (const Case& c : cases()) {
    for (std::size_t piece : {std::size_t{1}, std::size_t{3}, std::size_t{7}, std::size_t{1} << 20}) {
      EXPECT_EQ(sniff(c.bytes, piece), c.kind) << c.what << ", pieces of " << piece;
    }
  }
}

TEST(DownloadFormat, CommittedExportsOfOtherFormats) {
  const std::filesystem::path dir = test::fixtures_dir() / "download";
  const struct {
    const char* file;
    DownloadKind kind;
  } files[] = {
      {"tab_delimited.txt", DownloadKind::kTabDelimited},
      {"utf16_tab_delimited.txt", DownloadKind::kTabDelimited},
      {"export.ris", DownloadKind::kRis},
      {"export.bib", DownloadKind::kBibtex},
      {"scopus.csv", DownloadKind::kScopusCsv},
      {"workbook.xlsx", DownloadKind::kExcelXlsx},
      {"workbook.xls", DownloadKind::kExcelXls},
      {"no_records.txt", DownloadKind::kNoRecords},
      {"empty.txt", DownloadKind::kEmpty},
  };
  for (const auto& f : files) {
    const std::string path = (dir / f.file).string();
    EXPECT_EQ(download_without_records(path.c_str()), f.kind) << f.file;
  }
  const std::string sample = (std::filesystem::path(WOS_SOURCE_DIR) / "examples" / "data.txt").string();
  EXPECT_EQ(download_without_records(sample.c_str()), std::nullopt);
}

class DownloadFile : public test::InScratchDir {};

TEST_F(DownloadFile, OnlyARegularReadableFileWithoutRecordsIsReported) {
  write_file("plain.txt", kPlain);
  write_file("late.txt", std::string(1 << 20, 'x') + "\nPT J\n");
  write_file("none.txt", "TY  - JOUR\n");
  std::filesystem::create_directory("folder");
  EXPECT_EQ(download_without_records("plain.txt"), std::nullopt);
  EXPECT_EQ(download_without_records("late.txt"), std::nullopt);
  EXPECT_EQ(download_without_records("none.txt"), DownloadKind::kRis);
  EXPECT_EQ(download_without_records("missing.txt"), std::nullopt);
  EXPECT_EQ(download_without_records("folder"), std::nullopt);
}

TEST(DownloadFormat, GluedFirstLine) {
  const std::string bom = kBom;
  const std::string long_text(10000, 'x');
  // (first line, the lines it stands for; none when it is read as it stands)
  const struct {
    std::string line;
    std::vector<std::string> pieces;
  } cases[] = {
      {"FN ISI Export Format VR 1.0 PT J", {"FN ISI Export Format", "VR 1.0", "PT J"}},
      {bom + "FN ISI Export Format VR 1.0 PT J", {bom + "FN ISI Export Format", "VR 1.0", "PT J"}},
      {"\xFF\xFE"
       "FN x VR 1.0 PT B",
       {"\xFF\xFE"
        "FN x",
        "VR 1.0", "PT B"}},
      {"FN ISI Export Format PT J", {"FN ISI Export Format", "PT J"}},
      {"FN x VR 1.0 PT J VR 2 PT S", {"FN x", "VR 1.0", "PT J VR 2 PT S"}},
      {"FN x PT J VR 1.0", {"FN x", "PT J VR 1.0"}},
      {"FN " + long_text + " VR 1.0 PT J", {"FN " + long_text, "VR 1.0", "PT J"}},
      {"FN " + std::string(kGluedLineLimit - 8, 'x') + " PT J",
       {"FN " + std::string(kGluedLineLimit - 8, 'x'), "PT J"}},
      {"FN " + std::string(kGluedLineLimit - 7, 'x') + " PT J", {}},
      {"FN Clarivate Analytics Web of Science", {}},
      {"FN ISI Export Format VR 1.0", {}},
      {"FN x VR 1.0 PT", {}},
      // Tabs, no-break spaces and runs of them separate the pieces too; separators before
      // FN stay with it.
      {"FN ISI Export Format\tVR 1.0\tPT J", {"FN ISI Export Format", "VR 1.0", "PT J"}},
      {"FN ISI Export Format VR 1.0\tPT J", {"FN ISI Export Format", "VR 1.0", "PT J"}},
      {"FN\tx PT J", {"FN\tx", "PT J"}},
      {"FN ISI Export Format\xC2\xA0VR 1.0\xC2\xA0PT J", {"FN ISI Export Format", "VR 1.0", "PT J"}},
      {"FN x\xA0VR 1.0\xA0PT J", {"FN x", "VR 1.0", "PT J"}},
      {"FN x \t VR 1.0\xC2\xA0 \tPT J", {"FN x", "VR 1.0", "PT J"}},
      {" FN ISI Export Format VR 1.0 PT J", {" FN ISI Export Format", "VR 1.0", "PT J"}},
      {bom + "\t FN x PT J", {bom + "\t FN x", "PT J"}},
      {"FN x VRx PT J", {"FN x VRx", "PT J"}},
      {"FN x\xC2 PT J", {"FN x\xC2", "PT J"}},
      {"FNx PT J", {}},
      {"FN xPT J", {}},
      {"FN x VR 1.0\tPT\tJ", {}},
      {"FN ISI Export Format VR 1.0 PT J\rAU Smith, J\rER\r", {}},  // lines ending in CR alone
      {"x FN x PT J", {}},
      {"TI The PT J of it", {}},
      {"PT J", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> got = glued_first_line(c.line);
    EXPECT_EQ(std::vector<std::string>(got.begin(), got.end()), c.pieces) << c.line.substr(0, 40);
  }
}

TEST(DownloadFormat, RecordStart) {
  EXPECT_TRUE(opens_record("PT J"));
  EXPECT_TRUE(opens_record("\xFEPT "));
  EXPECT_FALSE(opens_record("PT"));
  EXPECT_FALSE(opens_record(" PT J"));
  EXPECT_FALSE(opens_record("pt J"));
}

}  // namespace
}  // namespace wos
