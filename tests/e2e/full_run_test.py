"""Full runs in batch mode (import and analysis, answers on standard input), each in a
fresh folder, on the bundled sample, the generator's file of awkward forms and a generated
3,000-record export with CR LF line ends and a byte-order mark. Each run is checked for
its exit status, every file it writes, the facts that must hold between those files, what
the readers researchers use (dbfread, GDAL's ogrinfo, igraph's Pajek reader, a CSV parser)
make of them, and a second run with the import skipped that must reproduce the analysis
files byte for byte."""

import csv
import io
import math
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wos_e2e as e2e  # noqa: E402

e2e.use_system_python()
import dbfread  # noqa: E402
import igraph  # noqa: E402


class FullRun(unittest.TestCase):
    """One full run per input; the checks share its folder."""

    def full_run(self, source):
        folder = e2e.scratch(self)
        shutil.copyfile(source, os.path.join(folder, "data.txt"))
        done = e2e.run_program(folder, b"N\n")
        self.assertEqual(done.returncode, 0, done.stderr.decode("latin-1")[-2000:])
        self.assertEqual(done.stderr, b"")
        return folder, done

    def check_all(self, source):
        folder, done = self.full_run(source)
        for name in e2e.IMPORT_FILES + e2e.ANALYSIS_FILES:
            self.assertTrue(os.path.isfile(os.path.join(folder, name)), name + " missing")
        tables = {t: e2e.Table(os.path.join(folder, t + ".dbf")) for t in e2e.TABLES}
        for name, table in tables.items():
            with self.subTest(header=name):
                self.assertTrue(table.size_consistent(), name)
                self.assertEqual(table.raw[-1:], b"\x1a", name)
                self.assertFalse(any(r["_deleted"] for r in table.rows()), name)

        self.check_import(folder, tables)
        matrix = self.check_vocabulary_and_matrix(folder, tables)
        self.check_cooccurrence_and_cosine(folder, tables, matrix)
        self.check_screens(done.stdout, matrix)
        self.check_dbfread(folder, tables)
        self.check_ogrinfo(folder, tables)
        self.check_second_run(folder, done.stdout)

    # ---- import ------------------------------------------------------------------------

    def check_import(self, folder, tables):
        data2 = e2e.read(folder, "data2.txt")
        lines = e2e.tagged_lines(data2)
        pubs = e2e.publications(lines)
        pt_lines = sum(1 for tag, _ in lines if tag == b"PT ")
        with open(os.path.join(folder, "data.txt"), "rb") as f:
            raw_pt = sum(1 for line in f if line.startswith(b"PT "))
        self.assertEqual(pt_lines, raw_pt, "PT lines of data.txt and data2.txt")
        self.assertEqual(tables["core"].count, pt_lines, "core records = PT lines")
        self.assertEqual(len(pubs), pt_lines)
        self.assertEqual(tables["data"].count, len(lines), "data records = lines of data2.txt")
        self.assertEqual([e2e.text(v) for v in tables["core"].column("NR")],
                         [b"n%d" % k for k in range(1, pt_lines + 1)])
        for tag, name in ((b"AU ", "au"), (b"AF ", "af"), (b"EM ", "em")):
            self.assertEqual(tables[name].count, e2e.name_lines(pubs, tag),
                             name + " records = name lines")

        # wc10: the 224 categories with their counts, and wc10.vec holding the same counts.
        wc = [e2e.text(v) for v in tables["wc"].column("WC")]
        expected = e2e.category_counts(wc, e2e.CATEGORIES)
        wc10 = tables["wc10"].rows()
        self.assertEqual([e2e.text(r["SC"]).decode("latin-1") for r in wc10], list(e2e.CATEGORIES))
        self.assertEqual([e2e.num(r["NUMBER"]) for r in wc10], expected)
        vec = e2e.lines_of_line_output(e2e.read(folder, "wc10.vec"))
        self.assertEqual(vec[0], b"*Vertices 224")
        self.assertEqual(vec[-1], b"")
        self.assertEqual([int(v) for v in vec[1:-1]], expected)
        self.assertEqual(sum(expected), sum(1 for e in wc if any(
            c.encode("latin-1").startswith(e.upper()) for c in e2e.CATEGORIES)))

        # batch.txt: one line per core record, keys in order, six separators each.
        batch = e2e.lines_of_line_output(e2e.read(folder, "batch.txt"))
        self.assertEqual(len(batch), pt_lines)
        for k, line in enumerate(batch, start=1):
            self.assertEqual(line.count(b"|"), 6, line)
            self.assertTrue(line.endswith(b"|n%d|" % k), line)

    # ---- analysis ----------------------------------------------------------------------

    def check_vocabulary_and_matrix(self, folder, tables):
        words, expected = e2e.expected_analysis(tables["cs"].rows())
        self.assertGreater(len(words), 1, "the input should give at least two countries")
        voc = tables["words"].rows()
        self.assertEqual([e2e.text(r["WORD"]) for r in voc], [w[:50] for w in words])
        names = [b"v%d" % k for k in range(1, len(words) + 1)]
        self.assertEqual([e2e.text(r["VARNAME"]) for r in voc], names)
        self.assertEqual(e2e.read(folder, "words.txt"),
                         b"".join(w.ljust(80) + b"\r\n" for w in words) + b"\x1a")

        # labels.sps lists the vocabulary, one 63-byte line per country.
        labels = e2e.lines_of_line_output(e2e.read(folder, "labels.sps"))
        self.assertEqual(labels[0], b"Variable labels ")
        self.assertEqual(labels[-1], b".")
        self.assertEqual(labels[1:-1], [r["VARNAME"] + b"'" + r["WORD"] + b"'/" for r in voc])
        self.assertTrue(all(len(line) == 63 for line in labels[1:-1]))

        # matrix: one row per paper with at least one address country, in key order.
        papers = {e2e.text(r["NR"]) for r in tables["cs1"].rows()}
        self.assertEqual(tables["matrix"].count, len(papers))
        self.assertEqual(len(expected), len(papers))
        self.assertEqual([f[0] for f in tables["matrix"].fields], [n.decode().upper() for n in names])
        stored = [[e2e.num(r[f[0]]) for f in tables["matrix"].fields]
                  for r in tables["matrix"].rows()]
        self.assertEqual(stored, expected)

        raw = e2e.read(folder, "matrix.txt")
        self.assertTrue(raw.endswith(b"\r\n\x1a"))
        rows = list(csv.reader(io.StringIO(raw[:-1].decode("ascii"), newline="")))
        parsed = [[int(v) for v in r] for r in rows]
        self.assertEqual(parsed, expected, "matrix.txt parsed as CSV")
        return parsed

    def check_cooccurrence_and_cosine(self, folder, tables, matrix):
        n = len(matrix[0])
        co, ss, cos = e2e.cosines(matrix)
        coocc = [[e2e.num(r[f[0]]) for f in tables["coocc"].fields] for r in tables["coocc"].rows()]
        self.assertEqual(coocc, co)
        for i, r in enumerate(tables["coocc"].rows()):
            self.assertEqual(r["V%d" % (i + 1)].strip(), b"", "coocc diagonal is blank")
        self.assertTrue(all(coocc[i][j] == coocc[j][i] for i in range(n) for j in range(n)))
        m2 = tables["matrix2"].rows()
        self.assertEqual(len(m2), len(matrix) + 1)
        self.assertEqual([e2e.num(m2[-1]["V%d" % (j + 1)]) for j in range(n)], ss)

        # every cosine = co-occurrence / sqrt(s_i s_j), recomputed from matrix.txt
        stored = [[e2e.text(r[f[0]]).strip() for f in tables["cosine"].fields]
                  for r in tables["cosine"].rows()]
        want = [[e2e.round6(c) for c in line] for line in cos]
        self.assertEqual([f[1:4] for f in tables["cosine"].fields], [("N", 10, 6)] * n)
        self.assertEqual([[s.decode() for s in line] for line in stored], want)

        # coocc.dat: DL full matrix with the labels
        words = [e2e.text(r["WORD"]) for r in tables["words"].rows()]
        dl = e2e.read(folder, "coocc.dat")
        want_dl = (b"\r\nDL\r\nN=%d\r\nFORMAT = FULLMATRIX DIAGONAL PRESENT\r\nLABELS:" % n +
                   b"".join(b"\r\n" + w for w in words) + b"\r\nDATA:" +
                   b"".join(b"\r\n" + b"".join(b"%d " % v for v in line) for line in co) + b"\r\n")
        self.assertEqual(dl, want_dl)

        # cosine.dat: Pajek vertices sized by ln(address count), then the matrix
        pajek = e2e.read(folder, "cosine.dat")
        sums = [sum(r[j] for r in matrix) for j in range(n)]
        want_pajek = (b"\r\n*Vertices %d" % n + b"".join(
            b'\r\n%d "%s" 0.0 0.0 0.0  x_fact %s y_fact %s' % (
                k + 1, words[k], e2e.round6(math.log(sums[k])).encode(),
                e2e.round6(math.log(sums[k])).encode()) for k in range(n)) +
            b"\r\n*Matrix " + b"".join(
                b"\r\n" + b"".join(c.encode() + b" " for c in line) for line in want))
        self.assertEqual(pajek, want_pajek)

        # igraph's Pajek reader, after the leading empty line
        trimmed = os.path.join(folder, "cosine-igraph.net")
        with open(trimmed, "wb") as f:
            f.write(pajek[2:])
        g = igraph.Graph.Read_Pajek(trimmed)
        os.remove(trimmed)
        self.assertEqual(g.vcount(), n)
        self.assertEqual(g.vs["id"], [w.decode("latin-1") for w in words])
        positive = {(i, j): float(want[i][j]) for i in range(n) for j in range(n)
                    if float(want[i][j]) > 0}
        got = {}
        for edge in g.es:
            got[(edge.source, edge.target)] = edge["weight"]
        self.assertEqual(set(got), set(positive))
        for key, w in positive.items():
            self.assertAlmostEqual(got[key], w, places=6)

    # ---- the screens -------------------------------------------------------------------

    def check_screens(self, stdout, matrix):
        screens = e2e.screens(stdout)
        self.assertEqual(len(screens), 3, stdout.decode("latin-1"))
        question, opening, result = screens
        self.assertEqual(e2e.row(question, 16), " Do you wish to skip the database management? (Y/N)  N")
        self.assertIn("The data are from ISI's Web-of-Science", e2e.row(opening, 2))
        self.assertEqual(e2e.row(opening, 16), "Any key >")
        self.check_result_screen(result, matrix)

    def check_result_screen(self, result, matrix):
        _, _, cos = e2e.cosines(matrix)
        n = len(cos)
        stored = [[float(e2e.round6(c)) for c in line] for line in cos]
        off = [stored[i][j] for i in range(n) for j in range(n) if i != j]
        mean = sum(off) / (n * (n - 1))
        pos = [c for c in off if c > 0]
        mean_pos = sum(pos) / len(pos) if pos else 0.0
        lower, upper = e2e.thresholds(matrix)
        m = re.fullmatch(r"     The mean of the cosine of the lower triangle is  :  (\S+)",
                         e2e.row(result, 10))
        self.assertTrue(m, result)
        self.assertAlmostEqual(float(m.group(1)), mean, delta=0.0006)
        m = re.fullmatch(r"     but when the zeros are not included \(cosine > 0\) :  (\S+)",
                         e2e.row(result, 11))
        self.assertTrue(m, result)
        self.assertAlmostEqual(float(m.group(1)), mean_pos, delta=0.0006)
        m = re.fullmatch(r"     Pearson's r = 0 for  (\S+) < cosine < (\S+)", e2e.row(result, 13))
        self.assertTrue(m, result)
        self.assertAlmostEqual(float(m.group(1)), lower, delta=0.0006)
        self.assertAlmostEqual(float(m.group(2)), upper, delta=0.0006)
        self.assertEqual(e2e.row(result, 14), "     (Varkotte & Pelmuir, JASIST, 2009.)")
        for value in (m.group(1), m.group(2)):
            self.assertRegex(value, r"^\d\.\d{3}$")

    # ---- readers -----------------------------------------------------------------------

    def check_dbfread(self, folder, tables):
        """dbfread reads every table with the values its bytes hold; core's memo texts are
        the abstracts of temp.txt."""
        for name, table in tables.items():
            with self.subTest(dbfread=name):
                dbf = dbfread.DBF(os.path.join(folder, name + ".dbf"), encoding="latin-1",
                                  char_decode_errors="strict", ignore_missing_memofile=False)
                self.assertEqual([(f.name, f.type, f.length, f.decimal_count) for f in dbf.fields],
                                 [f[:4] for f in table.fields])
                records = list(dbf)
                self.assertEqual(len(records), table.count)
                for got, raw in zip(records, table.rows()):
                    for fname, typ, _w, _d, _o in table.fields:
                        image = raw[fname]
                        if typ == "C":
                            self.assertEqual(got[fname], image.rstrip(b"\0 ").decode("latin-1"))
                        elif typ == "N":
                            want = None if not image.strip() else e2e.num(image)
                            self.assertEqual(got[fname], want, (name, fname, image))
        memos = [(r["NR"].encode("latin-1").ljust(8), r["AB"] and r["AB"].encode("latin-1"))
                 for r in dbfread.DBF(os.path.join(folder, "core.dbf"), encoding="latin-1")]
        temp = b"".join(b"\r\n" + nr + b"| " + ab.rstrip(b" ")
                        for nr, ab in memos if ab is not None and ab.rstrip(b" ")[:1] > b" ")
        self.assertEqual(e2e.read(folder, "temp.txt"), temp)
        self.assertEqual(e2e.read(folder, "abstract.txt"), abstract_copy(temp))

    def check_ogrinfo(self, folder, tables):
        for name, table in tables.items():
            with self.subTest(ogrinfo=name):
                out = subprocess.run(["ogrinfo", "-ro", "-so", "-al", name + ".dbf"], cwd=folder,
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
                listing = out.stdout.decode("latin-1")
                self.assertEqual(out.returncode, 0, listing)
                m = re.search(r"Feature Count: (\d+)", listing)
                self.assertTrue(m, listing)
                self.assertEqual(int(m.group(1)), table.count)

    # ---- second run ----------------------------------------------------------------------

    def check_second_run(self, folder, first_stdout):
        before = {name: e2e.masked(os.path.join(folder, name))
                  for name in sorted(os.listdir(folder))}
        again = e2e.run_program(folder, b"Y\n")
        self.assertEqual(again.returncode, 0, again.stderr.decode("latin-1")[-2000:])
        after = {name: e2e.masked(os.path.join(folder, name))
                 for name in sorted(os.listdir(folder))}
        self.assertEqual(sorted(after), sorted(before), "the second run writes no new file")
        for name in before:
            with self.subTest(second_run=name):
                self.assertTrue(before[name] == after[name], name + " differs after a rerun")
        first, second = e2e.screens(first_stdout), e2e.screens(again.stdout)
        self.assertEqual(len(second), 2)
        self.assertEqual(second[-1], first[-1], "the same result screen")

    # ---- the inputs --------------------------------------------------------------------

    def test_bundled_sample(self):
        self.check_all(e2e.SAMPLE)

    def test_awkward_forms(self):
        self.check_all(e2e.EDGE)

    def test_generated_crlf_bom_3000(self):
        folder = e2e.scratch(self, "wos-e2e-gen-")
        source = os.path.join(folder, "generated.txt")
        if not e2e.generate(source, "--records", "3000", "--seed", "3", "--line-ends", "crlf",
                            "--bom"):
            self.skipTest("wosgen.py not found beside the repository (" + e2e.WOSGEN + ")")
        with open(source, "rb") as f:
            head = f.read(64)
        self.assertTrue(head.startswith(b"\xef\xbb\xbfFN ") and b"\r\n" in head)
        self.check_all(source)


def abstract_copy(temp):
    """abstract.txt from temp.txt: 512-byte blocks, the first without its leading line
    break and its trailing blanks, the last (short) one without its trailing blanks."""
    out = bytearray()
    pos = 0
    first = True
    while True:
        block = temp[pos:pos + 512]
        pos += 512
        if first:
            out += block.ljust(512)[2:].rstrip(b" ")
            first = False
            continue
        if len(block) < 512:
            out += block.rstrip(b" ")
            break
        out += block
    return bytes(out)


if __name__ == "__main__":
    unittest.main()
