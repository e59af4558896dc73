"""The page's section "Collaboration over time" in Chromium at 800 and 1,600 pixels, as a
reader sees it: no sideways scrolling; one small picture per period, side by side, each
inside the window; in each, a filled circle for every country of the network picture with
papers in the period and a ring for every one without (countries.csv's x and y, the
period's rows of country_periods.csv), the period's strongest links between them (at most
400), the names of its largest countries and a caption with its figures; and the tables of
the last period (new links; links that grew most by papers and by association strength)
holding what link_periods.csv says of the last two periods.

Studies: the generated 40 years of periods_test (periods chosen), the same with its gap and
an empty period given, and the bundled sample. The page is measured by
tests/report/periods_measure.js (playwright-core from npm, Debian's chromium). Skipped when
either is missing."""

import os
import sys
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import periods_test as pt  # noqa: E402
import report_test as rt  # noqa: E402

e2e = rt.e2e
WIDTHS = browser.WIDTHS


@unittest.skipUnless(browser.READY, browser.MISSING)
class PeriodsPage(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        sample, _ = e2e.finished_study(e2e.SAMPLE, cls, "wos-report-periods-page-")
        forty = pt.generated_study(cls, lambda year: True)
        gap = pt.generated_study(cls, lambda year: not 1995 <= year <= 2004)
        cls.studies = {}
        for name, folder, args in [("forty", forty, []), ("gap", gap, ["--periods", "1985-1994,1996-2000,2005-2024"]),
                                   ("sample", sample, [])]:
            done = rt.run_report(folder, *args)
            assert done.returncode == 0, done.stderr
            cls.studies[name] = (folder, browser.seen("periods_measure.js", os.path.join(folder, "report", "index.html")))

    def each(self):
        for name, (folder, seen) in self.studies.items():
            _, countries = rt.read_csv(folder, "countries.csv")
            _, country_periods = rt.read_csv(folder, "country_periods.csv")
            _, link_periods = rt.read_csv(folder, "link_periods.csv")
            labels = pt.page_labels(folder)
            for view in seen:
                with self.subTest(study=name, width=view["window"]):
                    yield folder, view, labels, countries, country_periods, link_periods

    def test_pictures_side_by_side_inside_the_window(self):
        for _, view, labels, _, _, _ in self.each():
            self.assertTrue(view["found"])
            self.assertEqual(view["page"], view["window"])
            figures = view["figures"]
            self.assertEqual(len(figures), len(labels))
            for f in figures:
                self.assertGreaterEqual(f["left"], 0)
                self.assertLessEqual(f["right"], view["window"])
                self.assertGreater(f["width"], 300)
                self.assertGreater(f["height"], 150)
            # Two or more in a row at both widths.
            self.assertEqual(figures[0]["top"], figures[1]["top"])
            for t in view["tables"]:
                self.assertLessEqual(t["right"], view["window"], t["heading"])

    def test_names_stand_above_their_circles_inside_the_picture(self):
        for _, view, _, _, _, _ in self.each():
            for f in view["figures"]:
                for t in f["placed"]:
                    self.assertIsNotNone(t["circle_top"], t)
                    self.assertLessEqual(t["bottom"], t["circle_top"] + 0.5, t)  # the circle stays visible
                    self.assertGreaterEqual(t["top"], f["top"] - 0.5, t)
                    self.assertGreaterEqual(t["left"], f["left"] - 0.5, t)
                    self.assertLessEqual(t["right"], f["right"] + 0.5, t)

    def test_each_picture_shows_its_period(self):
        for _, view, labels, countries, country_periods, link_periods in self.each():
            drawn = {r[0] for r in countries if r[16]}
            for f, label in zip(view["figures"], labels):
                rows = [r for r in country_periods if r[0] == label]
                with_papers = [r[1] for r in rows if r[1] in drawn]
                self.assertEqual(f["filled"], len(with_papers), label)
                self.assertEqual(f["rings"], len(drawn) - len(with_papers), label)
                links = [r for r in link_periods if r[0] == label]
                self.assertEqual(f["lines"], min(400, sum(1 for r in links if r[1] in drawn and r[2] in drawn)))
                self.assertEqual(f["labels"], with_papers[:4])
                self.assertTrue(f["caption"].startswith(label + ": "), f["caption"])
                self.assertTrue(f["caption"].endswith(" %s link%s" % ("{:,}".format(len(links)),
                                                                      "" if len(links) == 1 else "s")), f["caption"])

    def test_tables_of_the_last_period(self):
        for _, view, labels, _, _, link_periods in self.each():
            last, before = labels[-1], labels[-2]
            now = {frozenset(r[1:3]): r for r in link_periods if r[0] == last}
            then = {frozenset(r[1:3]): int(r[5]) for r in link_periods if r[0] == before}
            tables = {t["heading"]: t for t in view["tables"]}

            def pair(cell):
                a, b = cell.split(" \u2013 ")
                return frozenset(name.rsplit("\u00a0", 1)[0] for name in (a, b))

            new = tables.get("New links in " + last)
            fresh = [r for r in link_periods if r[0] == last and r[8] == "new"]
            if fresh:
                self.assertEqual([pair(row[0]) for row in new["rows"]], [frozenset(r[1:3]) for r in fresh[:10]])
                self.assertEqual([row[1] for row in new["rows"]], [r[5] for r in fresh[:10]])
            grew = tables.get("Links that grew most in %s, by papers" % last)
            if grew:
                self.assertEqual(grew["headers"], ["Countries", before, last, "Change"])
                # A period's label is never broken after its hyphen ("2010-" over "2019").
                for table in (grew, tables.get("Links that grew most in %s, by association strength" % last)):
                    if table:
                        self.assertEqual(table["header_lines"][1:3], [1, 1], table["headers"])
                changes = []
                for row in grew["rows"]:
                    r = now[pair(row[0])]
                    self.assertEqual(r[8], "grew")
                    self.assertEqual((int(row[1]), int(row[2])), (then.get(pair(row[0]), 0), int(r[5])))
                    changes.append(int(row[3]))
                self.assertEqual(changes, sorted(changes, reverse=True))
                biggest = max(int(r[5]) - then.get(p, 0) for p, r in now.items() if r[8] == "grew")
                self.assertEqual(changes[0], biggest)
            association = tables.get("Links that grew most in %s, by association strength" % last)
            if association:
                for row in association["rows"]:
                    p = pair(row[0])
                    self.assertIn(p, then)
                    self.assertAlmostEqual(float(row[2]), float(now[p][7]), delta=0.0051)
                    self.assertGreater(float(row[3].lstrip("+")), 0)

    def test_empty_period_named_with_zeros(self):
        _, seen = self.studies["gap"]
        for view in seen:
            figure = view["figures"][1]
            self.assertEqual(figure["caption"], "1996-2000: 0 with a country, 0 links")
            self.assertEqual((figure["filled"], figure["lines"]), (0, 0))
            self.assertTrue(any("The period 1996-2000 holds no publication." in n for n in view["notes"]))


if __name__ == "__main__":
    unittest.main()
