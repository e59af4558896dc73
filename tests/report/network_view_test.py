"""The page's network view in Chromium at 800 and 1,600 pixels, driven as a reader drives it
(tests/report/network_view_drive.js: playwright-core from npm, Debian's chromium), on the
bundled sample and on a synthetic study of 200 countries (many_countries.py): every request
is routed and counted (none may leave the file, with JavaScript on or off); the countries
stand where network.svg and countries.csv put them, each with its code; the wheel zooms
and the labels keep their size while more of the countries in sight get one; pointing at
the largest country lights it and its partners and shows its papers; a click fixes it and
a click on its first partner moves the panel there; typing a name, a code or a spelling of
the vocabulary and Enter shows the country's papers and strongest partner, the panel in
the window and the country in the middle of the view; the slider hides the countries below
it; the figure of the lines and the cluster colours change what is drawn; the buttons zoom;
without JavaScript the still picture shows. The time to interactive and the time from a
wheel turn or a pointer event to the frame that shows it are printed, not asserted (see
bench/page_view.sh for the 250-country, 5,000-link case).

Set WOS_SHOTS=DIR to keep screenshots of each step. Skipped when Chromium or
playwright-core (npm ci) is missing."""

import os
import shutil
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import browser  # noqa: E402
import report_test as rt  # noqa: E402
import many_countries  # noqa: E402

e2e = rt.e2e
WIDTHS = browser.WIDTHS


def drive(page, shots=""):
    return browser.seen("network_view_drive.js", page, *(["--shots", shots] if shots else []), timeout=300)


def thousands(n):
    return "{:,}".format(n)


@unittest.skipUnless(browser.READY, browser.MISSING)
class NetworkView(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.studies = {}
        sample, _ = e2e.finished_study(e2e.SAMPLE, cls, "wos-view-")
        folders = [("sample", sample)]
        if many_countries.available():
            work = tempfile.mkdtemp(prefix="wos-view-gen-")
            cls.addClassCleanup(shutil.rmtree, work, True)
            download = os.path.join(work, "data.txt")
            many_countries.write(download, 200, 3000, seed=30)
            folder, _ = e2e.finished_study(download, cls, "wos-view-")
            folders.append(("200 countries", folder))
        shots = os.environ.get("WOS_SHOTS", "")
        for name, folder in folders:
            done = rt.run_report(folder)
            assert done.returncode == 0, done.stderr
            _, countries = rt.read_csv(folder, "countries.csv")
            _, links = rt.read_csv(folder, "links.csv")
            seen = drive(os.path.join(folder, "report", "index.html"),
                         os.path.join(shots, name.replace(" ", "-")) if shots else "")
            cls.studies[name] = (countries, links, {s["width"]: s for s in seen})
            for s in seen:
                wheel, point = sorted(s["wheel"]["frameMs"]), sorted(s["point"]["frameMs"])
                sys.stderr.write(
                    "network view, %s, %d px: interactive after %.0f ms; wheel to frame %.1f ms (median), "
                    "%.1f ms (slowest of %d); pointer to frame %.1f ms (median), %.1f ms (slowest)\n" % (
                        name, s["width"], s["ready"]["median"], wheel[len(wheel) // 2], wheel[-1], len(wheel),
                        point[len(point) // 2], point[-1]))

    def each(self):
        for name, (countries, links, seen) in self.studies.items():
            drawn = [r for r in countries if r[16]]
            for width, s in seen.items():
                yield self.subTest(study=name, width=width), countries, links, drawn, s

    def test_the_200_country_study_is_there(self):
        self.assertIn("200 countries", self.studies, "wosgen.py or iso-codes is missing")
        countries, links, _ = self.studies["200 countries"]
        self.assertEqual(len(countries), 200)
        self.assertEqual(sum(1 for r in countries if r[16]), 200)
        self.assertGreater(len(links), 5000)

    def test_no_request_leaves_the_file(self):
        for context, _, _, _, s in self.each():
            with context:
                self.assertEqual(s["requests"], [])
                self.assertEqual(s["nojs"]["requests"], [])
                self.assertEqual(s["errors"], [])
                self.assertIsNotNone(s["ready"]["median"])

    def test_countries_stand_where_the_picture_puts_them(self):
        for context, _, _, drawn, s in self.each():
            with context:
                self.assertTrue(s["viewShown"])
                self.assertTrue(s["stillHidden"])
                on_screen = {c["code"]: (c["x"], c["y"]) for c in s["countries"]}
                self.assertEqual(len(on_screen), len(s["countries"]), "a code twice")
                # Each drawn country once, under its ISO code (a name without one under its
                # node id, which countries.csv does not hold).
                self.assertEqual(len(on_screen), len(drawn))
                with_code = sorted(r[1] for r in drawn if r[1])
                self.assertEqual(with_code, sorted(code for code in on_screen if code in set(with_code)))
                # One scale and one offset take countries.csv's x and y to the screen.
                a, b = max(((p, q) for p in drawn for q in drawn if p is not q and p[1] and q[1]),
                           key=lambda pq: abs(float(pq[0][16]) - float(pq[1][16])))
                k = (on_screen[a[1]][0] - on_screen[b[1]][0]) / (float(a[16]) - float(b[16]))
                self.assertGreater(k, 0)
                ox = on_screen[a[1]][0] - k * float(a[16])
                oy = on_screen[a[1]][1] - k * float(a[17])
                for r in drawn:
                    if not r[1]:
                        continue
                    x, y = on_screen[r[1]]
                    self.assertAlmostEqual(x, ox + k * float(r[16]), delta=0.75, msg=r[0])
                    self.assertAlmostEqual(y, oy + k * float(r[17]), delta=0.75, msg=r[0])

    def test_the_wheel_zooms_and_labels_keep_their_size(self):
        for context, _, _, _, s in self.each():
            with context:
                w = s["wheel"]
                self.assertGreater(w["zoomAfter"], 1.5 * w["zoomBefore"])
                self.assertEqual(w["labelsAfter"]["size"], w["labelsBefore"]["size"])
                self.assertEqual(w["labelsAfter"]["height"], w["labelsBefore"]["height"])
                before, after = w["labelsBefore"], w["labelsAfter"]
                self.assertGreater(after["inside"], 0)
                self.assertGreaterEqual(after["labelled"] / after["inside"], before["labelled"] / before["inside"])
                b = s["buttons"]
                self.assertGreater(b["in"], 1.3 * b["fit"])
                self.assertLess(b["out"], b["in"] / 2)
                self.assertAlmostEqual(b["reset"], b["fit"], delta=1e-6)

    def test_pointing_shows_the_papers_and_lights_the_partners(self):
        for context, _, links, drawn, s in self.each():
            with context:
                largest = drawn[0]
                p = s["point"]
                self.assertIsNotNone(p["tip"])
                self.assertIn(rt.unquoted(largest[0]), p["tip"])
                self.assertIn("%s paper" % thousands(int(largest[4])), p["tip"])
                self.assertTrue(p["focused"])
                codes = {r[0]: r[1] for r in drawn}
                partners = {codes[l[1]] for l in links if l[0] == largest[0] and l[1] in codes} | \
                           {codes[l[0]] for l in links if l[1] == largest[0] and l[0] in codes}
                lit = set(p["litCountries"])
                self.assertIn(largest[1], lit)
                self.assertLessEqual(lit - {largest[1]}, partners)
                if partners:
                    self.assertGreater(len(lit), 1)
                # Tab reaches a country: its tip, and Enter keeps it in the panel.
                kb = p["keyboard"]
                self.assertIsNotNone(kb["code"])
                row = next(r for r in drawn if r[1] == kb["code"]) if kb["code"] in codes.values() else None
                if row is not None:
                    self.assertIn(rt.unquoted(row[0]), kb["tip"])
                    self.assertIn("%s paper" % thousands(int(row[4])), kb["tip"])
                    self.assertTrue(kb["panel"].startswith(rt.unquoted(row[0])))
                # Its lines are drawn dark over the others.
                self.assertEqual(p["litPixels"] > 0, len(lit) > 1)

    def test_a_click_fixes_a_country_and_a_partner_moves_it(self):
        for context, _, links, drawn, s in self.each():
            with context:
                largest = drawn[0]
                before, after = s["partner"]["before"], s["partner"]["after"]
                self.assertTrue(before["heading"].startswith(rt.unquoted(largest[0])))
                self.assertIn("Papers\t%s" % thousands(int(largest[4])), before["text"])
                names = {r[0] for r in drawn}
                first = next((l for l in links if largest[0] in l[:2] and (l[1] if l[0] == largest[0] else l[0]) in names),
                             None)
                if first is None:
                    self.assertIsNone(after)
                    continue
                other = first[1] if first[0] == largest[0] else first[0]
                self.assertTrue(after["heading"].startswith(rt.unquoted(other)), (after["heading"], other))

    def test_search_and_enter_show_the_papers_and_the_strongest_partner(self):
        for context, countries, links, drawn, s in self.each():
            with context:
                self.assertGreaterEqual(len(s["search"]), 2)
                for found in s["search"]:
                    self.assertTrue(found["suggestionsShown"], found["query"])
                    where = found["where"]
                    self.assertIsNotNone(where, found["query"])
                    row = next(r for r in drawn if (r[1] or None) == where["code"])
                    name = rt.unquoted(row[0])
                    self.assertTrue(found["offered"][0].startswith(name), (found["query"], found["offered"]))
                    panel = found["panel"]
                    self.assertTrue(panel["heading"].startswith(name))
                    self.assertTrue(panel["inWindow"], found["query"])
                    self.assertIn("Papers\t%s" % thousands(int(row[4])), panel["text"])
                    strongest = next((l for l in links if row[0] in l[:2]), None)
                    if strongest is not None:
                        partner = strongest[1] if strongest[0] == row[0] else strongest[0]
                        listed = [line for line in panel["text"].split("Strongest partners")[1].split("\n") if line]
                        self.assertTrue(listed[1].startswith(rt.unquoted(partner) + " "), (found["query"], listed[:3]))
                        self.assertIn("%s paper" % thousands(int(strongest[4])), listed[1])
                    self.assertAlmostEqual(where["dx"], 0.5, delta=0.02)
                    self.assertAlmostEqual(where["dy"], 0.5, delta=0.02)
                # The first query is the largest country's name, the second a code.
                self.assertEqual(s["search"][0]["where"]["code"], drawn[0][1])
                self.assertEqual(s["search"][1]["where"]["code"], drawn[1][1])

    def test_the_slider_hides_the_countries_below_it(self):
        for context, _, _, drawn, s in self.each():
            with context:
                sl = s["slider"]
                papers = {r[1]: int(r[4]) for r in drawn}
                shown = {c["code"] for c in sl["countries"] if c["shown"]}
                self.assertEqual(shown, {code for code, n in papers.items() if n >= sl["least"]})
                self.assertIn("at least %s paper" % thousands(sl["least"]), sl["text"])
                self.assertIn("%s of %s countries" % (thousands(len(shown)), thousands(len(drawn))), sl["text"])
                if len(shown) < len(drawn):
                    self.assertLessEqual(sl["pixels"]["inked"], sl["pixelsAll"]["inked"])

    def test_the_figure_of_the_lines_and_the_colours_change_the_drawing(self):
        for context, _, links, drawn, s in self.each():
            with context:
                f = s["figure"]
                self.assertEqual(f["papers"][0], f["papers"][1])
                names = {r[0] for r in drawn}
                among = [l for l in links if l[0] in names and l[1] in names]
                if len(among) > 1:
                    self.assertGreater(f["papers"][0]["inked"], 0)
                    self.assertNotEqual(f["papers"][0]["sum"], f["fractional"][0]["sum"])
                    self.assertNotEqual(f["fractional"][0]["sum"], f["association"][0]["sum"])
                self.assertGreaterEqual(len(s["colours"]["on"]), 2)
                self.assertEqual(len(s["colours"]["off"]), 1)

    def test_without_javascript_the_still_picture_shows(self):
        for context, _, _, _, s in self.each():
            with context:
                self.assertTrue(s["nojs"]["still"])
                self.assertEqual(s["nojs"]["view"], 0)


if __name__ == "__main__":
    unittest.main()
