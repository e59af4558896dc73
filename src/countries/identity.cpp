// The countries of a run's names: the thesaurus first, then the Web of Science's spellings
// and the ISO names; names of one country form one group.
#include <algorithm>

#include "countries/countries.h"

namespace wos::countries {

Identity::Identity(std::vector<std::string> names, const Thesaurus& thesaurus)
    : names_(std::move(names)), thesaurus_(thesaurus) {
  // 1. Keys of the names and of the thesaurus's labels.
  for (std::size_t i = 0; i < names_.size(); ++i) name_of_key_.emplace(comparison_key(names_[i]), i);
  const std::size_t lines = thesaurus_.lines.size();
  end_of_line_.assign(lines, kUnknown);
  for (std::size_t l = 0; l < lines; ++l) {
    const ThesaurusLine& line = thesaurus_.lines[l];
    label_keys_.push_back(comparison_key(line.label));
    line_of_label_.emplace(label_keys_.back(), l);
    // 2. A label that is one of the names applies to it; any other to a country's names.
    const bool names_one = name_of_key_.contains(label_keys_.back());
    names_something_.push_back(names_one);
    const Country* country = nullptr;
    if (!names_one) country = by_code(line.label) != nullptr ? by_code(line.label) : by_name(line.label);
    if (country != nullptr) line_of_country_.emplace(country, l);
  }
  // 3. Each name to its country, in the order of the names.
  std::vector<bool> used(lines, false);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    std::vector<std::size_t> lines_used;
    const Target t = target_of(names_[i], lines_used);
    for (const std::size_t l : lines_used) used[l] = true;
    const bool by_thesaurus = !lines_used.empty();
    std::size_t g = 0;
    if (const auto existing = existing_group(t)) {
      g = *existing;
    } else {
      g = groups_.size();
      groups_.push_back(Group{
          t.country, t.country != nullptr ? std::string(t.country->name) : t.name, {}, t.country != nullptr});
      name_line_.push_back(t.line);
      if (t.country != nullptr) {
        group_of_country_.emplace(t.country, g);
      } else {
        group_of_key_.emplace(t.key, g);
      }
    }
    if (by_thesaurus) groups_[g].recognised = true;
    // A country the thesaurus makes is named as its earliest line writes it.
    if (t.country == nullptr && t.line < name_line_[g]) {
      groups_[g].name = t.name;
      name_line_[g] = t.line;
    }
    groups_[g].names.push_back(i);
    group_of_.push_back(g);
  }
  for (std::size_t l = 0; l < lines; ++l)
    if (!used[l]) unused_.push_back(thesaurus_.lines[l].line);
}

// A name's line of the thesaurus: the first whose label is the name itself, else the first
// whose label denotes the name's country; without one, the country the name denotes, or
// the name alone.
Identity::Target Identity::target_of(std::string_view name, std::vector<std::size_t>& lines_used) const {
  const std::string key = comparison_key(name);
  if (const auto own = line_of_label_.find(key); own != line_of_label_.end())
    return follow(own->second, lines_used);
  const Country* country = by_name(name);
  if (country != nullptr) {
    if (const auto line = line_of_country_.find(country); line != line_of_country_.end())
      return follow(line->second, lines_used);
    return Target{country, {}, {}};
  }
  return Target{nullptr, key, std::string(name)};
}

// Follows a line's replacement through the lines whose label it is, to the text it ends
// at; that text is a code, a country's name, or the name of a country of its own. Where a
// line's end is known from an earlier name, the walk stops there: every line is walked
// once, however many names and chains lead to it.
Identity::Target Identity::follow(std::size_t line, std::vector<std::size_t>& lines_used) const {
  std::unordered_map<std::size_t, std::size_t> position;  // lines of this walk, and where
  std::vector<std::size_t> path;
  std::size_t current = line;
  std::size_t end = line;
  for (;;) {
    if (end_of_line_[current] != kUnknown) {
      end = end_of_line_[current];
      break;
    }
    position.emplace(current, path.size());
    path.push_back(current);
    const auto next = line_of_label_.find(comparison_key(thesaurus_.lines[current].replacement));
    if (next == line_of_label_.end()) {
      end = current;
      break;
    }
    if (const auto loop = position.find(next->second); loop != position.end()) {
      end = *std::min_element(path.begin() + static_cast<std::ptrdiff_t>(loop->second), path.end());
      break;
    }
    current = next->second;
  }
  if (path.empty()) lines_used.push_back(current);
  for (const std::size_t l : path) {
    end_of_line_[l] = end;
    lines_used.push_back(l);
  }
  const std::string& text = thesaurus_.lines[end].replacement;
  if (const Country* c = by_code(text)) return Target{c, {}, {}};
  if (const Country* c = by_name(text)) return Target{c, {}, {}};
  return Target{nullptr, comparison_key(text), text, end};
}

std::optional<std::size_t> Identity::existing_group(const Target& t) const {
  if (t.country != nullptr) {
    if (const auto it = group_of_country_.find(t.country); it != group_of_country_.end()) return it->second;
    return std::nullopt;
  }
  if (const auto it = group_of_key_.find(t.key); it != group_of_key_.end()) return it->second;
  return std::nullopt;
}

std::optional<std::size_t> Identity::group_of_text(std::string_view name) const {
  if (const auto it = name_of_key_.find(comparison_key(name)); it != name_of_key_.end())
    return group_of_[it->second];
  std::vector<std::size_t> lines_used;
  return existing_group(target_of(name, lines_used));
}

}  // namespace wos::countries
