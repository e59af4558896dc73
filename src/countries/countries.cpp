// The country table made when the program is built, and the look-ups by name and by code.
#include "countries/countries.h"

#include <utf8proc.h>

#include <algorithm>
#include <cstdlib>
#include <unordered_map>
#include <utility>

namespace wos::countries {

namespace {

struct NamedCountry {
  std::string_view name;
  int country;  // index into kCountries
};

#include "country_table.inc"

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A sorted index from keys to countries; where two entries share a key, the earlier one.
class Index {
 public:
  void add(std::string key, int country) { entries_.emplace_back(std::move(key), country); }
  void seal() {
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const Country* find(const std::string& key) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                     [](const auto& e, const std::string& k) { return e.first < k; });
    if (it == entries_.end() || it->first != key) return nullptr;
    return &kCountries[it->second];
  }

 private:
  std::vector<std::pair<std::string, int>> entries_;
};

struct Indexes {
  Index spellings, iso_names, translations, subdivisions, codes;
};

std::string lower_code(std::string_view code) {
  std::string s(code);
  for (char& c : s) c = ascii_lower(c);
  return s;
}

const Indexes& indexes() {
  static const Indexes built = [] {
    Indexes i;
    for (const NamedCountry& s : kSpellings) i.spellings.add(comparison_key(s.name), s.country);
    for (const NamedCountry& n : kIsoNames) i.iso_names.add(comparison_key(n.name), n.country);
    for (const NamedCountry& n : kTranslatedNames) i.translations.add(comparison_key(n.name), n.country);
    for (const NamedCountry& n : kSubdivisionNames) i.subdivisions.add(comparison_key(n.name), n.country);
    // Today's codes first, so that a former country's codes never hide one of them
    // (Georgia's GE stays Georgia's, not the Gilbert and Ellice Islands'). A two-letter
    // code two former countries held (CS: Czechoslovakia, and Serbia and Montenegro)
    // names neither.
    std::unordered_map<std::string_view, int> former_alpha2;
    for (const Country& c : kCountries)
      if (!c.former.empty()) ++former_alpha2[c.alpha2];
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t k = 0; k < std::size(kCountries); ++k) {
        const Country& c = kCountries[k];
        const bool former = !c.former.empty();
        if (former != (pass == 1)) continue;
        if (!former || former_alpha2[c.alpha2] == 1) i.codes.add(lower_code(c.alpha2), static_cast<int>(k));
        if (former) i.codes.add(lower_code(c.former), static_cast<int>(k));
        i.codes.add(lower_code(c.alpha3), static_cast<int>(k));
      }
    }
    i.spellings.seal();
    i.iso_names.seal();
    i.translations.seal();
    i.subdivisions.seal();
    i.codes.seal();
    return i;
  }();
  return built;
}

// Blanks and "&" removed, then canonically composed and case-folded by utf8proc, so that
// "Perú" written with a composed or a decomposed accent, and "PERÚ", are one key. Text that
// is not valid UTF-8 has its ASCII letters lowered and its other bytes kept.
std::string folded(const std::string& text) {
  utf8proc_uint8_t* out = nullptr;
  const utf8proc_ssize_t n = utf8proc_map(
      reinterpret_cast<const utf8proc_uint8_t*>(text.data()), static_cast<utf8proc_ssize_t>(text.size()),
      &out, static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_CASEFOLD));
  std::string key;
  if (n >= 0) {
    key.assign(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
  } else {
    key = text;
    for (char& c : key) c = ascii_lower(c);
  }
  std::free(out);
  return key;
}

// An older US address's last part: a state's two letters, with or without its ZIP code
// ("ca", "fl32611", "ma02139-4307" as keys).
bool us_state_with_zip(const std::string& key) {
  if (key.size() < 2) return false;
  const std::string_view letters = std::string_view(key).substr(0, 2);
  const auto digits = [&](std::size_t from, std::size_t count) {
    if (key.size() < from + count) return false;
    for (std::size_t k = from; k < from + count; ++k)
      if (key[k] < '0' || key[k] > '9') return false;
    return true;
  };
  const bool zip = key.size() == 2 || (key.size() == 7 && digits(2, 5)) ||
                   (key.size() == 12 && digits(2, 5) && key[7] == '-' && digits(8, 4));
  if (!zip) return false;
  return std::any_of(std::begin(kUsStates), std::end(kUsStates), [&](std::string_view code) {
    return code.size() == 2 && ascii_lower(code[0]) == letters[0] && ascii_lower(code[1]) == letters[1];
  });
}

}  // namespace

std::span<const Country> all() { return kCountries; }

std::string_view source() { return kSource; }

std::string comparison_key(std::string_view name) {
  std::string kept;
  kept.reserve(name.size());
  for (const char c : name)
    if (c != ' ' && c != '&') kept += c;
  std::string key = folded(kept);
  while (!key.empty() && (key.back() == ';' || key.back() == '.' || key.back() == ',')) key.pop_back();
  return key;
}

const Country* by_name(std::string_view name) {
  const std::string key = comparison_key(name);
  if (key.empty()) return nullptr;
  if (const Country* c = indexes().spellings.find(key)) return c;
  if (const Country* c = indexes().iso_names.find(key)) return c;
  if (const Country* c = indexes().translations.find(key)) return c;
  if (const Country* c = indexes().subdivisions.find(key)) return c;
  if (us_state_with_zip(key)) return indexes().codes.find("us");
  return nullptr;
}

const Country* by_code(std::string_view code) {
  if (code.size() < 2 || code.size() > 4) return nullptr;
  return indexes().codes.find(lower_code(code));
}

}  // namespace wos::countries
