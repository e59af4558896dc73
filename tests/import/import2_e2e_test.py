#!/usr/bin/env python3
"""Import, second half, end to end: the bundled sample and the file of awkward forms are
imported by the program, and cs, csau, cr, de, id, wc, wc10, core.CR, abstract.txt,
wc10.vec and batch.txt are read back with an independent reader (dbfread) and checked
against values worked out by hand for a few records and against counts taken from the
input itself."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import dbfread
except ImportError:  # the Debian package lives with the system interpreter
    if os.path.exists("/usr/bin/python3") and os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

SOURCE = os.environ.get("WOS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("WOS_BINARY")
SAMPLE = os.path.join(SOURCE, "examples", "data.txt")
EDGE = os.path.join(SOURCE, "tests", "fixtures", "import", "wosgen_edge.txt")

# The 224 categories of wc10 are read from the table itself; counting is redone here.


def run_import(download):
    folder = tempfile.mkdtemp(prefix="wos-import2-")
    shutil.copy(download, os.path.join(folder, "data.txt"))
    done = subprocess.run([BINARY], cwd=folder, input=b"N\n", stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE, timeout=600)
    if done.returncode != 0:
        raise AssertionError("exit status %d: %s" % (done.returncode, done.stderr.decode("latin-1")))
    return folder


def table(folder, name):
    return list(dbfread.DBF(os.path.join(folder, name + ".dbf"), encoding="latin-1", lowernames=False))


def by_paper(rows):
    out = {}
    for r in rows:
        out.setdefault(r["NR"], []).append(r)
    return out


def text_lines(folder, name):
    with open(os.path.join(folder, name), "rb") as f:
        return f.read()


def input_records(download):
    """The publications of a download: lists of (tag, text) with continuation lines
    carrying the tag "   "."""
    with open(download, "rb") as f:
        lines = f.read().decode("latin-1").replace("\r\n", "\n").split("\n")
    records, current = [], None
    for line in lines:
        tag = line[:3]
        if tag == "PT ":
            current = []
            records.append(current)
        elif current is not None:
            current.append((tag, line[3:].rstrip(" ")))
    return records


def recount_categories(folder):
    """wc10 NUMBER recomputed from wc: each entry counts for the first name, in ascending
    order, that begins with it in upper case."""
    names = sorted(r["SC"] for r in table(folder, "wc10"))
    counts = {n: 0 for n in names}
    for r in table(folder, "wc"):
        key = (r["WC"] or "").upper()
        for n in names:
            if n.ljust(60).startswith(key):
                counts[n] += 1
                break
    return counts


class Common:
    folder = None

    def test_abstract_file_has_a_line_per_abstract(self):
        core = table(self.folder, "core")
        with_abstract = sum(1 for r in core if (r["AB"] or "").rstrip(" ")[:1] > " ")
        data = text_lines(self.folder, "abstract.txt")
        lines = data.split(b"\r\n") if data else []
        self.assertEqual(len(lines), with_abstract)
        self.assertFalse(data.startswith(b"\r\n"))
        self.assertFalse(data.endswith(b"\r\n"))
        keys = [r["NR"] for r in core if (r["AB"] or "").rstrip(" ")[:1] > " "]
        self.assertEqual([l[:10].decode("latin-1") for l in lines], [k.ljust(8) + "| " for k in keys])

    def test_batch_file_and_self_reference_keys(self):
        # Both recomputed for every publication from core and au (bytes, so that only
        # ASCII letters change case).
        core = table(self.folder, "core")
        first_author, first_aunr1 = {}, {}
        for r in table(self.folder, "au"):
            first_author.setdefault(r["NR"], r["AU"])
            if r["AUNR"] == 1:
                first_aunr1[r["NR"]] = r["AU"]
        data = text_lines(self.folder, "batch.txt")
        self.assertTrue(data.startswith(b"\r\n") and data.endswith(b"\x1a"))
        lines = data[2:-1].split(b"\r\n")
        self.assertEqual(len(lines), len(core))

        def b(v):
            return (v or "").encode("latin-1")

        for line, r in zip(lines, core):
            source = b(r["SO"]) if "&" not in (r["SO"] or "") else b(r["J9"])
            author = b(first_author.get(r["NR"])).replace(b",", b"").rstrip(b" ")
            expected = b"|".join([source.lower(), b(r["PY"]), b(r["VL"]), b(r["BP"]), author.lower(), b(r["NR"])]) + b"|"
            self.assertEqual(line, expected)
            name = b(first_aunr1.get(r["NR"])).replace(b",", b"").rstrip(b" ")
            key = name + b", " + b(r["PY"]) + b", " + b(r["J9"]).upper() + b", V" + b(r["VL"]) + b", P" + b(r["BP"])
            self.assertEqual(b(r["CR"]), key[:80].rstrip(b" "))

    def test_category_counts_and_vector_file(self):
        wc10 = table(self.folder, "wc10")
        self.assertEqual(len(wc10), 224)
        self.assertEqual([r["SC"] for r in wc10], sorted(r["SC"] for r in wc10))
        recount = recount_categories(self.folder)
        self.assertEqual({r["SC"]: r["NUMBER"] or 0 for r in wc10}, recount)
        vec = text_lines(self.folder, "wc10.vec")
        expected = b"\r\n*Vertices 224" + b"".join(b"\r\n%d" % (r["NUMBER"] or 0) for r in wc10) + b"\r\n\x1a"
        self.assertEqual(vec, expected)
        self.assertEqual(len(vec[2:-1].split(b"\r\n")), 226)

    def test_no_blank_addresses_or_references(self):
        for r in table(self.folder, "cs"):
            self.assertGreater(r["CS"][:1], " ")
        for r in table(self.folder, "cr"):
            self.assertGreater(r["CR"][:1], " ")


class Sample(Common, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = run_import(SAMPLE)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def test_addresses_of_the_first_two_publications(self):
        cs = by_paper(table(self.folder, "cs"))
        self.assertEqual([(r["CSNR"], r["CS"], r["COUNTRY"]) for r in cs["n1"]],
                         [(1, "Univ Hosp Perth, Inst Math, Perth, WA 6009, Australia", "Australia")])
        self.assertEqual([(r["CSNR"], r["CS"], r["COUNTRY"]) for r in cs["n2"]], [
            (1, "Seoul Normal Univ, Dept Mech Engn, Seoul 08826, South Korea", "South Korea"),
            (2, "Natl Res Ctr Seoul, State Key Lab Power Syst, Seoul 08826, South Korea", "South Korea"),
            (3, "Daejeon Univ, Dept Automat, Daejeon 34141, South Korea", "South Korea"),
        ])
        csau = by_paper(table(self.folder, "csau"))
        self.assertEqual([(r["AFNR"], r["CSNR"]) for r in csau["n1"]], [(1, 1)])
        self.assertEqual([(r["AFNR"], r["CSNR"]) for r in csau["n2"]], [(1, 1), (2, 1), (3, 2), (4, 3)])

    def test_every_bracketed_name_links_once(self):
        names = 0
        for rec in input_records(SAMPLE):
            in_c1 = False
            for tag, text in rec:
                if tag != "   ":
                    in_c1 = tag == "C1 "
                if in_c1 and text.startswith("[") and "]" in text:
                    names += len(text[1:text.index("]")].split(";"))
        self.assertEqual(len(table(self.folder, "csau")), names)

    def test_cited_references(self):
        cr = by_paper(table(self.folder, "cr"))
        n1 = [(r["RAU"], r["RPY"], r["JOURNALCR"], r["DOI"]) for r in cr["n1"]]
        self.assertEqual(len(n1), 19)
        self.assertEqual(n1[0], ("de Boer B", 2014, "P NATL ACAD MAT CHEM", ""))
        self.assertEqual(n1[2], ("Ruiz C", 2010, "INT J POLYM", "DOI 10.4637/s10158-010-2999-4"))
        self.assertEqual(n1[7], ("Dvorak J", 1997, "HDB QUANTITATIVE SCI", ""))
        self.assertEqual(n1[13], ("2018", None, "REV OPT PHOTONICS", ""))
        self.assertEqual(cr["n1"][2]["CR"], "Ruiz C, 2010, INT J POLYM, V142, P1746")
        n2 = [(r["RAU"], r["RPY"], r["JOURNALCR"]) for r in cr["n2"]]
        self.assertEqual(n2[2], ("1996", None, "HDB QUANTITATIVE SCI"))
        self.assertEqual(n2[31], ("*NAT SCI BOARD", 1994, "ANN RES LETT"))
        # One record per non-blank reference line of the input.
        lines = 0
        for rec in input_records(SAMPLE):
            in_cr = False
            for tag, text in rec:
                if tag != "   ":
                    in_cr = tag == "CR "
                if in_cr and text.strip():
                    self.assertFalse(text.endswith(", DOI"))
                    lines += 1
        self.assertEqual(sum(len(v) for v in cr.values()), lines)

    def test_lists_and_self_reference_key(self):
        ident = by_paper(table(self.folder, "id"))
        self.assertEqual([(r["AU"], r["AUNR"]) for r in ident["n1"]],
                         [("CONVERGENCE", 1), ("RANDOM GRAPHS", 2), ("ELLIPTIC EQUATIONS", 3), ("UNIQUENESS", 4)])
        self.assertEqual([r["AU"] for r in ident["n2"]], ["SYSTEM", "STRENGTH", "OPTIMIZATION", "PERFORMANCE",
                                                          "MODEL PREDICTIVE CONTROL", "HEAT EXCHANGER FOULING"])
        de = by_paper(table(self.folder, "de"))
        self.assertNotIn("n1", de)
        self.assertEqual([r["AU"] for r in de["n2"]],
                         ["finite element analysis", "system identification", "Kalman filtering"])
        wc = by_paper(table(self.folder, "wc"))
        self.assertEqual([(r["WC"], r["WCNR"]) for r in wc["n1"]],
                         [("Mathematics", 1), ("Mathematics, Applied", 2), ("Statistics & Probability", 3)])
        core = table(self.folder, "core")
        self.assertEqual(core[0]["CR"], "Demir H, 2019, COMB, V108, P1724")
        batch = text_lines(self.folder, "batch.txt")
        self.assertTrue(batch.startswith(b"\r\ncombinatorics|2019|108|1724|demir h|n1|\r\n"))


class Edge(Common, unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = run_import(EDGE)
        cls.key = {}
        for r in table(cls.folder, "core"):
            title = r["TI"] or ""
            if title.startswith("Edge case "):
                cls.key[int(title[10:12])] = r["NR"]

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def addresses(self, case):
        return [(r["CSNR"], r["CS"], r["COUNTRY"]) for r in by_paper(table(self.folder, "cs"))[self.key[case]]]

    def test_bracket_without_closing_bracket(self):
        self.assertEqual(self.addresses(13), [
            (1, "Univ Leiden, Ctr Sci & Technol Studies, Leiden, Netherlands", "Netherlands"),
            (2, "Univ Utrecht, Dept Phys, Utrecht, Netherlands", "Netherlands"),
            (3, "[Smith, John; Jones, Anna Univ Leiden, Ctr Sci, Leiden, Netherlands", "Netherlands"),
        ])
        csau = by_paper(table(self.folder, "csau"))[self.key[13]]
        self.assertEqual([(r["AFNR"], r["CSNR"]) for r in csau], [(1, 1), (2, 2)])

    def test_repeated_reprint_parts(self):
        # Kuwait Univ, Kuwait and the Luxembourg form both repeat the first address's
        # place and country, so the de-duplication removes them.
        self.assertEqual(self.addresses(17), [(1, "Kuwait Univ, Fac Sci, Kuwait, Kuwait", "Kuwait")])
        self.assertEqual(self.addresses(18), [(1, "Univ Luxembourg, Fac Sci, Luxembourg, Luxembourg", "Luxembourg")])

    def test_reprint_without_commas_gives_no_address(self):
        self.assertEqual([a[0] for a in self.addresses(19)], [1, 2])

    def test_unusual_cited_references(self):
        cr = [(r["CR"], r["RAU"], r["RPY"], r["JOURNALCR"], r["DOI"])
              for r in by_paper(table(self.folder, "cr"))[self.key[21]]]
        self.assertEqual(cr, [
            ("Smith J, 2009, J INFORMETR, V3, P1", "Smith J", 2009, "J INFORMETR", "DOI 10.9999/j.joi.2009.01.001"),
            ("1998, J FOO, V1, P2", "1998", None, "J FOO", ""),
            ("Smith J, 1999, CONF PROC 1999, P12", "Smith J", 1999, "CONF PROC", ""),
            ("Jones A, 1995, 5432100", "Jones A", 1995, "PATENT", ""),
            ("Smith J unpublished manuscript", "", None, "", ""),
            ("[Anonymous], 2012, NATURE, V488, P1", "[Anonymous]", 2012, "NATURE", ""),
            ("*NAT SCI BOARD, 2010, SCI ENG IND 2010", "*NAT SCI BOARD", 2010, "SCI ENG IND", ""),
            ("Price DJD, 1963, LITTLE SCI BIG SCI", "Price DJD", 1963, "LITTLE SCI BIG SCI", ""),
            ("Garcia L, 2015, J ASSOC INF SCI TECH, V66, P2215", "Garcia L", 2015, "J ASSOC INF SCI TECH",
             "DOI [10.9999/asi.23329, 10.9999/ASI.23329]"),
            ("Muller J, 2019, PLOS ONE, V14", "Muller J", 2019, "PLOS ONE", "DOI 10.9999/journal.pone.0210000"),
        ])

    def test_keyword_lists(self):
        de = by_paper(table(self.folder, "de"))
        self.assertEqual([(r["AU"], r["AUNR"]) for r in de[self.key[22]]],
                         [("bibliometrics", 1), ("citation analysis", 2)])
        self.assertEqual([r["AU"] for r in de[self.key[23]]],
                         ["cosine", "imilarity", "networks", " co-citation", "mapping"])
        wc = by_paper(table(self.folder, "wc"))
        self.assertEqual([r["WC"] for r in wc[self.key[32]]],
                         ["Engineering", "Informetrics, Synthetic", "Information Science & Library Science"])

    def test_record_without_authors(self):
        core = {r["NR"]: r for r in table(self.folder, "core")}
        self.assertTrue(core[self.key[24]]["CR"].startswith(", "))
        line = [l for l in text_lines(self.folder, "batch.txt").split(b"\r\n")
                if l.endswith(("|" + self.key[24] + "|").encode())]
        self.assertEqual(len(line), 1)
        self.assertIn(b"||" + self.key[24].encode() + b"|", line[0])


if __name__ == "__main__":
    if not BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
