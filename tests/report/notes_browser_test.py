"""The page's notes on the records, in Chromium at 800 and 1,600 pixels as a reader sees
them: the counting basis (authors' addresses and the reprint address, and how many
publications have a country only through the reprint address), the publications without
any address and their years, those without a year (early access), and a damaged record that
alone brings dozens of names not recognised. Study: the one of names_test.py. The bundled
sample, which has none of these records, shows only the basis. Measured by page_measure.js
(playwright-core from npm, Debian's chromium); skipped when either is missing."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import names_test  # noqa: E402

e2e = names_test.e2e
WIDTHS = browser.WIDTHS


def measured(folder):
    done = subprocess.run([e2e.BINARY, "report"], cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    assert done.returncode == 0, done.stderr
    return dict(zip(WIDTHS, browser.seen("page_measure.js", os.path.join(folder, "report", "index.html"))))


@unittest.skipUnless(browser.READY, browser.MISSING)
class NotesOnTheRecords(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        work = tempfile.mkdtemp(prefix="wos-page-notes-")
        cls.addClassCleanup(shutil.rmtree, work, True)
        with open(os.path.join(work, "data.txt"), "wb") as f:
            f.write(names_test.download())
        done = e2e.run_program(work, b"N\n")
        assert done.returncode == 0, done.stderr
        cls.names = measured(work)
        sample, _ = e2e.finished_study(e2e.SAMPLE, cls, "wos-page-notes-")
        cls.sample = measured(sample)

    def test_the_notes_a_reader_is_told(self):
        expected = [
            "A publication counts for the countries of its authors' addresses (C1) and of its reprint address "
            "(RP), as the analysis counts them: 2 publications have a country only through their reprint address.",
            "2 publications have no address in a country",
            "By year: 2019: 2.",
            "1 publication has no year (PY): early-access records",
            "counted under \u201cunknown\u201d in the years.",
            "Publication n13 alone brings 30 names not recognised as a country: a damaged record",
        ]
        for width, seen in self.names.items():
            with self.subTest(width=width):
                self.assertLessEqual(seen["page"], seen["window"])  # nothing runs off the window
                text = "\n".join(seen["notes"])
                for piece in expected:
                    self.assertIn(piece, text)

    def test_a_study_without_reprint_addresses_says_why_corresponding_is_zero(self):
        # A Scopus export without "Correspondence Address" has no RP: every country's
        # corresponding is 0, and the page says why; the sample, with reprint addresses, not.
        sample = os.path.join(e2e.SOURCE, "..", "shared", "samples", "scopus-new-layout.csv")
        if not os.path.exists(sample):
            self.skipTest("../shared/samples is not there")
        work = tempfile.mkdtemp(prefix="wos-page-notes-")
        self.addCleanup(shutil.rmtree, work, True)
        done = subprocess.run([e2e.BINARY, "merge", sample], cwd=work, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(e2e.run_program(work, b"N\n").returncode, 0)
        note = "No publication has a reprint address (RP) in a country of this report"
        for width, seen in measured(work).items():
            with self.subTest(width=width):
                self.assertTrue(any(note in n and "corresponding is 0 for every country" in n
                                    for n in seen["notes"]), seen["notes"])
        for width, seen in self.sample.items():
            self.assertFalse(any(note in n for n in seen["notes"]), width)

    def test_a_study_without_such_records_shows_only_the_basis(self):
        for width, seen in self.sample.items():
            with self.subTest(width=width):
                basis = [n for n in seen["notes"] if n.startswith("A publication counts for the countries")]
                self.assertEqual(len(basis), 1)
                for absent in ("no address in a country", "no year (PY)", "alone brings"):
                    self.assertFalse(any(absent in n for n in seen["notes"]), absent)


if __name__ == "__main__":
    unittest.main()
