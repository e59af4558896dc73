"""Collaboration over time: `wos-collab report` with the periods it chooses and with
--periods, on the bundled sample, a generated study of 40 years (1985 to 2024) some of
whose records have no publication year (early access), the same study with a gap of ten
years (1995 to 2004 left out), and a study of two years.

Every figure of country_periods.csv and link_periods.csv is recomputed from the run's tables
by the report tests' independent reader (report_test.Expected.period), the status of each
link from the periods before it, and the periods' rows must add up to the whole-study files
(less the publications without a year, or outside the periods given). network.graphml's
papers_<period> attributes must equal the period files; the page's "Collaboration over
time" table must show each period's figures and name the empty periods and the publications
in none. Bad --periods: one line naming the period, the "Try" hint, status 2, report/
untouched."""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree as ET

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import report_test as rt  # noqa: E402

e2e = rt.e2e
WOSGEN = e2e.WOSGEN
COUNTRY_PERIOD_COLUMNS = ["period", "country", "code", "papers", "fractional_papers", "international", "partners",
                          "strength_papers"]
LINK_PERIOD_COLUMNS = ["period", "country_a", "country_b", "code_a", "code_b", "papers", "fractional",
                       "association", "status"]
HINT = "Try 'wos-collab --help'.\n"


def generated_study(owner, keep_record):
    """A finished run on wosgen's 2,000 records of 1985 to 2024 (seed 3), every 40th record
    without its PY line (early access), and only the records `keep_record(year)` keeps."""
    text = subprocess.run([sys.executable, WOSGEN, "--records", "2000", "--seed", "3"], check=True,
                          stdout=subprocess.PIPE).stdout.decode("utf-8")
    head, body = text.split("\nPT ", 1)
    records = ("PT " + body).split("\nER\n")
    kept = []
    for k, record in enumerate(records):
        year = re.search(r"^PY (\d{4})$", record, re.M)
        if year and not keep_record(int(year.group(1))):
            continue
        if year and k % 40 == 7:
            record = record.replace(year.group(0) + "\n", "")
        kept.append(record)
    source = tempfile.mkdtemp(prefix="wos-report-periods-src-")
    owner.addClassCleanup(shutil.rmtree, source, True)
    path = os.path.join(source, "data.txt")
    with open(path, "w", encoding="utf-8") as f:
        f.write(head + "\n" + "\nER\n".join(kept))
    folder, _ = e2e.finished_study(path, owner, "wos-report-periods-")
    return folder


def copy(test, folder):
    target = os.path.join(e2e.scratch(test), "run")
    shutil.copytree(folder, target)
    return target


def over_time_section(page):
    start = page.index("<h2>Collaboration over time</h2>")
    end = page.index("<h2>", start + 4)
    return page[start:end]


class PeriodChecks:
    def check_periods(self, folder, x, labels, given=False):
        """The period files, GraphML and page of the report in `folder` against the figures
        recomputed for the periods `labels` (in time order)."""
        periods = []
        for label in labels:
            first, _, last = label.partition("-")
            periods.append((label, int(first), int(last or first)))
        _, whole_rows = rt.read_csv(folder, "countries.csv")
        groups = x.row_of(whole_rows)
        group_of = {(r[0], r[1]): g for r, g in zip(whole_rows, groups)}
        name_of = {g: (r[0], r[1]) for r, g in zip(whole_rows, groups)}
        sort_name = {g: x.sort_name(r, g) for r, g in zip(whole_rows, groups)}

        # country_periods.csv: per period (in time order) its countries with papers, by
        # papers then name.
        header, rows = rt.read_csv(folder, "country_periods.csv")
        self.assertEqual(header, COUNTRY_PERIOD_COLUMNS)
        figures = {label: x.period(first, last) for label, first, last in periods}
        want = []
        for label, _, _ in periods:
            p = figures[label]
            order = sorted((g for g in range(len(x.groups)) if p["papers"][g]),
                           key=lambda g: (-p["papers"][g], sort_name[g]))
            want += [(label, g) for g in order]
        self.assertEqual([(r[0], group_of[(r[1], r[2])]) for r in rows], want)
        for r in rows:
            p, g = figures[r[0]], group_of[(r[1], r[2])]
            self.assertEqual([int(r[3]), int(r[5]), int(r[6]), int(r[7])],
                             [p["papers"][g], p["intl"][g], p["partners"][g], p["strength"][g]], r)
            self.assertTrue(rt.close(r[4], p["fractional"][g]), (r, p["fractional"][g]))
            self.assertRegex(r[4], r"^\d+\.\d{6}$")

        # link_periods.csv: per period its links by papers, fractional, names; the status
        # against the periods before.
        header, links = rt.read_csv(folder, "link_periods.csv")
        self.assertEqual(header, LINK_PERIOD_COLUMNS)
        seen, previous, want = set(), {}, []
        for label, _, _ in periods:
            p = figures[label]
            rows_of_period = []
            for pair, link in p["links"].items():
                if pair not in seen:
                    status = "new"
                else:
                    before = previous.get(pair, 0)
                    status = "grew" if link["papers"] > before else "fell" if link["papers"] < before else "same"
                rows_of_period.append((label, pair, link, status))
            want.append(rows_of_period)
            seen |= set(p["links"])
            previous = {pair: link["papers"] for pair, link in p["links"].items()}
        want = {(label, pair): (link, status) for rows_of_period in want for label, pair, link, status in rows_of_period}
        self.assertEqual(len(links), len(want))
        order = []
        # A link's two countries stand in every period as in links.csv (a before b in the
        # whole study's order), so its rows of all periods are one link to a spreadsheet.
        rank = {g: k for k, g in enumerate(groups)}
        for r in links:
            a, b = group_of[(r[1], r[3])], group_of[(r[2], r[4])]
            self.assertLess(rank[a], rank[b], r)
            link, status = want[(r[0], frozenset((a, b)))]
            self.assertEqual((int(r[5]), r[8]), (link["papers"], status), r)
            self.assertTrue(rt.close(r[6], link["fractional"]), (r, link))
            self.assertTrue(rt.close(r[7], link["association"], 0.000051), (r, link))
            order.append((labels.index(r[0]), -int(r[5]), -float(r[6]), r[1].encode(), r[2].encode()))
        # By period, papers, fractional count (whose written decimals may tie where the
        # counts differ further down; the names' order of ties is checked on links.csv).
        for u, v in zip(order, order[1:]):
            self.assertLessEqual(u[:2], v[:2])
            if u[:2] == v[:2]:
                self.assertLessEqual(u[2], v[2] + 1e-6, (u, v))

        # The periods add up to the whole study, less the publications in no period.
        outside = x.period(-1, -2)  # nothing: a frame of zeros
        for year, merged in x.with_year:
            if year.isdigit() and any(first <= int(year) <= last for _, first, last in periods):
                continue
            total = sum(merged.values())
            for g, c in merged.items():
                outside["papers"][g] += 1
                outside["fractional"][g] += c / total
                outside["intl"][g] += len(merged) >= 2
        for r, g in zip(whole_rows, groups):
            mine = [p for p in rows if group_of[(p[1], p[2])] == g]
            self.assertEqual(sum(int(p[3]) for p in mine) + outside["papers"][g], int(r[4]), r)
            self.assertEqual(sum(int(p[5]) for p in mine) + outside["intl"][g], int(r[8]), r)
            self.assertTrue(rt.close(str(sum(float(p[4]) for p in mine) + outside["fractional"][g]), float(r[5]),
                                     1e-5), r)
        if all(y.isdigit() and any(f <= int(y) <= la for _, f, la in periods) for y, _ in x.with_year):
            _, whole_links = rt.read_csv(folder, "links.csv")
            for r in whole_links:
                pair = frozenset((group_of[(r[0], r[2])], group_of[(r[1], r[3])]))
                mine = [p for p in links if frozenset((group_of[(p[1], p[3])], group_of[(p[2], p[4])])) == pair]
                self.assertEqual(sum(int(p[5]) for p in mine), int(r[4]), r)
                self.assertTrue(rt.close(str(sum(float(p[6]) for p in mine)), float(r[5]), 1e-5), r)

        # network.graphml: each period's papers of every node and edge.
        tree = ET.parse(os.path.join(folder, "report", "network.graphml"))
        g_ = rt.GRAPHML
        keys = {(k.get("for"), k.get("attr.name")): k.get("id") for k in tree.iter(g_ + "key")}
        node_of_id = {}
        for node in tree.iter(g_ + "node"):
            data = {d.get("key"): d.text for d in node.findall(g_ + "data")}
            node_of_id[node.get("id")] = data
        for label, _, _ in periods:
            attr = "papers_" + label.replace("-", "_")
            self.assertIn(("node", attr), keys)
            self.assertIn(("edge", attr), keys)
            papers = {group_of[(r[1], r[2])]: int(r[3]) for r in rows if r[0] == label}
            for r, g in zip(whole_rows, groups):
                data = next(d for d in node_of_id.values() if d.get(keys[("node", "label")]) ==
                            rt.xml_decoded(rt.shown(r[0]).encode()) or d.get(keys[("node", "label")]) == r[0])
                self.assertEqual(int(data[keys[("node", attr)]]), papers.get(g, 0), (label, r))
        label_of_id = {i: d[keys[("node", "label")]] for i, d in node_of_id.items()}
        link_papers = {}
        for r in links:
            link_papers[(r[0], frozenset((r[1], r[2])))] = int(r[5])
        for edge in tree.iter(g_ + "edge"):
            data = {d.get("key"): d.text for d in edge.findall(g_ + "data")}
            pair = frozenset((label_of_id[edge.get("source")], label_of_id[edge.get("target")]))
            for label, _, _ in periods:
                attr = keys[("edge", "papers_" + label.replace("-", "_"))]
                self.assertEqual(int(data[attr]), link_papers.get((label, pair), 0), (label, pair))

        # The page: a row per period with its figures.
        page = e2e.read(os.path.join(folder, "report"), "index.html").decode("utf-8")
        section = over_time_section(page)
        table = re.findall(r"<tr><td>([^<]*)</td><td class=\"n\">([\d,]+)</td><td class=\"n\">([\d,]+)</td>"
                           r"<td class=\"n\">([\d,]+)</td><td class=\"n\">([^<]*)</td><td class=\"n\">([\d,]+)</td>"
                           r"<td class=\"n\">([\d,]+)</td></tr>", section)
        self.assertEqual([t[0] for t in table], labels)
        for t, (label, _, _) in zip(table, periods):
            p = figures[label]
            countries = sum(1 for v in p["papers"] if v)
            share = "%.1f%%" % (100 * p["international"] / p["with_country"]) if p["with_country"] else "&ndash;"
            self.assertEqual(t[1:], tuple("{:,}".format(v) for v in (p["publications"], p["with_country"],
                                                                      p["international"])) +
                             (share, "{:,}".format(countries), "{:,}".format(len(p["links"]))), label)
        undated = sum(v[0] for y, v in x.years.items() if not y.isdigit())
        if undated:
            self.assertIn("%s publication%s no publication year" % ("{:,}".format(undated),
                                                                   " has" if undated == 1 else "s have"), section)
        for label, _, _ in periods:
            empty = figures[label]["publications"] == 0
            self.assertEqual("The period %s holds no publication." % label in section, empty, label)
        self.assertEqual("The periods given with <code>--periods</code>" in section, given)
        self.assertEqual(section.count("<figure>"), len(periods))
        return figures

    def check_chosen(self, labels, x):
        """The rule for chosen periods: 2 to 5, contiguous, over every publication year,
        each with a tenth of the dated publications; one for fewer than 20 dated
        publications or 3 years."""
        years = {int(y): v[0] for y, v in x.years.items() if y.isdigit()}
        dated = sum(years.values())
        spans = []
        for label in labels:
            first, _, last = label.partition("-")
            spans.append((int(first), int(last or first)))
        self.assertEqual(spans[0][0], min(years))
        self.assertEqual(spans[-1][1], max(years))
        if len(spans) == 1:  # a study too small to divide
            self.assertTrue(dated < 20 or max(years) - min(years) < 2, labels)
            return
        self.assertTrue(2 <= len(spans) <= 5, labels)
        self.assertEqual(spans[-1][1], max(years))
        for (_, last), (first, _) in zip(spans, spans[1:]):
            self.assertEqual(first, last + 1, labels)
        for first, last in spans:
            self.assertGreaterEqual(10 * sum(v for y, v in years.items() if first <= y <= last), dated, labels)


def page_labels(folder):
    page = e2e.read(os.path.join(folder, "report"), "index.html").decode("utf-8")
    return re.findall(r"<tr><td>([\d-]+)</td><td class=\"n\">", over_time_section(page))


class Periods(unittest.TestCase, PeriodChecks):
    @classmethod
    def setUpClass(cls):
        cls.sample, _ = e2e.finished_study(e2e.SAMPLE, cls, "wos-report-periods-")
        cls.forty = generated_study(cls, lambda year: True)
        cls.gap = generated_study(cls, lambda year: not 1995 <= year <= 2004)
        # Names merged by the identity, an analysis that stopped early, hostile names.
        cls.identity, _ = e2e.finished_study(rt.IDENTITY, cls, "wos-report-periods-")
        cls.stopped, _ = e2e.finished_study(rt.STOPPED, cls, "wos-report-periods-")
        cls.hostile = rt.with_hostile_names(cls.sample, cls)

    def report(self, folder, *args, stderr=b""):
        done = rt.run_report(folder, *args)
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stderr, stderr)
        return rt.Expected(folder)

    def test_chosen_periods(self):
        # The sample and the 40 years: decades (the first holding too little alone joins the
        # next); the gap: the years of the gap lie inside a period.
        for name, want in [("sample", ["1991-1999", "2000-2009", "2010-2019", "2020-2023"]),
                           ("forty", ["1985-1999", "2000-2009", "2010-2019", "2020-2024"]),
                           ("gap", None), ("identity", None), ("stopped", None), ("hostile", None)]:
            with self.subTest(study=name):
                folder = copy(self, getattr(self, name))
                x = self.report(folder)
                labels = page_labels(folder)
                if want:
                    self.assertEqual(labels, want)
                self.check_chosen(labels, x)
                self.check_periods(folder, x, labels)

    def test_given_periods(self):
        cases = [
            # out of order, contiguous: sorted by time, labels as given
            ("sample", "2010-2023,1991-2009", ["1991-2009", "2010-2023"], b""),
            # gaps between them and a single year: the rest lies outside
            ("sample", "1994,2000-2005,2019-2023", ["1994", "2000-2005", "2019-2023"], b""),
            ("forty", "1985-2004,2005-2014,2015-2024", ["1985-2004", "2005-2014", "2015-2024"], b""),
            # a period of the gap is kept with zeros, and named
            ("gap", "1985-1994,1996-2000,2005-2024", ["1985-1994", "1996-2000", "2005-2024"],
             b"wos-collab report: warning: period 1996-2000 holds no publication; it is kept with zeros\n"),
        ]
        for name, argument, labels, stderr in cases:
            with self.subTest(study=name, periods=argument):
                folder = copy(self, getattr(self, name))
                x = self.report(folder, "--periods", argument, stderr=stderr)
                figures = self.check_periods(folder, x, labels, given=True)
                outside = sum(v[0] for y, v in x.years.items()
                              if y.isdigit() and not any(figures_in(label, int(y)) for label in labels))
                section = over_time_section(e2e.read(os.path.join(folder, "report"), "index.html").decode())
                self.assertEqual(" outside the periods given." in section, outside > 0)
                # The periods add up to the whole study only where no publication lies outside.
                undated = sum(v[0] for y, v in x.years.items() if not y.isdigit())
                self.assertEqual("so the periods add up to it." in section, outside == 0 and not undated)
                if outside:
                    self.assertIn("{:,} dated publication".format(outside), section)
                self.assertTrue(figures)

    def test_few_years_make_one_period(self):
        folder, _ = rt.analysed_folder(self, [["USA", "PERU"], ["USA"], ["CHAD", "USA"], ["PERU"]],
                                       years=["2020", "2021", "2021", "2020"])
        x = self.report(folder)
        self.assertEqual(page_labels(folder), ["2020-2021"])
        self.check_periods(folder, x, ["2020-2021"])
        section = over_time_section(e2e.read(os.path.join(folder, "report"), "index.html").decode())
        self.assertIn("One period only: the study spans fewer than 3 publication years", section)
        self.assertIn("With one period there is no change between periods to show.", section)

    def test_no_publication_year_makes_no_period(self):
        folder, _ = rt.analysed_folder(self, [["USA", "PERU"], ["USA"], ["CHAD", "USA"]], years=["", "", ""])
        self.report(folder)
        self.assertEqual(rt.read_csv(folder, "country_periods.csv"), (COUNTRY_PERIOD_COLUMNS, []))
        self.assertEqual(rt.read_csv(folder, "link_periods.csv"), (LINK_PERIOD_COLUMNS, []))
        section = over_time_section(e2e.read(os.path.join(folder, "report"), "index.html").decode())
        self.assertIn("No publication has a publication year: there is no period.", section)
        self.assertNotIn("<figure>", section)
        self.assertNotIn("papers_", e2e.read(os.path.join(folder, "report"), "network.graphml").decode())

    def test_bad_periods(self):
        folder = copy(self, self.sample)
        self.assertEqual(rt.run_report(folder).returncode, 0)
        before = e2e.snapshot(folder, with_mtime=True)
        for args, message in [
                (["--periods"], "option --periods needs periods such as 2001-2010,2011-2020"),
                (["--periods="], "option --periods needs periods such as 2001-2010,2011-2020"),
                (["--periods", "2001-10"], "period '2001-10' is not YYYY-YYYY or YYYY (whole years, such as "
                                           "2001-2010 or 2005)"),
                (["--periods", "2001-2010,"], "period '' is not YYYY-YYYY or YYYY (whole years, such as "
                                              "2001-2010 or 2005)"),
                (["--periods", "199x"], "period '199x' is not YYYY-YYYY or YYYY (whole years, such as "
                                        "2001-2010 or 2005)"),
                (["--periods", "2001-2010-2020"], "period '2001-2010-2020' is not YYYY-YYYY or YYYY (whole "
                                                  "years, such as 2001-2010 or 2005)"),
                (["--periods=2010-2001"], "period '2010-2001' ends before it starts"),
                (["--periods", "2001-2010,2005-2012"], "period '2005-2012' overlaps period '2001-2010'"),
                (["--periods", "2011-2020,2001-2011"], "period '2011-2020' overlaps period '2001-2011'"),
                (["--periods", "2001-2010", "--periods", "2011-2020"], "option --periods given twice")]:
            with self.subTest(args=args):
                done = rt.run_report(folder, *args)
                self.assertEqual(done.returncode, 2)
                self.assertEqual(done.stdout, b"")
                self.assertEqual(done.stderr.decode(), "wos-collab report: " + message + "\n" + HINT)
                self.assertEqual(e2e.snapshot(folder, with_mtime=True), before)


def figures_in(label, year):
    first, _, last = label.partition("-")
    return int(first) <= year <= int(last or first)


if __name__ == "__main__":
    unittest.main()
