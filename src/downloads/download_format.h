// What a download is: the Web of Science "Plain text" export the import reads, or one of
// the files a researcher may take for it (the other export formats of the Web of Science,
// a Scopus export, a spreadsheet). The import, the merge of downloads and the check
// before an import all recognise a download here.
//
// A record of a "Plain text" download starts at a line beginning "PT ". Lines end in LF
// (a CR before it belongs to the line); a UTF-8 byte-order mark may open the file, and the
// bytes 0xFF and 0xFE at the start of a line are passed over, as the import drops them.
//
// Older exports ("ISI Export Format") glue the header and the first record's type into
// their first line: "FN ISI Export Format VR 1.0 PT J", then the first record's AU line.
// Such a line stands for the three lines "FN ISI Export Format", "VR 1.0" and "PT J"; the
// import, the check before it and the merge all read it so, and the first record counts.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace wos {

enum class DownloadKind {
  kPlainText,     // at least one line beginning "PT "
  kEmpty,         // no bytes at all
  kTabDelimited,  // first line a row of tab-separated tags ("PT<tab>AU<tab>...")
  kUtf16,         // two bytes per character (byte-order mark FF FE / FE FF, or zero bytes)
  kRis,           // lines like "TY  - JOUR"
  kBibtex,        // entries like "@article{"
  kExcelXlsx,     // a ZIP archive (PK 03 04), as an .xlsx workbook is
  kExcelXls,      // an OLE2 compound file (D0 CF 11 E0 A1 B1 1A E1), as an .xls workbook is
  kScopusCsv,     // comma-separated, first line naming "Authors" and "Source title"
  kNoRecords,     // anything else without a line beginning "PT "
};

// A kind its first bytes tell, whatever follows: a spreadsheet or UTF-16 text.
inline bool is_binary(DownloadKind kind) {
  return kind == DownloadKind::kExcelXlsx || kind == DownloadKind::kExcelXls || kind == DownloadKind::kUtf16;
}

// The bytes without the UTF-8 byte-order mark that may open them.
std::string_view without_bom(std::string_view s);

// Whether a line (its first bytes suffice: up to 3 after any leading 0xFF/0xFE) opens a
// record.
bool opens_record(std::string_view line);

// The longest first line that is looked at for a glued header; a real one is about 40
// bytes. A longer first line is read as it stands.
inline constexpr std::size_t kGluedLineLimit = 1 << 16;

// The lines a glued first line stands for, each without a line end; empty when `line` is
// not one. `line` is the whole first line without its line end (CR LF or LF), a byte-order
// mark included (it stays at the start of the first piece). A glued line begins "FN" and a
// separator (after the byte-order mark, any bytes 0xFF/0xFE and any separators, which
// stay in the first piece) and holds a separator and "PT ": it is cut before its first
// "PT " after a separator and, when "VR" and a separator come before that (after a
// separator), before that "VR" too; the separators at each cut go. Separators are
// blanks, tabs and no-break spaces (0xA0, or C2 A0 in UTF-8), one or more. A line longer
// than kGluedLineLimit, or holding a CR (its lines end in CR alone), is not cut.
std::vector<std::string_view> glued_first_line(std::string_view line);

// Reads a download's bytes in order, in pieces of any size, and tells what it is. Holds a
// few kilobytes whatever the size of the input.
class DownloadSniffer {
 public:
  void feed(std::string_view bytes);
  // After the last piece: looks at a last line that has no line end.
  void finish();
  // A line beginning "PT " was seen.
  bool has_record() const { return has_record_; }
  std::uint64_t size() const { return size_; }
  // What the bytes look like; final after finish().
  DownloadKind kind() const;
  // What the first line says of an export the merge turns into "Plain text" records:
  // kTabDelimited (a row of tags, in UTF-8 or in UTF-16 with its byte-order mark),
  // kScopusCsv, or kNoRecords for anything else. Final once the first 4 KiB (or the whole
  // file, when shorter) were fed.
  DownloadKind converted_kind() const;

 private:
  static constexpr std::size_t kHeadSize = 4096;  // the file's first bytes: magic numbers, first line
  static constexpr std::size_t kLineHead = 24;    // the first bytes of each line

  void classify_line(std::string_view line);
  void classify_first_line();

  std::string head_;
  std::string first_line_text_;  // the first line, up to one byte over kGluedLineLimit
  std::string line_;             // the current line's first bytes
  bool line_classified_ = false;
  bool first_line_ = true;
  std::uint64_t size_ = 0;
  bool has_record_ = false;
  bool ris_ = false;
  bool bibtex_ = false;
};

// How a message describes a kind after "It " or the file's name: "is empty", "looks like
// a tab-delimited export", ...
std::string_view describe_download(DownloadKind kind);

// Where a researcher gets the right file: the export to choose in the Web of Science.
inline constexpr std::string_view kPlainTextExport = "Export > \"Plain text file\"";

// The check before an import: reads the regular file `path` from its start to its first
// record. The kind when the whole file was read and holds no record; nothing when it holds
// a record, or cannot be opened or read, or is not a regular file (the import then goes
// on as it always does).
std::optional<DownloadKind> download_without_records(const char* path);

}  // namespace wos
