// Records, the "Plain text" writer and the keys of copies (downloads/record.h).
#include "downloads/record.h"

#include <utf8proc.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>

namespace wos::downloads {
namespace {

constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::size_t kLineWidth = 80;  // of a wrapped field's lines, tag included

// The fields the export breaks into lines at blanks; the others stand on one line each.
constexpr std::array<std::string_view, 18> kWrapped = {"TI", "SO", "SE", "BS", "DE", "ID", "WC", "SC", "RI",
                                                       "OI", "FU", "FX", "PA", "CT", "CL", "SP", "HO", "C3"};

bool wrapped(std::string_view tag) {
  return std::find(kWrapped.begin(), kWrapped.end(), tag) != kWrapped.end();
}

bool is_control(char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; }
bool is_blank_or_control(char c) { return c == ' ' || is_control(c); }

// The value without the blanks and control characters at its ends.
std::string_view trim_blanks_and_controls(std::string_view value) {
  std::size_t first = 0;
  std::size_t last = value.size();
  while (first < last && is_blank_or_control(value[first])) ++first;
  while (last > first && is_blank_or_control(value[last - 1])) --last;
  return value.substr(first, last - first);
}

void blank_controls(std::string& s) {
  for (char& c : s) c = is_control(c) ? ' ' : c;
}

// The value with every control character a blank, trimmed, in place.
void clean_in_place(std::string& s) {
  const std::string_view kept = trim_blanks_and_controls(s);
  const auto first = static_cast<std::size_t>(kept.data() - s.data());
  s.erase(first + kept.size());
  s.erase(0, first);
  blank_controls(s);
}

// The same as a new string, made in one copy.
std::string clean(std::string_view value) {
  std::string s(trim_blanks_and_controls(value));
  blank_controls(s);
  return s;
}

void append_wrapped(std::string& out, std::string_view first_prefix, std::string_view text,
                    std::string_view newline) {
  std::string_view prefix = first_prefix;
  while (!text.empty()) {
    const std::size_t room = kLineWidth - prefix.size();
    std::size_t cut = text.size();
    if (text.size() > room) {
      cut = text.rfind(' ', room);
      if (cut == std::string_view::npos || cut == 0) cut = text.find(' ', room);
      if (cut == std::string_view::npos) cut = text.size();
    }
    out += prefix;
    out += text.substr(0, cut);
    out += newline;
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    prefix = "   ";
  }
}

bool is_ascii_alnum(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_folded(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i)
    if (ascii_lower(s[i]) != prefix[i]) return false;
  return true;
}

// The title's ASCII letters and digits in lower case.
std::string ascii_title_key(std::string_view title) {
  std::string key;
  key.reserve(title.size());
  for (const char c : title)
    if (is_ascii_alnum(c)) key += ascii_lower(c);
  return key;
}

}  // namespace

std::string_view describe_source(Source source) {
  switch (source) {
    case Source::kWosPlainText:
      return "Web of Science plain text";
    case Source::kWosTabDelimited:
      return "Web of Science tab-delimited";
    case Source::kScopusCsv:
      break;
  }
  return "Scopus CSV";
}

std::string_view trim(std::string_view s) {
  const std::size_t first = s.find_first_not_of(kBlanks);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlanks) - first + 1);
}

std::vector<std::string> split_list(std::string_view text, std::string_view separator) {
  std::vector<std::string> pieces;
  while (true) {
    const std::size_t at = text.find(separator);
    const std::string_view piece = trim(text.substr(0, at));
    if (!piece.empty()) pieces.emplace_back(piece);
    if (at == std::string_view::npos) break;
    text.remove_prefix(at + separator.size());
  }
  return pieces;
}

void Record::add(std::string_view tag, std::string_view value) {
  std::string v = clean(value);
  if (v.empty()) return;
  fields.push_back({std::string(tag), {std::move(v)}});
}

void Record::add_list(std::string_view tag, const std::vector<std::string>& values) {
  Field field{std::string(tag), {}};
  for (const std::string& value : values) {
    std::string v = clean(value);
    if (!v.empty()) field.values.push_back(std::move(v));
  }
  if (!field.values.empty()) fields.push_back(std::move(field));
}

void Record::add_list(std::string_view tag, std::vector<std::string>&& values) {
  Field field{std::string(tag), {}};
  for (std::string& value : values) {
    clean_in_place(value);
    if (!value.empty()) field.values.push_back(std::move(value));
  }
  if (!field.values.empty()) fields.push_back(std::move(field));
}

const Field* Record::find(std::string_view tag) const {
  for (const Field& f : fields)
    if (f.tag == tag) return &f;
  return nullptr;
}

std::string_view Record::first(std::string_view tag) const {
  const Field* f = find(tag);
  return f != nullptr && !f->values.empty() ? std::string_view(f->values.front()) : std::string_view();
}

std::string plain_text_record(const Record& record, std::string_view newline) {
  std::size_t size = 8;
  for (const Field& field : record.fields)
    for (const std::string& value : field.values) size += value.size() + 8;
  std::string out;
  out.reserve(size + size / 16);  // room for the line breaks of wrapped values
  const Field* pt = record.find("PT");
  out += "PT ";
  out += pt != nullptr && !pt->values.empty() ? std::string_view(pt->values.front()) : "J";
  out += newline;
  for (const Field& field : record.fields) {
    if (field.tag == "PT" || field.tag.size() != 2) continue;
    const std::string prefix = field.tag + " ";
    for (std::size_t i = 0; i < field.values.size(); ++i) {
      const std::string_view lead = i == 0 ? std::string_view(prefix) : std::string_view("   ");
      if (field.values.size() == 1 && wrapped(field.tag)) {
        append_wrapped(out, lead, field.values[i], newline);
      } else {
        out += lead;
        out += field.values[i];
        out += newline;
      }
    }
  }
  out += "ER";
  out += newline;
  return out;
}

std::string doi_key(std::string_view doi) {
  doi = trim(doi);
  for (const std::string_view prefix : {"https://doi.org/", "http://doi.org/", "https://dx.doi.org/",
                                        "http://dx.doi.org/", "doi.org/", "doi:"}) {
    if (starts_with_folded(doi, prefix)) {
      doi.remove_prefix(prefix.size());
      break;
    }
  }
  doi = trim(doi);
  std::string key(doi);
  std::transform(key.begin(), key.end(), key.begin(), ascii_lower);
  return key;
}

std::string title_key(std::string_view title) {
  // ASCII text folds to its letters and digits in lower case: no need to decompose it.
  if (std::all_of(title.begin(), title.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return ascii_title_key(title);
  utf8proc_uint8_t* folded = nullptr;
  const utf8proc_ssize_t n =
      utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(title.data()),
                   static_cast<utf8proc_ssize_t>(title.size()), &folded,
                   static_cast<utf8proc_option_t>(UTF8PROC_DECOMPOSE | UTF8PROC_CASEFOLD |
                                                  UTF8PROC_STRIPMARK | UTF8PROC_COMPAT));
  if (n < 0) return ascii_title_key(title);  // not UTF-8: its ASCII letters and digits
  const std::unique_ptr<utf8proc_uint8_t, decltype(&std::free)> owner(folded, &std::free);
  std::string key;
  utf8proc_ssize_t at = 0;
  while (at < n) {
    utf8proc_int32_t cp = 0;
    const utf8proc_ssize_t len = utf8proc_iterate(folded + at, n - at, &cp);
    if (len <= 0) break;
    const utf8proc_category_t cat = utf8proc_category(cp);
    const bool keep = (cat >= UTF8PROC_CATEGORY_LU && cat <= UTF8PROC_CATEGORY_LO) ||
                      (cat >= UTF8PROC_CATEGORY_ND && cat <= UTF8PROC_CATEGORY_NO);
    if (keep) key.append(reinterpret_cast<const char*>(folded + at), static_cast<std::size_t>(len));
    at += len;
  }
  return key;
}

std::string surname_key(std::string_view author) {
  author = trim(author);
  std::size_t end = author.find(',');
  if (end == std::string_view::npos) end = author.find(' ');
  return title_key(author.substr(0, end));
}

}  // namespace wos::downloads
