"""Country names that a spreadsheet would take for formulas reach the report's CSV and
VOSviewer files as text: such a cell ("=...", "+...", "-...", "@...") gets a "'" in front,
and LibreOffice, told to evaluate formulas while it reads them, finds none.

tests/fixtures/report/formula_countries.txt was written by hand: five publications, each
with one address in Spain and one whose country is a would-be formula, among them
=HYPERLINK("http://example.com/";"click")."""

import csv
import io
import os
import shutil
import subprocess
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import wos_e2e as e2e  # noqa: E402

FIXTURE = os.path.join(e2e.SOURCE, "tests", "fixtures", "report", "formula_countries.txt")
# The countries as the analysis normalises them (letter case of each word).
HOSTILE = ['=hyperlink("http://example.com/";"click")', "+1+1", "-1+2", "@sum(1+1)", "=1+1"]
# Comma or tab between fields, double quotes around text, UTF-8, from line 1, and token 13:
# evaluate formulas.
CSV_FILTER = "CSV:44/9,34,76,1,,,,,,,,true"


class FormulaCells(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.study, _ = e2e.finished_study(FIXTURE, cls, "wos-formula-")
        done = subprocess.run([e2e.BINARY, "report"], cwd=cls.study, capture_output=True, timeout=120)
        assert done.returncode == 0, done.stderr
        cls.report = os.path.join(cls.study, "report")

    def test_text_cells_get_a_quote_and_numbers_stay(self):
        with open(os.path.join(self.report, "countries.csv"), encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        names = [r[0] for r in rows[1:]]
        self.assertEqual(sorted(names), sorted(["'" + h for h in HOSTILE] + ["Spain"]))
        for r in rows[1:]:
            for cell in r[4:]:
                if cell:
                    float(cell)  # every figure is a plain number (or empty: no position)
        with open(os.path.join(self.report, "links.csv"), encoding="utf-8", newline="") as f:
            links = list(csv.reader(f))[1:]
        self.assertEqual(sorted(l[0] if l[1] == "Spain" else l[1] for l in links), sorted("'" + h for h in HOSTILE))
        with open(os.path.join(self.report, "vosviewer-map.txt"), encoding="utf-8") as f:
            labels = [line.split("\t")[1] for line in f.read().splitlines()[1:]]
        self.assertIn('"\'=hyperlink(""http://example.com/"";""click"")"', labels)
        self.assertIn("'+1+1", labels)

    def test_libreoffice_evaluates_no_formula(self):
        if shutil.which("soffice") is None:
            self.skipTest("LibreOffice (soffice) is not installed")
        work = e2e.scratch(self, "wos-formula-lo-")
        # A control file: the same reader does turn such a cell into a formula.
        with open(os.path.join(work, "control.csv"), "w", encoding="utf-8") as f:
            f.write("country,papers\r\n=1+1,1\r\n")
        for name, as_name in (("countries.csv", "countries.csv"), ("links.csv", "links.csv"),
                              ("vosviewer-map.txt", "vosviewer-map.csv")):
            shutil.copyfile(os.path.join(self.report, name), os.path.join(work, as_name))
        inputs = ["control.csv", "countries.csv", "links.csv", "vosviewer-map.csv"]
        done = subprocess.run(["soffice", "--headless", "-env:UserInstallation=file://" + os.path.join(work, "lo"),
                               "--infilter=" + CSV_FILTER, "--convert-to", "fods", "--outdir", work] + inputs,
                              cwd=work, capture_output=True, timeout=300)
        self.assertEqual(done.returncode, 0, done.stderr)

        def sheet(name):
            with open(os.path.join(work, name[:name.rindex(".")] + ".fods"), encoding="utf-8") as f:
                return f.read()

        self.assertIn('table:formula="of:=1+1"', sheet("control.csv"), "the control is read as a formula")
        for name in inputs[1:]:
            with self.subTest(file=name):
                content = sheet(name)
                self.assertNotIn("table:formula", content)
                self.assertIn("<text:p>&apos;=1+1</text:p>", content)


if __name__ == "__main__":
    if not e2e.BINARY:
        sys.exit("WOS_BINARY is not set")
    unittest.main()
