// The Web of Science "Tab-delimited" export (downloads/readers.h).
//
// The first row names the fields by their tags ("PT AU BA BE GP AF ..."; today's exports 71
// of them, older ones 53, some 79 with AU twice: the first column of a tag wins); each
// further row is one record, its cells in the header's order. A row may end in a tab (an
// empty last cell the header does not name). List fields hold their values separated by
// "; " in one cell; C1 groups its authors in brackets, "[A; B] Address; [C] Address", so
// it is split only outside brackets. UTF-16 text (the "Tab-delimited (Win)" option) is
// turned into UTF-8 as it is read.
#include <cstdint>
#include <string>
#include <vector>

#include "downloads/readers.h"

namespace wos::downloads {
namespace {

enum class Encoding { kUnknown, kUtf8, kUtf16Le, kUtf16Be };

constexpr std::string_view kListSeparator = "; ";
// Fields with one value per item, separated by "; " in their cell.
constexpr std::string_view kListTags[] = {"AU", "AF", "BA", "BF", "BE", "CA", "GP", "CR"};

bool is_list_tag(std::string_view tag) {
  for (const std::string_view t : kListTags)
    if (t == tag) return true;
  return false;
}

void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The addresses of a C1 cell: split at "; " outside brackets.
std::vector<std::string> split_addresses(std::string_view cell) {
  std::vector<std::string> out;
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < cell.size(); ++i) {
    if (cell[i] == '[') ++depth;
    if (cell[i] == ']' && depth > 0) --depth;
    if (depth == 0 && cell.substr(i, 2) == kListSeparator) {
      const std::string_view piece = trim(cell.substr(start, i - start));
      if (!piece.empty()) out.emplace_back(piece);
      start = i + 2;
    }
  }
  const std::string_view piece = trim(cell.substr(start));
  if (!piece.empty()) out.emplace_back(piece);
  return out;
}

// The reprint addresses of an RP cell: a new one starts after "; " where the piece names
// its corresponding (or reprint) author.
std::vector<std::string> split_reprints(std::string_view cell) {
  std::vector<std::string> pieces = split_list(cell, kListSeparator);
  std::vector<std::string> out;
  for (std::string& piece : pieces) {
    const bool opens = piece.find("(corresponding author)") != std::string::npos ||
                       piece.find("(reprint author)") != std::string::npos;
    if (out.empty() || opens)
      out.push_back(std::move(piece));
    else
      out.back() += "; " + piece;
  }
  return out;
}

class TabDelimitedReader final : public RecordReader {
 public:
  explicit TabDelimitedReader(Sink sink) : RecordReader(std::move(sink)) {}

  void feed(std::string_view bytes) override {
    if (failed()) return;
    if (encoding_ == Encoding::kUnknown) {
      start_.append(bytes);
      if (start_.size() < 3) return;
      begin(start_);
      return;
    }
    take(bytes);
  }

  void finish() override {
    if (failed()) return;
    if (encoding_ == Encoding::kUnknown) begin(start_);
    if (failed()) return;
    if (encoding_ != Encoding::kUtf8 && (has_odd_byte_ || high_surrogate_ != 0))
      return fail(line_number_ + 1, "the file ends inside a UTF-16 character");
    if (!line_.empty()) end_line();
    if (!failed() && !header_read_) fail_whole("it has no header row");
  }

 private:
  void begin(std::string& first) {
    std::string_view bytes = first;
    if (bytes.starts_with("\xFF\xFE")) {
      encoding_ = Encoding::kUtf16Le;
      variant_ = "UTF-16 LE";
      bytes.remove_prefix(2);
    } else if (bytes.starts_with("\xFE\xFF")) {
      encoding_ = Encoding::kUtf16Be;
      variant_ = "UTF-16 BE";
      bytes.remove_prefix(2);
    } else {
      encoding_ = Encoding::kUtf8;
      variant_ = "UTF-8";
      if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    }
    const std::string rest(bytes);
    first.clear();
    first.shrink_to_fit();
    take(rest);
  }

  // Bytes of the file after its byte-order mark.
  void take(std::string_view bytes) {
    if (encoding_ == Encoding::kUtf8) return lines(bytes);
    decoded_.clear();
    for (const char c : bytes) {
      if (!has_odd_byte_) {
        odd_byte_ = static_cast<unsigned char>(c);
        has_odd_byte_ = true;
        continue;
      }
      has_odd_byte_ = false;
      const unsigned char b = static_cast<unsigned char>(c);
      const std::uint32_t unit =
          encoding_ == Encoding::kUtf16Le ? (odd_byte_ | (b << 8)) : ((odd_byte_ << 8) | b);
      if (high_surrogate_ != 0) {
        if (unit < 0xDC00 || unit > 0xDFFF) return broken_character();
        append_utf8(decoded_, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (unit - 0xDC00));
        high_surrogate_ = 0;
      } else if (unit >= 0xD800 && unit <= 0xDBFF) {
        high_surrogate_ = unit;
      } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
        return broken_character();
      } else {
        append_utf8(decoded_, unit);
      }
    }
    lines(decoded_);
  }

  void broken_character() {
    lines(decoded_);  // the lines before it, for the line number
    if (!failed()) fail(line_number_ + 1, "a broken UTF-16 character (a surrogate without its pair)");
  }

  // Splits UTF-8 text into lines.
  void lines(std::string_view text) {
    while (!text.empty() && !failed()) {
      const std::size_t lf = text.find('\n');
      line_.append(text.substr(0, lf));
      if (line_.size() > kRowLimit) return fail(line_number_ + 1, "a row longer than 64 MiB");
      if (lf == std::string_view::npos) return;
      text.remove_prefix(lf + 1);
      end_line();
    }
  }

  void end_line() {
    ++line_number_;
    std::string_view line = line_;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!header_read_)
      read_header(line);
    else if (!trim(line).empty())
      read_row(line);
    line_.clear();
  }

  static std::vector<std::string_view> cells_of(std::string_view line) {
    std::vector<std::string_view> cells;
    while (true) {
      const std::size_t tab = line.find('\t');
      cells.push_back(line.substr(0, tab));
      if (tab == std::string_view::npos) break;
      line.remove_prefix(tab + 1);
    }
    return cells;
  }

  void read_header(std::string_view line) {
    header_read_ = true;
    std::vector<std::string_view> cells = cells_of(line);
    if (cells.size() > 1 && cells.back().empty()) cells.pop_back();
    width_ = cells.size();
    std::vector<std::string> seen;
    for (const std::string_view cell : cells) {
      std::string tag(trim(cell));
      bool first = tag.size() == 2;
      for (const std::string& s : seen) first = first && s != tag;
      if (first) seen.push_back(tag);
      tags_.push_back(first ? tag : std::string());
    }
    std::string missing;
    const auto has = [&](std::string_view t) {
      for (const std::string& s : seen)
        if (s == t) return true;
      return false;
    };
    if (!has("TI")) missing = "TI (the title)";
    if (!has("UT") && !has("DI"))
      missing += std::string(missing.empty() ? "" : " and ") + "UT or DI (the accession number or the DOI)";
    if (!missing.empty()) fail(line_number_, "the header row has no column " + missing);
  }

  void read_row(std::string_view line) {
    std::vector<std::string_view> cells = cells_of(line);
    if (cells.size() == width_ + 1 && cells.back().empty()) cells.pop_back();
    if (cells.size() != width_)
      return fail(line_number_, "a row of " + std::to_string(cells.size()) +
                                    " cells where the header names " + std::to_string(width_));
    Record record;
    for (std::size_t i = 0; i < width_; ++i) {
      const std::string& tag = tags_[i];
      if (tag.empty() || trim(cells[i]).empty()) continue;
      if (tag == "C1")
        record.add_list(tag, split_addresses(cells[i]));
      else if (tag == "RP")
        record.add_list(tag, split_reprints(cells[i]));
      else if (is_list_tag(tag))
        record.add_list(tag, split_list(cells[i], kListSeparator));
      else
        record.add(tag, cells[i]);
    }
    emit(record);
  }

  Encoding encoding_ = Encoding::kUnknown;
  std::string start_;    // the first bytes, until the byte-order mark is known
  std::string decoded_;  // UTF-16 turned into UTF-8, one piece at a time
  unsigned odd_byte_ = 0;
  bool has_odd_byte_ = false;
  std::uint32_t high_surrogate_ = 0;

  std::string line_;
  std::uint64_t line_number_ = 0;
  bool header_read_ = false;
  std::size_t width_ = 0;
  std::vector<std::string> tags_;  // per column: its tag, or "" when it is not read
};

}  // namespace

std::unique_ptr<RecordReader> make_tab_delimited_reader(RecordReader::Sink sink) {
  return std::make_unique<TabDelimitedReader>(std::move(sink));
}

}  // namespace wos::downloads
