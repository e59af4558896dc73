"""The report command on runs of the program.

Every figure of countries.csv, links.csv, years.csv and country_years.csv is recomputed
here from the run's tables with an independent reader (python3-dbfread) and an independent
reading of the country tables (the reviewed files in src/countries and iso-codes' JSON
files); network.graphml is read by networkx and by python-igraph, whose weighted routines
take its `weight`, and compared with the CSV files; the VOSviewer files are parsed by the
rules of VOSviewer's manual; the clusters' modularity is compared with igraph's own Leiden;
network.svg is rendered by rsvg-convert. Runs: the bundled sample, the --edge download, a
synthetic download of 12 countries, one of the country identity's cases, and one whose
analysis stops at its zero-column message.

tests/fixtures/report/wosgen_12countries.txt was made with
`wosgen.py --records 300 --countries 12 --seed 12`, keeping only the lines of the fields
FN, VR, PT, AU, TI, SO, DT, C1, RP, PY, UT, ER and EF (the report needs the addresses and
the years; the rest would make the file ten times larger).

tests/fixtures/report/wosgen_identity.txt: `wosgen.py --records 40 --countries 14 --seed 19`,
keeping FN, VR, PT, AU, AF, TI, SO, DT, C1, RP, TC, PY, UT, ER and EF, with the C1, RP and
TC lines of records 2 to 13 written by hand: Turkey and Turkiye in one publication (2) and
in different ones (3, 4), USSR and East Germany (5), the fragments "Arge" and "Ntina" and
"Spain;" (6), a reprint address in France with every address in Spain (7), a reprint
field naming two corresponding authors (8), "Trinid & Tobago" and "Trinidad Tobago" (9,
10), "Rep of Georgia" and "Georgia" (11), Hong Kong with China (12), Kosovo with Macau (13).

tests/fixtures/report/wosgen_stopped.txt: `wosgen.py --records 12 --countries 6 --seed 21`,
filtered the same way, with records 2 to 6 written by hand so that two address "countries"
share their first 10 letters ("Departamento de Cirugia", "Departamento de Enfermedades
Infecciosas", as in a SciELO export): the analysis stops at its zero-column message and
the report works from cs1.

The bad folders (no run, damaged or mismatched tables, a single country, no link, a
report/ that is a link or cannot be written, a thesaurus that cannot be read) must give one
line on standard error and status 1, or a small correct report; never a half-written
file."""

import csv
import fcntl
import gettext
import io
import json
import os
import re
import shutil
import stat
import struct
import subprocess
import sys
import tempfile
import unicodedata
import unittest
import xml.etree.ElementTree as ET
from decimal import Decimal, ROUND_HALF_UP

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

e2e.use_system_python()
import dbfread  # noqa: E402
import igraph  # noqa: E402
import networkx  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis"))
from exports_test import write_dbf  # noqa: E402

FIXTURES = os.path.join(e2e.SOURCE, "tests", "fixtures", "report")
TWELVE = os.path.join(FIXTURES, "wosgen_12countries.txt")
IDENTITY = os.path.join(FIXTURES, "wosgen_identity.txt")
STOPPED = os.path.join(FIXTURES, "wosgen_stopped.txt")
COUNTRY_TABLES = os.path.join(e2e.SOURCE, "src", "countries")
ISO_JSON = os.environ.get("WOS_ISO_CODES_JSON", "/usr/share/iso-codes/json")
REPORT_FILES = sorted(["countries.csv", "links.csv", "years.csv", "country_years.csv", "country_periods.csv",
                       "link_periods.csv", "network.graphml", "vosviewer-map.txt", "vosviewer-network.txt",
                       "vosviewer.json", "thesaurus-template.txt", "network.svg", "world.svg", "index.html"])
COUNTRY_COLUMNS = ["country", "code", "iso3", "spellings", "papers", "fractional_papers", "addresses",
                   "single_country", "international", "corresponding", "citations", "citations_per_paper",
                   "partners", "strength_papers", "strength_fractional", "cluster", "x", "y"]
LINK_COLUMNS = ["country_a", "country_b", "code_a", "code_b", "papers", "fractional", "cooccurrence", "cosine",
                "association", "jaccard"]
GRAPHML = "{http://graphml.graphdrawing.org/xmlns}"
SVG = "{http://www.w3.org/2000/svg}"


def run_report(folder, *args):
    return subprocess.run([e2e.BINARY, "report", *args], cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def report_bytes(folder):
    return {name: e2e.read(os.path.join(folder, "report"), name) for name in REPORT_FILES}


def decoded(raw):
    """A name as the report writes it: the bytes as UTF-8, invalid parts U+FFFD."""
    return raw.decode("utf-8", "replace")


def xml_decoded(raw):
    """As above, with the characters XML 1.0 forbids replaced too."""
    return "".join("\ufffd" if (ord(ch) < 32 and ch not in "\t\r\n") or ch in "\ufffe\uffff" else ch
                   for ch in decoded(raw))


def read_csv(folder, name):
    with open(os.path.join(folder, "report", name), "rb") as f:
        content = f.read().decode("utf-8")  # strict: the file must be valid UTF-8
    rows = list(csv.reader(io.StringIO(content, newline="")))
    return rows[0], rows[1:]


def table(folder, name):
    return list(dbfread.DBF(os.path.join(folder, name), raw=True, ignore_missing_memofile=True))


def count(raw):
    s = raw.strip()
    return int(s) if s else 0


def fixed(value, decimals):
    """A number as the report writes it: rounded half away from zero... or to even, which
    the tolerance of the comparisons below absorbs; used for exact text where the value is
    exact in binary (counts, halves)."""
    return "%.*f" % (decimals, value)


def close(text, value, tolerance=1.01e-6):
    return abs(float(text) - value) <= tolerance


# ---- The country identity, read independently --------------------------------------------

def key(name):
    """Names compare as the analysis writes them (blanks and "&" removed), canonically
    composed and case-folded (text that is not UTF-8: its ASCII letters lowered), ignoring
    a trailing ";", "." or ","."""
    k = name.replace(b" ", b"").replace(b"&", b"")
    try:
        k = unicodedata.normalize("NFC", unicodedata.normalize("NFD", k.decode("utf-8")).casefold()).encode("utf-8")
    except UnicodeDecodeError:
        k = k.lower()
    return k.rstrip(b";.,")


LANGUAGES = ("es", "pt", "pt_BR", "fr", "de", "it")
LOCALE = os.environ.get("WOS_ISO_CODES_LOCALE", "/usr/share/locale")
# ISO 3166-2 entries that are countries of ISO 3166-1 in their own right, by their type.
OWN_TYPES = {"Outlying area", "Overseas region", "Overseas department", "Overseas collectivity",
             "Overseas collectivity with special status", "Overseas territory", "Country",
             "Special administrative region", "Arctic region"}


def catalogues(domain):
    for language in LANGUAGES:
        path = os.path.join(LOCALE, language, "LC_MESSAGES", domain + ".mo")
        if os.path.exists(path):
            with open(path, "rb") as f:
                yield gettext.GNUTranslations(f)


def reviewed_rows(name):
    with open(os.path.join(COUNTRY_TABLES, name), encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.lstrip().startswith("#"):
                yield [field.strip() for field in line.rstrip("\n").split("|")]


class CountryTable:
    """Codes, display names and the names of each country, from iso-codes' JSON files and the
    reviewed tables. A country's code here is its alpha-2 code, or the ISO 3166-3 code of a
    former country that stays itself."""

    def __init__(self):
        with open(os.path.join(ISO_JSON, "iso_3166-1.json"), encoding="utf-8") as f:
            current = sorted(json.load(f)["3166-1"], key=lambda e: e["alpha_2"])
        with open(os.path.join(ISO_JSON, "iso_3166-3.json"), encoding="utf-8") as f:
            former = sorted(json.load(f)["3166-3"], key=lambda e: e["alpha_4"])
        display = {r[0]: r[1] for r in reviewed_rows("display_names.txt")}
        fate = {r[0]: (r[1], r[2]) for r in reviewed_rows("former_countries.txt")}
        self.display, self.alpha2, self.alpha3 = {}, {}, {}
        names = []  # (name, code) in the order a name's first country wins
        for e in current:
            c = e["alpha_2"]
            self.display[c] = display.get(c, e.get("common_name", e["name"]))
            self.alpha2[c], self.alpha3[c] = c, e["alpha_3"]
            names += [(n, c) for n in (e["name"], e.get("common_name"), e.get("official_name"), self.display[c]) if n]
        for r in reviewed_rows("extra_countries.txt"):
            self.display[r[0]], self.alpha2[r[0]], self.alpha3[r[0]] = r[3], r[0], r[1]
            names.append((r[3], r[0]))
        later = []
        for e in former:
            becomes, shown = fate[e["alpha_4"]]
            if becomes == "itself":
                c = e["alpha_4"]
                self.display[c], self.alpha2[c], self.alpha3[c] = shown, e["alpha_2"], e["alpha_3"]
                names += [(e["name"], c), (shown, c)]
            else:
                later.append((e["name"], becomes))
        self.iso = {}
        for name, c in names + later:
            self.iso.setdefault(key(name.encode("utf-8")), c)
        self.spellings = {key(r[0].encode("utf-8")): r[1] for r in reviewed_rows("spellings.txt")}
        english = set(self.iso) | set(self.spellings)
        # Translations of today's countries' names that name one country and no other's
        # English name.
        named = {}
        for t in catalogues("iso_3166-1"):
            for e in current:
                for field in ("name", "common_name", "official_name"):
                    if field in e and t.gettext(e[field]) != e[field]:
                        named.setdefault(key(t.gettext(e[field]).encode("utf-8")), set()).add(e["alpha_2"])
        self.translations = {k: next(iter(c)) for k, c in named.items() if len(c) == 1 and k not in english}
        # Subdivisions of one country whose names are no country's name.
        with open(os.path.join(ISO_JSON, "iso_3166-2.json"), encoding="utf-8") as f:
            subdivisions = json.load(f)["3166-2"]
        left_out = {r[0] if re.fullmatch(r"[A-Z]{2}-[A-Z0-9]{1,3}", r[0]) else key(r[0].encode("utf-8"))
                    for r in reviewed_rows("subdivisions_left_out.txt")}
        countries = english | set(named)
        translated = list(catalogues("iso_3166-2"))
        of = {}
        self.us_states = set()
        for e in subdivisions:
            country = e["code"].split("-")[0]
            if country == "US" and e["type"] in ("State", "District"):
                self.us_states.add(e["code"].split("-")[1].lower())
            if e["type"] in OWN_TYPES or e["code"] in left_out or key(e["name"].encode("utf-8")) in countries:
                continue
            for name in [e["name"]] + [t.gettext(e["name"]) for t in translated]:
                k = key(name.encode("utf-8"))
                if len(k.decode("utf-8")) >= 4 and k not in left_out:
                    of.setdefault(k, set()).add(country)
        self.subdivisions = {k: next(iter(c)) for k, c in of.items() if len(c) == 1 and k not in countries}

    def code(self, name):
        k = key(name)
        if not k:
            return None
        found = self.spellings.get(k) or self.iso.get(k) or self.translations.get(k) or self.subdivisions.get(k)
        if found:
            return found
        if re.fullmatch(rb"[a-z]{2}(\d{5}(-\d{4})?)?", k) and k[:2].decode() in self.us_states:
            return "US"
        return None


COUNTRIES = CountryTable()


# ---- Countries of addresses, as the import and the analysis make them ---------------------

def val_positive(text):
    """Whether VAL of the text is above 0: leading blanks, a sign, digits and one point."""
    t = text.lstrip(b" ")
    sign = 1
    if t[:1] in (b"-", b"+"):
        sign = -1 if t[:1] == b"-" else 1
        t = t[1:]
    digits, point = b"", False
    for ch in t:
        c = bytes([ch])
        if c.isdigit():
            digits += c
        elif c == b"." and not point:
            point = True
            digits += c
        else:
            break
    value = float(digits) if digits.strip(b".") else 0.0
    return sign * value > 0


def address_country(address):
    """COUNTRY of an address: after its last comma, cut to 80 bytes, without a final period;
    "USA" for anything holding it or for a state code with a ZIP code."""
    c = address[address.rfind(b",") + 1:].lstrip(b" \t\r\n")[:80]
    if c.rstrip(b" ").endswith(b"."):
        c = c.rstrip(b" ")[:-1]
    c = c.ljust(80)
    if b"USA" in c or (c[2:3] == b" " and val_positive(c[3:8])):
        return b"USA"
    return c


def reprint_address(text):
    """The reprint address of RP's joined lines, as the import keeps it: the reprint author
    and its remark dropped, a repeated last part kept once, cut at the first period; None
    when the import keeps none (its first byte not above the blank)."""
    text = text.replace(b"|||", b"")
    if b")" in text:
        text = text[text.index(b")") + 3:]
    p = text.rfind(b",") + 1
    country = text[p:].lstrip(b" ")
    n = len(country)
    start = p - n
    before = text[start - 1:start - 1 + n] if start > 0 else text[len(text) + start:][:n] if start < 0 else text[:n]
    if country == before and b"LUXEMB" not in country.upper():
        text = text[:max(p - n - 1, 0)].rstrip(b" ") + b" " + country
    if b"." in text:
        text = text[:text.index(b".")]
    return text if text[:1] > b" " else None


def reprint_countries(folder, width):
    """The country of each publication's reprint address, in the order of data's "PT "
    lines: its first RP line with the continuation lines below it (a piece ending in the
    marker runs on, others after a blank), the first of several addresses, made a country as
    an address's is, cut like the names; b"" without one."""
    countries = []
    rp = None

    def finish():
        if rp is None:
            return
        address = reprint_address(rp)
        first = address.split(b";")[0] if address is not None else b""
        countries[-1] = (e2e.normalise_country(address_country(first))[:width].rstrip(b" ")
                         if first.strip(b" ") else b"")

    seen = True
    for r in table(folder, "data.dbf"):
        tag, data = r["FIELDN"], r["DATA"]
        if rp is not None and tag[:2] == b"  ":
            rp += (b"" if rp.endswith(b"|||") else b" ") + data.rstrip(b" ")
            continue
        finish()
        rp = None
        if tag == b"PT ":
            countries.append(b"")
            seen = False
        elif tag == b"RP " and not seen:
            seen = True
            rp = data.rstrip(b" ")
    finish()
    return countries


class Expected:
    """The report's figures, recomputed from the run's tables by the definitions.

    `made` maps names (bytes) to what a thesaurus makes of them: ("code", "AR") or
    ("name", "Atlantis")."""

    def __init__(self, folder, made=None):
        made = made or {}
        words = table(folder, "words.dbf")
        core = table(folder, "core.dbf")
        cs1 = table(folder, "cs1.dbf")
        n = len(words)
        self.analysis_countries = n
        columns = ["V%d" % (j + 1) for j in range(n)]
        matrix = []
        if n < 1023 and all(w["VARNAME"].strip() == b"v%d" % (j + 1) for j, w in enumerate(words)):
            matrix = [[count(r[c]) for c in columns] for r in table(folder, "matrix.dbf")]
        self.finished = bool(matrix) and all(any(r[j] for r in matrix) for j in range(n))
        keys = sorted(set(r["NR"] for r in cs1))
        if self.finished:
            width = 50
            self.names = [w["WORD"].rstrip(b" ") for w in words]
            counts = [[(j, c) for j, c in enumerate(row) if c] for row in matrix]
        else:
            width = 80
            distinct = sorted(set(r["COUNTRY"] for r in cs1))
            self.names = [c.rstrip(b" ") for c in distinct]
            by_key = {}
            for r in cs1:
                j = distinct.index(r["COUNTRY"])
                by_key.setdefault(r["NR"], {}).setdefault(j, 0)
                by_key[r["NR"]][j] += 1
            counts = [sorted(by_key[k].items()) for k in keys]
        # Groups: one per country, or per name that is none (names of one key together).
        self.group = []
        for name in self.names:
            if name in made:
                what, value = made[name]
                self.group.append((what, value if what == "code" else key(value.encode("utf-8"))))
            else:
                code = COUNTRIES.code(name)
                self.group.append(("code", code) if code else ("name", key(name)))
        self.groups = sorted(set(self.group), key=self.group.index)
        index = {g: k for k, g in enumerate(self.groups)}
        m = len(self.groups)
        self.spellings = [[self.names[i] for i in range(len(self.names)) if self.group[i] == g] for g in self.groups]
        self.recognised = [g[0] == "code" or any(self.names[i] in made for i in range(len(self.names))
                                                  if self.group[i] == g) for g in self.groups]
        self.label = []
        for g, spellings in zip(self.groups, self.spellings):
            if g[0] == "code":
                self.label.append(COUNTRIES.display[g[1]])
            else:
                from_thesaurus = [made[s][1] for s in spellings if s in made]
                self.label.append(from_thesaurus[0] if from_thesaurus else xml_decoded(spellings[0]))
        # Publications of core.
        record = {}
        self.years = {}  # year text -> [papers, with country, international]
        reprint_of = {}
        reprints = reprint_countries(folder, width)
        for ordinal, r in enumerate(core):
            year = r["PY"].replace(b" ", b"").decode("utf-8", "replace")
            self.years.setdefault(year, [0, 0, 0])[0] += 1
            if r["NR"] not in record:
                record[r["NR"]] = (year, count(r["TC"]))
                reprint_of[r["NR"]] = reprints[ordinal] if ordinal < len(reprints) else b""
        self.publications = len(core)
        # Per country and per pair.
        zero = lambda: [0] * m  # noqa: E731
        self.papers, self.addresses, self.single, self.citations = zero(), zero(), zero(), zero()
        self.corresponding = zero()
        self.fractional = [0.0] * m
        self.year_sum, self.year_count = [0] * m, zero()
        self.keys = [[] for _ in range(m)]
        self.country_years = {}  # (group, year) -> [papers, international, fractional]
        pair_papers, pair_co, pair_frac = {}, {}, {}
        self.merged_matrix = []
        self.with_year = []  # (year text, merged counts) of every publication with a country
        self.with_country = self.international = 0
        for k, row in zip(keys, counts):
            year, tc = record[k]
            merged = {}
            for j, c in row:
                g = index[self.group[j]]
                merged[g] = merged.get(g, 0) + c
            if not merged:
                continue
            self.merged_matrix.append(merged)
            self.with_year.append((year, merged))
            total = sum(merged.values())
            entry = self.years[year]
            entry[1] += 1
            self.with_country += 1
            if len(merged) >= 2:
                entry[2] += 1
                self.international += 1
            for g, c in merged.items():
                self.papers[g] += 1
                self.addresses[g] += c
                self.fractional[g] += c / total
                self.single[g] += len(merged) == 1
                self.citations[g] += tc
                if year.isdigit():
                    self.year_sum[g] += int(year)
                    self.year_count[g] += 1
                self.keys[g].append(k.rstrip(b" ").decode())
                cy = self.country_years.setdefault((g, year), [0, 0, 0.0])
                cy[0] += 1
                cy[1] += len(merged) >= 2
                cy[2] += c / total
            gs = sorted(merged)
            for x in range(len(gs)):
                for y in range(x + 1, len(gs)):
                    a, b = gs[x], gs[y]
                    pair_papers[(a, b)] = pair_papers.get((a, b), 0) + 1
                    pair_co[(a, b)] = pair_co.get((a, b), 0) + merged[a] * merged[b]
                    pair_frac[(a, b)] = pair_frac.get((a, b), 0.0) + merged[a] * merged[b] / (total - 1)
        # Corresponding: each publication of core once, by the country of its reprint address.
        name_of_key = {}
        for i, name in enumerate(self.names):
            name_of_key.setdefault(key(name), i)
        for word in reprint_of.values():
            if not word:
                continue
            if key(word) in name_of_key:
                self.corresponding[index[self.group[name_of_key[key(word)]]]] += 1
            elif COUNTRIES.code(word) and ("code", COUNTRIES.code(word)) in index:
                self.corresponding[index[("code", COUNTRIES.code(word))]] += 1
        # Cosines: stored where nothing merged, else from the merged columns.
        cosine = table(folder, "cosine.dbf") if self.finished else None
        ss = [sum(r.get(g, 0) ** 2 for r in self.merged_matrix) for g in range(m)]
        self.links = {}
        for (a, b), papers in pair_papers.items():
            text = ""
            if self.finished:
                sa, sb = self.spellings[a], self.spellings[b]
                if len(sa) == 1 and len(sb) == 1:
                    i, j = sorted((self.names.index(sa[0]), self.names.index(sb[0])))
                    text = cosine[i]["V%d" % (j + 1)].strip().decode()
                else:
                    text = e2e.round6(pair_co[(a, b)] / (ss[a] * ss[b]) ** 0.5)
            self.links[frozenset((a, b))] = dict(
                papers=papers, cooccurrence=pair_co[(a, b)], fractional=pair_frac[(a, b)], cosine=text,
                association=papers * self.with_country / (self.papers[a] * self.papers[b]),
                jaccard=papers / (self.papers[a] + self.papers[b] - papers))
        self.partners, self.strength_papers, self.strength_fractional = zero(), zero(), [0.0] * m
        for pair, link in self.links.items():
            for g in pair:
                self.partners[g] += 1
                self.strength_papers[g] += link["papers"]
                self.strength_fractional[g] += link["fractional"]
        self.upper = e2e.thresholds(matrix)[1] if self.finished else None

    def period(self, first, last):
        """The figures of the publications of years first to last, counted as the whole
        study's: per group papers, fractional papers, international, partners, strength
        (papers); per pair papers, fractional count and association strength; and the
        period's publications (of core), with a country and international."""
        inside = [(y, merged) for y, merged in self.with_year if y.isdigit() and first <= int(y) <= last]
        m = len(self.groups)
        p = dict(publications=sum(v[0] for y, v in self.years.items() if y.isdigit() and first <= int(y) <= last),
                 with_country=len(inside), international=sum(len(mg) >= 2 for _, mg in inside),
                 papers=[0] * m, fractional=[0.0] * m, intl=[0] * m, partners=[0] * m, strength=[0] * m, links={})
        for _, merged in inside:
            total = sum(merged.values())
            for g, c in merged.items():
                p["papers"][g] += 1
                p["fractional"][g] += c / total
                p["intl"][g] += len(merged) >= 2
            gs = sorted(merged)
            for x in range(len(gs)):
                for y in range(x + 1, len(gs)):
                    link = p["links"].setdefault(frozenset((gs[x], gs[y])), dict(papers=0, fractional=0.0))
                    link["papers"] += 1
                    link["fractional"] += merged[gs[x]] * merged[gs[y]] / (total - 1)
        for pair, link in p["links"].items():
            a, b = sorted(pair)
            link["association"] = link["papers"] * p["with_country"] / (p["papers"][a] * p["papers"][b])
            for g in pair:
                p["partners"][g] += 1
                p["strength"][g] += link["papers"]
        return p

    def sort_name(self, row, g):
        """The name a countries.csv row of group g is ordered by: the name as the download
        spells it (the files show control characters and invalid bytes replaced)."""
        first = self.spellings[g][0]
        return first if row[0] == self.label[g] == xml_decoded(first) else row[0].encode()

    def row_of(self, rows):
        """The expected group of each countries.csv row, found by its spellings."""
        by_spellings = {"; ".join(xml_decoded(s) for s in sp): g for g, sp in enumerate(self.spellings)}
        return [by_spellings[r[3]] for r in rows]


# Country names that must come out escaped in every file: markup, quotes, the separators
# of CSV and VOSviewer, control characters and bytes that are not UTF-8.
HOSTILE_NAMES = [
    b'<script>document.title="pwned"</script>',
    b"A&B <b>bold</b> &amp;",
    b"Say \"hi\" 'there'",
    b"Comma, Inc",
    b"Semi;colon",
    b"Tab\there",
    b"Bad\xff\xfebytes",
    b'<img src=x onerror="document.title=1">',
    b"Line\r\nbreak",
    b"\x01\x02ctrl",
    b"Nul\x00byte \x7f\x1b[31m \xef\xbf\xbf",
    b"\xc3\xa9t\xc3\xa9",
    b"]]><!-- -->",
    b"Caf\xe9 \xe2\x82",
    b"\xef\xbf\xbe nonchar",
    b"<style>body{display:none}</style>",
    b"</svg></figure><script>alert(1)</script>",
]


def with_hostile_names(folder, owner):
    """A copy of a finished run whose vocabulary holds the hostile names instead (the
    report takes the names from words alone), removed after the tests of `owner`."""
    target = tempfile.mkdtemp(prefix="wos-report-hostile-")
    owner.addClassCleanup(shutil.rmtree, target, True)
    shutil.rmtree(target)
    shutil.copytree(folder, target)
    path = os.path.join(target, "words.dbf")
    words = e2e.Table(path)
    data = bytearray(words.raw)
    offset = next(f[4] for f in words.fields if f[0] == "WORD")
    for k in range(min(words.count, len(HOSTILE_NAMES))):
        at = words.header_len + k * words.record_len + offset
        data[at:at + 50] = HOSTILE_NAMES[k][:50].ljust(50)
    with open(path, "wb") as f:
        f.write(data)
    return target


def study_files(folder):
    """Bytes and modification time of every file of the folder, report/ left out."""
    return e2e.snapshot(folder, skip="report", with_mtime=True)


def summary_line(countries, links):
    def counted(n, one, many):
        return "{:,} {}".format(n, one if n == 1 else many)
    return ("report/: %s, %s; open report/index.html\n" % (counted(countries, "country", "countries"),
                                                           counted(links, "link", "links"))).encode()


def unquoted(cell):
    """A CSV cell without the quote that keeps a spreadsheet from taking it for a formula."""
    return cell[1:] if cell[:1] == "'" and cell[1:2] in ("=", "+", "-", "@", "\t", "\r") else cell


def shown(cell):
    """A country's name as the pictures show it, from its countries.csv cell."""
    return xml_decoded(unquoted(cell).encode())


def drawn_rows(countries, min_papers):
    """The rows of countries.csv the network picture draws: those with min_papers or more
    papers; by default those with 5 or more, or the 10 with most when fewer reach 5."""
    reach = [r for r in countries if int(r[4]) >= (5 if min_papers is None else min_papers)]
    if min_papers is None and len(reach) < 10:
        return countries[:10]
    return reach


class FontTable:
    """The advance widths the network picture measures its labels with, read from the
    program's generated table (src/netpicture/font_data.cpp)."""

    def __init__(self):
        with open(os.path.join(e2e.SOURCE, "src", "netpicture", "font_data.cpp"), encoding="utf-8") as f:
            text = f.read()
        def number(name):
            return int(text.split(name + " = ")[1].split(";")[0])
        self.em, self.ascent, self.descent = number("kFontUnitsPerEm"), number("kFontAscent"), number("kFontDescent")
        body = text.split("kFontWidths[] = {")[1].split("};")[0]
        self.widths = {int(cp, 16): int(w) for cp, w in
                       (e.strip(" {}").split(", ") for e in body.replace("\n", " ").split("},") if "0x" in e)}

    WIDE = ((0x1100, 0x115F), (0x2E80, 0xA4CF), (0xAC00, 0xD7A3), (0xF900, 0xFAFF), (0xFF00, 0xFF60),
            (0x20000, 0x3FFFD))

    def width(self, text, size):
        """Width in pixels without kerning; a character the font lacks counts as wide as "W",
        or a full em in the wide East Asian ranges."""
        def advance(cp):
            if cp in self.widths:
                return self.widths[cp]
            return self.em if any(a <= cp <= b for a, b in self.WIDE) else self.widths[ord("W")]
        return sum(advance(ord(c)) for c in text) * size / self.em


FONT = FontTable()


class NetworkPicture:
    """network.svg read back: the circles of the countries (by name: x, y, radius), the
    labels (text, and their boxes measured with the font table), the leader lines, and the
    link lines (as sets of their two ends)."""

    def __init__(self, path):
        root = ET.parse(path).getroot()
        self.circles, self.names = {}, []
        for c in root.iter(SVG + "circle"):
            title = c.find(SVG + "title")
            if title is not None:
                self.names.append(title.text.rsplit(": ", 1)[0])
                self.circles[self.names[-1]] = (c.get("cx"), c.get("cy"), float(c.get("r")))
        groups = list(root.iter(SVG + "g"))
        self.labels, self.boxes = [], []
        for t in (t for g in groups if g.get("paint-order") == "stroke" for t in g.iter(SVG + "text")):
            x, y, size = float(t.get("x")), float(t.get("y")), float(t.get("font-size"))
            self.labels.append(t.text)
            self.boxes.append((x, y - FONT.ascent / FONT.em * size, x + FONT.width(t.text, size),
                               y + FONT.descent / FONT.em * size))
        leaders = next((g for g in groups if g.get("class") == "leader"), None)
        self.leaders = [tuple(float(l.get(k)) for k in ("x1", "y1", "x2", "y2"))
                        for l in ([] if leaders is None else leaders.iter(SVG + "line"))]
        self.leader_width = None if leaders is None else float(leaders.get("stroke-width"))
        lines = next((g for g in groups if g.get("stroke-opacity") == "0.4"), None)
        self.lines = set()
        for l in ([] if lines is None else lines.iter(SVG + "line")):
            self.lines.add(frozenset({(l.get("x1"), l.get("y1")), (l.get("x2"), l.get("y2"))}))

    def label_of(self, name):
        """The index of a country's label, or None."""
        for k, t in enumerate(self.labels):
            if t == name or (t.endswith("\u2026") and name.startswith(t[:-1])):
                return k
        return None

    def check_labels(self, test, drawn):
        """Every drawn country with 2% of the largest's papers labelled, and 85% of all
        drawn; each label within 30 pixels of its own circle, touching no circle, a leader
        from its circle's edge when it is more than a few pixels away (within the 0.1 pixel
        of the written coordinates and the label's halo)."""
        most = int(drawn[0][4]) if drawn else 0
        labelled = 0
        for r in drawn:
            name = shown(r[0])
            k = self.label_of(name)
            labelled += k is not None
            if int(r[4]) * 50 >= most:
                test.assertIsNotNone(k, "%s (%s papers) has no label" % (name, r[4]))
            if k is None:
                continue
            left, top, right, bottom = self.boxes[k]
            x, y, radius = float(self.circles[name][0]), float(self.circles[name][1]), self.circles[name][2]
            nx, ny = min(max(x, left), right), min(max(y, top), bottom)
            gap = ((nx - x) ** 2 + (ny - y) ** 2) ** 0.5 - radius
            test.assertLessEqual(gap, 30 + 2, name)
            if gap > 6 + 2:
                test.assertTrue(any(abs(((x1 - x) ** 2 + (y1 - y) ** 2) ** 0.5 - radius) < 0.2 and
                                    left - 2 <= x2 <= right + 2 and top - 2 <= y2 <= bottom + 2
                                    for x1, y1, x2, y2 in self.leaders), "%s: no leader" % name)
            for other, (cx, cy, cr) in self.circles.items():
                cx, cy = float(cx), float(cy)
                ox, oy = min(max(cx, left + 0.1), right - 0.1), min(max(cy, top + 0.1), bottom - 0.1)
                test.assertGreaterEqual(((ox - cx) ** 2 + (oy - cy) ** 2) ** 0.5, cr, "%s / %s" % (name, other))
        test.assertGreaterEqual(labelled, 0.85 * len(drawn))
        if self.leaders:
            test.assertLess(self.leader_width, 1)

    def check_geometry(self, test):
        """No two circles overlap (within the 0.1 pixel of the written coordinates)."""
        circles = [(float(x), float(y), r) for x, y, r in self.circles.values()]
        test.assertEqual(len(circles), len(self.names))
        for i in range(len(circles)):
            for j in range(i + 1, len(circles)):
                (x1, y1, r1), (x2, y2, r2) = circles[i], circles[j]
                test.assertGreaterEqual(((x1 - x2) ** 2 + (y1 - y2) ** 2) ** 0.5, r1 + r2 - 0.15)


def check_world_map(test, world, countries):
    """world.svg read back: each link one line inside the map, no point within 4 pixels of
    the pole lines, at most 1.6 times the straight line between its ends; no dot covers
    another; the subtitle counts every country with papers, as countries.csv does."""
    paths = list(world.iter(SVG + "path"))
    outline = [float(v) for v in re.findall(r"-?[\d.]+", paths[0].get("d"))[1::2]]
    top, bottom = min(outline), max(outline)
    for p in paths:
        title = p.find(SVG + "title")
        if title is None or "shared paper" not in title.text:
            continue
        d = p.get("d")
        test.assertEqual(d.count("M"), 1, title.text)
        xy = [float(v) for v in re.findall(r"-?[\d.]+", d)]
        points = list(zip(xy[0::2], xy[1::2]))
        for _, y in points:
            test.assertTrue(top + 4 < y < bottom - 4, title.text)
        length = sum(((b[0] - a[0]) ** 2 + (b[1] - a[1]) ** 2) ** 0.5 for a, b in zip(points, points[1:]))
        straight = ((points[-1][0] - points[0][0]) ** 2 + (points[-1][1] - points[0][1]) ** 2) ** 0.5
        test.assertLessEqual(length, 1.6 * straight + 0.5, title.text)
    dots = [(float(c.get("cx")), float(c.get("cy")), float(c.get("r"))) for c in world.iter(SVG + "circle")
            if c.get("data-code")]
    for i in range(len(dots)):
        for j in range(i + 1, len(dots)):
            (x1, y1, r1), (x2, y2, r2) = dots[i], dots[j]
            test.assertGreaterEqual(((x1 - x2) ** 2 + (y1 - y2) ** 2) ** 0.5, r1 + r2 - 0.15)
    subtitle = [t.text for t in world.iter(SVG + "text")][1]
    with_papers = sum(1 for r in countries if int(r[4]) > 0)
    test.assertTrue(subtitle.startswith("%s countr" % format(with_papers, ",")), subtitle)


def network_picture(folder):
    return NetworkPicture(os.path.join(folder, "report", "network.svg"))


class ReportChecks:
    """Checks of a made report against the figures recomputed from its folder's tables."""

    def check_csv_files(self, folder, x):
        # countries.csv: one row per country, by papers then name.
        header, rows = read_csv(folder, "countries.csv")
        self.assertEqual(header, COUNTRY_COLUMNS)
        self.assertEqual(len(rows), len(x.groups))
        groups = x.row_of(rows)
        self.assertEqual(sorted(groups), list(range(len(x.groups))))
        sort_names = [x.sort_name(r, g) for r, g in zip(rows, groups)]
        order = [(-int(r[4]), n) for r, n in zip(rows, sort_names)]
        self.assertEqual(order, sorted(order))
        for r, g in zip(rows, groups):
            kind, code = x.groups[g]
            self.assertEqual(r[0], x.label[g])
            self.assertEqual(r[1:3], [COUNTRIES.alpha2[code], COUNTRIES.alpha3[code]] if kind == "code" else ["", ""])
            self.assertEqual([int(v) for v in (r[4], r[6], r[7], r[8], r[9], r[10], r[12], r[13])],
                             [x.papers[g], x.addresses[g], x.single[g], x.papers[g] - x.single[g],
                              x.corresponding[g], x.citations[g], x.partners[g], x.strength_papers[g]], r)
            self.assertTrue(close(r[5], x.fractional[g]), (r, x.fractional[g]))
            self.assertRegex(r[5], r"^\d+\.\d{6}$")
            self.assertTrue(close(r[11], x.citations[g] / x.papers[g], 0.0051), r)
            self.assertRegex(r[11], r"^\d+\.\d{2}$")
            self.assertTrue(close(r[14], x.strength_fractional[g]), (r, x.strength_fractional[g]))
            # The centre of its circle in network.svg; nothing for a country not drawn.
            if r[16] or r[17]:
                self.assertRegex(r[16] + " " + r[17], r"^\d+\.\d \d+\.\d$")
        self.assertTrue(close(str(sum(float(r[5]) for r in rows)), x.with_country, 1e-4))

        # links.csv: one row per linked pair, by papers, fractional, names.
        header, links = read_csv(folder, "links.csv")
        self.assertEqual(header, LINK_COLUMNS)
        self.assertEqual(len(links), len(x.links))
        row_of_name = {r[0]: k for k, r in enumerate(rows)}
        order = []
        for r in links:
            a, b = row_of_name[r[0]], row_of_name[r[1]]
            self.assertLess(a, b)
            self.assertEqual(r[2:4], [rows[a][1], rows[b][1]])
            want = x.links[frozenset((groups[a], groups[b]))]
            self.assertEqual([int(r[4]), int(r[6])], [want["papers"], want["cooccurrence"]], r)
            self.assertTrue(close(r[5], want["fractional"]), (r, want))
            self.assertEqual(r[7], want["cosine"], r)
            self.assertTrue(close(r[8], want["association"], 0.000051), (r, want))
            self.assertTrue(close(r[9], want["jaccard"], 0.000051), (r, want))
            order.append((-int(r[4]), -float(r[5]), sort_names[a], sort_names[b]))
        self.assertEqual(order, sorted(order))

        # years.csv: as before, with international publications of two or more countries.
        header, year_rows = read_csv(folder, "years.csv")
        self.assertEqual(header, ["year", "papers", "papers_with_country", "international", "international_share"])
        years = sorted(x.years, key=lambda y: (y == "", not y.isdigit(), int(y) if y.isdigit() else 0, y))
        self.assertEqual([r[0] for r in year_rows], [y if y else "unknown" for y in years])
        for r, y in zip(year_rows, years):
            papers, with_country, international = x.years[y]
            self.assertEqual([int(v) for v in r[1:4]], [papers, with_country, international])
            share = international / with_country if with_country else 0.0
            self.assertEqual(r[4], "%.4f" % share)
        self.assertEqual(sum(int(r[1]) for r in year_rows), x.publications)
        self.assertEqual(sum(int(r[2]) for r in year_rows), x.with_country)

        # country_years.csv: by country (the rows' order), then year.
        header, cy = read_csv(folder, "country_years.csv")
        self.assertEqual(header, ["country", "code", "year", "papers", "international", "fractional_papers"])
        want = []
        for k, g in enumerate(groups):
            for y in years:
                if (g, y) in x.country_years:
                    want.append((rows[k][0], rows[k][1], y if y else "unknown") + tuple(x.country_years[(g, y)]))
        self.assertEqual(len(cy), len(want))
        for r, w in zip(cy, want):
            self.assertEqual(r[:5], [w[0], w[1], w[2], str(w[3]), str(w[4])])
            self.assertTrue(close(r[5], w[5]), (r, w))
        return rows, links, groups


class FinishedRuns(unittest.TestCase, ReportChecks):
    """The sample, the awkward --edge download, 12 synthetic countries and the identity's
    cases, each after a full run; the sample with hostile country names; and a download
    whose analysis stops at its zero-column message. The report runs once in each (and a
    second time in the sample)."""

    @classmethod
    def setUpClass(cls):
        cls.studies = {}
        runs = [(name, *e2e.finished_study(download, cls, "wos-report-")) for name, download in
                [("sample", e2e.SAMPLE), ("edge", e2e.EDGE), ("twelve", TWELVE), ("identity", IDENTITY),
                 ("stopped", STOPPED)]]
        runs.append(("hostile", with_hostile_names(runs[0][1], cls), runs[0][2]))
        for name, folder, transcript in runs:
            before = study_files(folder)
            done = run_report(folder)
            assert done.returncode == 0 and done.stderr == b"", done.stderr
            x = Expected(folder)
            assert done.stdout == summary_line(len(x.groups), len(x.links)), done.stdout
            cls.studies[name] = (folder, transcript, before, x)

    def each(self):
        """(subtest context, folder, transcript, snapshot before the report, expected)."""
        return [(self.subTest(run=name), *study) for name, study in self.studies.items()]

    def test_every_figure_of_the_csv_files_recomputed_from_the_tables(self):
        for context, folder, _, _, x in self.each():
            with context:
                self.check_csv_files(folder, x)

    def test_no_file_holds_control_characters_or_noncharacters(self):
        # As in the XML files, NUL, the other control characters (but tab, CR, LF) and
        # U+FFFE/U+FFFF of a name are U+FFFD in every data file.
        folder = self.studies["hostile"][0]
        # (The thesaurus template writes a name as it stands, so that its line finds it.)
        for name in set(REPORT_FILES) - {"thesaurus-template.txt"}:
            with self.subTest(file=name):
                text = e2e.read(os.path.join(folder, "report"), name).decode("utf-8")
                self.assertEqual([ch for ch in text if (ord(ch) < 32 and ch not in "\t\r\n") or ch in "\ufffe\uffff"],
                                 [])
        _, rows = read_csv(folder, "countries.csv")
        self.assertIn("Nul\ufffdbyte \x7f\ufffd[31m \ufffd", [r[0] for r in rows])

    def test_names_of_one_country_are_one_row(self):
        _, rows = read_csv(self.studies["identity"][0], "countries.csv")
        by_code = {r[1]: r for r in rows}
        self.assertEqual(by_code["TR"][:4], ["Türkiye", "TR", "TUR", "Turkey; Turkiye"])
        self.assertEqual(by_code["TT"][3], "TrinidTobago; TrinidadTobago")
        self.assertEqual(by_code["GE"][3], "Georgia; RepOfGeorgia")
        self.assertEqual(by_code["SU"][:4], ["USSR", "SU", "SUN", "Ussr"])
        self.assertEqual(by_code["DD"][:4], ["East Germany", "DD", "DDR", "GerDemRep"])
        self.assertEqual(by_code["ES"][3], "Spain; Spain;")
        self.assertEqual([by_code[c][0] for c in ("HK", "MO", "XK", "GB", "US", "CN")],
                         ["Hong Kong", "Macao", "Kosovo", "United Kingdom", "United States", "China"])
        self.assertEqual([r[:3] for r in rows if r[1] == ""], [["Arge", "", ""], ["Ntina", "", ""]])
        # Turkey and Turkiye in one publication count it once; addresses add up.
        self.assertEqual([by_code["TR"][k] for k in (4, 6)], ["3", "5"])
        # The reprint address in France of a publication whose addresses are all in Spain.
        self.assertEqual(by_code["FR"][9], "2")
        _, stopped = read_csv(self.studies["stopped"][0], "countries.csv")
        self.assertEqual(sorted(r[0] for r in stopped if r[1] == ""),
                         ["DepartamentoDeCirugia", "DepartamentoDeEnfermedadesInfecciosas"])

    def test_clusters_are_numbered_by_size_with_the_unlinked_last(self):
        for context, folder, _, _, x in self.each():
            with context:
                _, rows = read_csv(folder, "countries.csv")
                clusters = [int(r[15]) for r in rows]
                partners = [int(r[12]) for r in rows]
                linked = sorted(set(c for c, p in zip(clusters, partners) if p > 0))
                self.assertEqual(linked, list(range(1, len(linked) + 1)))
                members = [[i for i, c in enumerate(clusters) if c == k] for k in linked]
                order = sorted(members, key=lambda m: (-len(m), m[0]))
                self.assertEqual(members, order)
                alone = [c for c, p in zip(clusters, partners) if p == 0]
                self.assertEqual(alone, list(range(len(linked) + 1, len(linked) + 1 + len(alone))))

    def test_page_shows_the_result_screen_numbers_or_why_they_are_missing(self):
        for context, folder, transcript, _, x in self.each():
            with context:
                page = e2e.read(os.path.join(folder, "report"), "index.html").decode("utf-8")
                screen = transcript.decode("latin-1")
                if not x.finished:
                    self.assertIn("The sumtotal of one of the variables", screen)
                    self.assertIn("so the analysis stopped there. The result screen&#39;s numbers are therefore "
                                  "missing", page)
                    continue
                mean = screen.split("lower triangle is  :  ")[1].split("\n")[0]
                positive = screen.split("(cosine > 0) :  ")[1].split("\n")[0]
                lower, upper = screen.split("Pearson's r = 0 for  ")[1].split("\n")[0].split(" < cosine < ")
                self.assertIn("<td>%s</td>" % mean, page)
                self.assertIn("<td>%s</td>" % positive, page)
                self.assertIn("<td>%s &lt; cosine &lt; %s</td>" % (lower, upper), page)
                self.assertIn("one for each of the %d names of its vocabulary" % x.analysis_countries, page)

    def test_page_lists_the_names_not_recognised_with_their_publications(self):
        for context, folder, _, _, x in self.each():
            with context:
                page = e2e.read(os.path.join(folder, "report"), "index.html").decode("utf-8")
                unrecognised = [g for g in range(len(x.groups)) if not x.recognised[g]]
                if not unrecognised:
                    self.assertNotIn("Names not recognised as a country</h2>", page)
                    continue
                section = page.split("Names not recognised as a country</h2>")[1].split("</table>")[0]
                cells = [row.split("</td><td")[0].split("<td>")[1] for row in section.split("<tr>")[2:]]
                self.assertEqual(len(cells), len(unrecognised))
                for g in unrecognised:
                    keys = sorted(x.keys[g], key=lambda k: (len(k), k))
                    self.assertIn("</td><td class=\"n\">%d</td><td>%s" % (x.papers[g], ", ".join(keys[:30])), section)

    def test_graphml_read_by_networkx_and_igraph_equals_the_csv_files(self):
        for context, folder, _, _, x in self.each():
            with context:
                path = os.path.join(folder, "report", "network.graphml")
                _, countries = read_csv(folder, "countries.csv")
                _, links = read_csv(folder, "links.csv")
                g = networkx.read_graphml(path)
                ids = list(g.nodes)
                self.assertEqual(len(ids), len(countries))
                for node_id, r in zip(ids, countries):
                    node = g.nodes[node_id]
                    # The alpha-3 code, or "x" and the column of the country's first name.
                    if r[2]:
                        self.assertEqual(node_id, r[2])
                    else:
                        self.assertRegex(node_id, r"^xv\d+$")
                    self.assertEqual(node["label"], xml_decoded(r[0].encode()))
                    self.assertEqual(node.get("code", ""), r[1])
                    self.assertEqual(node["spellings"], xml_decoded(r[3].encode()))
                    self.assertEqual([node[k] for k in ("papers", "addresses", "single_country", "international",
                                                        "corresponding", "citations", "partners", "strength_papers",
                                                        "cluster")],
                                     [int(r[k]) for k in (4, 6, 7, 8, 9, 10, 12, 13, 15)])
                    self.assertEqual([node["fractional_papers"], node["strength_fractional"]],
                                     [float(r[k]) for k in (5, 14)])
                    self.assertEqual([node.get("x"), node.get("y")],
                                     [float(r[k]) if r[k] else None for k in (16, 17)])
                self.assertEqual(g.number_of_edges(), len(links))
                node_of = {r[0]: i for r, i in zip(countries, ids)}
                for r in links:
                    edge = g.edges[node_of[r[0]], node_of[r[1]]]
                    self.assertEqual([edge["papers"], edge["cooccurrence"]], [int(r[4]), int(r[6])])
                    self.assertEqual([edge["fractional"], edge["weight"], edge["association"], edge["jaccard"]],
                                     [float(r[5]), float(r[5]), float(r[8]), float(r[9])])
                    self.assertEqual(edge.get("cosine"), float(r[7]) if r[7] else None)
                # The weighted routines take `weight`: a node's weighted degree is its fractional strength.
                for node_id, r in zip(ids, countries):
                    self.assertAlmostEqual(g.degree(node_id, weight="weight"), float(r[14]), places=5)

                ig = igraph.Graph.Read_GraphML(path)
                self.assertEqual((ig.vcount(), ig.ecount()), (len(countries), len(links)))
                self.assertEqual(ig.vs["id"], ids)
                self.assertEqual([int(p) for p in ig.vs["papers"]], [int(r[4]) for r in countries])
                strengths = ig.strength(weights="weight")
                for s, r in zip(strengths, countries):
                    self.assertAlmostEqual(s, float(r[14]), places=5)

    def test_modularity_at_least_that_of_igraphs_own_leiden(self):
        import random
        for context, folder, _, _, _ in self.each():
            with context:
                g = igraph.Graph.Read_GraphML(os.path.join(folder, "report", "network.graphml"))
                if g.ecount() == 0:
                    continue
                ours = g.modularity([int(c) - 1 for c in g.vs["cluster"]], weights="weight")
                random.seed(1)
                best = max(g.community_leiden(objective_function="modularity", weights="weight",
                                              n_iterations=-1).modularity for _ in range(5))
                self.assertGreaterEqual(ours, 0.95 * best, (ours, best))

    def test_vosviewer_files_by_their_documented_rules(self):
        for context, folder, _, _, x in self.each():
            with context:
                _, countries = read_csv(folder, "countries.csv")
                _, links = read_csv(folder, "links.csv")
                groups = x.row_of(countries)
                lines = e2e.read(os.path.join(folder, "report"), "vosviewer-map.txt").decode("utf-8").split("\n")
                self.assertEqual(lines.pop(), "")
                # Positions (y upward) only when every country is drawn in network.svg.
                positions = all(r[16] for r in countries)
                self.assertEqual(lines[0].split("\t"), ["id", "label"] + ["x", "y"] * positions +
                                 ["cluster", "weight<Links>", "weight<Total link strength>", "weight<Documents>",
                                  "weight<Citations>", "score<Avg. pub. year>", "score<Avg. citations>"])
                self.assertEqual(len(lines), len(countries) + 1)
                for k, (line, r) in enumerate(zip(lines[1:], countries)):
                    cells = line.split("\t")
                    if positions:
                        self.assertEqual([float(v) for v in cells[2:4]], [float(r[16]), -float(r[17])])
                        del cells[2:4]
                    cells[2:2] = ["x", "y"]
                    self.assertEqual(len(cells), 11)
                    label = cells[1]
                    if label.startswith('"'):
                        self.assertTrue(label.endswith('"') and len(label) >= 2)
                        label = label[1:-1].replace('""', '"')
                    else:
                        self.assertFalse(any(ch in label for ch in ',;"'))
                    self.assertEqual(label, "".join(" " if ord(ch) < 32 else ch for ch in r[0]))
                    self.assertEqual(cells[0], str(k + 1))
                    self.assertEqual(int(cells[4]), min(int(r[15]), 1000))
                    self.assertEqual(cells[5:9], [r[12], r[14], r[4], r[10]])
                    self.assertEqual(cells[10], r[11])
                    g = groups[k]
                    if x.year_count[g]:
                        self.assertTrue(close(cells[9], x.year_sum[g] / x.year_count[g], 0.0051))
                    else:
                        self.assertEqual(cells[9], "")
                network = e2e.read(os.path.join(folder, "report"), "vosviewer-network.txt").decode("utf-8")
                parsed = [line.split("\t") for line in network.split("\n")[:-1]]
                row_of_name = {r[0]: k for k, r in enumerate(countries)}
                self.assertEqual(parsed, [[str(row_of_name[r[0]] + 1), str(row_of_name[r[1]] + 1), r[5]]
                                          for r in links])

    def test_vosviewer_json_holds_what_the_csv_files_say(self):
        for context, folder, _, _, x in self.each():
            with context:
                _, countries = read_csv(folder, "countries.csv")
                _, links = read_csv(folder, "links.csv")
                groups = x.row_of(countries)
                with open(os.path.join(folder, "report", "vosviewer.json"), "rb") as f:
                    doc = json.loads(f.read().decode("utf-8"))  # strict UTF-8 and JSON
                self.assertEqual(sorted(doc), ["config", "network"])
                self.assertEqual(doc["config"]["terminology"]["item"], "country")
                self.assertEqual(doc["config"]["terminology"]["items"], "countries")
                self.assertEqual(doc["config"]["terminology"]["link"], "collaboration")
                self.assertEqual(doc["config"]["terminology"]["links"], "collaborations")
                items = doc["network"]["items"]
                self.assertEqual(len(items), len(countries))
                for k, (item, r) in enumerate(zip(items, countries)):
                    self.assertEqual(item["id"], k + 1)
                    self.assertEqual(item["label"], unquoted(r[0]))
                    # Positions only where drawn, y upward.
                    if r[16]:
                        self.assertEqual((item["x"], item["y"]), (float(r[16]), -float(r[17])))
                    else:
                        self.assertNotIn("x", item)
                        self.assertNotIn("y", item)
                    self.assertEqual(item["cluster"], min(int(r[15]), 1000))
                    w = item["weights"]
                    self.assertEqual(w["Papers"], int(r[4]))
                    self.assertTrue(close(str(w["Fractional papers"]), float(r[5])))
                    self.assertEqual(w["Citations"], int(r[10]))
                    self.assertEqual(w["Links"], int(r[12]))
                    self.assertTrue(close(str(w["Total link strength"]), float(r[14])))
                    sc = item["scores"]
                    if int(r[4]):
                        self.assertTrue(close(str(sc["Citations per paper"]), float(r[11]), 0.0051))
                        self.assertTrue(close(str(sc["International share"]), int(r[8]) / int(r[4]), 0.00051))
                    g = groups[k]
                    if x.year_count[g]:
                        self.assertTrue(close(str(sc["Avg. pub. year"]), x.year_sum[g] / x.year_count[g], 0.0051))
                    else:
                        self.assertNotIn("Avg. pub. year", sc)
                row_of_name = {r[0]: k for k, r in enumerate(countries)}
                self.assertEqual(len(doc["network"]["links"]), len(links))
                for link, r in zip(doc["network"]["links"], links):
                    self.assertEqual(sorted(link), ["source_id", "strength", "target_id"])
                    self.assertEqual((link["source_id"], link["target_id"]),
                                     (row_of_name[r[0]] + 1, row_of_name[r[1]] + 1))
                    self.assertTrue(close(str(link["strength"]), float(r[5])))
                # Every cluster of an item is listed once, labelled by its largest countries.
                clusters = doc["network"]["clusters"]
                numbers = [c["cluster"] for c in clusters]
                self.assertEqual(numbers, sorted(set(i["cluster"] for i in items)))
                for c in clusters:
                    first = next(i for i in items if i["cluster"] == c["cluster"])
                    self.assertTrue(c["label"].startswith("Cluster %d: %s" % (c["cluster"], first["label"])),
                                    c["label"])

    def test_pictures_render_and_show_what_the_files_say(self):
        for context, folder, _, _, _ in self.each():
            with context:
                _, countries = read_csv(folder, "countries.csv")
                _, links = read_csv(folder, "links.csv")
                for name in ("network.svg", "world.svg"):
                    png = os.path.join(folder, name + ".png")
                    done = subprocess.run(["rsvg-convert", os.path.join(folder, "report", name), "-o", png],
                                          stderr=subprocess.PIPE)
                    self.assertEqual(done.returncode, 0, done.stderr)
                    self.assertGreater(os.path.getsize(png), 1000)
                    os.remove(png)
                picture = network_picture(folder)
                # Drawn: the countries with 5 papers or more, or the 10 with most when fewer reach 5.
                drawn = drawn_rows(countries, None)
                self.assertEqual([r[0] for r in countries if r[16]], [r[0] for r in drawn])
                self.assertEqual(sorted(picture.names), sorted(shown(r[0]) for r in drawn))
                for r in drawn:
                    self.assertEqual(picture.circles[shown(r[0])][:2], (r[16], r[17]))
                picture.check_geometry(self)
                # Every drawn country among the 30 with most papers has its label.
                for r in drawn[:30]:
                    name = shown(r[0])
                    self.assertTrue(any(t == name or (t.endswith("\u2026") and name.startswith(t[:-1]))
                                        for t in picture.labels), name)
                # The 25 links with most papers among the drawn countries are drawn.
                names = set(r[0] for r in drawn)
                among = [l for l in links if l[0] in names and l[1] in names]
                for l in sorted(among, key=lambda l: -int(l[4]))[:25]:
                    ends = {picture.circles[shown(l[k])][:2] for k in (0, 1)}
                    self.assertIn(frozenset(ends), picture.lines, l)
                picture.check_labels(self, drawn)
                # Every country with a code and papers is a shape or a dot on the map.
                world = ET.parse(os.path.join(folder, "report", "world.svg")).getroot()
                on_map = set(e.get("data-code") for e in world.iter() if e.get("data-code"))
                self.assertEqual(set(r[1] for r in countries if r[1] and int(r[4]) > 0) - on_map, set())
                check_world_map(self, world, countries)

    def test_min_papers_chooses_the_countries_drawn(self):
        folder = self.studies["twelve"][0]
        _, countries = read_csv(folder, "countries.csv")
        try:
            for n in (0, 1, 3, 40, 100000):
                with self.subTest(min_papers=n):
                    done = run_report(folder, "--min-papers", str(n))
                    self.assertEqual(done.returncode, 0, done.stderr)
                    _, rows = read_csv(folder, "countries.csv")
                    drawn = drawn_rows(rows, n)
                    self.assertEqual([r[0] for r in rows if r[16]], [r[0] for r in drawn])
                    self.assertEqual(len(network_picture(folder).names), len(drawn))
                    # The files hold every country, whether drawn or not.
                    self.assertEqual([r[:16] for r in rows], [r[:16] for r in countries])
        finally:
            self.assertEqual(run_report(folder).returncode, 0)

    def test_tables_untouched_and_a_second_report_identical(self):
        folder, _, before, _ = self.studies["sample"]
        self.assertEqual(study_files(folder), before)
        first = report_bytes(folder)
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "report"))), REPORT_FILES)
        done = run_report(folder)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(report_bytes(folder), first)
        self.assertEqual(study_files(folder), before)


# ---- Bad folders ------------------------------------------------------------------------


def analysed_folder(test, papers, years=None, answers=b"Y\n"):
    """A folder where the analysis ran (import skipped) on a cs table of `papers`, each a
    list of address countries, with a core table of the paper keys, years, times cited
    and reprint addresses (in each paper's first country) and the data table of their PT and
    RP lines; removed after the test."""
    folder = e2e.scratch(test, "wos-report-bad-")
    rows = [("n%d" % (k + 1), a + 1, "Univ, " + c, c) for k, p in enumerate(papers) for a, c in enumerate(p)]
    write_dbf(os.path.join(folder, "cs.dbf"), [("NR", "C", 8), ("CSNR", "N", 6), ("CS", "C", 254),
                                                ("COUNTRY", "C", 80)], rows)
    years = years or ["20%02d" % (k % 20) for k in range(len(papers))]
    write_dbf(os.path.join(folder, "core.dbf"), [("NR", "C", 8), ("PY", "C", 10), ("TC", "N", 6), ("RP", "C", 254)],
              [("n%d" % (k + 1), y, k % 7, "Author, A (reprint author), Univ, " + p[0]) for k, (y, p) in
               enumerate(zip(years, papers))])
    write_dbf(os.path.join(folder, "data.dbf"), [("DATA", "C", 210), ("FIELDN", "C", 3)],
              [line for p in papers for line in (("J", "PT "), ("Author, A (reprint author), Univ, " + p[0], "RP "))])
    done = e2e.run_program(folder, answers)
    assert done.returncode == 0, done.stderr
    return folder, done.stdout


class ThesaurusFiles(unittest.TestCase, ReportChecks):
    """`report --thesaurus FILE` on the identity's cases."""

    @classmethod
    def setUpClass(cls):
        cls.study, _ = e2e.finished_study(IDENTITY, cls, "wos-report-thesaurus-")

    def copy_with(self, thesaurus_text):
        folder = os.path.join(e2e.scratch(self), "run")
        shutil.copytree(self.study, folder)
        with open(os.path.join(folder, "thesaurus.txt"), "wb") as f:
            f.write(thesaurus_text)
        return folder

    def test_lines_merge_rename_and_make_countries_and_warn_of_lines_naming_nothing(self):
        folder = self.copy_with(b"\xef\xbb\xbflabel\treplace by\r\nArge\tArgentina\r\nntina\targentina\r\n"
                                b"Hong Kong\tChina\r\nXKX\tKosovo\r\nMacau\tAtlantis\r\nNarnia\tSpain\r\n")
        done = run_report(folder, "--thesaurus", "thesaurus.txt")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, b"wos-collab report: warning: thesaurus.txt line 7: 'Narnia' names no country, "
                                      b"name or code of this run; the line is not used\n")
        x = Expected(folder, {b"Arge": ("code", "AR"), b"Ntina": ("code", "AR"), b"HongKong": ("code", "CN"),
                              b"Macau": ("name", "Atlantis")})
        self.assertEqual(done.stdout, summary_line(len(x.groups), len(x.links)))
        rows, _, _ = self.check_csv_files(folder, x)
        named = {r[0]: r for r in rows}
        self.assertEqual(named["Argentina"][1:4], ["AR", "ARG", "Arge; Ntina"])
        self.assertEqual(named["China"][3], "HongKong; PeoplesRChina")
        self.assertEqual(named["Atlantis"][1:4], ["", "", "Macau"])
        self.assertNotIn("Hong Kong", named)
        page = e2e.read(os.path.join(folder, "report"), "index.html").decode("utf-8")
        self.assertNotIn("Names not recognised as a country</h2>", page)
        self.assertIn("through the thesaurus <code>thesaurus.txt</code> (6 lines)", page)

    def test_chains_self_maps_and_loops_end_in_one_country(self):
        cases = [
            (b"Arge\tNtina\nNtina\tArge\nTurkey\tTurkey\n",
             {b"Arge": ("name", "Ntina"), b"Ntina": ("name", "Ntina")}),
            (b"Arge\tNtina\nNtina\tArgentine Republic\nArgentine Republic\tARG\n",
             {b"Arge": ("code", "AR"), b"Ntina": ("code", "AR")}),
            # a loop ends at the replacement of its earliest line
            (b"Ussr\tRussia\nRussia\tUssr\n", {b"Ussr": ("code", "RU")}),
        ]
        for text, made in cases:
            with self.subTest(thesaurus=text):
                folder = self.copy_with(text)
                done = run_report(folder, "--thesaurus=thesaurus.txt")
                self.assertEqual(done.returncode, 0, done.stderr)
                self.check_csv_files(folder, Expected(folder, made))

    def test_a_file_that_cannot_be_read_or_a_bad_line_changes_nothing(self):
        cases = [
            ("missing.txt", None, "missing.txt: cannot be read: No such file or directory"),
            ("folder", None, "folder: is a folder, not a thesaurus file"),
            ("thesaurus.txt", b"label\treplace by\nArge\tArgentina\nNtina Argentina\n",
             "thesaurus.txt line 3: has no tab between the label and what replaces it"),
            ("thesaurus.txt", b"Arge\t \n", "thesaurus.txt line 1: what replaces 'Arge' is empty"),
            ("thesaurus.txt", b"\n\tArgentina\n", "thesaurus.txt line 2: its label (before the tab) is empty"),
        ]
        folder = self.copy_with(b"")
        os.mkdir(os.path.join(folder, "folder"))
        self.assertEqual(run_report(folder).returncode, 0)
        before = e2e.snapshot(folder, with_mtime=True)
        for name, text, message in cases:
            with self.subTest(message=message):
                if text is not None:
                    with open(os.path.join(folder, name), "wb") as f:
                        f.write(text)
                    before = e2e.snapshot(folder, with_mtime=True)
                done = run_report(folder, "--thesaurus", name)
                self.assertEqual(done.returncode, 1)
                self.assertEqual(done.stdout, b"")
                err = done.stderr.decode("utf-8")
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("wos-collab report: " + message), err)
                self.assertEqual(e2e.snapshot(folder, with_mtime=True), before)

    def test_only_a_regular_file_of_bounded_size_is_read_and_before_the_lock(self):
        # Devices never end and a named pipe without a writer never begins: each is refused
        # with one line, as are files too large or with too long a line, all before the
        # folder's lock is taken (here held by another program, which would say so).
        folder = self.copy_with(b"")
        files = e2e.scratch(self, "wos-thesauri-")  # beside the folder: its snapshot opens no pipe
        os.mkfifo(os.path.join(files, "pipe"))
        with open(os.path.join(files, "large.txt"), "wb") as f:
            f.truncate(16 * 1024 * 1024 + 1)
        with open(os.path.join(files, "long.txt"), "wb") as f:
            f.write(b"Arge\tArgentina\nNtina\t" + b"x" * 5000 + b"\n")
        with open(os.path.join(files, "broken.txt"), "wb") as f:
            f.write("Arge\tArgentina\n".encode("utf-16-le") + b"\x00\xdc")
        cases = [
            ("/dev/zero", "/dev/zero: is a device, not a thesaurus file"),
            ("/dev/urandom", "/dev/urandom: is a device, not a thesaurus file"),
            ("pipe", "pipe: is a named pipe, not a thesaurus file"),
            ("large.txt", "large.txt: is larger than a thesaurus file may be (16 MiB)"),
            ("long.txt", "long.txt line 2: is longer than 4096 bytes"),
            ("broken.txt", "broken.txt: is UTF-16LE text with a broken character"),
        ]
        cases = [(n if n.startswith("/") else os.path.join(files, n), m if m.startswith("/") else
                  os.path.join(files, m)) for n, m in cases]
        before = e2e.snapshot(folder, with_mtime=True)
        held = os.open(folder, os.O_RDONLY | os.O_DIRECTORY)
        try:
            fcntl.flock(held, fcntl.LOCK_EX | fcntl.LOCK_NB)
            for name, message in cases:
                with self.subTest(name=name):
                    done = subprocess.run([e2e.BINARY, "report", "--thesaurus", name], cwd=folder,
                                          stdin=subprocess.DEVNULL, capture_output=True, timeout=60)
                    self.assertEqual(done.returncode, 1)
                    self.assertEqual(done.stdout, b"")
                    err = done.stderr.decode("utf-8")
                    self.assertEqual(err.count("\n"), 1, err)
                    self.assertTrue(err.startswith("wos-collab report: " + message), err)
                    self.assertEqual(e2e.snapshot(folder, with_mtime=True), before)
        finally:
            os.close(held)

    def test_utf16_files_read_as_their_utf8_text(self):
        text = "label\treplace by\r\nArge\tArgentina\r\nntina\targentina\r\nMacau\tAtlántida\r\nNarnia\tSpain\r\n"
        folder = self.copy_with(text.encode("utf-8"))
        done = run_report(folder, "--thesaurus", "thesaurus.txt")
        self.assertEqual(done.returncode, 0, done.stderr)
        expected = (done.stdout, done.stderr, report_bytes(folder))
        self.assertIn(b"line 5: 'Narnia' names no country", done.stderr)
        for encoded in (b"\xff\xfe" + text.encode("utf-16-le"), b"\xfe\xff" + text.encode("utf-16-be"),
                        text.encode("utf-16-le")):
            with self.subTest(start=encoded[:4]):
                with open(os.path.join(folder, "thesaurus.txt"), "wb") as f:
                    f.write(encoded)
                done = run_report(folder, "--thesaurus", "thesaurus.txt")
                self.assertEqual((done.stdout, done.stderr, report_bytes(folder)), expected)

    def test_bad_arguments(self):
        folder = self.copy_with(b"")
        before = e2e.snapshot(folder, with_mtime=True)
        for args, message in [(["--thesaurus"], "option --thesaurus needs a file"),
                              (["--thesaurus="], "option --thesaurus needs a file"),
                              (["--thesaurus", "a", "--thesaurus", "b"], "option --thesaurus given twice"),
                              (["--min-papers"], "option --min-papers needs a whole number, not ''"),
                              (["--min-papers", "five"], "option --min-papers needs a whole number, not 'five'"),
                              (["--min-papers=-1"], "option --min-papers needs a whole number, not '-1'"),
                              (["--min-papers=2.5"], "option --min-papers needs a whole number, not '2.5'"),
                              (["--min-papers", "99999999999999999999"],
                               "option --min-papers needs a whole number, not '99999999999999999999'"),
                              (["--min-papers", "1", "--min-papers=2"], "option --min-papers given twice"),
                              (["extra"], "unexpected argument 'extra'")]:
            with self.subTest(args=args):
                done = run_report(folder, *args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode().split("\n")[0], "wos-collab report: " + message)
                self.assertEqual(e2e.snapshot(folder, with_mtime=True), before)


class BadFolders(unittest.TestCase, ReportChecks):
    @classmethod
    def setUpClass(cls):
        cls.sample, _ = e2e.finished_study(e2e.SAMPLE, cls, "wos-report-")
        cls.edge, _ = e2e.finished_study(e2e.EDGE, cls, "wos-report-")

    def copy_of(self, folder):
        target = os.path.join(e2e.scratch(self), "run")
        shutil.copytree(folder, target, symlinks=True)
        return target

    def assert_refused(self, folder, file, reason=""):
        """Status 1, one line naming the file, nothing on standard output, no report/, and
        every other file as it was."""
        before = study_files(folder)
        done = run_report(folder)
        err = done.stderr.decode("utf-8")
        self.assertEqual(done.returncode, 1, err)
        self.assertEqual(done.stdout, b"")
        self.assertEqual(err.count("\n"), 1, err)
        self.assertTrue(err.startswith("wos-collab report: %s: " % file), err)
        self.assertIn(reason, err)
        self.assertEqual(study_files(folder), before)
        return err

    def test_no_run(self):
        folder = e2e.scratch(self)
        self.assert_refused(folder, "words.dbf", "missing")
        self.assertEqual(os.listdir(folder), [])

    def test_damaged_and_mismatched_tables(self):
        def corrupt_version(f):
            with open(os.path.join(f, "matrix.dbf"), "r+b") as t:
                t.write(b"\x99")

        def truncate(f):
            os.truncate(os.path.join(f, "cosine.dbf"), 10)

        def change_a_cosine(f):
            data = bytearray(e2e.read(f, "cosine.dbf"))
            t = e2e.Table(os.path.join(f, "cosine.dbf"))
            at = t.header_len + 1 + 10  # row 1, column V2
            data[at:at + 10] = b"  0.123456"
            with open(os.path.join(f, "cosine.dbf"), "wb") as out:
                out.write(data)

        def words_of_another_run(f):
            shutil.copyfile(os.path.join(self.edge, "words.dbf"), os.path.join(f, "words.dbf"))

        def cs1_of_another_run(f):
            shutil.copyfile(os.path.join(self.edge, "cs1.dbf"), os.path.join(f, "cs1.dbf"))

        def matrix_and_cosine_of_another_run(f):
            for name in ("matrix.dbf", "cosine.dbf"):
                shutil.copyfile(os.path.join(self.edge, name), os.path.join(f, name))

        def remove(name):
            return lambda f: os.remove(os.path.join(f, name))

        def folder_instead(f):
            os.remove(os.path.join(f, "matrix.dbf"))
            os.mkdir(os.path.join(f, "matrix.dbf"))

        def core_without_year(f):
            write_dbf(os.path.join(f, "core.dbf"), [("NR", "C", 8)], [("n1",)])

        def core_missing_a_paper(f):
            rows = [(r["NR"].decode().strip(), r["PY"].decode().strip(), 0, "") for r in table(f, "core.dbf")[1:]]
            write_dbf(os.path.join(f, "core.dbf"), [("NR", "C", 8), ("PY", "C", 10), ("TC", "N", 6),
                                                    ("RP", "C", 254)], rows)

        def core_without_times_cited(f):
            rows = [(r["NR"].decode().strip(), r["PY"].decode().strip()) for r in table(f, "core.dbf")]
            write_dbf(os.path.join(f, "core.dbf"), [("NR", "C", 8), ("PY", "C", 10)], rows)

        cases = [
            (corrupt_version, "matrix.dbf", "Corruption"),
            (truncate, "cosine.dbf", ""),
            (change_a_cosine, "cosine.dbf", "row 1, column V2"),
            (words_of_another_run, "matrix.dbf", "columns, but words.dbf lists"),
            (cs1_of_another_run, "matrix.dbf", "cs1.dbf"),
            (matrix_and_cosine_of_another_run, "matrix.dbf", "columns"),
            (remove("cosine.dbf"), "cosine.dbf", "missing"),
            (remove("data.dbf"), "data.dbf", "missing"),
            (remove("core.dbt"), "core.dbt", "Open error"),
            (folder_instead, "matrix.dbf", "not a file"),
            (core_without_year, "core.dbf", "PY"),
            (core_missing_a_paper, "core.dbf", "n1"),
            (core_without_times_cited, "core.dbf", "has no field TC"),
        ]
        for damage, file, reason in cases:
            with self.subTest(damage=damage.__name__):
                folder = self.copy_of(self.sample)
                damage(folder)
                self.assert_refused(folder, file, reason)
                self.assertFalse(os.path.exists(os.path.join(folder, "report")))

    def test_a_header_whose_record_count_disagrees_with_the_size(self):
        # The table store counts the records the file's size holds; the report refuses a
        # table whose header counts others, and an earlier report/ stays as it was.
        def header_count(name, n):
            def damage(f):
                with open(os.path.join(f, name), "r+b") as t:
                    t.seek(4)
                    t.write(struct.pack("<I", n))
            return damage

        def one_record_more(name):
            def damage(f):
                t = e2e.Table(os.path.join(f, name))
                data = e2e.read(f, name)
                end = t.header_len + t.count * t.record_len
                with open(os.path.join(f, name), "wb") as out:
                    out.write(data[:end] + data[end - t.record_len:end] + b"\x1a")
            return damage

        def last_record_cut(name):
            def damage(f):
                t = e2e.Table(os.path.join(f, name))
                os.truncate(os.path.join(f, name), t.header_len + t.count * t.record_len - 3)
            return damage

        cases = [  # (damage, table, the counts the line names)
            (header_count("words.dbf", 0), "words.dbf", "its header counts 0 records, its size holds "),
            (header_count("matrix.dbf", 2**32 - 1), "matrix.dbf", "counts 4,294,967,295 records"),
            (header_count("cosine.dbf", 1), "cosine.dbf", "counts 1 record, its size"),
            (one_record_more("cs1.dbf"), "cs1.dbf", "is damaged"),
            (one_record_more("core.dbf"), "core.dbf", "is damaged"),
            (last_record_cut("matrix.dbf"), "matrix.dbf", "is damaged"),
        ]
        sample = self.copy_of(self.sample)
        self.assertEqual(run_report(sample).returncode, 0)
        earlier = e2e.snapshot(os.path.join(sample, "report"), with_mtime=True)
        for damage, file, reason in cases:
            with self.subTest(file=file, reason=reason):
                folder = self.copy_of(sample)
                damage(folder)
                err = self.assert_refused(folder, file, reason)
                self.assertIn("run wos-collab (the import and the analysis) in this folder again", err)
                self.assertEqual(e2e.snapshot(os.path.join(folder, "report"), with_mtime=True), earlier)

    def test_tables_with_random_damage(self):
        # Bytes overwritten at random in the tables the report reads: a message or a
        # report, never a crash, a hang or a half-written file (run under the sanitizers
        # by scripts/test.sh --sanitize).
        import random
        rng = random.Random(12)
        tables = ["words.dbf", "matrix.dbf", "cosine.dbf", "cs1.dbf", "core.dbf", "data.dbf"]
        folder = self.copy_of(self.sample)
        originals = {t: e2e.read(folder, t) for t in tables}
        for case in range(60):
            name = tables[case % len(tables)]
            data = bytearray(originals[name])
            for _ in range(rng.choice([1, 3, 20])):
                at = rng.randrange(len(data)) if rng.random() < 0.7 else rng.randrange(min(len(data), 600))
                data[at] = rng.choice([0, 0x20, 0x2A, 0x2D, 0x30, 0x39, 0xFF, rng.randrange(256)])
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)
            with self.subTest(case=case, table=name):
                done = run_report(folder)
                self.assertIn(done.returncode, (0, 1), done.stderr[-2000:])
                if done.returncode == 1:
                    self.assertEqual(done.stderr.count(b"\n"), 1, done.stderr)
                    self.assertTrue(done.stderr.startswith(b"wos-collab report: "), done.stderr)
                if os.path.isdir(os.path.join(folder, "report")):
                    self.assertTrue(set(os.listdir(os.path.join(folder, "report"))) <= set(REPORT_FILES))
            with open(os.path.join(folder, name), "wb") as f:
                f.write(originals[name])

    def test_runs_that_stopped_give_a_report_from_the_addresses(self):
        cases = [
            # Two countries whose first 10 letters are equal share one column: the analysis
            # stops at the other's empty column.
            ([["PAPUA N GUINEA EAST", "USA"], ["PAPUA N GUINEA WEST"], ["USA", "Turkey"], ["Turkiye"]],
             "Column V2 of the matrix counts no publication"),
            # Two whose first 50 letters are equal share one record of words.
            ([["X" * 50 + "A", "PERU"], ["X" * 50 + "B"]], "first 50 letters are equal"),
            # 1023 countries: the run stops before the matrix.
            ([["LAND %04d" % k, "CHAD"] for k in range(1023)], "The download names 1,024 countries"),
        ]
        for papers, reason in cases:
            with self.subTest(reason=reason):
                folder, _ = analysed_folder(self, papers)
                done = run_report(folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                x = Expected(folder)
                self.assertFalse(x.finished)
                self.assertEqual(done.stdout, summary_line(len(x.groups), len(x.links)))
                self.check_csv_files(folder, x)
                page = e2e.read(os.path.join(folder, "report"), "index.html").decode("utf-8")
                self.assertIn(reason, page)

    def test_runs_that_stopped_with_tables_of_other_runs(self):
        # Two countries whose first 50 letters are equal: the report reads no matrix.
        stopped, _ = analysed_folder(self, [["X" * 50 + "A", "USA"], ["X" * 50 + "B"]])

        def cs1_of_another_run(f):
            shutil.copyfile(os.path.join(self.sample, "cs1.dbf"), os.path.join(f, "cs1.dbf"))

        def core_of_another_run(f):
            write_dbf(os.path.join(f, "core.dbf"), [("NR", "C", 8), ("PY", "C", 10), ("TC", "N", 6),
                                                    ("RP", "C", 254)], [("n1", "2001", 1, "")])

        def remove(name):
            return lambda f: os.remove(os.path.join(f, name))

        for damage, file, reason in [(cs1_of_another_run, "words.dbf", "does not list the countries of cs1.dbf"),
                                     (core_of_another_run, "core.dbf", "has no publication n2"),
                                     (remove("cs1.dbf"), "cs1.dbf", "missing"),
                                     (remove("core.dbf"), "core.dbf", "missing")]:
            with self.subTest(damage=reason):
                folder = self.copy_of(stopped)
                damage(folder)
                self.assert_refused(folder, file, reason)
        # At the zero-column message the matrix is complete, and checked against cs1 first.
        folder, _ = analysed_folder(self, [["PAPUA N GUINEA EAST", "USA"], ["PAPUA N GUINEA WEST"]])
        cs1_of_another_run(folder)
        self.assert_refused(folder, "matrix.dbf", "but cs1.dbf names")

    def test_small_networks_give_small_correct_reports(self):
        # (papers, countries.csv rows without the coordinates, number of links); core gives
        # paper k the times cited k - 1 (mod 7) and a reprint address in its first country.
        cases = [
            ([["USA"], ["USA", "USA"]],
             [["United States", "US", "USA", "Usa", "2", "2.000000", "3", "2", "0", "2", "1", "0.50", "0", "0",
               "0.000000", "1"]], 0),
            ([["USA"], ["PERU"], ["CHAD"], ["PERU"]],
             [["Peru", "PE", "PER", "Peru", "2", "2.000000", "2", "2", "0", "2", "4", "2.00", "0", "0", "0.000000",
               "1"],
              ["Chad", "TD", "TCD", "Chad", "1", "1.000000", "1", "1", "0", "1", "2", "2.00", "0", "0", "0.000000",
               "2"],
              ["United States", "US", "USA", "Usa", "1", "1.000000", "1", "1", "0", "1", "0", "0.00", "0", "0",
               "0.000000", "3"]], 0),
            ([["USA", "PERU", "PERU"], ["CHAD"]],
             [["Chad", "TD", "TCD", "Chad", "1", "1.000000", "1", "1", "0", "1", "1", "1.00", "0", "0", "0.000000",
               "2"],
              ["Peru", "PE", "PER", "Peru", "1", "0.666667", "2", "0", "1", "0", "0", "0.00", "1", "1", "1.000000",
               "1"],
              ["United States", "US", "USA", "Usa", "1", "0.333333", "1", "0", "1", "1", "0", "0.00", "1", "1",
               "1.000000", "1"]], 1),
        ]
        for papers, countries, links in cases:
            with self.subTest(papers=papers):
                folder, _ = analysed_folder(self, papers)
                done = run_report(folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                _, rows = read_csv(folder, "countries.csv")
                self.assertEqual([r[:16] for r in rows], countries)
                self.assertEqual(len(read_csv(folder, "links.csv")[1]), links)
                self.assertEqual(sorted(os.listdir(os.path.join(folder, "report"))), REPORT_FILES)
                g = networkx.read_graphml(os.path.join(folder, "report", "network.graphml"))
                self.assertEqual((g.number_of_nodes(), g.number_of_edges()), (len(countries), links))
                for picture in ("network.svg", "world.svg"):
                    png = os.path.join(folder, "picture.png")
                    self.assertEqual(subprocess.run(["rsvg-convert", os.path.join(folder, "report", picture),
                                                     "-o", png]).returncode, 0)

    def test_cooccurrence_too_wide_for_its_field(self):
        # The analysis stores asterisks (answered Default) and makes the cosine from the
        # stored value, 0; the report's numbers follow it, and links.csv gives the count.
        folder, transcript = analysed_folder(self, [["AA", "BB"] * 1000, ["AA", "CC"], ["BB", "CC", "CC"]],
                                             answers=b"Y" + b"d" * 10)
        self.assertEqual(run_report(folder).returncode, 0)
        screen = transcript.decode("latin-1")
        page = e2e.read(os.path.join(folder, "report"), "index.html").decode("utf-8")
        for number in (screen.split("triangle is  :  ")[1].split("\n")[0],
                       screen.split("(cosine > 0) :  ")[1].split("\n")[0]):
            self.assertIn("<td>%s</td>" % number, page)
        self.assertEqual(read_csv(folder, "links.csv")[1][0],
                         ["Aa", "Bb", "", "", "1", "500.250125", "1000000", "0.000000", "0.7500", "0.3333"])

    def test_report_folder_that_is_a_link_a_file_or_cannot_take_a_file(self):
        folder = self.copy_of(self.sample)
        elsewhere = e2e.scratch(self)
        os.symlink(elsewhere, os.path.join(folder, "report"))
        self.assert_refused(folder, "report", "symbolic link")
        self.assertEqual(os.listdir(elsewhere), [])
        os.remove(os.path.join(folder, "report"))

        with open(os.path.join(folder, "report"), "wb") as f:
            f.write(b"mine")
        self.assert_refused(folder, "report", "not a folder")
        self.assertEqual(e2e.read(folder, "report"), b"mine")
        os.remove(os.path.join(folder, "report"))

        # A folder standing where the first file goes: that file cannot be renamed into
        # place; no temporary file is left behind.
        os.makedirs(os.path.join(folder, "report", "countries.csv"))
        done = run_report(folder)
        self.assertEqual(done.returncode, 1)
        self.assertTrue(done.stderr.decode().startswith("wos-collab report: report/countries.csv: cannot be "
                                                        "written"), done.stderr)
        self.assertEqual(os.listdir(os.path.join(folder, "report")), ["countries.csv"])
        os.rmdir(os.path.join(folder, "report", "countries.csv"))

        # Files of other names in report/ stay; files of the report's names are replaced.
        with open(os.path.join(folder, "report", "notes.txt"), "wb") as f:
            f.write(b"keep")
        with open(os.path.join(folder, "report", "links.csv"), "wb") as f:
            f.write(b"old")
        self.assertEqual(run_report(folder).returncode, 0)
        self.assertEqual(e2e.read(os.path.join(folder, "report"), "notes.txt"), b"keep")
        self.assertEqual(sorted(os.listdir(os.path.join(folder, "report"))), sorted(REPORT_FILES + ["notes.txt"]))

        if os.geteuid() != 0:  # permissions do not bind the superuser
            os.chmod(os.path.join(folder, "report"), stat.S_IRUSR | stat.S_IXUSR)
            self.addCleanup(os.chmod, os.path.join(folder, "report"), stat.S_IRWXU)
            self.assert_refused(folder, "report/countries.csv", "cannot be written")


if __name__ == "__main__":
    unittest.main()
