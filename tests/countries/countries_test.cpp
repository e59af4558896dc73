// The country identity: the Web of Science's spellings and the ISO names give their
// countries, the policy for renamed and former countries, punctuation, names that are no
// country, and thesaurus files that merge, rename, make countries, name nothing or loop.
#include "countries/countries.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace wos::countries {
namespace {

std::string read_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The rows of one of the reviewed tables: '|'-separated fields, '#' comment lines.
std::vector<std::vector<std::string>> table_rows(const std::string& name) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream in(read_text(std::string(WOS_SOURCE_DIR) + "/src/countries/" + name));
  std::string line;
  while (std::getline(in, line)) {
    if (line.find_first_not_of(' ') == std::string::npos || line[line.find_first_not_of(' ')] == '#')
      continue;
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
      const std::size_t bar = line.find('|', start);
      std::string f = line.substr(start, bar == std::string::npos ? std::string::npos : bar - start);
      f.erase(0, f.find_first_not_of(' '));
      f.erase(f.find_last_not_of(' ') + 1);
      fields.push_back(f);
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    rows.push_back(fields);
  }
  return rows;
}

// The objects of an iso-codes JSON file as key -> value maps (the files hold one array of
// flat objects of strings).
std::vector<std::map<std::string, std::string>> iso_entries(const std::string& file) {
  const std::string json = read_text(std::string(WOS_ISO_CODES_JSON) + "/" + file);
  std::vector<std::map<std::string, std::string>> entries;
  std::size_t at = json.find('[');
  const auto string_at = [&](std::size_t& i) {
    std::string s;
    for (++i; json[i] != '"'; ++i) {
      if (json[i] == '\\') ++i;
      s += json[i];
    }
    ++i;
    return s;
  };
  while ((at = json.find('{', at)) != std::string::npos) {
    std::map<std::string, std::string> e;
    while (json[at] != '}') {
      if (json[at] != '"') {
        ++at;
        continue;
      }
      const std::string key = string_at(at);
      at = json.find('"', at);
      e[key] = string_at(at);
    }
    entries.push_back(e);
  }
  return entries;
}

// "TR", or "SUHH" for a former country.
std::string code_of(const Country* c) {
  if (c == nullptr) return "(none)";
  return std::string(c->former.empty() ? c->alpha2 : c->former);
}

// The analysis's vocabulary form of a name: blanks and "&" removed, the letter after each
// upper case, the rest lower case ("Bosnia & Herceg" -> "BosniaHerceg").
std::string vocabulary_form(const std::string& name) {
  std::string out;
  bool up = true;
  for (const char c : name) {
    if (c == ' ' || c == '&') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c)))
              : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    up = false;
  }
  return out;
}

TEST(Countries, EverySpellingOfTheWebOfScienceTableGivesItsCode) {
  const auto rows = table_rows("spellings.txt");
  ASSERT_GT(rows.size(), 200u);
  for (const auto& r : rows) {
    ASSERT_EQ(r.size(), 3u) << r[0];
    std::string upper = r[0];
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string& form : {r[0], upper, vocabulary_form(r[0]), r[0] + ";", upper + ".", r[0] + ","})
      EXPECT_EQ(code_of(by_name(form)), r[1]) << form;
  }
}

TEST(Countries, EveryIsoCountrysOwnNamesAndCodesGiveIt) {
  const auto current = iso_entries("iso_3166-1.json");
  ASSERT_GT(current.size(), 240u);
  for (const auto& e : current) {
    for (const char* field : {"name", "common_name", "official_name"}) {
      if (!e.contains(field)) continue;
      EXPECT_EQ(code_of(by_name(e.at(field))), e.at("alpha_2")) << e.at(field);
    }
    for (const char* field : {"alpha_2", "alpha_3"})
      EXPECT_EQ(code_of(by_code(e.at(field))), e.at("alpha_2"));
    const Country* c = by_code(e.at("alpha_2"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->numeric, e.at("numeric"));
    EXPECT_EQ(c->alpha3, e.at("alpha_3"));
    // The display name: the reviewed one, else the common name, else the name.
    std::string display = e.contains("common_name") ? e.at("common_name") : e.at("name");
    for (const auto& r : table_rows("display_names.txt"))
      if (r[0] == e.at("alpha_2")) display = r[1];
    EXPECT_EQ(c->name, display);
    EXPECT_EQ(code_of(by_name(c->name)), e.at("alpha_2")) << c->name;
  }
}

TEST(Countries, FormerCountriesStayThemselvesOrTakeTodaysCode) {
  std::map<std::string, std::vector<std::string>> fate;
  for (const auto& r : table_rows("former_countries.txt")) fate[r[0]] = r;
  const auto former = iso_entries("iso_3166-3.json");
  ASSERT_EQ(former.size(), fate.size());
  for (const auto& e : former) {
    const auto& r = fate.at(e.at("alpha_4"));
    const std::string expected = r[1] == "itself" ? e.at("alpha_4") : r[1];
    EXPECT_EQ(code_of(by_name(e.at("name"))), expected) << e.at("name");
    if (r[1] != "itself") continue;
    const Country* c = by_code(e.at("alpha_4"));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->name, r[2]);
    EXPECT_EQ(c->alpha2, e.at("alpha_2"));
    EXPECT_EQ(c->alpha3, e.at("alpha_3"));
    EXPECT_EQ(by_code(e.at("alpha_3")), c);
  }
}

TEST(Countries, PolicyPunctuationAndNamesThatAreNoCountry) {
  struct Case {
    const char* name;
    const char* code;     // code_of(), "(none)" for no country
    const char* display;  // "" not checked
  };
  const Case cases[] = {
      // renamed: today's code
      {"Turkey", "TR", "Türkiye"},
      {"Turkiye", "TR", "Türkiye"},
      {"Türkiye", "TR", ""},
      {"Zaire", "CD", "DR Congo"},
      {"DemRepCongo", "CD", "DR Congo"},
      {"Burma", "MM", "Myanmar"},
      {"Swaziland", "SZ", "Eswatini"},
      {"FedRepGer", "DE", "Germany"},
      {"Macedonia", "MK", "North Macedonia"},
      {"RepOfGeorgia", "GE", "Georgia"},
      {"Byelarus", "BY", "Belarus"},
      {"TrinidTobago", "TT", ""},
      {"TrinidadTobago", "TT", ""},
      {"East Timor", "TL", ""},
      // ceased: itself
      {"Ussr", "SUHH", "USSR"},
      {"GerDemRep", "DDDE", "East Germany"},
      {"Yugoslavia", "YUCS", "Yugoslavia"},
      {"Czechoslovakia", "CSHH", "Czechoslovakia"},
      {"SerbiaMonteneg", "CSXX", "Serbia and Montenegro"},
      // their own codes
      {"Taiwan", "TW", "Taiwan"},
      {"HongKong", "HK", "Hong Kong"},
      {"Macau", "MO", "Macao"},
      {"Macao", "MO", "Macao"},
      {"Kosovo", "XK", "Kosovo"},
      {"Uk", "GB", "United Kingdom"},
      {"NorthernIreland", "GB", ""},
      {"PeoplesRChina", "CN", "China"},
      {"Usa", "US", "United States"},
      {"Holy See (Vatican City State)", "VA", "Vatican City"},
      {"Palestine, State of", "PS", "Palestine"},
      {"UArabEmirates", "AE", ""},
      {"CentAfrRepubl", "CF", ""},
      // punctuation and case
      {"Spain;", "ES", "Spain"},
      {"Spain.", "ES", ""},
      {"Spain,", "ES", ""},
      {"Spain ;.", "ES", ""},
      {"SPAIN", "ES", ""},
      {"sPaIn", "ES", ""},
      {"Trinidad & Tobago", "TT", ""},
      {"TRINIDAD&TOBAGO", "TT", ""},
      {"Cote d'Ivoire", "CI", ""},
      {"Côte d'Ivoire", "CI", ""},
      // no country
      {"Arge", "(none)", ""},
      {"Ntina", "(none)", ""},
      {"St", "(none)", ""},
      {"Korea", "(none)", ""},
      {"", "(none)", ""},
      {";", "(none)", ""},
      {"Spain;x", "(none)", ""},
      {"Spai", "(none)", ""},
      {"DepartamentoDeCirugia", "(none)", ""},
      {"\xff\xfe", "(none)", ""},
  };
  for (const Case& c : cases) {
    const Country* found = by_name(c.name);
    EXPECT_EQ(code_of(found), c.code) << c.name;
    if (found != nullptr && *c.display != '\0') {
      EXPECT_EQ(found->name, c.display) << c.name;
    }
  }
  // Codes compare ignoring case; names are not codes.
  EXPECT_EQ(code_of(by_code("tur")), "TR");
  EXPECT_EQ(code_of(by_code("Xk")), "XK");
  EXPECT_EQ(code_of(by_code("suhh")), "SUHH");
  EXPECT_EQ(code_of(by_code("ATF")), "TF");  // also a former alpha-3: today's wins
  EXPECT_EQ(by_code("Spain"), nullptr);
  EXPECT_EQ(by_code(""), nullptr);
  // A former country's two-letter code names it, unless a country of today or another
  // former country holds it too.
  const std::pair<const char*, const char*> two_letters[] = {
      {"SU", "SUHH"}, {"dd", "DDDE"}, {"YU", "YUCS"}, {"AN", "ANHH"},
      {"YD", "YDYE"}, {"GE", "GE"},   {"SK", "SK"},   {"CS", "(none)"},
  };
  for (const auto& [code, expected] : two_letters) EXPECT_EQ(code_of(by_code(code)), expected) << code;
  EXPECT_EQ(comparison_key(" Peoples R China.;"), "peoplesrchina");
  EXPECT_EQ(source().substr(0, 17), "Debian iso-codes ");
}

// Names in other languages (iso-codes' translations), as Scopus writes them, regions (ISO
// 3166-2 and the reviewed forms), older US addresses and West Germany; every case also in the
// analysis's vocabulary form and in capitals. A decomposed accent is the composed one.
TEST(Countries, NamesInOtherLanguagesRegionsAndOlderFormsGiveTheirCountry) {
  const std::string acute = "\xCC\x81";  // U+0301, combining acute accent
  struct Case {
    std::string name;
    const char* code;
  };
  const Case cases[] = {
      // every language of a few countries: es, pt, fr, de, it
      {"Perú", "PE"},
      {"Peru", "PE"},
      {"Pérou", "PE"},
      {"Perù", "PE"},
      {"Peru" + acute, "PE"},
      {"Peru" + acute + ";", "PE"},
      {"México", "MX"},
      {"Mexique", "MX"},
      {"Mexiko", "MX"},
      {"Messico", "MX"},
      {"España", "ES"},
      {"Espanha", "ES"},
      {"Espagne", "ES"},
      {"Spanien", "ES"},
      {"Spagna", "ES"},
      {"Brasil", "BR"},
      {"Brésil", "BR"},
      {"Brasilien", "BR"},
      {"Brasile", "BR"},
      {"Bélgica", "BE"},
      {"Belgique", "BE"},
      {"Belgien", "BE"},
      {"Belgio", "BE"},
      {"Panamá", "PA"},
      {"Países Bajos", "NL"},
      {"Países Baixos", "NL"},
      {"Pays-Bas", "NL"},
      {"Niederlande", "NL"},
      {"Paesi Bassi", "NL"},
      {"Irlanda", "IE"},
      {"Irlande", "IE"},
      {"Irland", "IE"},
      {"Estados Unidos", "US"},
      {"États-Unis", "US"},
      {"Vereinigte Staaten", "US"},
      {"Stati Uniti", "US"},
      {"EE.UU.", "US"},
      {"EEUU", "US"},
      {"Deutschland", "DE"},
      {"Alemanha", "DE"},
      {"Allemagne", "DE"},
      {"Alemania", "DE"},
      {"Germania", "DE"},
      {"Geórgia", "GE"},
      {"Südkorea", "KR"},
      {"Coreia do Sul", "KR"},
      {"República del Congo", "CG"},
      {"République démocratique du Congo", "CD"},
      // a translation that names two countries (pt_BR gives Afghanistan Pakistan's name)
      {"República Islâmica do Paquistão", "(none)"},
      // as Scopus writes them
      {"Russian Federation", "RU"},
      {"Viet Nam", "VN"},
      {"Türkiye", "TR"},
      {"South Korea", "KR"},
      {"Taiwan", "TW"},
      {"Hong Kong", "HK"},
      {"Macao", "MO"},
      {"Côte d'Ivoire", "CI"},
      {"Cote d'Ivoire", "CI"},
      {"Curaçao", "CW"},
      {"Réunion", "RE"},
      {"Åland Islands", "AX"},
      {"Saint Barthélemy", "BL"},
      {"Czech Republic", "CZ"},
      {"Brunei Darussalam", "BN"},
      {"Libyan Arab Jamahiriya", "LY"},
      {"Slovak Republic", "SK"},
      {"Syrian Arab Republic", "SY"},
      {"Lao People's Democratic Republic", "LA"},
      {"Democratic Republic Congo", "CD"},
      {"Republic of Korea", "KR"},
      {"Virgin Islands (U.S.)", "VI"},
      {"Palestinian Territory", "PS"},
      {"United States", "US"},
      {"United Kingdom", "GB"},
      // regions: a subdivision of one country and no country's name
      {"State of Mexico", "MX"},
      {"Estado Mexico", "MX"},
      {"Edo de Mexico", "MX"},
      {"Estado de México", "MX"},
      {"Ciudad de México", "MX"},
      {"California", "US"},
      {"Bayern", "DE"},
      {"Ontario", "CA"},
      {"Queensland", "AU"},
      {"São Paulo", "BR"},
      {"Georgia", "GE"},
      {"Luxembourg", "LU"},
      {"Limburg", "(none)"},
      {"Punjab", "(none)"},
      {"Distrito Federal", "(none)"},
      {"North", "(none)"},
      {"Taiwan Sheng", "(none)"},
      {"Hong Kong SAR", "(none)"},
      {"Guadeloupe", "GP"},
      {"Puerto Rico", "PR"},
      // older US addresses: a state's two letters, with or without the ZIP code
      {"Ca", "US"},
      {"Nj", "US"},
      {"Ny", "US"},
      {"Fl32611", "US"},
      {"Ma02139-4307", "US"},
      {"Dc", "US"},
      {"Ca9430", "(none)"},
      {"Ca943051", "(none)"},
      {"Zz", "(none)"},
      {"Pr", "(none)"},
      {"Fl32611x", "(none)"},
      {"West Germany", "DE"},
      {"W Germany", "DE"},
      // cities and institutions are not guessed
      {"Beijing", "(none)"},
      {"London", "(none)"},
      {"Moscow", "(none)"},
      {"Univ Tokyo", "(none)"},
  };
  for (const Case& c : cases) {
    std::string upper = c.name;
    for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    for (const std::string& form : {c.name, vocabulary_form(c.name), upper})
      EXPECT_EQ(code_of(by_name(form)), c.code) << form;
  }
  EXPECT_EQ(by_code("CG")->name, "Republic of the Congo");
  EXPECT_EQ(by_code("CD")->name, "DR Congo");
  EXPECT_EQ(comparison_key("PER\xC3\x9A"), comparison_key("peru" + acute));
}

// ---- Thesaurus files ------------------------------------------------------------------------

TEST(Thesaurus, LinesAreReadAsVosviewerWritesThem) {
  struct Case {
    const char* text;
    std::vector<std::pair<std::string, std::string>> lines;
    std::size_t error_line;  // 0: no error
  };
  const Case cases[] = {
      {"label\treplace by\nArge\tArgentina\nNtina\tArgentina\n",
       {{"Arge", "Argentina"}, {"Ntina", "Argentina"}},
       0},
      {"\xEF\xBB\xBFLabel\tReplace By\r\nArge\tArgentina\r\n", {{"Arge", "Argentina"}}, 0},
      {"Arge\tArgentina", {{"Arge", "Argentina"}}, 0},  // no header, no final line end
      {"\n  \nArge \t Argentina \t\tignored\n\n", {{"Arge", "Argentina"}}, 0},
      {"label\treplace by\n", {}, 0},
      {"", {}, 0},
      {"label\treplace by\nArge Argentina\n", {}, 2},
      {"label\treplace by\nArge\tArgentina\n\nNtina\n", {}, 4},
      {"\tArgentina\n", {}, 1},
      {"Arge\t\n", {}, 1},
      {"Arge\t \tArgentina\n", {}, 1},
      // comment lines, before the header too (the report's template)
      {"# how to use it\nlabel\treplace by\n# 3 papers: n1, n2, n3\nArge\tArgentina\n#Ntina\t\n",
       {{"Arge", "Argentina"}},
       0},
      {"# a comment\nArge\t\n", {}, 2},
  };
  for (const Case& c : cases) {
    Thesaurus t;
    const auto error = parse_thesaurus(c.text, t);
    const std::string_view text = c.text;
    if (!error && c.error_line == 0 &&
        std::all_of(text.begin(), text.end(), [](char ch) { return ch > 0; })) {
      // The same text in UTF-16 (as spreadsheets save "Unicode text") reads the same.
      const std::string ascii = c.text;
      std::string le = "\xFF\xFE", be = "\xFE\xFF", bare;
      for (const char ch : ascii) {
        le += std::string{ch, '\0'};
        be += std::string{'\0', ch};
        bare += std::string{ch, '\0'};
      }
      for (const std::string& utf16 : {le, be, bare}) {
        Thesaurus u;
        ASSERT_FALSE(parse_thesaurus(utf16, u).has_value()) << c.text;
        ASSERT_EQ(u.lines.size(), t.lines.size()) << c.text;
        for (std::size_t i = 0; i < u.lines.size(); ++i) {
          EXPECT_EQ(u.lines[i].label, t.lines[i].label);
          EXPECT_EQ(u.lines[i].replacement, t.lines[i].replacement);
          EXPECT_EQ(u.lines[i].line, t.lines[i].line);
        }
      }
    }
    if (c.error_line != 0) {
      ASSERT_TRUE(error.has_value()) << c.text;
      EXPECT_EQ(error->line, c.error_line) << c.text;
      continue;
    }
    ASSERT_FALSE(error.has_value()) << c.text << ": " << error->reason;
    std::vector<std::pair<std::string, std::string>> got;
    for (const ThesaurusLine& l : t.lines) got.emplace_back(l.label, l.replacement);
    EXPECT_EQ(got, c.lines) << c.text;
  }
}

TEST(Thesaurus, UnicodeTextAndLongLines) {
  Thesaurus t;
  // UTF-16 beyond ASCII: "Türkiye" and a character of two UTF-16 units.
  const std::string le(
      "\xFF\xFE"
      "T\0\xFC\0r\0\t\0\x3D\xD8\x00\xDE\n\0",
      16);
  ASSERT_FALSE(parse_thesaurus(le, t).has_value());
  ASSERT_EQ(t.lines.size(), 1u);
  EXPECT_EQ(t.lines[0].label, "T\xC3\xBCr");
  EXPECT_EQ(t.lines[0].replacement, "\xF0\x9F\x98\x80");
  // Broken UTF-16: an odd last byte, half a pair; the error names the encoding.
  for (const std::string& broken : {std::string("\xFF\xFE"
                                                "A\0\t",
                                                5),
                                    std::string("\xFE\xFF\0"
                                                "A\0\t\xDC\0",
                                                8)}) {
    const auto error = parse_thesaurus(broken, t);
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->line, 0u);
    EXPECT_NE(error->reason.find("UTF-16"), std::string::npos) << error->reason;
  }
  // A line of kMaxThesaurusLine bytes is read, a longer one refused.
  const std::string longest = "Arge\t" + std::string(kMaxThesaurusLine - 5, 'x');
  EXPECT_FALSE(parse_thesaurus("a\tb\n" + longest + "\r\n", t).has_value());
  const auto error = parse_thesaurus("a\tb\n" + longest + "x\n", t);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->line, 2u);
}

// The groups of a run's names as "name name ...=code/name" strings, and the unused lines.
struct Outcome {
  std::vector<std::string> groups;
  std::vector<std::size_t> unused;
};

Outcome identify(const std::vector<std::string>& names, const std::string& thesaurus_text) {
  Thesaurus t;
  const auto error = parse_thesaurus(thesaurus_text, t);
  EXPECT_FALSE(error.has_value());
  const Identity identity(names, t);
  Outcome out;
  for (const Identity::Group& g : identity.groups()) {
    std::string s;
    for (const std::size_t n : g.names) s += names[n] + " ";
    s += "=" + (g.country != nullptr ? code_of(g.country) : g.name) + (g.recognised ? "" : "?");
    out.groups.push_back(s);
  }
  out.unused = identity.unused_lines();
  return out;
}

TEST(Identity, NamesOfOneCountryAreOneGroupAndTheThesaurusComesFirst) {
  const std::vector<std::string> names = {"Arge",   "HongKong", "Ntina",   "PeoplesRChina", "Spain",
                                          "Spain;", "Turkey",   "Turkiye", "Usa",           "Xyz"};
  struct Case {
    const char* thesaurus;
    std::vector<std::string> groups;
    std::vector<std::size_t> unused;
  };
  const Case cases[] = {
      {"",
       {"Arge =Arge?", "HongKong =HK", "Ntina =Ntina?", "PeoplesRChina =CN", "Spain Spain; =ES",
        "Turkey Turkiye =TR", "Usa =US", "Xyz =Xyz?"},
       {}},
      // merge two fragments into a country; a line that names nothing
      {"label\treplace by\nArge\tArgentina\nntina\tARGENTINA\nNarnia\tSpain\n",
       {"Arge Ntina =AR", "HongKong =HK", "PeoplesRChina =CN", "Spain Spain; =ES", "Turkey Turkiye =TR",
        "Usa =US", "Xyz =Xyz?"},
       {4}},
      // rename: Hong Kong under China, by name and by code
      {"Hong Kong\tChina\n",
       {"Arge =Arge?", "HongKong PeoplesRChina =CN", "Ntina =Ntina?", "Spain Spain; =ES",
        "Turkey Turkiye =TR", "Usa =US", "Xyz =Xyz?"},
       {}},
      {"HKG\tcn\n",
       {"Arge =Arge?", "HongKong PeoplesRChina =CN", "Ntina =Ntina?", "Spain Spain; =ES",
        "Turkey Turkiye =TR", "Usa =US", "Xyz =Xyz?"},
       {}},
      // make a country without code
      {"Xyz\tAtlantis\nArge\tatlantis\n",
       {"Arge Xyz =Atlantis", "HongKong =HK", "Ntina =Ntina?", "PeoplesRChina =CN", "Spain Spain; =ES",
        "Turkey Turkiye =TR", "Usa =US"},
       {}},
      // a line naming one name applies to it alone; a code to every name of the country
      {"Turkey\tGreece\n",
       {"Arge =Arge?", "HongKong =HK", "Ntina =Ntina?", "PeoplesRChina =CN", "Spain Spain; =ES", "Turkey =GR",
        "Turkiye =TR", "Usa =US", "Xyz =Xyz?"},
       {}},
      {"TR\tGreece\n",
       {"Arge =Arge?", "HongKong =HK", "Ntina =Ntina?", "PeoplesRChina =CN", "Spain Spain; =ES",
        "Turkey Turkiye =GR", "Usa =US", "Xyz =Xyz?"},
       {}},
      // chains, through a label that is no name of the run
      {"Arge\tNtina\nNtina\tArgentine Republic\nArgentine Republic\tAR\n",
       {"Arge Ntina =AR", "HongKong =HK", "PeoplesRChina =CN", "Spain Spain; =ES", "Turkey Turkiye =TR",
        "Usa =US", "Xyz =Xyz?"},
       {}},
      // a name mapped to itself; two names mapped to each other; a loop of three
      {"Arge\tArge\n",
       {"Arge =Arge", "HongKong =HK", "Ntina =Ntina?", "PeoplesRChina =CN", "Spain Spain; =ES",
        "Turkey Turkiye =TR", "Usa =US", "Xyz =Xyz?"},
       {}},
      {"Arge\tNtina\nNtina\tArge\n",
       {"Arge Ntina =Ntina", "HongKong =HK", "PeoplesRChina =CN", "Spain Spain; =ES", "Turkey Turkiye =TR",
        "Usa =US", "Xyz =Xyz?"},
       {}},
      {"Xyz\tArge\nArge\tNtina\nNtina\tXyz\n",
       {"Arge Ntina Xyz =Arge", "HongKong =HK", "PeoplesRChina =CN", "Spain Spain; =ES", "Turkey Turkiye =TR",
        "Usa =US"},
       {}},
      {"Usa\tUSA\nSpain\tSpain\n",
       {"Arge =Arge?", "HongKong =HK", "Ntina =Ntina?", "PeoplesRChina =CN", "Spain Spain; =ES",
        "Turkey Turkiye =TR", "Usa =US", "Xyz =Xyz?"},
       {}},
  };
  for (const Case& c : cases) {
    const Outcome got = identify(names, c.thesaurus);
    std::vector<std::string> sorted = got.groups;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, c.groups) << c.thesaurus;
    EXPECT_EQ(got.unused, c.unused) << c.thesaurus;
  }
}

TEST(Identity, LongChainsAndManyLinesNamingNothing) {
  // Every name walks a chain of 50,000 lines into Argentina (each line is walked once,
  // however many names lead to it), beside 200,000 lines that name nothing.
  std::string text;
  constexpr int kChain = 50000;
  for (int i = 0; i < kChain; ++i) text += "c" + std::to_string(i) + "\tc" + std::to_string(i + 1) + "\n";
  text += "c" + std::to_string(kChain) + "\tAR\n";
  for (int i = 0; i < 200000; ++i) text += "Nothing " + std::to_string(i) + "\tSpain\n";
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("n" + std::to_string(i));
  for (int i = 0; i < 500; ++i) text += "n" + std::to_string(i) + "\tc" + std::to_string(i * 7) + "\n";
  Thesaurus t;
  ASSERT_FALSE(parse_thesaurus(text, t).has_value());
  const Identity identity(names, t);
  ASSERT_EQ(identity.groups().size(), 1u);
  EXPECT_EQ(code_of(identity.groups()[0].country), "AR");
  EXPECT_EQ(identity.groups()[0].names.size(), 500u);
  ASSERT_EQ(identity.unused_lines().size(), 200000u);
  EXPECT_EQ(identity.unused_lines().front(), static_cast<std::size_t>(kChain) + 2);
}

// One row per country whatever the source spelled: composed and decomposed accents, other
// languages and regions join the English name's group; an unrecognised name written with a
// decomposed accent is one group with its composed form.
TEST(Identity, SpellingsOfOneCountryInAnyFormAreOneGroup) {
  const std::string acute = "\xCC\x81";
  const std::vector<std::string> names = {"EstadoMexico", "Fl32611", "Lima",         "Mexico",
                                          "México",       "Peru",    "Peru" + acute, "PerÚ",
                                          "Perú",         "Usa",     "Xyzé",         "Xyze" + acute};
  const Outcome got = identify(names, "");
  std::vector<std::string> sorted = got.groups;
  std::sort(sorted.begin(), sorted.end());
  const std::vector<std::string> expected = {"EstadoMexico Mexico México =MX", "Fl32611 Usa =US",
                                             "Lima Peru Peru" + acute + " PerÚ Perú =PE",
                                             "Xyzé Xyze" + acute + " =Xyzé?"};
  EXPECT_EQ(sorted, expected);
}

TEST(Identity, AnotherNameFindsTheGroupOfItsCountry) {
  Thesaurus t;
  ASSERT_FALSE(parse_thesaurus("Arge\tArgentina\nHong Kong\tChina\n", t).has_value());
  const std::vector<std::string> names = {"Arge", "HongKong", "PeoplesRChina", "Turkiye", "Uk", "Xyz"};
  const Identity identity(names, t);
  const auto group_name = [&](std::string_view text) {
    const auto g = identity.group_of_text(text);
    return g ? identity.groups()[*g].name : std::string("(none)");
  };
  EXPECT_EQ(group_name("Turkey"), "Türkiye");
  EXPECT_EQ(group_name("England"), "United Kingdom");
  EXPECT_EQ(group_name("Peoples R China"), "China");
  EXPECT_EQ(group_name("Hong Kong"), "China");
  EXPECT_EQ(group_name("Argentina"), "Argentina");
  EXPECT_EQ(group_name("xyz"), "Xyz");
  EXPECT_EQ(group_name("Niger"), "(none)");  // a country without names in the run
  EXPECT_EQ(group_name("Narnia"), "(none)");
}

}  // namespace
}  // namespace wos::countries
