// Recognising a download from its bytes.
//
// The first bytes decide the binary kinds (spreadsheets, UTF-16 text); a line beginning
// "PT " makes a "Plain text" download; a text without one is named after what its lines
// look like: a tab-separated first line (the tab-delimited export), RIS tags, BibTeX
// entries, a Scopus CSV header, or nothing known.
#include "downloads/download_format.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace wos {
namespace {

constexpr std::string_view kPublicationTag = "PT ";  // opens a record
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kZipMagic = "PK\x03\x04";
constexpr std::string_view kEmptyZipMagic = "PK\x05\x06";
constexpr std::string_view kOle2Magic = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kUtf16BeBom = "\xFE\xFF";
constexpr std::size_t kUtf16Sample = 512;  // bytes looked at for zero bytes
constexpr std::size_t kReadChunk = 1 << 16;

bool is_upper_or_digit(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The first line of the head, without its line end.
std::string_view first_line(std::string_view head) {
  head = without_bom(head);
  head = head.substr(0, head.find('\n'));
  if (head.ends_with('\r')) head.remove_suffix(1);
  return head;
}

// A RIS tag line: two characters (a capital letter, then a capital or digit), two blanks,
// a hyphen, a blank: "TY  - JOUR".
bool is_ris_line(std::string_view line) {
  return line.size() >= 6 && line[0] >= 'A' && line[0] <= 'Z' && is_upper_or_digit(line[1]) &&
         line.substr(2, 4) == "  - ";
}

// A BibTeX entry: "@", a word, then "{" or "(" (blanks allowed before each).
bool is_bibtex_line(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  if (i == line.size() || line[i] != '@') return false;
  ++i;
  const std::size_t word = i;
  while (i < line.size() && is_letter(line[i])) ++i;
  if (i == word) return false;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
  return i < line.size() && (line[i] == '{' || line[i] == '(');
}

// The header row of a tab-delimited export: a two-character tag, a tab, more tags.
bool is_tab_header(std::string_view line) {
  return line.size() >= 3 && is_upper_or_digit(line[0]) && is_upper_or_digit(line[1]) && line[2] == '\t' &&
         std::count(line.begin(), line.end(), '\t') >= 3;
}

bool is_scopus_header(std::string_view line) {
  return line.find(',') != std::string_view::npos && line.find("Authors") != std::string_view::npos &&
         line.find("Source title") != std::string_view::npos;
}

// Text of two bytes per character without a byte-order mark: a quarter of the first bytes
// or more are zero, nearly all of them on the same side of each pair.
bool looks_like_utf16(std::string_view head) {
  const std::string_view sample = head.substr(0, kUtf16Sample);
  std::size_t zeros[2] = {0, 0};
  for (std::size_t i = 0; i < sample.size(); ++i)
    if (sample[i] == '\0') ++zeros[i % 2];
  const std::size_t all = zeros[0] + zeros[1];
  return sample.size() >= 4 && all * 4 >= sample.size() && std::max(zeros[0], zeros[1]) * 10 >= all * 9;
}

// The first line of UTF-16 text with its byte-order mark, its characters below 128 as
// they stand and the others as 0x7F.
std::string utf16_first_line(std::string_view head) {
  const bool le = head.starts_with(kUtf16LeBom);
  std::string line;
  for (std::size_t i = 2; i + 1 < head.size(); i += 2) {
    const unsigned char a = static_cast<unsigned char>(head[i]);
    const unsigned char b = static_cast<unsigned char>(head[i + 1]);
    const unsigned unit = le ? (a | (b << 8)) : ((a << 8) | b);
    if (unit == '\n') break;
    line += unit < 0x80 ? static_cast<char>(unit) : '\x7F';
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}

}  // namespace

std::string_view without_bom(std::string_view s) {
  if (s.starts_with(kUtf8Bom)) s.remove_prefix(kUtf8Bom.size());
  return s;
}

// Where the text of a line starts: after the 0xFF/0xFE bytes the import drops.
std::size_t past_dropped_bytes(std::string_view line) {
  std::size_t i = 0;
  while (i < line.size() && (line[i] == '\xFF' || line[i] == '\xFE')) ++i;
  return i;
}

bool opens_record(std::string_view line) {
  return line.substr(past_dropped_bytes(line), kPublicationTag.size()) == kPublicationTag;
}

namespace {

// The length of the separator that starts at `i` in a glued first line: a blank, a tab or
// a no-break space (0xA0, or C2 A0 in UTF-8); 0 for anything else.
std::size_t separator_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  const char c = text[i];
  if (c == ' ' || c == '\t' || c == '\xA0') return 1;
  if (c == '\xC2' && i + 1 < text.size() && text[i + 1] == '\xA0') return 2;
  return 0;
}

// The end of the run of separators that starts at `i`.
std::size_t past_separators(std::string_view text, std::size_t i) {
  while (const std::size_t n = separator_at(text, i)) i += n;
  return i;
}

}  // namespace

std::vector<std::string_view> glued_first_line(std::string_view line) {
  // A CR inside the line: its lines end in CR alone, and the line is not one.
  if (line.size() > kGluedLineLimit || line.find('\r') != std::string_view::npos) return {};
  const std::size_t bom = line.size() - without_bom(line).size();
  const std::size_t dropped = bom + past_dropped_bytes(line.substr(bom));
  const std::size_t start = past_separators(line, dropped);
  const std::string_view text = line.substr(start);
  if (!text.starts_with("FN") || separator_at(text, 2) == 0) return {};
  // The runs of separators before the first "VR " (when it comes before "PT ") and before
  // the first "PT ": where the line is cut.
  std::size_t vr_run = 0, vr = 0;
  for (std::size_t i = 2; i < text.size();) {
    if (separator_at(text, i) == 0) {
      ++i;
      continue;
    }
    const std::size_t run = i;
    i = past_separators(text, i);
    if (text.substr(i).starts_with("PT ")) {
      std::vector<std::string_view> pieces;
      std::size_t from = 0;
      if (vr > 0) {
        pieces.push_back(line.substr(0, start + vr_run));
        from = start + vr;
      }
      pieces.push_back(line.substr(from, start + run - from));
      pieces.push_back(line.substr(start + i));
      return pieces;
    }
    if (vr == 0 && text.substr(i, 2) == "VR" && separator_at(text, i + 2) > 0) {
      vr_run = run;
      vr = i;
    }
  }
  return {};
}

void DownloadSniffer::feed(std::string_view bytes) {
  size_ += bytes.size();
  if (head_.size() < kHeadSize) head_.append(bytes.substr(0, kHeadSize - head_.size()));
  if (has_record_) return;  // the kind now depends on the first bytes and the size alone
  while (!bytes.empty()) {
    const auto* lf = static_cast<const char*>(std::memchr(bytes.data(), '\n', bytes.size()));
    const std::size_t part = lf != nullptr ? static_cast<std::size_t>(lf - bytes.data()) + 1 : bytes.size();
    if (first_line_ && first_line_text_.size() <= kGluedLineLimit)
      first_line_text_.append(bytes.substr(0, std::min(part, kGluedLineLimit + 1 - first_line_text_.size())));
    if (!line_classified_ && line_.size() < kLineHead)
      line_.append(bytes.substr(0, std::min(part, kLineHead - line_.size())));
    if (!line_classified_ && (lf != nullptr || line_.size() >= kLineHead)) {
      classify_line(line_);
      line_classified_ = true;
    }
    if (lf == nullptr) break;
    if (first_line_) classify_first_line();
    bytes.remove_prefix(part);
    line_.clear();
    line_classified_ = false;
    first_line_ = false;
  }
}

void DownloadSniffer::finish() {
  if (!line_classified_ && !line_.empty()) classify_line(line_);
  line_classified_ = true;
  if (first_line_) classify_first_line();
  first_line_ = false;
}

// A glued first line opens the first record.
void DownloadSniffer::classify_first_line() {
  std::string_view line = first_line_text_;
  if (line.ends_with('\n')) line.remove_suffix(1);
  if (line.ends_with('\r')) line.remove_suffix(1);
  has_record_ = has_record_ || !glued_first_line(line).empty();
  first_line_text_.clear();
  first_line_text_.shrink_to_fit();
}

void DownloadSniffer::classify_line(std::string_view line) {
  if (first_line_) line = without_bom(line);
  has_record_ = has_record_ || opens_record(line);
  ris_ = ris_ || is_ris_line(line);
  bibtex_ = bibtex_ || is_bibtex_line(line);
}

DownloadKind DownloadSniffer::kind() const {
  if (size_ == 0) return DownloadKind::kEmpty;
  const std::string_view head = head_;
  if (head.starts_with(kZipMagic) || head.starts_with(kEmptyZipMagic)) return DownloadKind::kExcelXlsx;
  if (head.starts_with(kOle2Magic)) return DownloadKind::kExcelXls;
  if (head.starts_with(kUtf16LeBom) || head.starts_with(kUtf16BeBom) || looks_like_utf16(head))
    return converted_kind() == DownloadKind::kTabDelimited ? DownloadKind::kTabDelimited
                                                           : DownloadKind::kUtf16;
  if (has_record_) return DownloadKind::kPlainText;
  const std::string_view first = first_line(head);
  if (is_tab_header(first)) return DownloadKind::kTabDelimited;
  if (ris_) return DownloadKind::kRis;
  if (bibtex_) return DownloadKind::kBibtex;
  if (is_scopus_header(first)) return DownloadKind::kScopusCsv;
  return DownloadKind::kNoRecords;
}

DownloadKind DownloadSniffer::converted_kind() const {
  const std::string_view head = head_;
  if (head.starts_with(kUtf16LeBom) || head.starts_with(kUtf16BeBom))
    return is_tab_header(utf16_first_line(head)) ? DownloadKind::kTabDelimited : DownloadKind::kNoRecords;
  const std::string_view first = first_line(head);
  if (is_tab_header(first)) return DownloadKind::kTabDelimited;
  if (is_scopus_header(first)) return DownloadKind::kScopusCsv;
  return DownloadKind::kNoRecords;
}

std::string_view describe_download(DownloadKind kind) {
  switch (kind) {
    case DownloadKind::kPlainText:
      return "is a \"Plain text\" download";
    case DownloadKind::kEmpty:
      return "is empty";
    case DownloadKind::kTabDelimited:
      return "looks like a tab-delimited export";
    case DownloadKind::kUtf16:
      return "looks like UTF-16 text (two bytes per character)";
    case DownloadKind::kRis:
      return "looks like a RIS export (lines like \"TY  - JOUR\")";
    case DownloadKind::kBibtex:
      return "looks like a BibTeX export (entries like \"@article{\")";
    case DownloadKind::kExcelXlsx:
      return "looks like an Excel workbook (.xlsx)";
    case DownloadKind::kExcelXls:
      return "looks like an Excel 97-2003 workbook (.xls)";
    case DownloadKind::kScopusCsv:
      return "looks like a Scopus CSV export";
    case DownloadKind::kNoRecords:
      break;
  }
  return "has no line beginning \"PT \", where a record begins";
}

std::optional<DownloadKind> download_without_records(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  std::optional<DownloadKind> result;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    DownloadSniffer sniffer;
    std::vector<char> chunk(kReadChunk);
    for (;;) {
      const ssize_t got = ::read(fd, chunk.data(), chunk.size());
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) break;
      if (got == 0) {
        sniffer.finish();
        if (!sniffer.has_record()) result = sniffer.kind();
        break;
      }
      sniffer.feed(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
      if (sniffer.has_record()) break;
    }
  }
  ::close(fd);
  return result;
}

}  // namespace wos
