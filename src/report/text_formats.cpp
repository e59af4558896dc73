// Text of the report's data files: the quoting of CSV and of VOSviewer's files, and
// integers. UTF-8, XML escapes and decimals come from textfmt.
#include <array>
#include <charconv>
#include <cstdint>

#include "report/internal.h"

namespace wos::report {

namespace {

// The text in double quotes, each quote inside doubled (the quoting of CSV and of
// VOSviewer's files).
std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
  return out;
}

// A text cell that a spreadsheet would take for a formula, because it begins with "=",
// "+", "-", "@", a tab or a CR, gets a "'" in front, so that it is shown as the text it
// is and never run (OWASP's advice against CSV injection). Only text cells come here;
// numbers are written as they are.
std::string formula_safe(std::string_view text) {
  constexpr std::string_view kFormulaStarts = "=+-@\t\r";
  if (!text.empty() && kFormulaStarts.find(text.front()) != std::string_view::npos)
    return "'" + std::string(text);
  return std::string(text);
}

}  // namespace

std::string csv_field(std::string_view utf8) {
  std::string cell = formula_safe(utf8);
  if (cell.find_first_of(",\"\r\n") == std::string::npos) return cell;
  return quoted(cell);
}

std::string vos_label(std::string_view utf8) {
  std::string label;
  label.reserve(utf8.size());
  for (const char c : utf8) label += static_cast<unsigned char>(c) < 0x20 ? ' ' : c;
  label = formula_safe(label);
  if (label.find_first_of(",;\"") == std::string::npos) return label;
  return quoted(label);
}

void append_integer(std::string& out, std::int64_t value) {
  std::array<char, 24> buf{};
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), value);
  out.append(buf.data(), r.ptr);
}

void CsvRow::next() {
  if (!first_) out_ += ',';
  first_ = false;
}

CsvRow& CsvRow::cell(std::string_view written) {
  next();
  out_ += written;
  return *this;
}

CsvRow& CsvRow::integer(std::int64_t value) {
  next();
  append_integer(out_, value);
  return *this;
}

CsvRow& CsvRow::number(double value, int decimals) {
  next();
  append_fixed(out_, value, decimals);
  return *this;
}

void CsvRow::end() {
  out_ += "\r\n";
  first_ = true;
}

}  // namespace wos::report
