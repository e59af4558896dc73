// report/thesaurus-template.txt: every name left without a country, one a line with a tab
// and an empty country, ready for the reader to fill in and give back with --thesaurus.
#include <algorithm>

#include "report/internal.h"

namespace wos::report {

namespace {

constexpr const char* kHeader =
    "# A thesaurus for the names of this study that match no country, in VOSviewer's thesaurus\n"
    "# format: a name, a tab, and what replaces it. Write after the tab of each line the country\n"
    "# the name belongs to: an ISO code (PE or PER) or a country's English name (Peru); any other\n"
    "# text makes a country of that name, without code. Delete the lines you leave empty (an\n"
    "# empty country stops the report, naming its line). Copy the file out of report/ (the next\n"
    "# report replaces it), then run:\n"
    "#   wos-collab report --thesaurus FILE\n"
    "# Each name follows a comment with its papers and its first publications (paper keys, NR).\n"
    "label\treplace by\n";

// A name the template can write so that the thesaurus finds it again: valid UTF-8, without
// tabs or line ends, not read as a comment.
bool writable(const Text& name) {
  return !name.empty() && valid_utf8(name) == name && name.find_first_of("\t\r\n") == std::string::npos &&
         name.front() != '#';
}

}  // namespace

void thesaurus_template(const Collaboration& run, Output& file) {
  std::string& out = file.text();
  out += kHeader;
  std::vector<const Country*> left;
  for (const Country& c : run.countries)
    if (!c.recognised) left.push_back(&c);
  // Most papers first (as the countries are already ordered), so the names that matter most
  // come first.
  if (left.empty()) out += "# Every name of this study has a country: there is nothing to fill in.\n";
  for (const Country* c : left) {
    std::string keys;
    for (const std::string& k : c->keys) keys += (keys.empty() ? "" : ", ") + k;
    if (c->papers > static_cast<std::int64_t>(c->keys.size()))
      keys += " and " + thousands(c->papers - static_cast<std::int64_t>(c->keys.size())) + " more";
    out += "# " + thousands(c->papers) + (c->papers == 1 ? " paper: " : " papers: ") + keys + "\n";
    if (writable(c->name)) {
      out += c->name + "\t\n";
    } else {
      out +=
          "# (this name holds bytes that are not UTF-8 text, a tab or a line end, or begins with \"#\": a "
          "thesaurus line cannot name it)\n";
    }
    file.spill();
  }
}

}  // namespace wos::report
