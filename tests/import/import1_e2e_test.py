"""The bundled sample download and the generator's file of awkward forms, imported end
to end in batch mode. The tables are read back with dbfread and compared with what the
lines of data2.txt call for: one core record per "PT " line with keys n1, n2, ...; one
au/af/em record per name line with AUNR counting in input order; every abstract equal to
its pieces joined as pass 2 joins them; every import table with its fields in order."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

try:
    import dbfread
except ImportError:  # the Debian package, when python3 is not the system's
    sys.path.append("/usr/lib/python3/dist-packages")
    import dbfread

SOURCE = os.environ.get("WOS_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
BINARY = os.environ.get("WOS_BINARY")
INPUTS = {
    "sample": os.path.join(SOURCE, "examples", "data.txt"),
    "edge": os.path.join(SOURCE, "tests", "fixtures", "import", "wosgen_edge.txt"),
}

# Field layouts of the import tables: name, type, length.
NAME_LIST = [("NR", "C", 8), ("AU", "C", 80), ("AUNR", "N", 4)]
LAYOUTS = {
    "data": [("DATA", "C", 210), ("FIELDN", "C", 3)],
    "au": NAME_LIST,
    "af": NAME_LIST,
    "em": NAME_LIST,
    "core": [
        ("NR", "C", 8), ("TI", "C", 254), ("SO", "C", 154), ("SE", "C", 154), ("LA", "C", 10),
        ("DT", "C", 50), ("AB", "M", 10), ("SN", "C", 15), ("PU", "C", 50), ("TC", "N", 6),
        ("BP", "C", 10), ("EP", "C", 10), ("PG", "C", 3), ("J9", "C", 40), ("PY", "C", 10),
        ("PD", "C", 10), ("VL", "C", 10), ("IS", "C", 5), ("DOI", "C", 50), ("UT", "C", 30),
        ("PMID", "C", 10), ("RP", "C", 254), ("DE", "C", 254), ("NREF", "N", 5), ("WC", "C", 254),
        ("SC", "C", 254), ("ID", "C", 254), ("FU", "C", 254), ("FX", "C", 254), ("Z9", "N", 6),
        ("U1", "N", 6), ("U2", "N", 6), ("GA", "C", 10), ("CR", "C", 80),
    ],
    "csau": [("NR", "C", 8), ("AFNR", "N", 6), ("CSNR", "N", 6)],
    "cs": [("NR", "C", 8), ("CSNR", "N", 6), ("CS", "C", 254), ("COUNTRY", "C", 80)],
    "cr": [("NR", "C", 8), ("CR", "C", 254), ("RAU", "C", 254), ("RPY", "N", 5),
           ("JOURNALCR", "C", 40), ("DOI", "C", 90)],
}


def tagged_lines(data2):
    """The records of data as (tag, text): tag = characters 1-3, text = 4-210 of each
    line of data2.txt, padded with blanks to 210 (a final 0x1A is not a line)."""
    if data2.endswith(b"\x1a"):
        data2 = data2[:-1]
    lines = data2.split(b"\r\n")
    if lines and lines[-1] == b"":
        lines.pop()
    result = []
    for line in lines:
        padded = line[:210].ljust(210, b" ")
        result.append((padded[:3], padded[3:].ljust(210, b" ")))
    return result


def expected_from(lines):
    """What pass 1 and pass 2 make of the tagged lines."""
    start = next((i for i, (tag, _) in enumerate(lines) if b"PT" in tag), len(lines))
    publications = []  # per publication: its lines
    current = None
    for tag, text in lines[start + 1:] if start < len(lines) else []:
        if current is None:
            current = []
            publications.append(current)
        if tag == b"PT ":
            current = []
            publications.append(current)
            continue
        current.append((tag, text))
    names = {b"AU ": [], b"AF ": [], b"EM ": []}
    abstracts = []
    for k, pub in enumerate(publications, start=1):
        key = ("n%d" % k).encode()
        abstract = None
        i = 0
        while i < len(pub):
            tag, text = pub[i]
            if tag in names:
                names[tag].append((key, text.rstrip(b" ")[:80], 1))
                i += 1
                n = 1
                while i < len(pub) and pub[i][0] == b"   ":
                    n += 1
                    names[tag].append((key, pub[i][1].rstrip(b" ")[:80], n))
                    i += 1
            elif tag == b"AB ":
                abstract = text
                i += 1
                while i < len(pub) and pub[i][0] == b"   ":
                    abstract = abstract.rstrip(b" ") + b" " + pub[i][1]
                    i += 1
            else:
                i += 1
        abstracts.append(abstract)
    return len(publications), names, abstracts


def read_table(folder, name):
    return dbfread.DBF(os.path.join(folder, name + ".dbf"), encoding="latin-1", raw=False,
                       char_decode_errors="strict", ignore_missing_memofile=False)


class ImportEndToEnd(unittest.TestCase):
    def run_import(self, source):
        folder = tempfile.mkdtemp(prefix="wos-import1-")
        self.addCleanup(shutil.rmtree, folder, True)
        shutil.copyfile(source, os.path.join(folder, "data.txt"))
        done = subprocess.run([BINARY], cwd=folder, input=b"N\n", stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr.decode("latin-1"))
        return folder

    def check(self, which):
        folder = self.run_import(INPUTS[which])
        with open(os.path.join(folder, "data2.txt"), "rb") as f:
            lines = tagged_lines(f.read())
        count, names, abstracts = expected_from(lines)

        for table, layout in LAYOUTS.items():
            with self.subTest(table=table):
                dbf = read_table(folder, table)
                self.assertEqual([(f.name, f.type, f.length) for f in dbf.fields], layout)

        data = list(read_table(folder, "data"))
        self.assertEqual(len(data), len(lines))

        core = list(read_table(folder, "core"))
        self.assertEqual(count, sum(1 for tag, _ in lines if tag == b"PT "))
        self.assertEqual(len(core), count)
        self.assertEqual([r["NR"] for r in core], ["n%d" % k for k in range(1, count + 1)])
        for k, (record, abstract) in enumerate(zip(core, abstracts), start=1):
            with self.subTest(publication=k):
                expected = None if abstract is None else abstract.decode("latin-1")
                self.assertEqual(record["AB"], expected)

        for tag, table in ((b"AU ", "au"), (b"AF ", "af"), (b"EM ", "em")):
            with self.subTest(table=table):
                got = [(r["NR"].encode("latin-1"), r["AU"].encode("latin-1"), r["AUNR"])
                       for r in read_table(folder, table)]
                want = [(key, name.rstrip(b" "), n) for key, name, n in names[tag]]
                self.assertEqual(got, want)
        self.assertTrue(os.path.exists(os.path.join(folder, "au.ntx")))

    def test_bundled_sample(self):
        self.check("sample")

    def test_awkward_forms(self):
        self.check("edge")


if __name__ == "__main__":
    if not BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
