// The country table made when the program is built, and the look-ups by name and by code.
#include "countries/countries.h"

#include <algorithm>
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
  Index spellings, iso_names, codes;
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
    i.codes.seal();
    return i;
  }();
  return built;
}

}  // namespace

std::span<const Country> all() { return kCountries; }

std::string_view source() { return kSource; }

std::string comparison_key(std::string_view name) {
  std::string key;
  key.reserve(name.size());
  for (const char c : name)
    if (c != ' ' && c != '&') key += ascii_lower(c);
  while (!key.empty() && (key.back() == ';' || key.back() == '.' || key.back() == ',')) key.pop_back();
  return key;
}

const Country* by_name(std::string_view name) {
  const std::string key = comparison_key(name);
  if (key.empty()) return nullptr;
  if (const Country* c = indexes().spellings.find(key)) return c;
  return indexes().iso_names.find(key);
}

const Country* by_code(std::string_view code) {
  if (code.size() < 2 || code.size() > 4) return nullptr;
  return indexes().codes.find(lower_code(code));
}

}  // namespace wos::countries
