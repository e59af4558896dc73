// The Web of Science "Tab-delimited" export (downloads/readers.h).
//
// The first row names the fields by their tags ("PT AU BA BE GP AF ..."; today's exports 71
// of them, older ones 53, some 79 with AU twice: the first column of a tag wins); each
// further row is one record, its cells in the header's order. A row may end in a tab (an
// empty last cell the header does not name). List fields hold their values separated by
// "; " in one cell; C1 groups its authors in brackets, "[A; B] Address; [C] Address", so
// it is split only outside brackets. UTF-16 text (the "Tab-delimited (Win)" option) is
// turned into UTF-8 as it is read.
#include <utf8proc.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "downloads/download_format.h"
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

// Writes the code point's UTF-8 bytes at `out`; returns the byte after them.
char* put_utf8(char* out, std::uint32_t cp) {
  return out +
         utf8proc_encode_char(static_cast<utf8proc_int32_t>(cp), reinterpret_cast<utf8proc_uint8_t*>(out));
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
      // The first three bytes tell the encoding by its byte-order mark.
      const std::size_t first = std::min(bytes.size(), 3 - start_.size());
      start_.append(bytes.substr(0, first));
      bytes.remove_prefix(first);
      if (start_.size() < 3) return;
      begin(start_);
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
      bytes = without_bom(bytes);
    }
    const std::string rest(bytes);
    first.clear();
    take(rest);
  }

  // Bytes of the file after its byte-order mark.
  void take(std::string_view bytes) {
    if (encoding_ == Encoding::kUtf8) return lines(bytes);
    // Each unit (two bytes, or a pair of four) makes at most three bytes of UTF-8: the
    // buffer is made large enough once and written through a pointer.
    decoded_.resize(bytes.size() / 2 * 3 + 4);
    char* const begin = decoded_.data();
    char* out = begin;
    const bool le = encoding_ == Encoding::kUtf16Le;
    const auto* in = reinterpret_cast<const unsigned char*>(bytes.data());
    const unsigned char* const end = in + bytes.size();
    if (has_odd_byte_ && in != end) {
      const unsigned b = *in++;
      has_odd_byte_ = false;
      if (!unit(le ? (odd_byte_ | (b << 8)) : ((odd_byte_ << 8) | b), out))
        return broken_character(out - begin);
    }
    for (; end - in >= 2; in += 2) {
      const std::uint32_t u = le ? (in[0] | (in[1] << 8)) : ((in[0] << 8) | in[1]);
      if (u < 0x80 && high_surrogate_ == 0) {
        *out++ = static_cast<char>(u);
      } else if (!unit(u, out)) {
        return broken_character(out - begin);
      }
    }
    if (in != end) {
      odd_byte_ = *in;
      has_odd_byte_ = true;
    }
    decoded_.resize(static_cast<std::size_t>(out - begin));
    lines(decoded_);
  }

  // One UTF-16 unit, written at `out` once its character is whole; false when it breaks one.
  bool unit(std::uint32_t u, char*& out) {
    if (high_surrogate_ != 0) {
      if (u < 0xDC00 || u > 0xDFFF) return false;
      out = put_utf8(out, 0x10000 + ((high_surrogate_ - 0xD800) << 10) + (u - 0xDC00));
      high_surrogate_ = 0;
    } else if (u >= 0xD800 && u <= 0xDBFF) {
      high_surrogate_ = u;
    } else if (u >= 0xDC00 && u <= 0xDFFF) {
      return false;
    } else {
      out = put_utf8(out, u);
    }
    return true;
  }

  // `decoded` bytes of decoded_ were made before the broken character.
  void broken_character(std::ptrdiff_t decoded) {
    decoded_.resize(static_cast<std::size_t>(decoded));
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
