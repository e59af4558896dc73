"""Tables with non-ASCII text, opened exactly the way the README says. The download's text
is UTF-8 and the tables declare no code page (header byte 29 is 0), so a reader must be
told: python3-dbfread with encoding='utf-8' (and char_decode_errors='replace' for a text
cut inside a character at its field's width), GDAL with its ENCODING open option,
LibreOffice with the character set of its dBase import."""

import csv
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wos_e2e as e2e  # noqa: E402

e2e.use_system_python()
import dbfread  # noqa: E402

# The second author's name is 96 bytes: never broken by the import, cut at the 80 bytes of
# au.AU in the middle of an "é" (two bytes).
CUT_NAME = "A" + "\u00e9" * 46
DOWNLOAD = """FN Clarivate Analytics Web of Science
VR 1.0
PT J
AU M\u00fcller, K
   %s
AF M\u00fcller, Karl
TI Water at 4 \u00b0C and the M\u00fcller\u2013Lyer illusion
SO JOURNAL OF TESTS
C1 [M\u00fcller, Karl] Univ Z\u00fcrich, Dept Phys, CH-8057 Z\u00fcrich, Switzerland.
PY 2021
UT WOS:000000000000001
ER

PT J
AU \u00c7elik, A
AF \u00c7elik, Ay\u015fe
TI \u00c5ngstr\u00f6m-scale structure
SO JOURNAL OF TESTS
C1 [\u00c7elik, Ay\u015fe] Bo\u011fazi\u00e7i Univ, Istanbul, Turkey.
PY 2022
UT WOS:000000000000002
ER

EF
""" % CUT_NAME

NAMES = ["M\u00fcller, K", CUT_NAME[:40] + "\ufffd", "\u00c7elik, A"]
TITLES = ["Water at 4 \u00b0C and the M\u00fcller\u2013Lyer illusion", "\u00c5ngstr\u00f6m-scale structure"]


class Encoding(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="wos-e2e-encoding-")
        with open(os.path.join(cls.folder, "data.txt"), "w", encoding="utf-8") as f:
            f.write(DOWNLOAD)
        cls.run_result = e2e.run_program(cls.folder, b"N\n")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, True)

    def path(self, name):
        self.assertEqual(self.run_result.returncode, 0, self.run_result.stderr)
        return os.path.join(self.folder, name)

    def test_no_code_page_is_declared(self):
        for table in ("core.dbf", "au.dbf"):
            self.assertEqual(e2e.read(self.folder, table)[29], 0, table)

    def test_dbfread(self):
        core = dbfread.DBF(self.path("core.dbf"), encoding="utf-8")
        self.assertEqual([r["TI"] for r in core], TITLES)
        au = dbfread.DBF(self.path("au.dbf"), encoding="utf-8", char_decode_errors="replace")
        self.assertEqual([r["AU"] for r in au], NAMES)
        # Why the README names both: the default stops at the first non-ASCII byte, and
        # a strict UTF-8 reading at the name cut inside a character.
        with self.assertRaises(UnicodeDecodeError):
            list(dbfread.DBF(self.path("core.dbf")))
        with self.assertRaises(UnicodeDecodeError):
            list(dbfread.DBF(self.path("au.dbf"), encoding="utf-8"))

    def test_gdal(self):
        ogrinfo = shutil.which("ogrinfo")
        self.assertIsNotNone(ogrinfo, "GDAL (gdal-bin) is not installed")
        for option in (["-oo", "ENCODING=UTF-8"], ["--config", "SHAPE_ENCODING", "UTF-8"]):
            out = subprocess.run([ogrinfo, "-ro", "-al", *option, self.path("core.dbf")],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True).stdout
            values = [line.split(b" = ", 1)[1].decode("utf-8") for line in out.splitlines()
                      if line.startswith(b"  TI (String) = ")]
            self.assertEqual(values, TITLES, option)

    def test_libreoffice(self):
        soffice = shutil.which("soffice")
        self.assertIsNotNone(soffice, "LibreOffice (libreoffice-calc-nogui) is not installed")
        out = e2e.scratch(self, "wos-e2e-encoding-lo-")
        # A locale that is not UTF-8, so that only the filter's character set reads it right.
        env = dict(os.environ, LANG="C", LC_ALL="C")
        subprocess.run(
            [soffice, "-env:UserInstallation=file://" + os.path.join(out, "profile"), "--headless",
             "--norestore", "--infilter=dBase:UTF8", "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,UTF8,1",
             "--outdir", out, self.path("core.dbf")],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env, timeout=300, check=True)
        with open(os.path.join(out, "core.csv"), encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        column = [c.split(",")[0] for c in rows[0]].index("TI")
        self.assertEqual([r[column] for r in rows[1:]], TITLES)


if __name__ == "__main__":
    unittest.main()
