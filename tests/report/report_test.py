"""The report command on finished runs of the program.

Every figure of countries.csv, links.csv and years.csv is recomputed here from the run's
tables with an independent reader (python3-dbfread); network.graphml is read by networkx
and by python-igraph and compared with the CSV files; the VOSviewer files are parsed by
the rules of VOSviewer's manual; the clusters' modularity is compared with igraph's own
Leiden; network.svg is rendered by rsvg-convert. Runs: the bundled sample, the --edge
download and a synthetic download of 12 countries.

tests/fixtures/report/wosgen_12countries.txt was made with
`wosgen.py --records 300 --countries 12 --seed 12`, keeping only the lines of the fields
FN, VR, PT, AU, TI, SO, DT, C1, RP, PY, UT, ER and EF (the report needs the addresses and
the years; the rest would make the file ten times larger).

The bad folders (no run, a run that stopped, damaged or mismatched tables, a single
country, no link, a report/ that is a link or cannot be written) must give one line on
standard error and status 1, or a small correct report; never a half-written file."""

import csv
import io
import os
import shutil
import stat
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

e2e.use_system_python()
import dbfread  # noqa: E402
import igraph  # noqa: E402
import networkx  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "analysis"))
from exports_test import write_dbf  # noqa: E402

TWELVE = os.path.join(e2e.SOURCE, "tests", "fixtures", "report", "wosgen_12countries.txt")
REPORT_FILES = sorted(["countries.csv", "links.csv", "years.csv", "network.graphml", "vosviewer-map.txt",
                       "vosviewer-network.txt", "network.svg", "index.html"])
GRAPHML = "{http://graphml.graphdrawing.org/xmlns}"
SVG = "{http://www.w3.org/2000/svg}"


def run_report(folder, *args):
    return subprocess.run([e2e.BINARY, "report", *args], cwd=folder, stdin=subprocess.DEVNULL,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=300)


def report_bytes(folder):
    return {name: e2e.read(os.path.join(folder, "report"), name) for name in REPORT_FILES}


def decoded(raw):
    """A country name as the report writes it: the bytes as UTF-8, invalid parts U+FFFD."""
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


class Expected:
    """The report's figures, recomputed from the run's tables by the definitions."""

    def __init__(self, folder):
        words = table(folder, "words.dbf")
        self.names = [w["WORD"].rstrip(b" ") for w in words]
        self.columns = [w["VARNAME"].strip().decode() for w in words]
        n = len(words)
        keys = sorted(set(r["NR"] for r in table(folder, "cs1.dbf")))
        core = table(folder, "core.dbf")
        year_of = {}
        self.years = {}  # year text -> [papers, with country, international]
        for r in core:
            year = r["PY"].replace(b" ", b"").decode("utf-8", "replace")
            year_of.setdefault(r["NR"], year)
            self.years.setdefault(year, [0, 0, 0])[0] += 1
        self.publications = len(core)
        names = ["V%d" % (j + 1) for j in range(n)]
        self.matrix = [[count(r[c]) for c in names] for r in table(folder, "matrix.dbf")]
        assert len(self.matrix) == len(keys)
        self.papers = [0] * n
        self.addresses = [0] * n
        self.year_sum = [0] * n
        self.year_count = [0] * n
        pair_papers, pair_co, pair_frac = {}, {}, {}
        for key, row in zip(keys, self.matrix):
            year = year_of[key]
            entry = self.years[year]
            entry[1] += 1
            nz = [(j, c) for j, c in enumerate(row) if c]
            if len(nz) >= 2:
                entry[2] += 1
            total = sum(row)
            for j, c in nz:
                self.papers[j] += 1
                self.addresses[j] += c
                if year.isdigit():
                    self.year_sum[j] += int(year)
                    self.year_count[j] += 1
            for x in range(len(nz)):
                for y in range(x + 1, len(nz)):
                    (a, ca), (b, cb) = nz[x], nz[y]
                    pair_papers[(a, b)] = pair_papers.get((a, b), 0) + 1
                    pair_co[(a, b)] = pair_co.get((a, b), 0) + ca * cb
                    pair_frac[(a, b)] = pair_frac.get((a, b), 0.0) + ca * cb / (total - 1)
        cosine = table(folder, "cosine.dbf")
        self.links = [(a, b, pair_co[(a, b)], pair_papers[(a, b)], pair_frac[(a, b)],
                       cosine[a]["V%d" % (b + 1)].strip().decode())
                      for (a, b) in sorted(pair_papers)]
        self.partners = [0] * n
        self.strength_papers = [0] * n
        self.strength_fractional = [0.0] * n
        for a, b, _co, papers, frac, _cos in self.links:
            for c in (a, b):
                self.partners[c] += 1
                self.strength_papers[c] += papers
                self.strength_fractional[c] += frac
        self.upper = e2e.thresholds(self.matrix)[1]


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


def close(text, value, tolerance=1.01e-6):
    return abs(float(text) - value) <= tolerance


def study_files(folder):
    """Bytes and modification time of every file of the folder, report/ left out."""
    return e2e.snapshot(folder, skip="report", with_mtime=True)


class FinishedRuns(unittest.TestCase):
    """The sample, the awkward --edge download and 12 synthetic countries, each after a
    full run, and the sample with hostile country names; the report runs once in each
    (and a second time in the sample)."""

    @classmethod
    def setUpClass(cls):
        cls.studies = {}
        runs = [(name, *e2e.finished_study(download, cls, "wos-report-")) for name, download in
                [("sample", e2e.SAMPLE), ("edge", e2e.EDGE), ("twelve", TWELVE)]]
        runs.append(("hostile", with_hostile_names(runs[0][1], cls), runs[0][2]))
        for name, folder, transcript in runs:
            before = study_files(folder)
            done = run_report(folder)
            assert done.returncode == 0 and done.stderr == b"" and done.stdout == b"", done.stderr
            cls.studies[name] = (folder, transcript, before, Expected(folder))

    def each(self):
        """(subtest context, folder, transcript, snapshot before the report, expected)."""
        return [(self.subTest(run=name), *study) for name, study in self.studies.items()]

    def test_countries_links_and_years_recomputed_from_the_tables(self):
        for context, folder, _, _, x in self.each():
            with context:
                header, rows = read_csv(folder, "countries.csv")
                self.assertEqual(header, ["country", "column", "papers", "addresses", "partners", "strength_papers",
                                          "strength_fractional", "cluster", "x", "y"])
                self.assertEqual(len(rows), len(x.names))
                for i, r in enumerate(rows):
                    self.assertEqual(r[0], decoded(x.names[i]))
                    self.assertEqual(r[1], x.columns[i])
                    self.assertEqual([int(v) for v in r[2:6]],
                                     [x.papers[i], x.addresses[i], x.partners[i], x.strength_papers[i]])
                    self.assertTrue(close(r[6], x.strength_fractional[i]), (r, x.strength_fractional[i]))
                    self.assertRegex(r[6], r"^\d+\.\d{6}$")
                    self.assertRegex(r[8] + " " + r[9], r"^-?\d\.\d{4} -?\d\.\d{4}$")

                header, rows = read_csv(folder, "links.csv")
                self.assertEqual(header, ["country_a", "country_b", "cooccurrence", "papers", "fractional", "cosine"])
                self.assertEqual(len(rows), len(x.links))
                for r, (a, b, co, papers, frac, cosine) in zip(rows, x.links):
                    self.assertEqual(r[:2], [decoded(x.names[a]), decoded(x.names[b])])
                    self.assertEqual([int(r[2]), int(r[3])], [co, papers])
                    self.assertTrue(close(r[4], frac), (r, frac))
                    self.assertEqual(r[5], cosine)

                header, rows = read_csv(folder, "years.csv")
                self.assertEqual(header, ["year", "papers", "papers_with_country", "international",
                                          "international_share"])
                years = sorted(x.years, key=lambda y: (y == "", not y.isdigit(), int(y) if y.isdigit() else 0, y))
                self.assertEqual([r[0] for r in rows], [y if y else "unknown" for y in years])
                for r, y in zip(rows, years):
                    papers, with_country, international = x.years[y]
                    self.assertEqual([int(v) for v in r[1:4]], [papers, with_country, international])
                    share = international / with_country if with_country else 0.0
                    self.assertEqual(r[4], "%.4f" % share)
                self.assertEqual(sum(int(r[1]) for r in rows), x.publications)
                self.assertEqual(sum(int(r[2]) for r in rows), len(x.matrix))

    def test_clusters_are_numbered_by_size_with_the_unlinked_last(self):
        for context, folder, _, _, x in self.each():
            with context:
                _, rows = read_csv(folder, "countries.csv")
                clusters = [int(r[7]) for r in rows]
                linked = sorted(set(c for c, p in zip(clusters, x.partners) if p > 0))
                self.assertEqual(linked, list(range(1, len(linked) + 1)))
                members = [[i for i, c in enumerate(clusters) if c == k] for k in linked]
                order = sorted(members, key=lambda m: (-len(m), m[0]))
                self.assertEqual(members, order)
                alone = [c for c, p in zip(clusters, x.partners) if p == 0]
                self.assertEqual(alone, list(range(len(linked) + 1, len(linked) + 1 + len(alone))))

    def test_page_shows_the_result_screen_numbers(self):
        for context, folder, transcript, _, _ in self.each():
            with context:
                screen = transcript.decode("latin-1")
                mean = screen.split("lower triangle is  :  ")[1].split("\n")[0]
                positive = screen.split("(cosine > 0) :  ")[1].split("\n")[0]
                lower, upper = screen.split("Pearson's r = 0 for  ")[1].split("\n")[0].split(" < cosine < ")
                page = e2e.read(os.path.join(folder, "report"), "index.html").decode("utf-8")
                self.assertIn("<td>%s</td>" % mean, page)
                self.assertIn("<td>%s</td>" % positive, page)
                self.assertIn("<td>%s &lt; cosine &lt; %s</td>" % (lower, upper), page)

    def test_graphml_read_by_networkx_and_igraph_equals_the_csv_files(self):
        for context, folder, _, _, x in self.each():
            with context:
                path = os.path.join(folder, "report", "network.graphml")
                _, countries = read_csv(folder, "countries.csv")
                _, links = read_csv(folder, "links.csv")
                g = networkx.read_graphml(path)
                self.assertEqual(list(g.nodes), x.columns)
                self.assertEqual(g.number_of_edges(), len(links))
                for r in countries:
                    node = g.nodes[r[1]]
                    self.assertEqual(node["label"], xml_decoded(x.names[x.columns.index(r[1])]))
                    self.assertEqual([node["papers"], node["addresses"], node["cluster"]],
                                     [int(r[2]), int(r[3]), int(r[7])])
                    self.assertEqual([node["x"], node["y"]], [float(r[8]), float(r[9])])
                for r, (a, b, *_rest) in zip(links, x.links):
                    edge = g.edges[x.columns[a], x.columns[b]]
                    self.assertEqual([edge["cooccurrence"], edge["papers"]], [int(r[2]), int(r[3])])
                    self.assertEqual([edge["fractional"], edge["cosine"]], [float(r[4]), float(r[5])])

                ig = igraph.Graph.Read_GraphML(path)
                self.assertEqual((ig.vcount(), ig.ecount()), (len(countries), len(links)))
                self.assertEqual(ig.vs["id"], x.columns)
                self.assertEqual([int(p) for p in ig.vs["papers"]], [int(r[2]) for r in countries])
                self.assertEqual(ig.es["fractional"], [float(r[4]) for r in links])

    def test_modularity_at_least_that_of_igraphs_own_leiden(self):
        import random
        for context, folder, _, _, _ in self.each():
            with context:
                g = igraph.Graph.Read_GraphML(os.path.join(folder, "report", "network.graphml"))
                if g.ecount() == 0:
                    continue
                ours = g.modularity([int(c) - 1 for c in g.vs["cluster"]], weights="fractional")
                random.seed(1)
                best = max(g.community_leiden(objective_function="modularity", weights="fractional",
                                              n_iterations=-1).modularity for _ in range(5))
                self.assertGreaterEqual(ours, 0.95 * best, (ours, best))

    def test_vosviewer_files_by_their_documented_rules(self):
        for context, folder, _, _, x in self.each():
            with context:
                _, countries = read_csv(folder, "countries.csv")
                _, links = read_csv(folder, "links.csv")
                lines = e2e.read(os.path.join(folder, "report"), "vosviewer-map.txt").decode("utf-8").split("\n")
                self.assertEqual(lines.pop(), "")
                self.assertEqual(lines[0].split("\t"), ["id", "label", "x", "y", "cluster", "weight<Links>",
                                                        "weight<Total link strength>", "weight<Documents>",
                                                        "score<Avg. pub. year>"])
                for k, (line, r) in enumerate(zip(lines[1:], countries)):
                    cells = line.split("\t")
                    self.assertEqual(len(cells), 9)
                    label = cells[1]
                    if label.startswith('"'):
                        self.assertTrue(label.endswith('"') and len(label) >= 2)
                        label = label[1:-1].replace('""', '"')
                    else:
                        self.assertFalse(any(ch in label for ch in ',;"'))
                    plain = "".join(" " if ord(ch) < 32 else ch for ch in decoded(x.names[k]))
                    self.assertEqual(label, plain)
                    self.assertEqual(cells[0], str(k + 1))
                    self.assertEqual(cells[2:4], r[8:10])
                    self.assertEqual(int(cells[4]), min(int(r[7]), 1000))
                    self.assertEqual([cells[5], cells[6], cells[7]], [r[4], r[6], r[2]])
                    if x.year_count[k]:
                        self.assertTrue(close(cells[8], x.year_sum[k] / x.year_count[k], 0.0051))
                    else:
                        self.assertEqual(cells[8], "")
                network = e2e.read(os.path.join(folder, "report"), "vosviewer-network.txt").decode("utf-8")
                parsed = [line.split("\t") for line in network.split("\n")[:-1]]
                self.assertEqual(parsed, [[str(a + 1), str(b + 1), r[4]] for r, (a, b, *_r) in zip(links, x.links)])

    def test_picture_renders_and_draws_what_its_legend_says(self):
        for context, folder, _, _, x in self.each():
            with context:
                path = os.path.join(folder, "report", "network.svg")
                png = os.path.join(folder, "network.png")
                done = subprocess.run(["rsvg-convert", path, "-o", png], stderr=subprocess.PIPE)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertGreater(os.path.getsize(png), 1000)
                os.remove(png)
                svg = ET.parse(path).getroot()
                self.assertEqual(svg.get("width"), "1200")
                circles = svg.findall(".//%scircle/%stitle/.." % (SVG, SVG))
                self.assertEqual(len(circles), len(x.names))
                titles = sorted(c.find(SVG + "title").text.split(": ")[0] for c in circles)
                self.assertEqual(titles, sorted(xml_decoded(n) for n in x.names))
                # Links above the upper threshold, plus each linked country's strongest one.
                drawn = set(i for i, link in enumerate(x.links) if float(link[5]) > x.upper)
                for c in range(len(x.names)):
                    mine = [i for i, link in enumerate(x.links) if c in link[:2]]
                    if mine:
                        drawn.add(max(mine, key=lambda i: (x.links[i][4], -i)))
                self.assertEqual(len(svg.findall(".//%sline" % SVG)), len(drawn))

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
    list of address countries, with a core table of the paper keys and years; removed
    after the test."""
    folder = e2e.scratch(test, "wos-report-bad-")
    rows = [("n%d" % (k + 1), a + 1, "Univ, " + c, c) for k, p in enumerate(papers) for a, c in enumerate(p)]
    write_dbf(os.path.join(folder, "cs.dbf"), [("NR", "C", 8), ("CSNR", "N", 6), ("CS", "C", 254),
                                                ("COUNTRY", "C", 80)], rows)
    years = years or ["20%02d" % (k % 20) for k in range(len(papers))]
    write_dbf(os.path.join(folder, "core.dbf"), [("NR", "C", 8), ("PY", "C", 10)],
              [("n%d" % (k + 1), y) for k, y in enumerate(years)])
    done = e2e.run_program(folder, answers)
    assert done.returncode == 0, done.stderr
    return folder, done.stdout


class BadFolders(unittest.TestCase):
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
            rows = [(r["NR"].decode().strip(), r["PY"].decode().strip()) for r in table(f, "core.dbf")[1:]]
            write_dbf(os.path.join(f, "core.dbf"), [("NR", "C", 8), ("PY", "C", 10)], rows)

        cases = [
            (corrupt_version, "matrix.dbf", "Corruption"),
            (truncate, "cosine.dbf", ""),
            (change_a_cosine, "cosine.dbf", "row 1, column V2"),
            (words_of_another_run, "matrix.dbf", "columns, but words.dbf lists"),
            (cs1_of_another_run, "matrix.dbf", "cs1.dbf"),
            (matrix_and_cosine_of_another_run, "matrix.dbf", "columns"),
            (remove("cosine.dbf"), "cosine.dbf", "missing"),
            (remove("core.dbt"), "core.dbt", "Open error"),
            (folder_instead, "matrix.dbf", "not a file"),
            (core_without_year, "core.dbf", "PY"),
            (core_missing_a_paper, "core.dbf", "n1"),
        ]
        for damage, file, reason in cases:
            with self.subTest(damage=damage.__name__):
                folder = self.copy_of(self.sample)
                damage(folder)
                self.assert_refused(folder, file, reason)
                self.assertFalse(os.path.exists(os.path.join(folder, "report")))

    def test_tables_with_random_damage(self):
        # Bytes overwritten at random in the tables the report reads: a message or a
        # report, never a crash, a hang or a half-written file (run under the sanitizers
        # by scripts/test.sh --sanitize).
        import random
        rng = random.Random(12)
        tables = ["words.dbf", "matrix.dbf", "cosine.dbf", "cs1.dbf", "core.dbf"]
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

    def test_runs_that_stopped(self):
        # Two countries whose first 10 letters are equal share one column: the analysis
        # stops at the other's empty column.
        folder, _ = analysed_folder(self, [["PAPUA N GUINEA EAST", "USA"], ["PAPUA N GUINEA WEST"], ["USA"]])
        self.assert_refused(folder, "matrix.dbf", "column V2 counts no publication")
        # 1023 countries: the run stops before the matrix.
        folder, _ = analysed_folder(self, [["LAND %04d" % k] for k in range(1023)])
        self.assert_refused(folder, "words.dbf", "1023 countries")

    def test_small_networks_give_small_correct_reports(self):
        # (papers, countries.csv rows without the coordinates, number of links)
        cases = [
            ([["USA"], ["USA", "USA"]], [["Usa", "v1", "2", "3", "0", "0", "0.000000", "1"]], 0),
            ([["USA"], ["PERU"], ["CHAD"], ["PERU"]],
             [["Chad", "v1", "1", "1", "0", "0", "0.000000", "1"],
              ["Peru", "v2", "2", "2", "0", "0", "0.000000", "2"],
              ["Usa", "v3", "1", "1", "0", "0", "0.000000", "3"]], 0),
            ([["USA", "PERU", "PERU"], ["CHAD"]],
             [["Chad", "v1", "1", "1", "0", "0", "0.000000", "2"],
              ["Peru", "v2", "1", "2", "1", "1", "1.000000", "1"],
              ["Usa", "v3", "1", "1", "1", "1", "1.000000", "1"]], 1),
        ]
        for papers, countries, links in cases:
            with self.subTest(papers=papers):
                folder, _ = analysed_folder(self, papers)
                done = run_report(folder)
                self.assertEqual(done.returncode, 0, done.stderr)
                _, rows = read_csv(folder, "countries.csv")
                self.assertEqual([r[:8] for r in rows], countries)
                self.assertEqual(len(read_csv(folder, "links.csv")[1]), links)
                self.assertEqual(sorted(os.listdir(os.path.join(folder, "report"))), REPORT_FILES)
                g = networkx.read_graphml(os.path.join(folder, "report", "network.graphml"))
                self.assertEqual((g.number_of_nodes(), g.number_of_edges()), (len(countries), links))
                png = os.path.join(folder, "picture.png")
                self.assertEqual(subprocess.run(["rsvg-convert", os.path.join(folder, "report", "network.svg"),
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
        self.assertEqual(read_csv(folder, "links.csv")[1][0], ["Aa", "Bb", "1000000", "1", "500.250125", "0.000000"])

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
