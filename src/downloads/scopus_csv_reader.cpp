// The Scopus CSV export (downloads/readers.h), parsed by libcsv.
//
// The header row names the columns a user chose (18 to 196 of them, in any order; older
// exports add empty names at the end); each further row is one record. Two layouts are
// in circulation:
//   newer: "Authors" separated by "; " ("Rao G.V.E.; Ijaz M.F."), an "Author full names"
//          column ("Rao, G.V. Eswara (57815228800); ...");
//   older: "Authors" separated by ", " ("Barney K.A., Yoshimura S.M.").
// "Authors with affiliations" gives, separated by "; ", each author followed by the
// affiliations, joined by ", ", of that author ("Rao G.V.E., CSED, ..., India" in the newer
// layout, "Barney, K.A., University of Montana, United States" in the older); the
// affiliations themselves are listed, separated by "; ", in "Affiliations", and an
// author's affiliations are told apart by them.
//
// The file is handed to libcsv line by line, so that every row and every failure is known
// by the line it begins on.
#include <csv.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "downloads/download_format.h"
#include "downloads/readers.h"

namespace wos::downloads {
namespace {

enum Column : int {
  kAuthors,
  kFullNames,
  kTitle,
  kYear,
  kSourceTitle,
  kVolume,
  kIssue,
  kArticleNumber,
  kPageStart,
  kPageEnd,
  kPageCount,
  kCitedBy,
  kDoi,
  kAffiliations,
  kAuthorsWithAffiliations,
  kAbstract,
  kAuthorKeywords,
  kIndexKeywords,
  kFundingDetails,
  kFundingText,
  kReferences,
  kCorrespondence,
  kEditors,
  kPublisher,
  kConferenceName,
  kConferenceDate,
  kConferenceLocation,
  kIssn,
  kIsbn,
  kPubmed,
  kLanguage,
  kAbbreviatedSource,
  kDocumentType,
  kEid,
  kColumnCount
};

constexpr std::pair<std::string_view, Column> kColumnNames[] = {
    {"Authors", kAuthors},
    {"Author full names", kFullNames},
    {"Title", kTitle},
    {"Year", kYear},
    {"Source title", kSourceTitle},
    {"Volume", kVolume},
    {"Issue", kIssue},
    {"Art. No.", kArticleNumber},
    {"Page start", kPageStart},
    {"Page end", kPageEnd},
    {"Page count", kPageCount},
    {"Cited by", kCitedBy},
    {"DOI", kDoi},
    {"Affiliations", kAffiliations},
    {"Authors with affiliations", kAuthorsWithAffiliations},
    {"Abstract", kAbstract},
    {"Author Keywords", kAuthorKeywords},
    {"Index Keywords", kIndexKeywords},
    {"Funding Details", kFundingDetails},
    {"Funding Texts", kFundingText},
    {"Funding Text 1", kFundingText},
    {"References", kReferences},
    {"Correspondence Address", kCorrespondence},
    {"Editors", kEditors},
    {"Publisher", kPublisher},
    {"Conference name", kConferenceName},
    {"Conference date", kConferenceDate},
    {"Conference location", kConferenceLocation},
    {"ISSN", kIssn},
    {"ISBN", kIsbn},
    {"PubMed ID", kPubmed},
    {"Language of Original Document", kLanguage},
    {"Abbreviated Source Title", kAbbreviatedSource},
    {"Document Type", kDocumentType},
    {"EID", kEid},
};

// A token of initials: "G.V.E.", "J.-P.", "M.", or a single capital.
bool is_initials(std::string_view token) {
  if (token.empty()) return false;
  if (token.size() == 1) return token[0] >= 'A' && token[0] <= 'Z';
  if (token.back() != '.') return false;
  for (const char c : token)
    if (c == ' ' || c == ',') return false;
  return token.size() <= 12;
}

// An author as the Web of Science writes it, "Surname, Initials": the newer layout's
// "Rao G.V.E." becomes "Rao, G.V.E.", a name that has its comma already stays.
std::string author_name(std::string_view name) {
  name = trim(name);
  if (name.find(',') != std::string_view::npos) return std::string(name);
  std::vector<std::string_view> tokens;
  for (std::string_view rest = name; !rest.empty();) {
    const std::size_t blank = rest.find(' ');
    if (blank != 0) tokens.push_back(rest.substr(0, blank));
    if (blank == std::string_view::npos) break;
    rest.remove_prefix(blank + 1);
  }
  // "Y. Jin", as the correspondence address of newer exports names the author.
  if (tokens.size() >= 2 && is_initials(tokens.front()) && !is_initials(tokens.back())) {
    std::size_t k = 0;
    while (k < tokens.size() && is_initials(tokens[k])) ++k;
    std::string out;
    for (std::size_t j = k; j < tokens.size(); ++j)
      out += std::string(tokens[j]) + (j + 1 < tokens.size() ? " " : "");
    out += ",";
    for (std::size_t j = 0; j < k; ++j) out += " " + std::string(tokens[j]);
    return out;
  }
  for (std::size_t k = 1; k < tokens.size(); ++k) {
    bool initials = true;
    for (std::size_t j = k; j < tokens.size(); ++j) initials = initials && is_initials(tokens[j]);
    if (!initials) continue;
    std::string out;
    for (std::size_t j = 0; j < tokens.size(); ++j) {
      out += tokens[j];
      out += j + 1 == k ? ", " : (j + 1 < tokens.size() ? " " : "");
    }
    return out;
  }
  return std::string(name);
}

// The document type as the Web of Science names it, and the publication type it has.
std::string_view document_type(std::string_view scopus) {
  if (scopus == "Conference Paper") return "Proceedings Paper";
  if (scopus == "Editorial") return "Editorial Material";
  if (scopus == "Erratum") return "Correction";
  return scopus;
}

std::string_view publication_type(std::string_view scopus) {
  if (scopus == "Book" || scopus == "Book Chapter") return "B";
  if (scopus == "Conference Paper" || scopus == "Conference Review") return "S";
  return "J";
}

bool is_placeholder(std::string_view value) {
  return value.starts_with("[No ") && value.ends_with("available]");
}

class ScopusCsvReader final : public RecordReader {
 public:
  explicit ScopusCsvReader(Sink sink) : RecordReader(std::move(sink)) {
    if (csv_init(&parser_, CSV_STRICT | CSV_STRICT_FINI) != 0) fail_whole("the CSV reader cannot start");
    // The field buffer grows in steps of this size (the default, 128 bytes, makes a long
    // field cost a copy of itself every 128 bytes).
    csv_set_blk_size(&parser_, 1 << 20);
    columns_.fill(-1);
  }
  ~ScopusCsvReader() override { csv_free(&parser_); }

  void feed(std::string_view bytes) override {
    if (failed()) return;
    if (!bom_checked_) {
      const std::size_t take = std::min(bytes.size(), 3 - start_.size());
      start_.append(bytes.substr(0, take));
      bytes.remove_prefix(take);
      if (start_.size() < 3) return;
      check_bom();
    }
    feed_text(bytes);
  }

  void finish() override {
    if (failed()) return;
    if (!bom_checked_) check_bom();
    if (failed()) return;
    if (csv_fini(&parser_, &ScopusCsvReader::on_field, &ScopusCsvReader::on_row, this) != 0 && !failed())
      fail(row_start_line_,
           "a quoted field that is never closed (an unbalanced quote) in the row beginning here");
    if (!failed() && !header_read_) fail_whole("it has no header row");
  }

 private:
  void check_bom() {
    bom_checked_ = true;
    const std::string rest(without_bom(start_));
    start_.clear();
    if (!rest.empty()) feed_text(rest);
  }

  void feed_text(std::string_view text) {
    // The bytes after the byte-order mark, split into lines as feed() does.
    while (!text.empty() && !failed()) {
      const std::size_t lf = text.find('\n');
      const std::size_t part = lf == std::string_view::npos ? text.size() : lf + 1;
      parse(text.substr(0, part));
      if (lf != std::string_view::npos) ++line_number_;
      text.remove_prefix(part);
    }
  }

  void parse(std::string_view piece) {
    if (at_row_start_ && !trim(piece).empty()) {
      row_start_line_ = line_number_ + 1;
      at_row_start_ = false;
      row_bytes_ = 0;
    }
    row_bytes_ += piece.size();
    if (row_bytes_ > kRowLimit) return fail(row_start_line_, "a row longer than 64 MiB");
    if (csv_parse(&parser_, piece.data(), piece.size(), &ScopusCsvReader::on_field, &ScopusCsvReader::on_row,
                  this) != piece.size() &&
        !failed())
      fail(row_start_line_,
           "a damaged quoted field (an unbalanced quote, or text after a closing quote) in the row "
           "beginning here");
  }

  static void on_field(void* data, std::size_t size, void* self) {
    auto* r = static_cast<ScopusCsvReader*>(self);
    // The row's cells reuse the strings of the rows before (their memory kept, unless a
    // cell was unusually long).
    const char* const text = data != nullptr ? static_cast<const char*>(data) : "";
    if (r->cell_count_ < r->cells_.size())
      r->cells_[r->cell_count_].assign(text, size);
    else
      r->cells_.emplace_back(text, size);
    ++r->cell_count_;
  }

  static void on_row(int, void* self) {
    auto* r = static_cast<ScopusCsvReader*>(self);
    if (!r->failed()) r->end_row();
    for (std::string& c : r->cells_)
      if (c.capacity() > kKeptCell) std::string().swap(c);
    r->cell_count_ = 0;
    r->at_row_start_ = true;
  }

  void end_row() {
    if (!header_read_) return read_header();
    if (cell_count_ == 1 && trim(cells_[0]).empty()) return;  // a blank line
    if (cell_count_ != width_)
      return fail(row_start_line_, "a row of " + std::to_string(cell_count_) +
                                       " fields where the header names " + std::to_string(width_));
    read_record();
  }

  void read_header() {
    header_read_ = true;
    width_ = cell_count_;
    for (std::size_t i = 0; i < cell_count_; ++i) {
      const std::string_view name = trim(cells_[i]);
      for (const auto& [text, column] : kColumnNames)
        if (name == text && columns_[column] < 0) columns_[column] = static_cast<int>(i);
    }
    std::string missing;
    if (columns_[kTitle] < 0) missing = "\"Title\"";
    if (columns_[kEid] < 0 && columns_[kDoi] < 0)
      missing += std::string(missing.empty() ? "" : " and ") + "\"EID\" or \"DOI\"";
    if (!missing.empty()) return fail(row_start_line_, "the header row has no column " + missing);
    newer_ = columns_[kFullNames] >= 0;
    variant_ = newer_ ? "newer layout" : "older layout";
  }

  std::string_view cell(Column c) const {
    const int i = columns_[c];
    if (i < 0) return {};
    const std::string_view v = trim(cells_[static_cast<std::size_t>(i)]);
    return is_placeholder(v) ? std::string_view() : v;
  }

  // The authors as the Authors column separates them.
  std::vector<std::string> authors() const {
    const std::string_view text = cell(kAuthors);
    if (text.empty()) return {};
    const bool semicolons = newer_ || text.find(';') != std::string_view::npos;
    return split_list(text, semicolons ? ";" : ", ");
  }

  void read_record() {
    if (cell(kTitle).empty() || (columns_[kEid] >= 0 && cell(kEid).empty()))
      return fail(row_start_line_,
                  std::string("a row without its ") + (cell(kTitle).empty() ? "title" : "EID") +
                      ": the row is damaged (a spreadsheet program cuts a cell over 32,767 "
                      "characters short and makes rows of the rest); export the records again");
    Record r;
    const std::string_view type = cell(kDocumentType);
    r.add("PT", type.empty() ? "J" : publication_type(type));
    const std::vector<std::string> raw_authors = authors();
    std::vector<std::string> au;
    for (const std::string& a : raw_authors) au.push_back(author_name(a));
    r.add_list("AU", au);
    r.add_list("BE", split_list(cell(kEditors), ";"));
    if (const std::string_view full = cell(kFullNames); !full.empty()) {
      std::vector<std::string> af = split_list(full, ";");
      for (std::string& name : af) {
        const std::size_t paren = name.rfind(" (");
        if (paren != std::string::npos && name.ends_with(')')) name.resize(paren);
      }
      r.add_list("AF", std::move(af));
    } else {
      r.add_list("AF", au);
    }
    r.add("TI", cell(kTitle));
    r.add("SO", cell(kSourceTitle));
    r.add("LA", cell(kLanguage));
    r.add("DT", document_type(type));
    r.add("CT", cell(kConferenceName));
    r.add("CY", cell(kConferenceDate));
    r.add("CL", cell(kConferenceLocation));
    r.add("DE", cell(kAuthorKeywords));
    r.add("ID", cell(kIndexKeywords));
    r.add("AB", cell(kAbstract));
    const std::vector<std::string> affiliations = split_list(cell(kAffiliations), "; ");
    r.add_list("C1", addresses(raw_authors, au, affiliations));
    read_correspondence(r, affiliations);
    r.add("FU", cell(kFundingDetails));
    r.add("FX", cell(kFundingText));
    const std::vector<std::string> references = split_list(cell(kReferences), "; ");
    r.add_list("CR", references);
    if (columns_[kReferences] >= 0) r.add("NR", std::to_string(references.size()));
    r.add("TC", cell(kCitedBy));
    r.add("PU", cell(kPublisher));
    r.add("SN", issn(cell(kIssn)));
    r.add("BN", cell(kIsbn));
    const std::string_view abbreviated = cell(kAbbreviatedSource);
    std::string j9;
    for (const char c : abbreviated)
      if (c != '.') j9 += c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    r.add("J9", j9);
    r.add("JI", abbreviated);
    r.add("PY", cell(kYear));
    r.add("VL", cell(kVolume));
    r.add("IS", cell(kIssue));
    r.add("BP", cell(kPageStart));
    r.add("EP", cell(kPageEnd));
    r.add("AR", cell(kArticleNumber));
    r.add("DI", cell(kDoi));
    r.add("PG", cell(kPageCount));
    r.add("PM", cell(kPubmed));
    r.add("UT", cell(kEid));
    emit(r);
  }

  // "22554165" as "2255-4165".
  static std::string issn(std::string_view s) {
    if (s.size() == 8 && s.find('-') == std::string_view::npos)
      return std::string(s.substr(0, 4)) + "-" + std::string(s.substr(4));
    return std::string(s);
  }

  // C1: one line per affiliation, with its authors in brackets; without brackets from
  // "Affiliations" when there is no "Authors with affiliations". raw_authors are the
  // Authors column's names, au the same names converted; known the record's affiliations.
  std::vector<std::string> addresses(const std::vector<std::string>& raw_authors,
                                     const std::vector<std::string>& au,
                                     const std::vector<std::string>& known) const {
    const std::string_view with = cell(kAuthorsWithAffiliations);
    if (with.empty()) return known;
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    const std::vector<std::string> entries = split_list(with, "; ");
    for (std::size_t i = 0; i < entries.size(); ++i) {
      std::string_view entry = entries[i];
      std::string author;
      if (i < raw_authors.size() && entry.starts_with(raw_authors[i] + ", ")) {
        author = au[i];
        entry.remove_prefix(raw_authors[i].size() + 2);
      } else {
        const std::size_t comma = entry.find(", ");
        if (comma == std::string_view::npos) continue;  // an author without an affiliation
        std::size_t end = comma;
        const std::size_t next = entry.find(", ", comma + 2);
        // "Lee, B." alone: an author without an affiliation, not an address "B."
        if (next == std::string_view::npos && is_initials(entry.substr(comma + 2))) continue;
        if (next != std::string_view::npos && is_initials(entry.substr(comma + 2, next - comma - 2)))
          end = next;
        author = author_name(entry.substr(0, end));
        entry.remove_prefix(end + 2);
      }
      for (std::string& affiliation : split_affiliations(entry, known)) {
        auto it = groups.begin();
        while (it != groups.end() && it->first != affiliation) ++it;
        if (it == groups.end()) {
          groups.push_back({std::move(affiliation), {}});
          it = groups.end() - 1;
        }
        bool named = false;
        for (const std::string& a : it->second) named = named || a == author;
        if (!named) it->second.push_back(author);
      }
    }
    std::vector<std::string> lines;
    for (const auto& [affiliation, names] : groups) {
      std::string line = "[";
      for (std::size_t k = 0; k < names.size(); ++k) line += (k > 0 ? "; " : "") + names[k];
      lines.push_back(line + "] " + affiliation);
    }
    return lines;
  }

  // An author's affiliations, joined by ", ": told apart by the known ones (the longest
  // that fits first); the rest as one.
  static std::vector<std::string> split_affiliations(std::string_view text,
                                                     const std::vector<std::string>& known) {
    std::vector<std::string> out;
    text = trim(text);
    while (!text.empty()) {
      std::size_t best = 0;
      for (const std::string& k : known)
        if (k.size() > best && text.starts_with(k) &&
            (text.size() == k.size() || text.substr(k.size(), 2) == ", "))
          best = k.size();
      if (best == 0) {
        out.emplace_back(text);
        break;
      }
      out.emplace_back(text.substr(0, best));
      text.remove_prefix(std::min(text.size(), best + 2));
    }
    return out;
  }

  // Older exports glue the country of a correspondence address to the part before it
  // ("University of Wisconsin-MadisonUnited States"): where the address ends in the country
  // of one of the record's affiliations with a letter or digit just before it, the ", " is
  // put back, so that the address keeps its country. Nothing is guessed beyond the record.
  void separate_glued_country(std::string& address, const std::vector<std::string>& affiliations) const {
    std::size_t best = 0;
    for (const std::string& affiliation : affiliations) {
      const std::size_t comma = affiliation.rfind(", ");
      if (comma == std::string::npos) continue;
      std::string country = affiliation.substr(comma + 2);
      std::erase(country, '.');
      const std::size_t n = country.size();
      if (n > best && n < address.size() && address.ends_with(country) &&
          std::isalnum(static_cast<unsigned char>(address[address.size() - n - 1])) &&
          std::isupper(static_cast<unsigned char>(country[0])))
        best = n;
    }
    if (best > 0) address.insert(address.size() - best, ", ");
  }

  // RP and EM from "Correspondence Address": "Name; Address; email: someone@example.org".
  void read_correspondence(Record& r, const std::vector<std::string>& affiliations) const {
    const std::vector<std::string> pieces = split_list(cell(kCorrespondence), "; ");
    std::string name;
    std::string address;
    std::vector<std::string> emails;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const std::string_view p = pieces[i];
      if (p.starts_with("email:")) {
        emails.emplace_back(trim(p.substr(6)));
      } else if (i == 0 && pieces.size() > 1) {
        name = author_name(p);
      } else {
        address += (address.empty() ? "" : ", ") + std::string(p);
      }
    }
    // The import reads a reprint address up to its first period (the Web of Science writes
    // none inside one): a Scopus address's periods ("1103 E. University Blvd.", "P.O. Box")
    // are left out, so that it keeps its country.
    std::erase(address, '.');
    separate_glued_country(address, affiliations);
    if (!address.empty()) r.add("RP", name.empty() ? address : name + " (corresponding author), " + address);
    std::string em;
    for (const std::string& e : emails) em += (em.empty() ? "" : "; ") + e;
    r.add("EM", em);
  }

  csv_parser parser_{};
  std::string start_;
  bool bom_checked_ = false;
  std::uint64_t line_number_ = 0;     // lines read to their end
  std::uint64_t row_start_line_ = 1;  // the line the current row begins on
  bool at_row_start_ = true;
  std::uint64_t row_bytes_ = 0;  // of the current row, so far
  bool header_read_ = false;
  bool newer_ = false;
  std::size_t width_ = 0;
  std::array<int, kColumnCount> columns_{};  // per column: its index in a row, or -1
  std::vector<std::string> cells_;           // the first cell_count_ are the current row's
  std::size_t cell_count_ = 0;
  static constexpr std::size_t kKeptCell = 1 << 20;  // the most memory a cell keeps for the next row
};

}  // namespace

std::unique_ptr<RecordReader> make_scopus_csv_reader(RecordReader::Sink sink) {
  return std::make_unique<ScopusCsvReader>(std::move(sink));
}

}  // namespace wos::downloads
