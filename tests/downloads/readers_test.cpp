// The readers of tab-delimited and Scopus CSV exports, the "Plain text" writer and the keys
// of copies: fixtures of each layout and encoding in pieces of any size, damaged files
// named by their line, and the real exports in ../shared/samples.
#include "downloads/readers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "downloads/download_format.h"
#include "downloads/record.h"

namespace wos::downloads {
namespace {

enum class Format { kTab, kCsv };

struct Result {
  std::vector<Record> records;
  std::string error;
  std::string variant;
};

// Reads `bytes` in pieces of `piece` bytes (0: at once).
Result read_all(Format format, std::string_view bytes, std::size_t piece = 0) {
  Result result;
  const auto sink = [&](const Record& r) { result.records.push_back(r); };
  std::unique_ptr<RecordReader> reader =
      format == Format::kTab ? make_tab_delimited_reader(sink) : make_scopus_csv_reader(sink);
  if (piece == 0) piece = std::max<std::size_t>(1, bytes.size());
  for (std::size_t at = 0; at < bytes.size(); at += piece) reader->feed(bytes.substr(at, piece));
  reader->finish();
  result.error = reader->error();
  result.variant = reader->variant();
  return result;
}

std::vector<std::string> values(const Record& r, std::string_view tag) {
  const Field* f = r.find(tag);
  return f != nullptr ? f->values : std::vector<std::string>{};
}

// UTF-8 text as UTF-16 with its byte-order mark.
std::string utf16(std::string_view utf8, bool big_endian) {
  std::u32string cps;
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i]);
    const int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    char32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (int k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    cps.push_back(cp);
    i += n;
  }
  std::string out = big_endian ? "\xFE\xFF" : "\xFF\xFE";
  const auto unit = [&](unsigned u) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big_endian ? hi : lo;
    out += big_endian ? lo : hi;
  };
  for (const char32_t cp : cps) {
    if (cp >= 0x10000) {
      unit(0xD800 + ((cp - 0x10000) >> 10));
      unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      unit(cp);
    }
  }
  return out;
}

std::string replace_all(std::string s, std::string_view from, std::string_view to) {
  for (std::size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size()))
    s.replace(at, from.size(), to);
  return s;
}

// ---- Tab-delimited ----------------------------------------------------------------------

// Two records; the header ends in a tab as today's exports do, each row too.
const std::string kTab =
    "PT\tAU\tAF\tTI\tSO\tC1\tCR\tPY\tDI\tUT\t\n"
    "J\tChao, A; Thorn, S\tChao, Anne; Thorn, Simon\tBeta diversity \xF0\x9F\x8C\xB3 in Hill numbers\tECOL "
    "MONOGR\t[Chao, Anne; Thorn, Simon] Natl Tsing Hua Univ, Hsinchu, Taiwan; [Thorn, Simon] Czech Acad Sci, "
    "Ceske Budejovice, Czech Republic\tSmith J, 2001, NATURE, V1, P2; Doe J, 2002, SCIENCE, V3, P4\t2023\t"
    "10.1002/ecm.1588\tWOS:001\t\n"
    "J\tM\xC3\xBCller, K\t\tSecond\tJ X\tUniv Bonn, Bonn, Germany\t\t2021\t\tWOS:002\t\n";

TEST(TabDelimitedReader, EveryEncodingLineEndAndPieceSizeGivesTheSameRecords) {
  const Result plain = read_all(Format::kTab, kTab);
  ASSERT_EQ(plain.error, "");
  ASSERT_EQ(plain.records.size(), 2u);
  const Record& r = plain.records[0];
  EXPECT_EQ(values(r, "AU"), (std::vector<std::string>{"Chao, A", "Thorn, S"}));
  EXPECT_EQ(values(r, "C1"),
            (std::vector<std::string>{"[Chao, Anne; Thorn, Simon] Natl Tsing Hua Univ, Hsinchu, Taiwan",
                                      "[Thorn, Simon] Czech Acad Sci, Ceske Budejovice, Czech Republic"}));
  EXPECT_EQ(values(r, "CR").size(), 2u);
  EXPECT_EQ(r.first("TI"), "Beta diversity \xF0\x9F\x8C\xB3 in Hill numbers");
  EXPECT_EQ(r.first("UT"), "WOS:001");
  EXPECT_EQ(plain.records[1].find("AF"), nullptr);  // an empty cell gives no field
  EXPECT_EQ(values(plain.records[1], "C1"), (std::vector<std::string>{"Univ Bonn, Bonn, Germany"}));

  const std::string crlf = replace_all(kTab, "\n", "\r\n");
  const std::string no_end_tab = replace_all(kTab, "\t\n", "\n");
  const struct {
    const char* what;
    std::string bytes;
    const char* variant;
  } forms[] = {
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + kTab, "UTF-8"},
      {"CR LF", crlf, "UTF-8"},
      {"no tab at the end of each line", no_end_tab, "UTF-8"},
      {"no line end at the end", kTab.substr(0, kTab.size() - 1), "UTF-8"},
      {"UTF-16 LE", utf16(crlf, false), "UTF-16 LE"},
      {"UTF-16 BE", utf16(kTab, true), "UTF-16 BE"},
  };
  for (const auto& form : forms) {
    for (const std::size_t piece : {0, 1, 3, 64}) {
      const Result got = read_all(Format::kTab, form.bytes, piece);
      EXPECT_EQ(got.error, "") << form.what << " " << piece;
      EXPECT_EQ(got.variant, form.variant) << form.what;
      ASSERT_EQ(got.records.size(), 2u) << form.what << " " << piece;
      for (std::size_t i = 0; i < 2; ++i)
        EXPECT_EQ(plain_text_record(got.records[i], "\n"), plain_text_record(plain.records[i], "\n"))
            << form.what << " " << piece;
    }
  }
}

TEST(TabDelimitedReader, TheFirstColumnOfATagWinsAndOtherWidthsOfHeaderAreRead) {
  const std::string bytes =
      "PT\tAU\tTI\tAU\tUT\n"
      "J\tFirst, A\tTitle\tSecond, B\tWOS:9\n";
  const Result got = read_all(Format::kTab, bytes);
  ASSERT_EQ(got.error, "");
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(values(got.records[0], "AU"), (std::vector<std::string>{"First, A"}));
}

TEST(TabDelimitedReader, DamageIsNamedByItsLine) {
  const std::string header = "PT\tTI\tUT\t\n";
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"a row of another width", header + "J\tA\tWOS:1\t\nJ\tB\n",
       "line 3: a row of 2 cells where the header names 3"},
      {"a lone high surrogate",
       utf16(header + "J\tA\tWOS:1\n", false).substr(0, 2 + 2 * 11) + std::string("\x00\xD8\x41\x00", 4),
       "line 2: a broken UTF-16 character (a surrogate without its pair)"},
      {"a lone low surrogate", utf16(header, true) + std::string("\xDC\x00", 2),
       "line 2: a broken UTF-16 character (a surrogate without its pair)"},
      {"an odd byte at the end", utf16(header, false) + "J",
       "line 2: the file ends inside a UTF-16 character"},
      {"no title column", "PT\tAU\tUT\nJ\tA\tWOS:1\n", "line 1: the header row has no column TI (the title)"},
      {"neither UT nor DI", "PT\tTI\nJ\tA\n",
       "line 1: the header row has no column UT or DI (the accession number or the DOI)"},
      {"nothing", "", "it has no header row"},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {0, 1}) {
      const Result got = read_all(Format::kTab, c.bytes, piece);
      EXPECT_EQ(got.error, c.error) << c.what;
    }
  }
  // A row longer than any record is damage too, however it comes.
  EXPECT_EQ(read_all(Format::kTab, header + std::string(kRowLimit + 1, 'x'), 1 << 20).error,
            "line 2: a row longer than 64 MiB");
  EXPECT_EQ(read_all(Format::kCsv, "Title,EID\n\"" + std::string(kRowLimit, 'x'), 1 << 20).error,
            "line 2: a row longer than 64 MiB");
  // Records before the damage were handed on; nothing after it.
  const Result got = read_all(Format::kTab, header + "J\tA\tWOS:1\nJ\tB\nJ\tC\tWOS:3\n");
  EXPECT_EQ(got.records.size(), 1u);
}

// ---- Scopus CSV ---------------------------------------------------------------------------

const std::string kNewer =
    "\xEF\xBB\xBF\"Authors\",\"Author full names\",\"Title\",\"Year\",\"Source title\",\"Cited by\",\"DOI\","
    "\"Affiliations\",\"Authors with affiliations\",\"References\",\"Correspondence Address\",\"ISSN\","
    "\"Document Type\",\"EID\"\n"
    "\"Jin Y.; Liu J.; Wo\xC5\xBAniak M.\",\"Jin, Yan (1); Liu, Jun (2); Wo\xC5\xBAniak, Marcin (3)\","
    "\"Soil water, \"\"quoted\"\"\nand a line end\",\"2020\",\"Catena\",\"7\",\"10.1/x\","
    "\"Jiangsu University, Zhenjiang, 212013, China; Silesian University, Gliwice, Poland; Tech Lab, "
    "Poland\",\"Jin Y., Jiangsu University, Zhenjiang, 212013, China; Liu J., Jiangsu University, Zhenjiang, "
    "212013, China; Wo\xC5\xBAniak M., Silesian University, Gliwice, Poland, Tech Lab, Poland\","
    "\"A, B., Ref one (2001) J; C, D., Ref two (2002) K\",\"Y. Jin; Jiangsu University, Zhenjiang, China; "
    "email: jin@example.org\",\"22554165\",\"Book Chapter\",\"2-s2.0-1\"\n";

TEST(ScopusCsvReader, NewerLayoutFieldsBecomeTheirTags) {
  const Result got = read_all(Format::kCsv, kNewer);
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.variant, "newer layout");
  ASSERT_EQ(got.records.size(), 1u);
  const Record& r = got.records[0];
  EXPECT_EQ(values(r, "AU"), (std::vector<std::string>{"Jin, Y.", "Liu, J.", "Wo\xC5\xBAniak, M."}));
  EXPECT_EQ(values(r, "AF"), (std::vector<std::string>{"Jin, Yan", "Liu, Jun", "Wo\xC5\xBAniak, Marcin"}));
  EXPECT_EQ(r.first("TI"), "Soil water, \"quoted\" and a line end");
  EXPECT_EQ(values(r, "C1"),
            (std::vector<std::string>{"[Jin, Y.; Liu, J.] Jiangsu University, Zhenjiang, 212013, China",
                                      "[Wo\xC5\xBAniak, M.] Silesian University, Gliwice, Poland",
                                      "[Wo\xC5\xBAniak, M.] Tech Lab, Poland"}));
  EXPECT_EQ(r.first("RP"), "Jin, Y. (corresponding author), Jiangsu University, Zhenjiang, China");
  EXPECT_EQ(r.first("EM"), "jin@example.org");
  EXPECT_EQ(values(r, "CR").size(), 2u);
  EXPECT_EQ(r.first("NR"), "2");
  EXPECT_EQ(r.first("TC"), "7");
  EXPECT_EQ(r.first("SN"), "2255-4165");
  EXPECT_EQ(r.first("PT"), "B");
  EXPECT_EQ(r.first("UT"), "2-s2.0-1");
  EXPECT_EQ(r.first("DI"), "10.1/x");
  EXPECT_EQ(r.find("WC"), nullptr);  // Scopus has no Web of Science categories
}

TEST(ScopusCsvReader, TheReprintAddressHasNoPeriodBeforeItsCountry) {
  // The import reads a reprint address up to its first period (the Web of Science writes
  // none inside one), so the periods of a Scopus address ("E.", "Blvd.", "P.O.") are left
  // out: else its country would be "1103E".
  const std::string csv =
      "Title,EID,Authors,Correspondence Address\n"
      "Media,2-s2.0-5,Harwood J.,\"Harwood, J.; Dept. of Communication, University of Arizona, 1103 E. "
      "University Blvd., P.O. Box 210025, Tucson, AZ 85721, United States.; email: j.h@arizona.edu\"\n";
  const Result got = read_all(Format::kCsv, csv, 4);
  ASSERT_EQ(got.error, "");
  ASSERT_EQ(got.records.size(), 1u);
  EXPECT_EQ(
      got.records[0].first("RP"),
      "Harwood, J. (corresponding author), Dept of Communication, University of Arizona, 1103 E University "
      "Blvd, PO Box 210025, Tucson, AZ 85721, United States");
  EXPECT_EQ(got.records[0].first("EM"), "j.h@arizona.edu");
}

TEST(ScopusCsvReader, AReprintCountryGluedToTheAddressIsSeparated) {
  // Older exports write "...University of Wisconsin-MadisonUnited States": the country of one
  // of the record's affiliations at the end, glued on, gets its ", " back. A country that
  // stands apart already, or that no affiliation names, is left as it is.
  const struct {
    const char* correspondence;
    const char* affiliations;
    const char* rp;
  } cases[] = {
      {"McLeod, D.M.; University of Wisconsin-MadisonUnited States; email: d@wisc.edu",
       "University of Wisconsin-Madison, United States", "University of Wisconsin-Madison, United States"},
      {"McLeod, D.M.; Univ X, Madison, United States", "University of Wisconsin-Madison, United States",
       "Univ X, Madison, United States"},
      {"McLeod, D.M.; Univ of PeruChile", "Univ A, Chile; Univ B, Peru", "Univ of Peru, Chile"},
      {"McLeod, D.M.; Univ of Madison", "Univ A, Chile", "Univ of Madison"},
      {"McLeod, D.M.; Centro de EstudiosSpain", "", "Centro de EstudiosSpain"},
  };
  for (const auto& c : cases) {
    const std::string csv =
        "Title,EID,Authors,Affiliations,Correspondence Address\nT,2-s2.0-9,McLeod D.M.,\"" +
        std::string(c.affiliations) + "\",\"" + c.correspondence + "\"\n";
    const Result got = read_all(Format::kCsv, csv);
    ASSERT_EQ(got.error, "") << c.correspondence;
    ASSERT_EQ(got.records.size(), 1u) << c.correspondence;
    EXPECT_EQ(got.records[0].first("RP"), "McLeod, D.M. (corresponding author), " + std::string(c.rp))
        << c.correspondence;
  }
}

TEST(ScopusCsvReader, OlderLayoutQuotingAndColumnOrderDoNotMatter) {
  // Authors separated by ", ", only text quoted, columns in another order, CR LF, and a
  // fallback to "Affiliations" without brackets.
  const std::string older =
      "Title,EID,Authors,Year,Authors with affiliations,Affiliations,Cited by\r\n"
      "Grief,2-s2.0-2,\"Barney K.A., Yoshimura S.M.\",2020,\"Barney, K.A., University of Montana, United "
      "States; "
      "Yoshimura, S.M., University of Montana, United States\",\"University of Montana, United States\",3\r\n"
      "Other,2-s2.0-3,Solo A.,2021,,\"Univ A, Chile; Univ B, Peru\",\r\n";
  const Result got = read_all(Format::kCsv, older, 5);
  ASSERT_EQ(got.error, "");
  EXPECT_EQ(got.variant, "older layout");
  ASSERT_EQ(got.records.size(), 2u);
  EXPECT_EQ(values(got.records[0], "AU"), (std::vector<std::string>{"Barney, K.A.", "Yoshimura, S.M."}));
  EXPECT_EQ(
      values(got.records[0], "C1"),
      (std::vector<std::string>{"[Barney, K.A.; Yoshimura, S.M.] University of Montana, United States"}));
  EXPECT_EQ(values(got.records[1], "C1"), (std::vector<std::string>{"Univ A, Chile", "Univ B, Peru"}));
  EXPECT_EQ(got.records[1].find("TC"), nullptr);

  // An author without an affiliation ("Lee, B." alone between "; ") is no address "B.":
  // in the older layout, and in the newer where the author list does not name the author.
  for (const char* authors : {"Lee B., McLeod D.M.", "Other X."}) {
    const std::string no_affiliation =
        "Title,EID,Authors,Year,Authors with affiliations,Affiliations\n"
        "Media,2-s2.0-4,\"" +
        std::string(authors) +
        "\",2019,\"Lee, B.; McLeod, D.M., University of Wisconsin-Madison, United States\","
        "\"University of Wisconsin-Madison, United States\"\n";
    const Result one = read_all(Format::kCsv, no_affiliation, 3);
    ASSERT_EQ(one.error, "") << authors;
    ASSERT_EQ(one.records.size(), 1u) << authors;
    EXPECT_EQ(values(one.records[0], "C1"),
              (std::vector<std::string>{"[McLeod, D.M.] University of Wisconsin-Madison, United States"}))
        << authors;
  }

  // Every field quoted or only where needed, any piece size: the same records.
  const Result whole = read_all(Format::kCsv, kNewer);
  for (const std::size_t piece : {1, 2, 7, 100}) {
    const Result again = read_all(Format::kCsv, kNewer, piece);
    ASSERT_EQ(again.records.size(), 1u) << piece;
    EXPECT_EQ(plain_text_record(again.records[0], "\n"), plain_text_record(whole.records[0], "\n")) << piece;
  }
}

TEST(ScopusCsvReader, DamageIsNamedByItsLine) {
  const std::string header = "Authors,Title,Year,EID\n";
  const struct {
    const char* what;
    std::string bytes;
    std::string error;
  } cases[] = {
      {"an unbalanced quote at the end", header + "A B.,T,2020,2-s2.0-1\n\"A B.,\"T\n,2021,2-s2.0-2\n",
       "line 3: a damaged quoted field (an unbalanced quote, or text after a closing quote) in the row "
       "beginning "
       "here"},
      {"a quote never closed", header + "A B.,T,2020,2-s2.0-1\n\"A B.,T,2021,2-s2.0-2\n",
       "line 3: a quoted field that is never closed (an unbalanced quote) in the row beginning here"},
      {"a row of another width", header + "A B.,T,2020,2-s2.0-1\nA B.,T,2020\n",
       "line 3: a row of 3 fields where the header names 4"},
      {"no title", "Authors,Year,EID\nA,2020,x\n", "line 1: the header row has no column \"Title\""},
      {"neither EID nor DOI", "Authors,Title,Source title\nA,T,S\n",
       "line 1: the header row has no column \"EID\" or \"DOI\""},
      {"no title, EID or DOI", "Authors,Source title\n",
       "line 1: the header row has no column \"Title\" and \"EID\" or \"DOI\""},
      {"a row without its EID", header + "A B.,T,2020,\n",
       "line 2: a row without its EID: the row is damaged (a spreadsheet program cuts a cell over 32,767 "
       "characters short and makes rows of the rest); export the records again"},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {0, 1}) {
      const Result got = read_all(Format::kCsv, c.bytes, piece);
      EXPECT_EQ(got.error, c.error) << c.what << " " << piece;
    }
  }
}

// ---- The writer and the keys -------------------------------------------------------------

TEST(PlainTextWriter, ListsOnContinuationLinesLongTitlesWrappedControlsBlank) {
  Record r;
  r.add_list("AU", {"Jin, Y.", " ", "Liu, J."});
  r.add("TI", std::string(60, 'a') + " " + std::string(30, 'b') + "\tc\nd");
  r.add("AB", std::string(200, 'x'));
  r.add("PY", "  ");
  r.add("UT", "2-s2.0-1");
  EXPECT_EQ(plain_text_record(r, "\r\n"), "PT J\r\nAU Jin, Y.\r\n   Liu, J.\r\nTI " + std::string(60, 'a') +
                                              "\r\n   " + std::string(30, 'b') + " c d\r\nAB " +
                                              std::string(200, 'x') + "\r\nUT 2-s2.0-1\r\nER\r\n");
}

TEST(PlainTextWriter, ControlCharactersAtTheEndsOfValuesAreTrimmedLikeBlanks) {
  const std::vector<std::string> names{"\tA, B\x1F", "\x02 ",
                                       "C\x03"
                                       "D"};
  Record r;
  r.add("SO", "\x01 Journal\x7F\t");
  r.add("PY", "\x7F");
  r.add_list("AU", names);                            // copied
  r.add_list("AF", std::vector<std::string>(names));  // cleaned in place
  EXPECT_EQ(plain_text_record(r, "\n"), "PT J\nSO Journal\nAU A, B\n   C D\nAF A, B\n   C D\nER\n");
}

TEST(CopyKeys, DoisTitlesAndSurnames) {
  EXPECT_EQ(doi_key(" https://doi.org/10.1016/J.X "), "10.1016/j.x");
  EXPECT_EQ(doi_key("DOI:10.1016/j.X"), "10.1016/j.x");
  EXPECT_EQ(doi_key("http://dx.doi.org/10.1/A"), "10.1/a");
  EXPECT_EQ(doi_key("10.1/a"), "10.1/a");
  EXPECT_EQ(title_key("The Caf\xC3\xA9: a (re-)study, Part 2!"), title_key("THE CAFE A RESTUDY PART 2"));
  EXPECT_NE(title_key("Part 2"), title_key("Part 3"));
  EXPECT_EQ(title_key("\xFF\xFE not UTF-8 Ab1"), "notutf8ab1");
  EXPECT_EQ(surname_key("Wo\xC5\xBAniak, M."), surname_key("WOZNIAK, M"));
  EXPECT_EQ(surname_key("Smith J"), "smith");
}

// ---- The real exports -------------------------------------------------------------------

std::string read_sample(const std::string& name) {
  const std::filesystem::path path = std::filesystem::path(WOS_SHARED_DIR) / "samples" / name;
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(RealExports, EverySampleIsReadWhole) {
  const struct {
    const char* file;
    Format format;
    std::size_t records;
    std::size_t with_addresses;
    const char* variant;
  } samples[] = {
      {"scopus-new-layout.csv", Format::kCsv, 10, 10, "newer layout"},
      {"scopus-no-affiliations.csv", Format::kCsv, 134, 0, "newer layout"},
      {"wos-tab-delimited-53-columns.txt", Format::kTab, 68, 67, "UTF-8"},
      {"wos-tab-delimited-71-columns-no-addresses.txt", Format::kTab, 1000, 0, "UTF-8"},
  };
  for (const auto& s : samples) {
    const std::string bytes = read_sample(s.file);
    if (bytes.empty()) GTEST_SKIP() << "../shared/samples is not there";
    DownloadSniffer sniffer;
    sniffer.feed(bytes);
    EXPECT_EQ(sniffer.converted_kind(),
              s.format == Format::kCsv ? DownloadKind::kScopusCsv : DownloadKind::kTabDelimited)
        << s.file;
    const Result got = read_all(s.format, bytes, 4096);
    EXPECT_EQ(got.error, "") << s.file;
    EXPECT_EQ(got.variant, s.variant) << s.file;
    EXPECT_EQ(got.records.size(), s.records) << s.file;
    std::size_t with_addresses = 0;
    for (const Record& r : got.records) {
      with_addresses += r.find("C1") != nullptr;
      EXPECT_FALSE(r.first("TI").empty()) << s.file;
      EXPECT_FALSE(r.first("UT").empty()) << s.file;
      if (s.format == Format::kCsv) {  // every Scopus address with its authors in brackets
        for (const std::string& c1 : values(r, "C1")) EXPECT_EQ(c1[0], '[') << s.file << ": " << c1;
      }
    }
    EXPECT_EQ(with_addresses, s.with_addresses) << s.file;
  }
  // A spreadsheet program saved this one and cut a cell of line 11 (its references) at
  // 32,767 characters, moving the rest into rows of their own: refused, naming the row.
  const Result got = read_all(Format::kCsv, read_sample("scopus-old-layout.csv"));
  EXPECT_TRUE(got.error.starts_with("line 11: a row without its EID: the row is damaged")) << got.error;
  EXPECT_EQ(got.variant, "older layout");
  EXPECT_EQ(got.records.size(), 7u);
}

}  // namespace
}  // namespace wos::downloads
