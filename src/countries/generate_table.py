#!/usr/bin/env python3
"""Writes the country table compiled into the program (country_table.inc).

Reads ISO 3166-1 and ISO 3166-3 from Debian's iso-codes package (its JSON files) and the
reviewed tables beside this script:

  display_names.txt     display names that differ from iso-codes' common name or name
  former_countries.txt  what each ISO 3166-3 country becomes (itself, or today's code)
  extra_countries.txt   countries beside ISO 3166-1 (Kosovo)
  spellings.txt         the Web of Science's and Scopus's country spellings, and the forms
                        addresses use for a few regions and older names
  subdivisions_left_out.txt  ISO 3166-2 subdivisions that are not read as their country

the translations of the ISO 3166-1 names in the languages of LANGUAGES (iso-codes' gettext
catalogues iso_3166-1.mo, one per language), and the ISO 3166-2 subdivisions (iso_3166-2.json
and its catalogues iso_3166-2.mo). A translation that names two countries, or another
country's English name, is left out; a subdivision name that is any country's name, or the
name of subdivisions of two countries, is left out. The two-letter codes of the US states
and the District of Columbia come from ISO 3166-2 too.

The script also checks them against each other: a code that does not exist, an ISO 3166-3 country
without its line, two countries under one alpha-3 code, stop the build with a message
naming the file and line. The same inputs always give the same bytes.

Usage: generate_table.py --iso-codes-json DIR --locale-dir DIR --version VERSION --tables DIR
                         --output FILE
"""

import argparse
import gettext
import json
import os
import re
import sys
import unicodedata

# The languages whose names of countries and subdivisions are read: Spanish, Portuguese
# (Portugal's and Brazil's), French, German and Italian.
LANGUAGES = ("es", "pt", "pt_BR", "fr", "de", "it")

# ISO 3166-2 entries of these types are countries or territories of ISO 3166-1 in their own
# right (Guadeloupe, Puerto Rico, Hong Kong, Aruba, Svalbard) or parts of the United Kingdom
# that the spellings already give: they are not read as subdivisions of their parent.
TYPES_OF_THEIR_OWN = ("Outlying area", "Overseas region", "Overseas department", "Overseas collectivity",
                      "Overseas collectivity with special status", "Overseas territory", "Country",
                      "Special administrative region", "Arctic region")


class TableError(Exception):
    pass


def rows(path):
    """(line number, fields) of a table: '|'-separated, '#' starts a comment line."""
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            yield number, [field.strip() for field in line.split("|")]


def fields(path, number, values, count):
    if len(values) != count:
        raise TableError("%s:%d: %d fields expected, found %d" % (os.path.basename(path), number, count,
                                                                    len(values)))
    if not values[-1]:
        raise TableError("%s:%d: the reason is missing" % (os.path.basename(path), number))
    return values


def load(args):
    with open(os.path.join(args.iso_codes_json, "iso_3166-1.json"), encoding="utf-8") as f:
        current = json.load(f)["3166-1"]
    with open(os.path.join(args.iso_codes_json, "iso_3166-3.json"), encoding="utf-8") as f:
        former = json.load(f)["3166-3"]
    tables = {name: os.path.join(args.tables, name + ".txt")
              for name in ("display_names", "former_countries", "extra_countries", "spellings",
                           "subdivisions_left_out")}
    args.iso_alpha2 = set(e["alpha_2"] for e in current)

    # 1. Today's countries, by alpha-2, with their display names.
    countries = []  # dicts: alpha2, alpha3, former, numeric, display, names
    by_alpha2 = {}
    for e in sorted(current, key=lambda e: e["alpha_2"]):
        c = {"alpha2": e["alpha_2"], "alpha3": e["alpha_3"], "former": "", "numeric": e.get("numeric", ""),
             "display": e.get("common_name", e["name"]),
             "names": [e["name"], e.get("common_name"), e.get("official_name")]}
        by_alpha2[c["alpha2"]] = c
        countries.append(c)
    path = tables["display_names"]
    for number, values in rows(path):
        code, display, _why = fields(path, number, values, 3)
        if code not in by_alpha2:
            raise TableError("display_names.txt:%d: no country has the code %s" % (number, code))
        by_alpha2[code]["display"] = display

    # 2. Countries beside ISO 3166-1.
    path = tables["extra_countries"]
    for number, values in rows(path):
        alpha2, alpha3, numeric, name, _why = fields(path, number, values, 5)
        if alpha2 in by_alpha2 or any(c["alpha3"] == alpha3 for c in countries):
            raise TableError("extra_countries.txt:%d: %s/%s is an ISO 3166-1 code" % (number, alpha2, alpha3))
        c = {"alpha2": alpha2, "alpha3": alpha3, "former": "", "numeric": numeric, "display": name,
             "names": [name]}
        by_alpha2[alpha2] = c
        countries.append(c)

    # 3. Former countries: themselves, or today's country.
    decided = {}
    path = tables["former_countries"]
    for number, values in rows(path):
        code, fate, display, _why = fields(path, number, values, 4)
        if code in decided:
            raise TableError("former_countries.txt:%d: %s is listed twice" % (number, code))
        if fate != "itself" and fate not in by_alpha2:
            raise TableError("former_countries.txt:%d: no country has the code %s" % (number, fate))
        if fate == "itself" and not display:
            raise TableError("former_countries.txt:%d: a former country that stays itself needs its display "
                             "name" % number)
        decided[code] = (fate, display)
    listed = set(e["alpha_4"] for e in former)
    for code in sorted(set(decided) - listed):
        raise TableError("former_countries.txt: %s is not an ISO 3166-3 code in iso-codes %s" % (code,
                                                                                                 args.version))
    by_former = {}
    successors = []  # (name, country) of former countries that live on under today's code
    for e in sorted(former, key=lambda e: e["alpha_4"]):
        if e["alpha_4"] not in decided:
            raise TableError("former_countries.txt: iso-codes %s lists the former country %s (%s); decide "
                             "what it becomes and add its line" % (args.version, e["alpha_4"], e["name"]))
        fate, display = decided[e["alpha_4"]]
        if fate != "itself":
            successors.append((e["name"], by_alpha2[fate]))
            by_former[e["alpha_4"]] = by_alpha2[fate]
            continue
        if any(c["alpha3"] == e["alpha_3"] for c in countries):
            raise TableError("former_countries.txt: %s keeps the alpha-3 code %s of a country of today" %
                             (e["alpha_4"], e["alpha_3"]))
        c = {"alpha2": e["alpha_2"], "alpha3": e["alpha_3"], "former": e["alpha_4"],
             "numeric": e.get("numeric", ""), "display": display, "names": [e["name"]]}
        by_former[e["alpha_4"]] = c
        countries.append(c)

    # 4. The Web of Science's spellings.
    spellings = []
    seen = {}
    path = tables["spellings"]
    for number, values in rows(path):
        spelling, code, _why = fields(path, number, values, 3)
        if spelling in seen:
            raise TableError("spellings.txt:%d: %s is listed on line %d already" % (number, spelling,
                                                                                  seen[spelling]))
        seen[spelling] = number
        if code in by_alpha2:
            country = by_alpha2[code]
        elif code in decided and decided[code][0] == "itself":
            country = by_former[code]
        elif code in decided:
            raise TableError("spellings.txt:%d: %s becomes %s; give that code" % (number, code, decided[code][0]))
        else:
            raise TableError("spellings.txt:%d: no country has the code %s" % (number, code))
        spellings.append((spelling, country))

    # 5. ISO names: each country's own names, then the former names of today's countries.
    index = {id(c): k for k, c in enumerate(countries)}
    iso_names = []
    for c in countries:
        for name in c["names"] + [c["display"]]:
            if name and (name, index[id(c)]) not in iso_names:
                iso_names.append((name, index[id(c)]))
    for name, c in successors:
        iso_names.append((name, index[id(c)]))
    spelling_rows = [(s, index[id(c)]) for s, c in spellings]

    # 6. Translations of today's countries' names.
    translations, translation_keys = translated_names(args, countries, iso_names, spelling_rows)

    # 7. Subdivisions, unless a country has the name.
    left_out = set()
    path = tables["subdivisions_left_out"]
    for number, values in rows(path):
        code, _why = fields(path, number, values, 2)
        left_out.add(code if re.fullmatch(r"[A-Z]{2}-[A-Z0-9]{1,3}", code) else key(code))
    country_keys = set(key(n) for n, _ in iso_names + spelling_rows) | translation_keys
    subdivisions, us_states = subdivision_names(args, by_alpha2, index, country_keys, left_out)
    return countries, iso_names, spelling_rows, translations, subdivisions, us_states


def key(name):
    """A name as the program compares names: blanks and "&" removed, canonically composed
    (NFC) and case-folded, without a trailing ";", "." or ","."""
    text = name.replace(" ", "").replace("&", "")
    text = unicodedata.normalize("NFC", unicodedata.normalize("NFD", text).casefold())
    return text.rstrip(";.,")


def catalogue(locale_dir, language, domain):
    path = os.path.join(locale_dir, language, "LC_MESSAGES", domain + ".mo")
    with open(path, "rb") as f:
        return gettext.GNUTranslations(f)


def translated_names(args, countries, iso_names, spellings):
    """(name, country index) of the translations of today's countries' ISO names that name
    one country and are no other country's English name or spelling."""
    english = {}
    for name, k in iso_names + spellings:
        english.setdefault(key(name), set()).add(k)
    found = {}  # key -> (first name, set of countries)
    order = []
    for language in LANGUAGES:
        t = catalogue(args.locale_dir, language, "iso_3166-1")
        for k, c in enumerate(countries):
            if c["former"] or c["alpha2"] not in args.iso_alpha2:
                continue
            for msgid in c["names"]:
                if not msgid:
                    continue
                name = t.gettext(msgid)
                if name == msgid:
                    continue
                kk = key(name)
                if kk not in found:
                    found[kk] = (name, set())
                    order.append(kk)
                found[kk][1].add(k)
    kept = []
    for kk in order:
        name, named = found[kk]
        if len(named) != 1:
            continue
        k = next(iter(named))
        if kk in english:
            continue  # the English name or spelling: found already, or another country's
        kept.append((name, k))
    return kept, set(found)


def subdivision_names(args, by_alpha2, index, country_keys, left_out):
    """(name, country index) of the ISO 3166-2 subdivisions' names, English and translated,
    that name subdivisions of one country and no country."""
    with open(os.path.join(args.iso_codes_json, "iso_3166-2.json"), encoding="utf-8") as f:
        entries = json.load(f)["3166-2"]
    # iso-codes translates the subdivisions into fewer languages (not Portugal's Portuguese).
    catalogues = [catalogue(args.locale_dir, language, "iso_3166-2") for language in LANGUAGES
                  if os.path.exists(os.path.join(args.locale_dir, language, "LC_MESSAGES", "iso_3166-2.mo"))]
    codes = set(e["code"] for e in entries)
    for code in sorted(c for c in left_out if re.fullmatch(r"[A-Z]{2}-[A-Z0-9]{1,3}", c) and c not in codes):
        raise TableError("subdivisions_left_out.txt: %s is not an ISO 3166-2 code in iso-codes %s" % (code,
                                                                                                    args.version))
    found = {}
    order = []
    us_states = []
    for e in sorted(entries, key=lambda e: e["code"]):
        alpha2 = e["code"].split("-")[0]
        if alpha2 == "US" and e["type"] in ("State", "District"):
            us_states.append(e["code"].split("-")[1])
        if e["type"] in TYPES_OF_THEIR_OWN or e["code"] in left_out or alpha2 not in by_alpha2:
            continue
        if key(e["name"]) in country_keys:
            continue  # a country's name ("Georgia", "Luxembourg") stays the country
        k = index[id(by_alpha2[alpha2])]
        for name in [e["name"]] + [t.gettext(e["name"]) for t in catalogues]:
            kk = key(name)
            if len(kk) < 4 or kk in left_out:
                continue
            if kk not in found:
                found[kk] = (name, set())
                order.append(kk)
            found[kk][1].add(k)
    kept = [(found[kk][0], next(iter(found[kk][1]))) for kk in order
            if len(found[kk][1]) == 1 and kk not in country_keys]
    return kept, us_states


def literal(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def write(args, countries, iso_names, spellings, translations, subdivisions, us_states):
    out = []
    out.append("// Generated by src/countries/generate_table.py from Debian's iso-codes %s" % args.version)
    out.append("// (iso_3166-1.json, iso_3166-2.json, iso_3166-3.json; the catalogues iso_3166-1.mo and")
    out.append("// iso_3166-2.mo in %s) and the reviewed tables display_names.txt," % ", ".join(LANGUAGES))
    out.append("// former_countries.txt, extra_countries.txt, spellings.txt and subdivisions_left_out.txt")
    out.append("// beside it. Do not edit: change the tables or the script, and build again.")
    out.append("")
    out.append("inline constexpr std::string_view kSource = %s;" % literal("Debian iso-codes " + args.version))
    out.append("")
    out.append("// alpha-2, alpha-3, ISO 3166-3 code (former countries), numeric, display name")
    out.append("inline constexpr Country kCountries[] = {")
    for c in countries:
        out.append("    {%s, %s, %s, %s, %s}," % tuple(literal(c[k]) for k in
                                                      ("alpha2", "alpha3", "former", "numeric", "display")))
    out.append("};")
    out.append("")
    named = [("kIsoNames", iso_names, ["ISO names (name, common name, official name, display name; then the names of "
                                       "former", "countries that live on under today's code), and the country each "
                                       "names."]),
             ("kSpellings", spellings, ["The spellings of spellings.txt, in its order."]),
             ("kTranslatedNames", translations, ["Translations of today's countries' ISO names (%s), each naming one "
                                                 "country" % ", ".join(LANGUAGES)]),
             ("kSubdivisionNames", subdivisions, ["ISO 3166-2 subdivisions' names, English and translated, each "
                                                  "naming a subdivision of one", "country and no country."])]
    for array, entries, comment in named:
        out += ["// " + line for line in comment]
        out.append("inline constexpr NamedCountry %s[] = {" % array)
        out += ["    {%s, %d}," % (literal(name), k) for name, k in entries]
        out.append("};")
        out.append("")
    out.append("// The two-letter codes of the US states and the District of Columbia (ISO 3166-2).")
    out.append("inline constexpr std::string_view kUsStates[] = {")
    out += ["    %s," % literal(code) for code in us_states]
    out.append("};")
    text = "\n".join(out) + "\n"
    temporary = args.output + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    os.replace(temporary, args.output)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--iso-codes-json", required=True, help="iso-codes' json folder")
    parser.add_argument("--locale-dir", required=True, help="the folder of iso-codes' gettext catalogues")
    parser.add_argument("--version", required=True, help="the iso-codes version, as the file should name it")
    parser.add_argument("--tables", required=True, help="the folder of the reviewed tables")
    parser.add_argument("--output", required=True)
    args = parser.parse_args()
    try:
        write(args, *load(args))
    except (TableError, OSError, KeyError, ValueError) as e:
        print("generate_table.py: %s" % e, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
