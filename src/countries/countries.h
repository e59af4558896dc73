// Countries under their ISO identity: which country a name of the analysis's vocabulary
// ("PeoplesRChina", "Usa", "Turkiye", "Spain;") denotes, with its ISO 3166-1 codes and an
// English display name, and a user's thesaurus that merges, renames or makes countries.
//
// The codes and names come from Debian's iso-codes package (ISO 3166-1, its names' translations
// into Spanish, Portuguese, French, German and Italian, ISO 3166-2 subdivisions, and ISO 3166-3
// for former countries), turned into a table when the program is built, with the reviewed
// tables beside the generator: display names, what each former country becomes, Kosovo, the
// spellings of the Web of Science and Scopus, and subdivisions left out. Nothing is read from
// disk at run time.
//
// Policy: a renamed country takes today's code (Turkey and Turkiye are TR, Zaire CD, Burma
// MM); a country that ceased to exist stays itself under the codes it held (USSR SU/SUN,
// ISO 3166-3 SUHH); Taiwan, Hong Kong and Macao keep their own codes; Kosovo is XK; the
// analysis's "Uk" is GB.
//
// Names compare as the analysis writes its vocabulary (blanks and "&" removed), after Unicode
// canonical composition and case folding (composed and decomposed accents are one name),
// ignoring a trailing ";", "." or ",". Codes compare ignoring case.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace wos::countries {

struct Country {
  std::string_view alpha2;   // "TR"; a former country: the code it held ("SU")
  std::string_view alpha3;   // "TUR"; a former country: the code it held ("SUN")
  std::string_view former;   // ISO 3166-3 code of a former country ("SUHH"); "" for today's
  std::string_view numeric;  // ISO 3166-1 numeric code ("792"); "" when there is none (Kosovo)
  std::string_view name;     // English display name ("Türkiye", "DR Congo", "USSR")
};

// Every country of the table: today's by alpha-2 code, Kosovo, then the former ones.
std::span<const Country> all();
// Where the table came from: "Debian iso-codes 4.15.0-1".
std::string_view source();

// A name as names are compared: "Peoples R China", "PEOPLESRCHINA" and "PeoplesRChina."
// all give "peoplesrchina"; "PERÚ" and "Peru\u0301" give "perú".
std::string comparison_key(std::string_view name);

// The country a name denotes, in this order: a spelling of the reviewed table; an ISO name
// (name, common name, official name, display name, a former name); a translation of one;
// the name of a subdivision of exactly one country that is no country's name ("Georgia"
// stays the country); a US state's two letters, alone or with the ZIP code ("Ca",
// "Fl32611"). nullptr for none: cities and institutions are not guessed.
const Country* by_name(std::string_view name);
// The country of a code: alpha-2 or alpha-3 of today's countries and Kosovo, a former
// country's ISO 3166-3 code, its alpha-3 code, or its alpha-2 code where no country of
// today and no other former country holds it ("SU", "DD", "YU", "AN"). nullptr for none.
const Country* by_code(std::string_view code);

// ---- Thesaurus ----------------------------------------------------------------------------

// A VOSviewer thesaurus: tab-separated lines "label<TAB>replace by" after an optional
// header line "label<TAB>replace by"; UTF-8 (a byte-order mark allowed) or UTF-16 (with its
// byte-order mark, or ASCII text whose every other byte is zero), LF or CR LF, lines of at
// most kMaxThesaurusLine bytes (of UTF-8), files of at most kMaxThesaurusBytes; lines that
// begin with "#" are comments (so that a template can explain itself). A label
// is a vocabulary name, a code or a country's name; a replacement is a code, a country's
// name or any other text (which makes a country of that name, without code).
struct ThesaurusLine {
  std::size_t line = 0;  // 1-based line number in the file
  std::string label;
  std::string replacement;
};
struct Thesaurus {
  std::vector<ThesaurusLine> lines;
};
struct ThesaurusError {
  std::size_t line = 0;
  std::string reason;
};
inline constexpr std::size_t kMaxThesaurusBytes = 16 << 20;
inline constexpr std::size_t kMaxThesaurusLine = 4096;
// Reads a thesaurus's text. A line without a tab, with an empty label or replacement, or
// longer than kMaxThesaurusLine (a comment too), is an error, and so is UTF-16 text with a
// broken character (line 0: the text as a whole); blank lines and comment lines are
// skipped.
std::optional<ThesaurusError> parse_thesaurus(std::string_view text, Thesaurus& out);

// ---- Identity of a run's names ------------------------------------------------------------

// The countries of a run's vocabulary names. Each name belongs to one group: a country of
// the table, a country the thesaurus made, or the name alone (not recognised). Matching,
// in this order: the thesaurus, the Web of Science's spellings, the ISO names.
//
// Thesaurus lines: a label that is one of the names (compared as names are) applies to
// that name; otherwise a label that is a code or a country's name applies to every name of
// that country. Where two lines apply to a name, the one naming it itself wins, then the
// earlier line. A replacement that is itself the label of a line goes on to that line's
// replacement; a chain that comes back to a line it passed ends at the replacement of the
// earliest line of its loop, so every name ends in one country.
class Identity {
 public:
  struct Group {
    const Country* country = nullptr;  // nullptr: no code
    std::string name;                  // display name, or the name the group is known by
    std::vector<std::size_t> names;    // indexes into the names, ascending
    bool recognised = false;           // a country of the table, or made by the thesaurus
  };

  Identity(std::vector<std::string> names, const Thesaurus& thesaurus);

  const std::vector<Group>& groups() const { return groups_; }
  std::size_t group_of(std::size_t name) const { return group_of_[name]; }
  // The group of another name under the same rules (the country of a reprint address):
  // the group of the name it equals, or of the country it denotes; none when that country
  // has no group.
  std::optional<std::size_t> group_of_text(std::string_view name) const;
  // The thesaurus lines that named nothing of the run (line numbers, in file order).
  const std::vector<std::size_t>& unused_lines() const { return unused_; }

 private:
  // What a name ends as: a country of the table, or a country known by its name alone.
  struct Target {
    const Country* country = nullptr;
    std::string key;              // without country: the comparison key of its name
    std::string name;             // without country: its name as written
    std::size_t line = SIZE_MAX;  // the thesaurus line it was written on, if any
  };
  Target target_of(std::string_view name, std::vector<std::size_t>& lines_used) const;
  Target follow(std::size_t line, std::vector<std::size_t>& lines_used) const;
  std::optional<std::size_t> existing_group(const Target& t) const;

  std::vector<std::string> names_;
  std::unordered_map<std::string, std::size_t> name_of_key_;  // the first name of each key
  Thesaurus thesaurus_;
  std::vector<std::string> label_keys_;
  std::vector<bool> names_something_;  // per line: its label is one of the names
  std::unordered_map<const Country*, std::size_t> line_of_country_;  // the first line denoting each
  static constexpr std::size_t kUnknown = SIZE_MAX;
  mutable std::vector<std::size_t> end_of_line_;                // per line: where its chain ends, once walked
  std::unordered_map<std::string, std::size_t> line_of_label_;  // the first line of each label
  std::unordered_map<std::string, std::size_t> group_of_key_;   // groups of the names
  std::unordered_map<const Country*, std::size_t> group_of_country_;
  std::vector<Group> groups_;
  std::vector<std::size_t> name_line_;  // per group without country: the line its name comes from
  std::vector<std::size_t> group_of_;
  std::vector<std::size_t> unused_;
};

}  // namespace wos::countries
