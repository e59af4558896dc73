"""The analysis run by the program with the import skipped, on a cs table written here,
its export files opened by the tools their users use: cosine.dat by igraph's Pajek reader,
coocc.dat by a DL full-matrix reader, matrix.txt as CSV; the cosines recomputed from
matrix.txt with plain arithmetic."""
import csv
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

try:
    import igraph
except ImportError:  # Debian's python3-igraph lives with the system interpreter
    if sys.executable != "/usr/bin/python3" and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3"] + sys.argv)
    raise

BINARY = os.environ.get("WOS_BINARY", "")

# Papers and the countries of their addresses, as the import leaves them in cs.
PAPERS = [
    ["USA", "USA", "PEOPLES R CHINA"],
    ["ENGLAND", "Scotland", "USA"],
    ["NETHERLANDS"],
    ["NETHERLANDS", "BELGIUM", "BELGIUM", "GERMANY"],
    ["TRINIDAD & TOBAGO", "USA"],
    ["GERMANY", "FRANCE", "Usa", "PEOPLES R CHINA", "PEOPLES R CHINA"],
    ["WALES"],
    ["FRANCE", "FRANCE", "BELGIUM"],
    ["", "SPAIN"],
    ["SPAIN", "ITALY", "ITALY", "NORTHERN IRELAND"],
    ["ITALY", "USA", "ENGLAND"],
    ["GERMANY", "NETHERLANDS", "SPAIN", "FRANCE"],
]


def write_dbf(path, fields, records):
    """A dBASE table with C and N fields of 0 decimals."""
    reclen = 1 + sum(w for _, _, w in fields)
    header_len = 32 + 32 * len(fields) + 2
    out = bytearray(struct.pack("<BBBBIHH20x", 3, 126, 1, 1, len(records), header_len, reclen))
    for name, typ, width in fields:
        out += name.encode().ljust(11, b"\0") + typ.encode() + b"\0" * 4 + bytes([width, 0]) + b"\0" * 14
    out += b"\r\0"
    for rec in records:
        out += b" "
        for (_, typ, width), value in zip(fields, rec):
            if typ == "N":
                out += str(value).rjust(width).encode()
            else:
                out += value.encode("latin-1")[:width].ljust(width)
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def read_dbf(path):
    """(fields, records): fields as (name, type, width, decimals), records as lists of the
    raw field texts."""
    with open(path, "rb") as f:
        b = f.read()
    header_len, reclen = struct.unpack_from("<HH", b, 8)
    fields, off = [], 32
    while off < header_len and b[off] != 0x0D:
        name = b[off:off + 11].split(b"\0")[0].decode()
        fields.append((name, chr(b[off + 11]), b[off + 16], b[off + 17]))
        off += 32
    records = []
    for start in range(header_len, len(b) - reclen + 1, reclen):
        rec, pos, row = b[start:start + reclen], 1, []
        for _, _, width, _ in fields:
            row.append(rec[pos:pos + width].decode("latin-1"))
            pos += width
        records.append(row)
    return fields, records


def number(text):
    text = text.strip()
    return float(text) if text else 0.0


def read_dl(path):
    """A DL file in the full-matrix format: labels and the n x n matrix."""
    with open(path, "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    lines = [l for l in lines if l.strip() != ""]
    assert lines[0].upper() == "DL", lines[0]
    n = int(lines[1].split("=")[1])
    assert lines[2].upper().replace(" ", "") == "FORMAT=FULLMATRIXDIAGONALPRESENT", lines[2]
    assert lines[3].upper() == "LABELS:"
    labels = lines[4:4 + n]
    assert lines[4 + n].upper() == "DATA:"
    rows = [[float(x) for x in line.split()] for line in lines[5 + n:5 + 2 * n]]
    assert all(len(r) == n for r in rows) and len(rows) == n
    return labels, rows


class ExportsTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="wos-analysis-")
        records, nr = [], 0
        for p, countries in enumerate(PAPERS, start=1):
            for k, c in enumerate(countries, start=1):
                records.append(["n%d" % p, k, "Univ X, City, " + c, c])
        write_dbf(os.path.join(cls.dir, "cs.dbf"),
                  [("NR", "C", 8), ("CSNR", "N", 6), ("CS", "C", 254), ("COUNTRY", "C", 80)], records)
        keys = "Y\n" + "\n" * 20
        run = subprocess.run([BINARY], cwd=cls.dir, input=keys.encode(), capture_output=True, timeout=120)
        cls.status, cls.transcript = run.returncode, run.stdout.decode("latin-1")
        cls.stderr = run.stderr.decode("latin-1")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.dir, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def table(self, name):
        return read_dbf(self.path(name))

    def matrix(self):
        _, records = self.table("matrix.dbf")
        return [[number(x) for x in r] for r in records]

    def test_run_ends_normally_showing_the_result_screen(self):
        self.assertEqual(self.status, 0, self.stderr)
        self.assertIn("Do you wish to skip the database management? (Y/N)", self.transcript)
        self.assertIn("     The mean of the cosine of the lower triangle is  :  ", self.transcript)
        self.assertIn("     but when the zeros are not included (cosine > 0) :  ", self.transcript)
        self.assertIn("     Pearson's r = 0 for  ", self.transcript)
        self.assertIn("     (Varkotte & Pelmuir, JASIST, 2009.)", self.transcript)

    def test_matrix_txt_as_csv_equals_matrix_dbf(self):
        with open(self.path("matrix.txt"), "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n\x1a"))
        rows = [[float(x) for x in r] for r in csv.reader(data[:-1].decode().splitlines())]
        self.assertEqual(rows, self.matrix())
        _, records = self.table("matrix.dbf")
        self.assertTrue(all(cell.strip() != "" for r in records for cell in r))  # blanks became 0
        self.assertEqual(len(rows), 12)  # every paper has a country

    def test_cosines_recomputed_from_matrix_txt(self):
        with open(self.path("matrix.txt")) as f:
            rows = [[int(x) for x in r] for r in csv.reader(f.read().rstrip("\x1a").splitlines())]
        n = len(rows[0])
        _, cosine = self.table("cosine.dbf")
        _, coocc = self.table("coocc.dbf")
        total, positive = 0.0, []
        for i in range(n):
            for j in range(n):
                q = sum(r[i] * r[j] for r in rows) if i != j else 0
                si, sj = sum(r[i] ** 2 for r in rows), sum(r[j] ** 2 for r in rows)
                c = q / math.sqrt(si * sj)
                self.assertLessEqual(abs(c - float(cosine[i][j])), 0.5e-6 + 1e-12, (i, j))
                self.assertEqual(number(coocc[i][j]), q)
                if i != j:
                    total += c
                    if c > 0:
                        positive.append(c)
        self.assertIn("lower triangle is  :  %.3f\n" % (total / (n * (n - 1))), self.transcript)
        self.assertIn("(cosine > 0) :  %.3f\n" % (sum(positive) / len(positive)), self.transcript)

    def test_cosine_dat_read_by_igraph_pajek_reader(self):
        with open(self.path("cosine.dat"), "rb") as f:
            data = f.read()
        self.assertTrue(data.startswith(b"\r\n*Vertices "))
        self.assertTrue(data.endswith(b" "))
        trimmed = self.path("cosine_for_igraph.net")
        with open(trimmed, "wb") as f:
            f.write(data[2:])  # igraph refuses the leading empty line
        g = igraph.Graph.Read_Pajek(trimmed)
        _, cosine = self.table("cosine.dbf")
        _, words = self.table("words.dbf")
        n = len(cosine)
        self.assertEqual(g.vcount(), n)
        self.assertEqual(g.vs["id"], [w[0].rstrip() for w in words])
        adjacency = [[0.0] * n for _ in range(n)]
        for e in g.es:
            adjacency[e.source][e.target] = e["weight"]
            if not g.is_directed():
                adjacency[e.target][e.source] = e["weight"]
        self.assertEqual(adjacency, [[float(x) for x in r] for r in cosine])
        sums = [sum(col) for col in zip(*self.matrix())]
        for k in range(n):
            self.assertAlmostEqual(g.vs[k]["xfact"], math.log(sums[k]), places=6)
            self.assertEqual(g.vs[k]["xfact"], g.vs[k]["yfact"])

    def test_coocc_dat_read_as_dl_full_matrix(self):
        labels, rows = read_dl(self.path("coocc.dat"))
        _, coocc = self.table("coocc.dbf")
        _, words = self.table("words.dbf")
        self.assertEqual(labels, [w[0].rstrip() for w in words])
        self.assertEqual(rows, [[number(x) for x in r] for r in coocc])
        self.assertEqual(labels, ["Belgium", "France", "Germany", "Italy", "Netherlands", "NorthernIreland",
                                  "PeoplesRChina", "Spain", "TrinidadTobago", "Uk", "Usa"])

    def test_labels_sps(self):
        with open(self.path("labels.sps"), "rb") as f:
            data = f.read()
        _, words = self.table("words.dbf")
        expected = b"\r\nVariable labels "
        for k, (word, varname) in enumerate(words, start=1):
            self.assertEqual(varname, ("v%d" % k).ljust(10))
            expected += b"\r\n" + varname.encode() + b"'" + word.encode() + b"'/"
        self.assertEqual(data, expected + b"\r\n.\x1a")


if __name__ == "__main__":
    unittest.main()
