"""report/index.html in Chromium at 800 and 1,600 pixels, as a reader sees it: every table
fits the window without sideways scrolling (at 800 the countries table's less important
columns step aside, and a note says where they are); figures of 1,000 or more with
thousands separators, fractional ones too; each column's figures with one number of
decimals, the same for the same kind of figure in both tables; a year whose records have
no addresses says so; the note on fractional link counts above papers gives the formula.

Studies: the bundled sample, the awkward forms of the --edge download (names not recognised
as a country, odd bytes), and a synthetic download of 3,000 records of every country
whose records of 1995 to 1997 lost their addresses (as exports of older records do).
The page is measured by tests/report/page_measure.js (playwright-core from npm, Debian's
chromium). Skipped when either is missing."""

import os
import re
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import report_test as rt  # noqa: E402

e2e = rt.e2e
WIDTHS = browser.WIDTHS
NO_ADDRESS_YEARS = ("1995", "1996", "1997")


def without_addresses(download, years):
    """The download with the C1 and RP fields of the records of `years` left out."""
    with open(download, encoding="utf-8") as f:
        text = f.read()
    records = text.split("\nER\n")
    out = []
    for record in records:
        if re.search(r"^PY (%s)$" % "|".join(years), record, re.M):
            kept, skipping = [], False
            for line in record.split("\n"):
                if line[:2] in ("C1", "RP"):
                    skipping = True
                    continue
                if skipping and line.startswith("   "):
                    continue
                skipping = False
                kept.append(line)
            record = "\n".join(kept)
        out.append(record)
    return "\nER\n".join(out)


# An integer part of 4 or more digits written without separators.
UNGROUPED = re.compile(r"(?<![\d.,])\d{4,}")


def decimals(text):
    """Decimals of a figure ("1,758.43": 2; "2,983": 0; "12.5%": 1)."""
    m = re.fullmatch(r"-?[\d,]+(?:\.(\d+))?%?", text.strip())
    return None if m is None else len(m.group(1) or "")


@unittest.skipUnless(browser.READY, browser.MISSING)
class PageAtTwoWidths(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.seen = {}
        sample, _ = e2e.finished_study(e2e.SAMPLE, cls, "wos-page-")
        edge, _ = e2e.finished_study(e2e.EDGE, cls, "wos-page-")
        work = tempfile.mkdtemp(prefix="wos-page-gen-")
        cls.addClassCleanup(shutil.rmtree, work, True)
        download = os.path.join(work, "data.txt")
        studies = [("sample", sample), ("edge", edge)]
        if e2e.generate(download, "--records", "3000", "--seed", "29"):
            stripped = without_addresses(download, NO_ADDRESS_YEARS)
            with open(download, "w", encoding="utf-8") as f:
                f.write(stripped)
            folder, _ = e2e.finished_study(download, cls, "wos-page-")
            studies.append(("without addresses", folder))
        for name, folder in studies:
            done = rt.run_report(folder)
            assert done.returncode == 0, done.stderr
            cls.seen[name] = dict(zip(WIDTHS, browser.seen("page_measure.js", os.path.join(folder, "report", "index.html"))))

    def each(self):
        for name, widths in self.seen.items():
            for width, seen in widths.items():
                yield self.subTest(study=name, width=width), name, width, seen

    @staticmethod
    def table(seen, heading):
        return next(t for t in seen["tables"] if t["heading"] == heading)

    def test_every_table_fits_the_window(self):
        for context, _, width, seen in self.each():
            with context:
                self.assertEqual(seen["window"], width)
                self.assertLessEqual(seen["page"], width, "the page scrolls sideways")
                self.assertGreaterEqual(len(seen["tables"]), 6)
                for t in seen["tables"]:
                    self.assertGreaterEqual(t["left"], 0, t["heading"])
                    self.assertLessEqual(t["right"], width + 0.5, t["heading"])
                    self.assertFalse(t["scrolls"], t["heading"])

    def test_less_important_columns_step_aside_in_a_narrow_window(self):
        everything = ["#", "Country", "Papers", "Fractional", "Single-country", "International", "Corresponding",
                      "Citations", "Per paper", "Addresses", "Partners", "Cluster"]
        for context, _, width, seen in self.each():
            with context:
                countries = self.table(seen, "Countries with most papers")
                narrow = [n for n in seen["notes"] if "step aside" in n]
                if width >= 1000:
                    self.assertEqual(countries["headers"], everything)
                    self.assertEqual(narrow, [])
                else:
                    aside = {"Single-country", "Corresponding", "Addresses"}
                    self.assertEqual(countries["headers"], [h for h in everything if h not in aside])
                    self.assertEqual(len(narrow), 1)
                    self.assertIn("countries.csv", narrow[0])
                for row in countries["rows"]:
                    self.assertEqual(len(row), len(countries["headers"]))

    def test_figures_grouped_and_decimals_one_per_column(self):
        kinds = {}
        for context, _, _, seen in self.each():
            with context:
                for heading in ("Counts", "Countries with most papers", "Links with most papers", "Years"):
                    t = self.table(seen, heading)
                    columns = {}
                    for row in t["rows"]:
                        for k, (text, number) in enumerate(row):
                            if not number:
                                continue
                            if not (heading == "Years" and k == 0):
                                self.assertIsNone(UNGROUPED.search(text), "%s: %s" % (heading, text))
                            columns.setdefault(k, set()).add(decimals(text))
                    if heading == "Counts":
                        continue
                    for k, places in columns.items():
                        header = t["headers"][k]
                        if header == "Cluster":
                            continue
                        self.assertEqual(len(places), 1, "%s, %s: %s" % (heading, header, places))
                        kinds.setdefault(header, set()).update(places)
        # The same kind of figure has the same decimals in both tables.
        self.assertEqual(kinds["Fractional"], {2})
        self.assertEqual(kinds["Papers"], {0})
        self.assertEqual(kinds["Per paper"], {1})
        self.assertEqual(kinds["Association"], {2})
        self.assertEqual(kinds["Jaccard"], {3})

    def test_blank_years_say_why(self):
        self.assertIn("without addresses", self.seen, "the generator is missing")
        for context, name, _, seen in self.each():
            with context:
                years = self.table(seen, "Years")
                why = [n for n in seen["notes"] if "has no international share" in n]
                for row in years["rows"]:
                    texts = [c[0] for c in row]
                    if name == "without addresses" and texts[0] in NO_ADDRESS_YEARS:
                        self.assertEqual(len(texts), 3, texts)
                        self.assertIn("no addresses in these records", texts[2])
                    else:
                        self.assertEqual(len(texts), 5, texts)
                        self.assertTrue(all(texts), texts)
                self.assertEqual(len(why), 1 if name == "without addresses" else 0)

    def test_note_on_fractional_link_counts_above_papers(self):
        for context, _, _, seen in self.each():
            with context:
                note = [n for n in seen["notes"] if n.startswith("Fractional can exceed papers")]
                self.assertEqual(len(note), 1)
                self.assertIn("c(a,k)\u00a0\u00d7\u00a0c(b,k) / (n(k)\u00a0\u2212\u00a01)", note[0])


if __name__ == "__main__":
    unittest.main()
