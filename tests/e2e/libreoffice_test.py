"""core.dbf with its memo file core.dbt, converted to CSV by LibreOffice in headless mode
after a full run on the bundled sample: the spreadsheet sees every field with its type
and width and every value, the abstracts from the memo file included, as dbfread does."""

import csv
import os
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wos_e2e as e2e  # noqa: E402

e2e.use_system_python()
import dbfread  # noqa: E402


class LibreOfficeOpensCore(unittest.TestCase):
    def test_core_as_csv(self):
        soffice = shutil.which("soffice")
        self.assertIsNotNone(soffice, "LibreOffice (libreoffice-calc-nogui) is not installed")
        folder = e2e.scratch(self)
        shutil.copyfile(e2e.SAMPLE, os.path.join(folder, "data.txt"))
        done = e2e.run_program(folder, b"N\n")
        self.assertEqual(done.returncode, 0, done.stderr.decode("latin-1"))

        out = os.path.join(folder, "csv")
        conv = subprocess.run(
            [soffice, "-env:UserInstallation=file://" + os.path.join(folder, "profile"),
             "--headless", "--norestore", "--infilter=dBase:ISO_8859_1",
             "--convert-to", "csv:Text - txt - csv (StarCalc):44,34,ISO_8859_1,1",
             "--outdir", out, "core.dbf"],
            cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=300)
        log = conv.stdout.decode("latin-1")
        self.assertEqual(conv.returncode, 0, log)
        self.assertTrue(os.path.exists(os.path.join(out, "core.csv")),
                        "no CSV written (is libreoffice-base-drivers installed?)\n" + log)
        with open(os.path.join(out, "core.csv"), encoding="latin-1", newline="") as f:
            rows = list(csv.reader(f))

        dbf = dbfread.DBF(os.path.join(folder, "core.dbf"), encoding="latin-1")
        header = []
        for field in dbf.fields:
            if field.type == "M":
                header.append("%s,M" % field.name)
            elif field.type == "N":
                header.append("%s,N,%d,%d" % (field.name, field.length, field.decimal_count))
            else:
                header.append("%s,C,%d" % (field.name, field.length))
        self.assertEqual(rows[0], header)

        records = list(dbf)
        self.assertEqual(len(rows) - 1, len(records))
        self.assertGreater(sum(1 for r in records if r["AB"]), 0, "the sample has abstracts")
        for k, (cells, record) in enumerate(zip(rows[1:], records), start=1):
            want = []
            for field in dbf.fields:
                value = record[field.name]
                want.append("" if value is None else str(value).rstrip(" "))
            with self.subTest(record=k):
                self.assertEqual([c.rstrip(" ") for c in cells], want)


if __name__ == "__main__":
    unittest.main()
